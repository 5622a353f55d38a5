/*
 * Gives the support page tests a signed-in client, a fake panel and recorders in place of the user
 * interface. SetUp saves the program-wide hooks and replaces them with lambdas that write into the
 * fixture's members, which a test then reads; TearDown puts them back and clears the
 * configuration, address and token. A test picks its panel with signIn, or only a chat service
 * with setCrisp. Two clocks are in play: animations and delays follow the fake one, panel answers
 * need waitUntil.
 */
#pragma once

#include "api/api_service.h"
#include "api/panel_session.h"
#include "common/json_read.h"
#include "common/preferences.h"
#include "common/secure_preferences.h"
#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "models/remote_config.h"
#include "pages/support/support_hooks.h"
#include "providers/theme_state.h"
#include "providers/ticket_unread_state.h"
#include "remote_config/config_service.h"
#include "state.h"
#include "support/fake_panel.h"
#include "support/run_task.h"
#include "widgets/widget_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStringList>
#include <memory>
#include <optional>

namespace supporttest {

using Json = nlohmann::ordered_json;
using testpanel::Dialect;
using testpanel::FakePanel;
using testpanel::Reply;
using testsupport::run;

inline QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

// The panel client against the fake panel's support routes, signed in with the dialect's demo account,
// on the fake clock of WidgetTest (the panel answers on real threads: wait with waitUntil). Snackbar
// texts are recorded; confirmations answer `confirmAnswer`.
class SupportPageTest : public WidgetTest
{
  protected:
    void SetUp() override
    {
        AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
        // The tests of the program share one temporary home, so what an earlier test stored is
        // still there.
        run(preferences().clearPreferences());
        m_config = std::make_unique<ConfigService>(ConfigService::Settings{});
        // Holds on to *m_config, so it is made after it and released before it.
        m_useConfig = std::make_unique<ConfigServiceOverride>(*m_config);
        apiService().installPanelClientLinks();
        panel.installSupportRoutes();
        m_savedHooks = supportHooks();
        supportHooks().showSnack = [this](const QString &text) { snacks.append(text); };
        supportHooks().showToned = [this](const QString &, MessageTone tone) { tones.append(tone); };
        supportHooks().openInBrowser = [this](const QUrl &url) {
            browser.append(url);
            return true;
        };
        m_savedPresenter = globalState().presenter();
        globalState().presenter().hasNavigator = [] { return true; };
        // The answer is read when the question is asked, so a test can change confirmAnswer
        // between two questions.
        globalState().presenter().message = [this](QString, QString) -> QCoro::Task<std::optional<bool>> {
            ++confirmations;
            co_return confirmAnswer;
        };
        TicketUnreadState::instance().reset();
        m_savedSessionHooks = panelSessionHooks();
        // All hooks are emptied before one is set, so none installed earlier can run during a
        // test.
        panelSessionHooks() = PanelSessionHooks{};
        panelSessionHooks().showLoginPage = [this] { ++loginPageShown; };
        // The desktop layout: sheets open at the side.
        store.notifier(viewSizeProvider).setValue(QSizeF(1100, 720));
    }

    void TearDown() override
    {
        // The replaced hooks capture this fixture, so they must be gone before it is destroyed.
        supportHooks() = m_savedHooks;
        panelSessionHooks() = m_savedSessionHooks;
        globalState().presenter() = m_savedPresenter;
        remoteConfigSource().setCurrent(std::nullopt);
        apiService().updateBaseUrl(std::nullopt);
        run(apiService().clearSavedToken());
        m_useConfig.reset();
        m_config.reset();
        TicketUnreadState::instance().reset();
    }

    // Sets what a request depends on (configuration, base address, token) for one dialect; run()
    // returns once the token is saved.
    void signIn(Dialect dialect)
    {
        remoteConfigSource().setCurrent(fromJson<RemoteConfig>(panel.remoteConfigFor(dialect)));
        apiService().updateBaseUrl(dialect == Dialect::ppanel ? panel.ppanelBase() : panel.legacyApiRoot());
        run(apiService().saveToken(
            qs(dialect == Dialect::legacy ? FakePanel::legacyDemoToken : FakePanel::ppanelDemoToken)));
    }

    void setCrisp(const QString &value)
    {
        Json config = panel.remoteConfigFor(Dialect::legacy);
        config["crisp"] = value.toStdString();
        remoteConfigSource().setCurrent(fromJson<RemoteConfig>(config));
    }

    // Turns the event loop (not the fake clock) until `done` or 10 s of real time.
    static bool waitUntil(const std::function<bool()> &done)
    {
        QElapsedTimer timer;
        timer.start();
        // The condition is tested before the time, so one that already holds succeeds without
        // turning the loop. It runs again on every turn and should have no side effects.
        while (!done()) {
            if (timer.elapsed() > 10'000)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    std::size_t requests(const std::string &method, const std::string &path) const
    {
        return panel.requestCount(method, path);
    }

    // Declared first and so destroyed last of these members.
    FakePanel panel;
    store::Store store;
    QStringList snacks;
    // The card of each snack shown.
    QList<MessageTone> tones;
    QList<QUrl> browser;
    int confirmations = 0;
    std::optional<bool> confirmAnswer = true;
    // How often the sign-in page was asked for.
    int loginPageShown = 0;

  private:
    std::unique_ptr<ConfigService> m_config;
    std::unique_ptr<ConfigServiceOverride> m_useConfig;
    SupportHooks m_savedHooks;
    PanelSessionHooks m_savedSessionHooks;
    Presenter m_savedPresenter;
};

} // namespace supporttest
