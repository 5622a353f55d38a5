/*
 * Takes pictures of the tool pages, of three dialogs and of the chain proxy pages, each in two
 * locales and two layouts, plus one dark picture each for the theme page and the chain proxy list.
 * SetUp seeds the store and the home directory so that the log list and the file rows have
 * content. A test then sets the locale, builds a page, hands it to a window and shoots it under a
 * name made of screen, locale and layout. The tests make no checks on the pictures themselves.
 */
#include "views_fixture.h"

#include "common/app_path.h"
#include "pages/views/about_view.h"
#include "pages/views/application_setting_view.h"
#include "pages/views/developer_view.h"
#include "pages/views/landing_proxy_view.h"
#include "pages/views/logs_view.h"
#include "pages/views/resources_view.h"
#include "pages/views/theme_view.h"
#include "pages/views/update_dialog.h"
#include "support/screenshot_fixture.h"
#include "widgets/palette.h"
#include "widgets/side_sheet.h"

#include <QDir>
#include <QFile>

namespace {

// Renders the tool pages to PNG files when MORVANE_SCREENSHOT_DIR names a directory (a visual check, not a
// test of behaviour): wide, the window of 1100 × 720 (side-sheet pages over it at their sheet width),
// narrow, the page alone at 400 × 720.
class ViewScreenshots : public screenshots::Fixture<ViewsTest>
{
  protected:
    void SetUp() override
    {
        // Without a directory the skip returns from SetUp, so nothing is seeded and the test body
        // does not run.
        if (!open())
            GTEST_SKIP() << "MORVANE_SCREENSHOT_DIR is not set";
        seedData();
    }

    void seedData()
    {
        const QList<std::pair<LogLevel, QString>> lines{
            {LogLevel::info, QStringLiteral("[TCP] 127.0.0.1:52344 --> api.example.com:443 match DomainSuffix using Proxy")},
            {LogLevel::warning, QStringLiteral("[UDP] dial DIRECT 8.8.8.8:53 failed: i/o timeout")},
            {LogLevel::debug, QStringLiteral("[DNS] resolve cdn.example.org from cache")},
            {LogLevel::error, QStringLiteral("[Provider] update failed: connection refused")},
            {LogLevel::info, QStringLiteral("Start initial configuration in progress")},
            {LogLevel::info, QStringLiteral("[TCP] 127.0.0.1:52360 --> www.example.net:443 match Match using DIRECT")},
        };
        // Four rounds of the six lines give 24 entries. The rounds are stamped 21:10:00, 21:11:01,
        // 21:12:02 and 21:13:03; the literal 0 before the seconds works while i has one digit.
        for (int i = 0; i < 4; ++i)
            for (const auto &[level, payload] : lines)
                store.notifier(logsProvider)
                    .addLog(Log{.logLevel = level, .payload = payload,
                                .dateTime = QStringLiteral("2026-12-15 21:%1:0%2").arg(10 + i).arg(i)});
        QDir().mkpath(appPath().homeDirPath());
        // Serves as size and age at once, tripling each time: 1, 3, 9 and 27 make files of 350,
        // 1050, 3150 and 9450 KB that are as many days old.
        int size = 1;
        for (const QString &name : {QStringLiteral("GEOIP.metadb"), QStringLiteral("ASN.mmdb"), QStringLiteral("GEOIP.dat"),
                                    QStringLiteral("GEOSITE.dat")}) {
            QFile file(QDir(appPath().homeDirPath()).filePath(name));
            if (file.open(QIODevice::WriteOnly))
                file.write(QByteArray(size * 350 * 1024, 'x'));
            // The time can be set only while the file is open, and it has to follow the write,
            // which would otherwise renew it.
            file.setFileTime(QDateTime::currentDateTime().addDays(-size), QFileDevice::FileModificationTime);
            size *= 3;
        }
    }

    // Hides the base's function of the same name, so the call inside has to be qualified.
    std::unique_ptr<QWidget> wideWindow(QWidget *page, int width)
    {
        return Fixture::wideWindow(page, width, false);
    }

