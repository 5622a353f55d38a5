#include "auth_fixture.h"
#include "pages/auth/gate_page.h"
#include "providers/panel_refresh_signal.h"

#include <stdexcept>

namespace authtest {
namespace {

class GatePageTest : public AuthPageTest
{
  protected:
    struct Outcome
    {
        QStringList routes;
        QList<RoutedPage::RouteMode> modes;
    };

    // Shows the gate until it has asked for its replacement, then keeps it (and the event loop) alive
    // a little longer, rebuilding it, to see that it asks once only.
    Outcome runGate()
    {
        GatePage gate(store);
        gate.resize(400, 300);
        gate.show();
        const auto routes = recordRoutes(&gate);
        EXPECT_TRUE(waitUntil([&] { return gate.hasNavigated(); }));
        for (int i = 0; i < 5; ++i) {
            gate.update();
            QApplication::processEvents();
        }
        return {routes->routes, routes->modes};
    }
};

TEST_F(GatePageTest, WithoutASavedTokenTheSignInOpensOnce)
{
    const Outcome outcome = runGate();
    EXPECT_EQ(outcome.routes, QStringList{QStringLiteral("/login")});
    EXPECT_EQ(outcome.modes, QList<RoutedPage::RouteMode>{RoutedPage::RouteMode::replace});
    // The warm-up still checks the panel, and raises nothing without a token.
    waitUntil([] { return configService().availabilityStatus().has_value(); }, 2s);
    EXPECT_EQ(store.read(panelRefreshSignalProvider).tick, 0);
}

TEST_F(GatePageTest, ASavedTokenOpensTheHomeFrameWithTheCachedAccount)
{
    setSecure(SecureKeys::authToken, QStringLiteral("saved-session"));
    setSecure(SecureKeys::apiBaseUrl, QStringLiteral("http://127.0.0.1:9/api/v1"));
    QStringList restored;
    panelLoginHooks().restoreUserInfoFromCache = [&restored]() -> QCoro::Task<> {
        restored.append(QStringLiteral("user"));
        co_return;
    };
    panelLoginHooks().restoreSubscribeInfoFromCache = [&restored]() -> QCoro::Task<> {
        restored.append(QStringLiteral("subscription"));
        co_return;
    };

    const Outcome outcome = runGate();
    EXPECT_EQ(outcome.routes, QStringList{QStringLiteral("/home")});
    EXPECT_EQ(api()._getToken(), QStringLiteral("saved-session"));
    restored.sort();
    EXPECT_EQ(restored, (QStringList{QStringLiteral("subscription"), QStringLiteral("user")}));
    // No panel answers: the start-up re-login is skipped, the start-up signal still comes.
    ASSERT_TRUE(waitUntil([&] { return store.read(panelRefreshSignalProvider).tick == 1; }));
    EXPECT_EQ(store.read(panelRefreshSignalProvider).kind, PanelRefreshKind::startup);
    EXPECT_EQ(panel.requestCount(), 0u);
}

TEST_F(GatePageTest, AFailingRestoreStepOpensTheSignIn)
{
    setSecure(SecureKeys::authToken, QStringLiteral("saved-session"));
    panelLoginHooks().restoreUserInfoFromCache = []() -> QCoro::Task<> {
        throw std::runtime_error("cache unreadable");
        co_return;
    };
    const Outcome outcome = runGate();
    EXPECT_EQ(outcome.routes, QStringList{QStringLiteral("/login")});
}

} // namespace
} // namespace authtest
