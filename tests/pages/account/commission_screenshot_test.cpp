// Pictures of the commission records for docs/screenshots (a visual check, not a test of behaviour): runs
// only when MORVANE_SCREENSHOT_DIR names a directory, on a real display (scripts/screenshots.sh
// starts it under Xvfb). SHOT_LOCALE (en, zh_CN), SHOT_THEME (light, dark) and SHOT_SIZE (wide, narrow)
// choose the picture.
#include "account_fixture.h"
#include "common/color_scheme.h"
#include "pages/account/invite_code_page.h"
#include "widgets/common_scroll_bar.h"
#include "widgets/sheet_scaffold.h"
#include "widgets/side_sheet.h"

#include <QAbstractScrollArea>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QPalette>
#include <QScreen>

namespace accounttest {
namespace {

void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

class CommissionScreenshots : public AccountPageTest
{
  protected:
    void SetUp() override
    {
        m_dir = qEnvironmentVariable("MORVANE_SCREENSHOT_DIR");
        if (m_dir.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "MORVANE_SCREENSHOT_DIR and a display are needed";
        AccountPageTest::SetUp();
        QDir().mkpath(m_dir);
        // The scroll views as the program shows them.
        CommonScrollBars::installApplicationWide();
        m_locale = qEnvironmentVariable("SHOT_LOCALE", QStringLiteral("en"));
        m_dark = qEnvironmentVariable("SHOT_THEME") == QLatin1String("dark");
        m_wide = qEnvironmentVariable("SHOT_SIZE", QStringLiteral("wide")) != QLatin1String("narrow");
        if (m_locale == QLatin1String("zh_CN"))
            AppLocalizations::load(AppLocale{QStringLiteral("zh"), {}, QStringLiteral("CN")});
        style::ThemeData theme;
        theme.colors = colorSchemeFromSeed(fallbackSeedColor, SchemeVariant::tonalSpot,
                                           m_dark ? Brightness::dark : Brightness::light);
        theme.scriptFamilies = style::scriptFontFamilies(AppLocalizations::localeName());
        style::Theme::current().setData(theme);
        store.notifier(viewSizeProvider).setValue(m_wide ? QSizeF(1100, 720) : QSizeF(400, 720));
        window = std::make_unique<QWidget>();
        window->setAutoFillBackground(true);
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, style::Theme::current().colors().surface);
        window->setPalette(palette);
        window->resize(m_wide ? QSize(1100, 720) : QSize(400, 720));
        window->move(0, 0);
        window->show();
        settle(300);
    }

    void shoot(const QString &screen)
    {
        settle(700);
        const QString name = screen + (m_dark ? QStringLiteral("_dark_") : QStringLiteral("_")) + m_locale +
                             (m_wide ? QStringLiteral("_wide") : QStringLiteral("_narrow"));
        const QPixmap picture = window->screen()->grabWindow(window->winId());
        EXPECT_TRUE(picture.save(m_dir + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    QString m_dir;
    QString m_locale;
    bool m_dark = false;
    bool m_wide = true;
};

// The records of a PPanel panel: commission earned, and commission that went out (a refunded order, a
// withdrawal, a move to the balance) as deductions.
TEST_F(CommissionScreenshots, PpanelRecordsWithDeductions)
{
    signIn(Dialect::ppanel);
    auto *page = new InviteCodePage(store);
    const QString title = appLocalizations().inviteCodeManagement();
    if (m_wide) {
        auto *frame = new AdaptiveSheetScaffold(SheetType::sideSheet, page, title, {page->refreshButton()});
        auto showing = showModalSideSheet(window.get(), frame, 450, true);
        Q_UNUSED(showing);
    } else {
        auto *frame =
            new AdaptiveSheetScaffold(SheetType::page, page, title, {page->refreshButton()}, window.get());
        frame->setGeometry(window->rect());
        frame->show();
    }
    ASSERT_TRUE(waitUntil([page] { return page->view() != InviteCodePage::View::loading; }));
    page->setCurrentTab(1);
    ASSERT_TRUE(waitUntil([page] { return page->commissionView() == InviteCodePage::CommissionView::records; }));
    settle(300);
    // Down to the last records, where the deductions are.
    for (QAbstractScrollArea *area : page->findChildren<QAbstractScrollArea *>())
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    for (QScrollArea *area : window->findChildren<QScrollArea *>())
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    shoot(QStringLiteral("commission_records"));
}

} // namespace
} // namespace accounttest
