/*
 * Gives the account page tests a running set-up: a fake panel, a store, a shown window and
 * recorders in place of process-wide hooks. A test signs in or sets a configuration, builds its
 * page over the window, drives it with the input helpers and turns the event loop until the result
 * appears. What the hooks report collects in two string lists that the test can then inspect.
 * Because the hooks outlive a single test, set-up saves them before replacing them and tear-down
 * puts them back.
 */
#pragma once

#include "api/api_service.h"
#include "api/panel_session.h"
#include "common/json_read.h"
#include "common/preferences.h"
#include "common/secure_preferences.h"
#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "manager/shell_hooks.h"
#include "models/remote_config.h"
#include "pages/account/account_centre_links.h"
#include "pages/home/user_subscription_card.h"
#include "providers/account_state.h"
#include "providers/currency_symbol.h"
#include "providers/current_page_label.h"
#include "providers/shell_state.h"
#include "providers/theme_state.h"
#include "remote_config/config_service.h"
#include "state.h"
#include "support/fake_panel.h"
#include "support/fake_panel_account.h"
#include "support/run_task.h"
#include "widgets/base_navigator.h"
#include "widgets/modal_route.h"
#include "widgets/style_tokens.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

// GoogleTest finds this through argument-dependent lookup in the namespace of QString, so it has
// to stay outside accounttest. Failed comparisons then show readable text in quotes.
inline void PrintTo(const QString &value, std::ostream *os)
{
    *os << '"' << value.toStdString() << '"';
}

namespace accounttest {

using Json = nlohmann::ordered_json;
using testpanel::Dialect;
using testpanel::FakePanel;
using testpanel::Reply;
using testsupport::run;
using namespace std::chrono_literals;

inline QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

// Keeps the event loop turning until `done` holds; the limit only stops a fault, so it is generous.
inline bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = 20s)
{
    // The condition is tested before the clock, so one that already holds succeeds at once
    // whatever the limit. A false result means the limit passed, and the caller has to check it.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // One more pass delivers what was queued by the very event that made the condition true.
    QApplication::processEvents();
    return true;
}

