/*
 * Paints the sign-in page in several languages, sizes and states, for a person to look at; the
 * images are only checked for having been saved. The single case opens one page at a time and
 * hands it to shoot(). Language, remote config and base URL are shared by the pages, so the order
 * of the blocks decides what each picture shows.
 */
#include "auth_fixture.h"
#include "pages/auth/auth_page_kit.h"
#include "pages/auth/login_page.h"

#include <QDir>
#include <QImage>

namespace authtest {
namespace {

// Renders the sign-in page to PNG files when MORVANE_SCREENSHOT_DIR names a directory (a visual check,
// not a test of behaviour).
class LoginScreenshots : public AuthPageTest
{
  protected:
    void SetUp() override
    {
        m_dir = qEnvironmentVariable("MORVANE_SCREENSHOT_DIR");
        // The skip returns from here, so neither the fixture's own set-up nor the test body runs.
        if (m_dir.isEmpty())
            GTEST_SKIP() << "MORVANE_SCREENSHOT_DIR is not set";
        AuthPageTest::SetUp();
        QDir().mkpath(m_dir);
    }

    void shoot(LoginPage &page, const QString &name)
    {
        // Handling one round of events can post further ones, such as layout after a resize, so a
        // single round may be too few.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        QImage image(page.size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, which would show wherever the page paints
        // nothing.
        image.fill(Qt::transparent);
        page.render(&image);
        EXPECT_TRUE(image.save(m_dir + QStringLiteral("/") + name + QStringLiteral(".png")));
    }

    std::unique_ptr<LoginPage> openPage(QSize size)
    {
        auto page = std::make_unique<LoginPage>(store);
        page->resize(size);
        page->show();
        run(page->awaitConfigLoad());
        run(page->awaitPrefill());
        return page;
    }

    QString m_dir;
};

TEST_F(LoginScreenshots, EnglishChineseAndAFailure)
{
    useReadyDialect(Dialect::legacy);
    {
        auto page = openPage({800, 600});
        shoot(*page, QStringLiteral("login_en"));
    }
    AppLocalizations::load(AppLocale{QStringLiteral("zh"), {}, QStringLiteral("CN")});
    {
        auto page = openPage({800, 600});
        shoot(*page, QStringLiteral("login_zh_CN"));
        page->resize(420, 760);
        shoot(*page, QStringLiteral("login_zh_CN_mobile"));
    }
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
    {
        auto page = openPage({800, 600});
        page->emailField()->setText(QString::fromLatin1(FakePanel::legacyDemoEmail));
        page->passwordField()->setText(QStringLiteral("not-the-password"));
        auto signingIn = page->login();
        waitUntil([&] { return !page->isSigningIn(); });
        shoot(*page, QStringLiteral("login_failure"));
    }
    // Both are cleared before the page is built, so it starts with no server to use.
    remoteConfigSource().setCurrent(std::nullopt);
    api().updateBaseUrl(std::nullopt);
    {
        auto page = openPage({420, 760});
        page->retryNow();
        run(page->awaitConfigLoad());
        shoot(*page, QStringLiteral("login_mobile_retry"));
    }
}

} // namespace
} // namespace authtest
