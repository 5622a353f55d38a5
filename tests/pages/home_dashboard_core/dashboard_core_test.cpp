// The start page against the real development core: the managed subscription imported from the fake
// panel and applied, then the connect button and the mode strip driving the core, with traffic through
// the core's mixed port to a local server.
#include "common/app_path.h"
#include "common/debouncer.h"
#include "common/request.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_service.h"
#include "database/db_fixture.h"
#include "database/profiles_store.h"
#include "l10n/app_localizations.h"
#include "manager/tray.h"
#include "pages/home/connect_button.h"
#include "pages/home/dashboard_top_bar.h"
#include "pages/home/dashboard_view.h"
#include "pages/home/mode_section.h"
#include "pages/home/user_subscription_card.h"
#include "providers/config.h"
#include "providers/core_action.h"
#include "providers/core_container.h"
#include "providers/current_page_label.h"
#include "providers/desktop_window_focused.h"
#include "providers/profile_extension.h"
#include "providers/profiles_action.h"
#include "providers/setup_action.h"
#include "providers/shell_state.h"
#include "providers/subscription_sync/core_journey_fixture.h"
#include "providers/subscription_sync/sync_fixture.h"
#include "state.h"
#include "support/built_program.h"
#include "support/http_fixture.h"
#include "support/proxy_client.h"
#include "widgets/tray_state.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace synctest;

