// The message a start shows beside a copy that holds the profile but does not answer, for docs/screenshots
// (a visual check, not a test of behaviour): runs only when MORVANE_SCREENSHOT_DIR names a directory, on a
// real display (scripts/screenshots.sh starts it under Xvfb). SHOT_LOCALE (en, zh_CN) and SHOT_THEME
// (light, dark) choose the picture; the message is a small window of its own, whatever the size.
#include "pages/error/running_copy_notice.h"
#include "support/screenshot_fixture.h"

#include <QApplication>

namespace {

class RunningCopyNoticeScreenshots : public screenshots::Fixture<::testing::Test>
{
  protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || !open())
            GTEST_SKIP() << "MORVANE_SCREENSHOT_DIR and a display are needed";
        m_displayName = QApplication::applicationDisplayName();
        QApplication::setApplicationDisplayName(QStringLiteral("Morvane"));
    }
    void TearDown() override { QApplication::setApplicationDisplayName(m_displayName); }

    QString m_displayName;
};

TEST_F(RunningCopyNoticeScreenshots, Notice)
{
    const Shot shot = shotOfEnvironment();
    useLocale(shot.locale, shot.dark);
    RunningCopyNotice notice;
    notice.move(0, 0);
    notice.show();
    shoot(notice, shot.name(QStringLiteral("running_copy_notice")));
}

} // namespace