inline void click(QWidget *widget)
{
    // A fatal assertion returns from this helper alone; the calling test carries on after the
    // failure is recorded.
    ASSERT_NE(widget, nullptr);
    // The event goes straight to the widget, so it arrives even if another widget covers this
    // point.
    const QPointF pos = QRectF(widget->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, pos, widget->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // The buttons argument is the state after the event, hence NoButton on release while the press
    // carries the left button.
    QMouseEvent release(QEvent::MouseButtonRelease, pos, widget->mapToGlobal(pos), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
    QApplication::processEvents();
}

inline void pressKey(QWidget *widget, int key)
{
    // The event carries no text, so this suits keys such as Enter or Escape rather than typing
    // letters into a field. It is sent to the widget directly, without regard to which one has the
    // focus.
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &up);
    QApplication::processEvents();
}

// The panel client against the fake panel (signed in with the demo account of a dialect), a store of
// its own, English texts, the toasts recorded, and every process-wide hook the account pages use
// replaced by a recorder and restored afterwards.
class AccountPageTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
        style::Theme::current().setData(style::ThemeData{});
        run(preferences().clearPreferences());
        m_config = std::make_unique<ConfigService>(settings());
        m_useConfig = std::make_unique<ConfigServiceOverride>(*m_config);
        api().installPanelClientLinks();
        // Configuration, base URL and token left by an earlier test are dropped before the
        // recorders go in, so nothing this clean-up sets off can land in events.
        remoteConfigSource().setCurrent(std::nullopt);
        api().updateBaseUrl(std::nullopt);
        run(api().clearSavedToken());
        m_savedSession = panelSessionHooks();
        // Starts from empty hooks, lets the two install calls fill in theirs, and assigns the
        // recorders last so that they stand whatever the installs have set.
        panelSessionHooks() = PanelSessionHooks{};
        installAccountStateSessionHooks();
        installCurrencySymbolLinks();
        panelSessionHooks().showLoginPage = [this] { events.append(QStringLiteral("login page")); };
        panelSessionHooks().clearSubscriptionProfile = [this]() -> QCoro::Task<> {
            // The hook must return a task; co_return below is what makes this lambda a coroutine,
            // though it waits for nothing.
            events.append(QStringLiteral("subscription profile"));
            co_return;
        };
        m_savedLinks = accountCentreLinks();
        accountCentreLinks() = AccountCentreLinks{};
        accountCentreLinks().resetBadges = [this] { events.append(QStringLiteral("badges reset")); };
        m_savedTray = shellHooks().updateTray;
        shellHooks().updateTray = [this] { events.append(QStringLiteral("tray")); };
        // Saved but not replaced here: a test may swap these services itself and tear-down still
        // restores them.
        m_savedCard = subscriptionCardServices();
        // These sit on the fixture's own GlobalState, so they disappear with it and need no
        // restoring.
        global.presenter().hasNavigator = [] { return true; };
        global.presenter().notify = [this](const QString &text) { toasts.append(text); };
        // The desktop view: side sheets, no tools entry.
        store.notifier(viewSizeProvider).setValue(QSizeF(900, 700));
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        window->show();
    }

    void TearDown() override
    {
        // The window goes first, while the store, the configuration and the hooks its widgets may
        // use are still in place.
        window.reset();
        QApplication::processEvents();
        // processEvents() leaves deleteLater() requests pending, so they are flushed here before
        // the hooks change back.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        run(currencySymbolService().clear());
        // The recorders capture this fixture, so they must be out of the process-wide hooks before
        // it is destroyed.
        subscriptionCardServices() = m_savedCard;
        shellHooks().updateTray = m_savedTray;
        accountCentreLinks() = m_savedLinks;
        panelSessionHooks() = m_savedSession;
        remoteConfigSource().setCurrent(std::nullopt);
        api().updateBaseUrl(std::nullopt);
        // The override refers to the service and has to end before it.
        m_useConfig.reset();
        m_config.reset();
    }

    static ConfigService::Settings settings()
    {
        // Five seconds per stage stays below the 20 second default of waitUntil, so a single
        // timeout can surface as an error before the wait gives up.
        ConfigService::Settings settings;
        settings.connectTimeout = 5s;
        settings.sendTimeout = 5s;
        settings.receiveTimeout = 5s;
        settings.probeTimeout = 5s;
        settings.quickProbeTimeout = 5s;
        return settings;
    }

    static ApiService &api() { return apiService(); }

    // The dialect's remote configuration (the fake panel's own, edited by `edit`), its base URL and
    // the demo account's token, with its e-mail.
    void signIn(Dialect dialect, const std::function<void(Json &)> &edit = {})
    {
        useConfig(dialect, edit);
        api().updateBaseUrl(dialect == Dialect::ppanel ? panel.ppanelBase() : panel.legacyApiRoot());
        const bool ppanel = dialect == Dialect::ppanel;
        run(api().saveToken(qs(ppanel ? FakePanel::ppanelDemoToken : FakePanel::legacyDemoToken),
                            qs(ppanel ? FakePanel::ppanelDemoEmail : FakePanel::legacyDemoEmail)));
    }

    void useConfig(Dialect dialect, const std::function<void(Json &)> &edit = {})
    {
        // The edit works on the raw JSON before it is parsed, so a test can also remove keys or
        // give them values of another kind.
        Json config = panel.remoteConfigFor(dialect);
        if (edit)
            edit(config);
        remoteConfigSource().setCurrent(fromJson<RemoteConfig>(config));
        // The source lives outside the store, so the provider has to be told that its value is out
        // of date.
        store.invalidate(remoteConfigProvider);
    }

    static std::string path(Dialect dialect, const std::string &legacy, const std::string &ppanel)
    {
        // The two arguments differ in form: the legacy path brings its own leading slash and the
        // other must not. "/user/info" gives "/api/v1/user/info", while "user/info" for ppanel
        // gives "/v1/user/info".
        return dialect == Dialect::ppanel ? "/v1/" + ppanel : "/api/v1" + legacy;
    }

    // The route opened over the window last, or null.
    ModalRoute *topRoute() const { return ModalRoute::topmost(window.get()); }

    // Members are destroyed in reverse order, so the panel declared first outlasts the rest, and
    // useGlobal ends before the global it refers to.
    testpanel::FakePanel panel;
    store::Store store;
    GlobalState global;
    GlobalStateOverride useGlobal{global};
    std::unique_ptr<QWidget> window;
    QStringList toasts;
    QStringList events;

  private:
    std::unique_ptr<ConfigService> m_config;
    std::unique_ptr<ConfigServiceOverride> m_useConfig;
    PanelSessionHooks m_savedSession;
    AccountCentreLinks m_savedLinks;
    std::function<void()> m_savedTray;
    SubscriptionCardServices m_savedCard;
};

inline const char *dialectName(Dialect dialect)
{
    return dialect == Dialect::ppanel ? "ppanel" : "legacy";
}

} // namespace accounttest
