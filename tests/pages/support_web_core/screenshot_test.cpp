// Pictures of the support screens for docs/screenshots (a visual check, not a test of behaviour): runs
// only when MORVANE_SCREENSHOT_DIR names a directory, on a real display (scripts/screenshots.sh
// starts it under Xvfb). SHOT_LOCALE (en, zh_CN), SHOT_THEME (light, dark) and SHOT_SIZE (wide, narrow)
// choose the picture set.
#include "api/api_service.h"
#include "common/json_read.h"
#include "common/preferences.h"
#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "models/remote_config.h"
#include "pages/support/chat_frame.h"
#include "pages/support/chatwoot_customer_service_page.h"
#include "pages/support/support_hooks.h"
#include "pages/support/ticket_create_dialog.h"
#include "pages/support/ticket_detail_page.h"
#include "pages/support/ticket_list_page.h"
#include "providers/theme_state.h"
#include "remote_config/config_service.h"
#include "support/fake_panel.h"
#include "support/run_task.h"
#include "support/screenshot_fixture.h"
#include "web_wait.h"
#include "widgets/modal_route.h"
#include "widgets/outlined_text_field.h"
#include "widgets/scaffold.h"
#include "widgets/sheet.h"
#include "widgets/sheet_scaffold.h"
#include "widgets/side_sheet.h"
#include "widgets/style_tokens.h"

#include <QApplication>
#include <QComboBox>
#include <gtest/gtest.h>

namespace shots {

using testpanel::Dialect;
using testpanel::FakePanel;
using testsupport::run;
using namespace std::chrono_literals;
using webtest::waitUntil;

// Takes pictures of the ticket and chat screens, fed by a fake panel in the same process. SetUp
// chooses the locale and theme, gives the run its own config service, points the API service at
// the panel and opens a window of the wanted size. A test then builds a page, hands it to frame(),
// waits until it has loaded and calls shootWindow(). The panel state set in SetUp must be in place
// before a page is built, so a test that needs another dialect replaces it first.
class SupportScreenshots : public screenshots::Fixture<::testing::Test>
{
  protected:
    void SetUp() override
    {
        // The platform is checked first, so open() is not called off xcb. The skip leaves SetUp
        // here with the window and config pointers still null, and TearDown still runs, where
        // resetting them does nothing.
        if (QGuiApplication::platformName() != QLatin1String("xcb") || !open())
            GTEST_SKIP() << "MORVANE_SCREENSHOT_DIR and a display are needed";
        m_shot = shotOfEnvironment();
        useLocale(m_shot.locale, m_shot.dark);

        // Comes before the token is saved and any page is built, so that preferences left by an
        // earlier test do not show in the pictures.
        run(preferences().clearPreferences());
        m_config = std::make_unique<ConfigService>(ConfigService::Settings{});
        m_useConfig = std::make_unique<ConfigServiceOverride>(*m_config);
        apiService().installPanelClientLinks();
        panel.installSupportRoutes();
        // Remote config, base URL and token belong together: all three are for the legacy dialect
        // here.
        remoteConfigSource().setCurrent(fromJson<RemoteConfig>(panel.remoteConfigFor(Dialect::legacy)));
        apiService().updateBaseUrl(panel.legacyApiRoot());
        run(apiService().saveToken(QString::fromLatin1(FakePanel::legacyDemoToken)));
        supportHooks().showSnack = [](const QString &) {};
        store.notifier(viewSizeProvider).setValue(QSizeF(m_shot.windowSize()));
        window = shotWindow(m_shot);
    }

    bool chinese() const { return m_shot.locale == QLatin1String("zh_CN"); }

    void TearDown() override
    {
        // The window goes first, so its pages are destroyed while the config service is still in
        // place. The override goes before the service it was given.
        window.reset();
        m_useConfig.reset();
        m_config.reset();
    }

    // Independent of the window's width: a wide shot with Frame::page still opens as a side sheet,
    // only with a BaseScaffold inside.
    enum class Frame { sheet, page };

    // The sheet (wide: 450 at the right over a blurred backdrop) or the page (narrow) for `body`, in the
    // sheet frame or, as the chat is, in a page frame.
    QWidget *frame(QWidget *body, const QString &title, QList<QWidget *> actions, Frame kind = Frame::sheet)
    {
        const auto framed = [&](SheetType type, QWidget *parent) -> QWidget * {
            if (kind == Frame::page)
                return new BaseScaffold(title, actions, body, parent);
            return new AdaptiveSheetScaffold(type, body, title, actions, parent);
        };
        // The narrow page is a child of the window and is sized to it once, so the window must
        // already have its final size.
        if (!m_shot.wide) {
            QWidget *page = framed(SheetType::page, window.get());
            offerWayBack(page, SheetType::page);
            page->setGeometry(window->rect());
            page->show();
            return page;
        }
        QWidget *content = framed(SheetType::sideSheet, nullptr);
        // Not awaited: frame() has to return while the sheet is open so that the test can
        // photograph it.
        auto showing = showModalSideSheet(window.get(), content, 450, true);
        Q_UNUSED(showing);
        return content;
    }