    using Make = std::function<QWidget *()>;

    // The page as the program shows it: wide, in its side sheet of `sheetWidth` over the window of
    // 1100 × 720 (a page without one fills that window); narrow, alone at 400 × 720.
    std::unique_ptr<QWidget> present(QWidget *page, std::optional<int> sheetWidth, bool wide)
    {
        if (!wide)
            return narrowPage(page);
        if (sheetWidth)
            return wideWindow(page, *sheetWidth);
        // A page without a sheet is its own window, owned by the returned pointer and deleted with
        // it.
        std::unique_ptr<QWidget> window(page);
        window->resize(1100, 720);
        window->show();
        return window;
    }

    // Calls make twice, because a page goes to its window for good; the wide one is deleted at the
    // end of its block, before the narrow one is built. For theme in en the names are
    // theme_en_wide and theme_en_narrow.
    void both(const QString &screen, const QString &locale, Make make, std::optional<int> sheetWidth)
    {
        {
            auto wide = present(make(), sheetWidth, true);
            shoot(*wide, screen + QStringLiteral("_") + locale + QStringLiteral("_wide"));
        }
        auto narrow = present(make(), sheetWidth, false);
        shoot(*narrow, screen + QStringLiteral("_") + locale + QStringLiteral("_narrow"));
    }
};

TEST_F(ViewScreenshots, ToolPages)
{
    store::Store *s = &store;
    const QList<std::tuple<QString, Make, std::optional<int>>> pages{
        {QStringLiteral("theme"), [s] { return new ThemeView(*s); }, 350},
        {QStringLiteral("app_settings"), [s] { return new ApplicationSettingView(*s); }, 400},
        {QStringLiteral("logs"), [s] { return new LogsView(*s); }, std::nullopt},
        {QStringLiteral("resources"), [s] { return new ResourcesView(*s); }, std::nullopt},
        {QStringLiteral("about"), [s] { return new AboutView(*s); }, 350},
        {QStringLiteral("developer"), [s] { return new DeveloperView(*s); }, 400},
    };
    // The locale is set before the pages are made, so that they are built under it. Six pages in
    // two locales and two layouts make 24 pictures; the dark one below is the 25th.
    for (const QString &locale : {QStringLiteral("en"), QStringLiteral("zh_CN")}) {
        useLocale(locale, false);
        for (const auto &[screen, make, width] : pages)
            both(screen, locale, make, width);
    }
    useLocale(QStringLiteral("en"), true);
    {
        auto wide = wideWindow(new ThemeView(store), 350);
        shoot(*wide, QStringLiteral("theme_dark_en_wide"));
    }
}

// Each dialog over the page that opens it, shown as the program shows that page.
TEST_F(ViewScreenshots, Dialogs)
{
    store::Store *s = &store;
    struct Dialog
    {
        QString screen;
        Make page;
        std::optional<int> sheetWidth;
        std::function<void(QWidget *page)> open;
    };
    const QList<Dialog> dialogs{
        {QStringLiteral("palette"), [s] { return new ThemeView(*s); }, 350,
         [this](QWidget *page) {
             static_cast<ThemeView *>(page)->colorItem()->handleAdd();
             advance(300ms);
             if (auto *dialog = page->window()->findChild<PaletteDialog *>()) {
                 // The picker is 250 wide with its centre at 125 and its ring at radius 115. 0.7
                 // is close to the cosine of 45 degrees, so 80.5 to the right and down lies about
                 // 113.8 from the centre, on the ring at a hue of 45.
                 dialog->palette()->onStart({125 + 115 * 0.7, 125 + 115 * 0.7});
                 dialog->palette()->onEnd();
                 // A drag keeps to the part it started on, so the square needs a press of its own:
                 // 40 right of the centre and 40 above it raises saturation and value over 0.5.
                 dialog->palette()->onStart({125 + 40, 125 - 40});
                 dialog->palette()->onEnd();
             }
         }},
        {QStringLiteral("log_details"), [s] { return new LogsView(*s); }, std::nullopt,
         [](QWidget *page) {
             auto *view = static_cast<LogsView *>(page);
             // The result is not waited for, as the picture is taken while the dialog is still
             // open.
             auto showing = view->showLogDetail(view->model()->logAt(1));
             Q_UNUSED(showing);
         }},
        {QStringLiteral("update_dialog"), [s] { return new AboutView(*s); }, 350,
         [](QWidget *page) {
             auto asking = showUpdateDialog(page, QStringLiteral("99.0.0"),
                                            QStringLiteral("Faster start-up and a quieter tray."), false);
             Q_UNUSED(asking);
         }},
    };
    for (const QString &locale : {QStringLiteral("en"), QStringLiteral("zh_CN")}) {
        useLocale(locale, false);
        for (const bool wide : {true, false}) {
            const QString suffix = QStringLiteral("_") + locale + (wide ? QStringLiteral("_wide") : QStringLiteral("_narrow"));
            for (const Dialog &dialog : dialogs) {
                QWidget *page = dialog.page();
                auto shown = present(page, dialog.sheetWidth, wide);
                // The sheet has come in before the dialog takes its picture of what lies below.
                advance(500ms);
                dialog.open(page);
                shoot(*shown, dialog.screen + suffix);
            }
        }
    }
}

TEST_F(ViewScreenshots, ChainProxy)
{
    LandingProxyData home{.id = QStringLiteral("1"),
                          .label = QStringLiteral("Home server"),
                          .ip = QStringLiteral("203.0.113.10"),
                          .port = 1080,
                          .username = QStringLiteral("me"),
                          .password = QStringLiteral("secret")};
    LandingProxyData office{.id = QStringLiteral("2"), .ip = QStringLiteral("proxy.example.com"), .port = 8080,
                            .protocol = QStringLiteral("http")};
    const LandingProxyStore list{.activeId = home.id, .items = {home, office}};
    // Replaces storage and dialogs with fixed answers: load hands out the two entries, save drops
    // what it gets, and edit and confirmDelete answer as if dismissed. load copies the list, so a
    // page does not depend on a local of the test.
    const auto services = [&list] {
        return LandingProxyServices{
            .load = [list]() -> QCoro::Task<LandingProxyLoad> { co_return LandingProxyLoad{.store = list}; },
            .save = [](LandingProxyStore) -> QCoro::Task<bool> { co_return true; },
            .restartCore = []() -> QCoro::Task<> { co_return; },
            .edit = [](QWidget *, std::optional<LandingProxyData>) -> QCoro::Task<std::optional<LandingProxyData>> {
                co_return std::nullopt;
            },
            .confirmDelete = [](QWidget *, QString) -> QCoro::Task<bool> { co_return false; },
        };
    };
    for (const QString &locale : {QStringLiteral("en"), QStringLiteral("zh_CN")}) {
        useLocale(locale, false);
        for (const bool wide : {true, false}) {
            const QString suffix =
                QStringLiteral("_") + locale + (wide ? QStringLiteral("_wide") : QStringLiteral("_narrow"));
            // The page is built for the layout it is then placed in: side sheet over the wide
            // window, plain page when narrow.
            const SheetType type = wide ? SheetType::sideSheet : SheetType::page;
            {
                QWidget *page = buildLandingProxyView(type, services());
                auto shown = wide ? wideWindow(page, landingProxySheetWidth) : narrowPage(page);
                shoot(*shown, QStringLiteral("chain_proxies") + suffix);
            }
            {
                QWidget *page = buildLandingProxyEditPage(type, home);
                auto shown = wide ? wideWindow(page, landingProxySheetWidth) : narrowPage(page);
                shoot(*shown, QStringLiteral("chain_proxy_edit") + suffix);
            }
        }
    }
    // One dark picture after the eight light ones.
    useLocale(QStringLiteral("en"), true);
    auto dark = wideWindow(buildLandingProxyView(SheetType::sideSheet, services()), landingProxySheetWidth);
    shoot(*dark, QStringLiteral("chain_proxies_dark_en_wide"));
}

} // namespace