namespace {

// Starting the core (a process, its configuration, the mixed port) can take long on a busy machine.
constexpr int kCoreStart = 30000;

static ::testing::Environment *const temporaryHome =
    ::testing::AddGlobalTestEnvironment(new synctest::TemporaryHome);

void click(QWidget *widget, QPointF pos)
{
    QMouseEvent press(QEvent::MouseButtonPress, pos, widget->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, pos, widget->mapToGlobal(pos), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

class DashboardCoreTest : public CoreJourneyFixture
{
  protected:
    void SetUp() override
    {
        CoreJourneyFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
        savedCardServices = subscriptionCardServices();
        subscriptionCardServices().hasSession = [] { return false; };
        keep.push_back(store.listen(networkSettingProvider, [](const auto *, const auto &) {}));

        // The core connected and initialised, as start-up leaves it; its container pushes live settings.
        startCoreService();
        if (HasFatalFailure())
            return;
        dbtest::run(store.notifier(coreActionProvider).connectCore());
        ASSERT_EQ(store.read(coreStatusProvider), CoreStatus::connected);
        ASSERT_TRUE(dbtest::run(coreController().init(0)));
        container = CoreContainer::start(store, [] { return false; });
        store.notifier(initProvider).setValue(true);

        // The managed subscription from the panel, imported and applied as the home loader does.
        side->serveSubscription([port = blocked.port()](const testpanel::FakeAccount &) {
            return subscriptionYaml("line-1", port);
        });
        side->signIn(Dialect::ppanel);
        importSubscription();
        store.notifier(subscriptionStatusProvider).setValue(SubscriptionStatus{.isValid = true});
        store.notifier(desktopWindowFocusedProvider).setFocused(true);
        store.notifier(currentPageLabelProvider).setValue(PageLabel::dashboard);

        view = std::make_unique<DashboardView>(store);
        view->resize(900, 760);
        view->show();
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        view.reset();
        debouncer().cancel(FunctionTag::updateStatus);
        if (container)
            container->dispose();
        container.reset();
        subscriptionCardServices() = savedCardServices;
        CoreJourneyFixture::TearDown();
    }

    void importSubscription()
    {
        using Sync = SubscriptionProfileSync;
        dbtest::run(Sync::ensureCoreReady(store));
        const SubscribeResponse response = dbtest::run(Sync::fetchSubscribeInfo(true));
        ASSERT_TRUE(response.data.subscribeUrl);
        Profile profile = Profile::defaultSubscriptionProfile();
        profile.url = response.data.subscribeUrl->trimmed();
        const std::optional<Profile> updated =
            dbtest::run(Sync::tryFetchProfileYamlForSubscribe(profile.url, profile, std::nullopt));
        ASSERT_TRUE(updated);
        dbtest::run(Sync::persistAndApply(store, *updated));
        ASSERT_EQ(store.read(currentProfileIdProvider), Profile::subscriptionProfileId);
    }

    bool running() { return store.read(runTimeProvider).has_value(); }
    void tapConnect()
    {
        CircularConnectButton *button = view->connectButton();
        click(button, button->diskRect().center());
    }
    // Whether a request through the mixed port reaches `server`.
    bool reaches(testhttp::LoopbackServer &server, const QString &path)
    {
        const std::size_t before = server.requestCount();
        const std::string reply = testproxy::httpGetViaProxy(mixedPort, server.url(path));
        return server.requestCount() == before + 1 && reply.find(" 200 ") != std::string::npos;
    }

    std::unique_ptr<CoreContainer> container;
    SubscriptionCardServices savedCardServices;
    std::unique_ptr<DashboardView> view;

    testhttp::LoopbackServer origin;
    testhttp::LoopbackServer blocked;

  public:
    DashboardCoreTest()
    {
        origin.get("/hello", [](const testhttp::Request &) { return testhttp::Reply::text(200, "hello via core"); });
        blocked.get("/secret", [](const testhttp::Request &) { return testhttp::Reply::text(200, "not for you"); });
    }
};

TEST_F(DashboardCoreTest, TheConnectButtonStartsTheProxyAndASecondTapStopsItAtOnce)
{
    ASSERT_TRUE(view->connectButton()->isEnabled());
    store.notifier(networkSettingProvider).update([](NetworkProps props) {
        props.systemProxy = false;
        return props;
    });
    tapConnect();
    // The system-proxy setting goes on at once; the start follows the debounce.
    EXPECT_TRUE(store.read(networkSettingProvider).systemProxy);
    EXPECT_FALSE(running());
    ASSERT_TRUE(dbtest::waitUntil([&] { return running() && testproxy::accepts(mixedPort); }, kCoreStart))
        << "the proxy never started";
    EXPECT_TRUE(reaches(origin, QStringLiteral("/hello")));
    EXPECT_EQ(view->connectButton()->label(), QStringLiteral("Disconnect port"));

    tapConnect();
    EXPECT_FALSE(view->quickConnect().isStartPending());
    ASSERT_TRUE(dbtest::waitUntil([&] { return !running(); }, 3000));
    EXPECT_TRUE(dbtest::waitUntil([&] { return !testproxy::accepts(mixedPort); }, 3000));
    EXPECT_TRUE(store.read(networkSettingProvider).systemProxy);
    EXPECT_EQ(view->connectButton()->label(), QStringLiteral("Quick connect"));
    EXPECT_TRUE(toasts.empty()) << toasts.front().toStdString();
}

TEST_F(DashboardCoreTest, TheModeStripChangesTheCoresMode)
{
    tapConnect();
    ASSERT_TRUE(dbtest::waitUntil([&] { return running() && testproxy::accepts(mixedPort); }, kCoreStart));
    // Rule mode: the subscription refuses the blocked port.
    EXPECT_TRUE(reaches(origin, QStringLiteral("/hello")));
    EXPECT_FALSE(reaches(blocked, QStringLiteral("/secret")));

    OutboundModeToggleStrip *strip = view->modeSection()->strip();
    ASSERT_FALSE(view->modeSection()->isHidden());
    click(strip->globalSegment(), QRectF(strip->globalSegment()->rect()).center());
    EXPECT_EQ(store.read(patchClashConfigProvider).mode, Mode::global);
    // Global mode sends everything through the global group, rules aside.
    EXPECT_TRUE(dbtest::waitUntil([&] { return reaches(blocked, QStringLiteral("/secret")); }, 5000));

    click(strip->ruleSegment(), QRectF(strip->ruleSegment()->rect()).center());
    EXPECT_EQ(store.read(patchClashConfigProvider).mode, Mode::rule);
    EXPECT_TRUE(dbtest::waitUntil([&] { return !reaches(blocked, QStringLiteral("/secret")); }, 5000));
}

// How the user brings the core back after it died.
enum class Revival {
    restartPill,  // the status pill's "restart the core", confirmed
    quickConnect, // a tap on the connect button
};

struct LossCase
{
    Revival way;
    // Whether the proxy ran when the core died.
    bool running;
};

class CoreLostTest : public DashboardCoreTest, public ::testing::WithParamInterface<LossCase>
{
};

// Every time the core dies, one press brings a new core that serves the proxy.
TEST_P(CoreLostTest, AfterTheCoreDiesOnePressBringsItBackEveryTime)
{
    // The core's events reach the core container through the program's hub, as they do in the program.
    QObject::connect(&events, &CoreEventManager::eventReceived, &events,
                     [](const CoreEvent &event) { coreEventManager().sendEvent(event); });
    QStringList asked;
    global.presenter().message = [&asked](QString, QString message) -> QCoro::Task<std::optional<bool>> {
        asked.append(message);
        co_return true;
    };
    const auto connectedAndRunning = [&] {
        return store.read(coreStatusProvider) == CoreStatus::connected && running() &&
               testproxy::accepts(mixedPort);
    };
    if (GetParam().running) {
        tapConnect();
        ASSERT_TRUE(dbtest::waitUntil(connectedAndRunning, kCoreStart));
        ASSERT_TRUE(dbtest::waitUntil([&] { return !store.read(coreActionProvider).isRestarting(); }, 30'000));
        // The tray knows the proxy runs: its TUN and System-proxy switches are offered.
        EXPECT_TRUE(store.read(trayStateProvider).isStart);
        EXPECT_EQ(trayMenuEntries(store.read(trayStateProvider)).at(2).label, QStringLiteral("System proxy"));
    }
    for (int loss = 1; loss <= 2; ++loss) {
        SCOPED_TRACE(testing::Message() << "loss " << loss);
        const qint64 lost = service->corePid();
        ASSERT_GT(lost, 0);
        ASSERT_EQ(::kill(static_cast<pid_t>(lost), SIGKILL), 0);
        ASSERT_TRUE(dbtest::waitUntil(
            [&] { return store.read(coreStatusProvider) == CoreStatus::disconnected && !running(); }, 10'000));
        // What the page shows is what is: no run, no timer, and no button that offers to end it; the button
        // offers to connect, undimmed, since nothing is starting a core.
        EXPECT_TRUE(dbtest::waitUntil(
            [&] { return view->connectButton()->label() == QStringLiteral("Quick connect"); }, 10'000))
            << view->connectButton()->label().value_or(QString()).toStdString();
        EXPECT_TRUE(view->connectButton()->isEnabled());
        EXPECT_DOUBLE_EQ(connectDiskOpacity(view->connectButton()->inputs()), 1.0);
        EXPECT_FALSE(view->topRow()->connectionPill()->isShown());
        EXPECT_FALSE(store.read(trayStateProvider).isStart);

        asked.clear();
        if (GetParam().way == Revival::restartPill) {
            QAbstractButton *status = view->topRow()->statusButton();
            click(status, QRectF(status->rect()).center());
            EXPECT_EQ(asked, QStringList{QStringLiteral("Are you sure you want to restart the core?")});
        } else {
            tapConnect();
            EXPECT_TRUE(asked.isEmpty());
        }
        // A restart by the pill starts the proxy again only when it ran; a tap on connect always does.
        const bool proxyComes = GetParam().way == Revival::quickConnect || GetParam().running;
        ASSERT_TRUE(dbtest::waitUntil(
            [&] {
                return store.read(coreStatusProvider) == CoreStatus::connected && service->corePid() != lost &&
                       (!proxyComes || connectedAndRunning());
            },
            30'000))
            << "no new core" << (proxyComes ? " serving the proxy" : "");
        // The next loss is one after the restart: a core lost during it is replaced by the restart itself.
        ASSERT_TRUE(dbtest::waitUntil([&] { return !store.read(coreActionProvider).isRestarting(); }, 30'000));
        if (!proxyComes)
            continue;
        EXPECT_TRUE(reaches(origin, QStringLiteral("/hello")));
        // The page follows on its next passes (later still on a busy machine).
        EXPECT_TRUE(dbtest::waitUntil(
            [&] { return view->connectButton()->label() == QStringLiteral("Disconnect port"); }, 10'000))
            << view->connectButton()->label().value_or(QString()).toStdString();
        EXPECT_TRUE(view->connectButton()->isEnabled());
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, CoreLostTest,
                         ::testing::Values(LossCase{Revival::restartPill, true}, LossCase{Revival::quickConnect, true},
                                           LossCase{Revival::restartPill, false},
                                           LossCase{Revival::quickConnect, false}),
                         [](const ::testing::TestParamInfo<LossCase> &info) {
                             return std::string(info.param.way == Revival::restartPill ? "restartPill"
                                                                                       : "quickConnect") +
                                    (info.param.running ? "_running" : "_stopped");
                         });

} // namespace