    // Saves the window as the picture of `screen` that this run was asked for.
    void shootWindow(const QString &screen) { shoot(*window, m_shot.name(screen)); }

    // Members are destroyed in reverse order, so the panel and the store outlive the window
    // declared after them.
    FakePanel panel;
    store::Store store;
    std::unique_ptr<QWidget> window;

  protected:
    Shot m_shot;
    std::unique_ptr<ConfigService> m_config;
    std::unique_ptr<ConfigServiceOverride> m_useConfig;
};

TEST_F(SupportScreenshots, TicketsCreateDialogAndDetail)
{
    auto *list = new TicketListPage(store);
    frame(list, appLocalizations().myTickets(), {list->refreshAction()});
    ASSERT_TRUE(waitUntil([&] { return !list->isLoading(); }));
    shootWindow(QStringLiteral("tickets"));

    // Started but not awaited, because the dialog must stay open while it is filled in and
    // photographed.
    auto creating = list->createTicket();
    Q_UNUSED(creating);
    settle(400ms);
    ModalRoute *route = ModalRoute::topmost(window.get());
    ASSERT_NE(route, nullptr);
    // The cast gives null if the topmost route holds anything other than the create dialog, and
    // the test stops at the next check.
    auto *dialog = qobject_cast<TicketCreateDialog *>(route->content());
    ASSERT_NE(dialog, nullptr);
    dialog->subjectField()->setText(chinese()
                                        ? QStringLiteral("续费后无法连接")
                                        : QStringLiteral("Cannot connect after renewal"));
    dialog->priorityBox()->setCurrentIndex(1);
    shootWindow(QStringLiteral("ticket_create"));
    route->pop();
    settle(400ms);
    // Reset first, because the assignment alone would build the new window before destroying the
    // old one. Widgets in the old window go with it, so earlier pointers to them must not be used
    // below.
    window.reset();
    window = shotWindow(m_shot);
    // The sheet type has to match the branch frame() takes: sideSheet when wide, page when narrow.
    auto *detail = new TicketDetailPage(31, m_shot.wide ? SheetType::sideSheet : SheetType::page);
    frame(detail, appLocalizations().ticketDetail(), {detail->barActions()});
    ASSERT_TRUE(waitUntil([&] { return !detail->isLoading(); }));
    shootWindow(QStringLiteral("ticket_detail"));
}

// The same ticket on a PPanel panel: the operators' answers ("System") in their bubbles at the start, one
// of them a picture.
TEST_F(SupportScreenshots, PpanelTicketDetailWithAPicture)
{
    // Replaces the legacy config, address and token from SetUp, before the page is built and makes
    // its requests.
    remoteConfigSource().setCurrent(fromJson<RemoteConfig>(panel.remoteConfigFor(Dialect::ppanel)));
    apiService().updateBaseUrl(panel.ppanelBase());
    run(apiService().saveToken(QString::fromLatin1(FakePanel::ppanelDemoToken)));
    auto *detail = new TicketDetailPage(31, m_shot.wide ? SheetType::sideSheet : SheetType::page);
    frame(detail, appLocalizations().ticketDetail(), {detail->barActions()});
    ASSERT_TRUE(waitUntil([&] { return !detail->isLoading(); }));
    settle(500ms);
    shootWindow(QStringLiteral("ticket_detail_ppanel"));
}

// Only the first request for /widget gets the blank page, held back four seconds. The loading
// picture is taken during that delay, and the reload afterwards makes a second request that the
// panel answers normally.
TEST_F(SupportScreenshots, ChatLoadingAndLoaded)
{
    // The loopback page answers late first, so the loading cover shows.
    panel.failNext("GET", "/widget", 1,
                   testpanel::Reply::text(200, "<!doctype html><title></title>", "text/html").withDelay(std::chrono::seconds(4)));
    auto *page = new ChatwootCustomerServicePage(panel.origin(), QStringLiteral("demo-website-token"), std::nullopt,
                                                 std::nullopt);
    frame(page, appLocalizations().onlineCustomerService(), {}, Frame::page);
    // The view does not exist at once, so the picture waits for it.
    ASSERT_TRUE(waitUntil([&] { return page->chat()->view() != nullptr; }));
    shootWindow(QStringLiteral("chat_loading"));
    ASSERT_TRUE(waitUntil([&] { return !page->chat()->isPageLoading(); }));
    page->chat()->view()->reload();
    // A fixed wait, since isPageLoading() was false just before the reload and polling it could
    // succeed before the new load begins.
    settle(1500ms);
    shootWindow(QStringLiteral("chat_loaded"));
}

} // namespace shots
