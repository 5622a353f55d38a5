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
#include "manager/desktop_window_focused.h"
#include "models/profile_extension.h"
#include "pages/home/connect_button.h"
#include "pages/home/dashboard_view.h"
#include "pages/home/mode_section.h"
#include "pages/home/user_subscription_card.h"
#include "providers/config.h"
#include "providers/core_action.h"
#include "providers/core_container.h"
#include "providers/current_page_label.h"
#include "providers/profiles_action.h"
#include "providers/setup_action.h"
#include "providers/shell_state.h"
#include "providers/subscription_sync/sync_fixture.h"
#include "state.h"
#include "support/http_fixture.h"
#include "support/proxy_client.h"
#include "support/built_program.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace synctest;

namespace {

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

class DashboardCoreTest : public dbtest::DbFixture
{
  protected:
    void SetUp() override
    {
        if (!QFileInfo(testsupport::devCoreBinary()).isExecutable())
            GTEST_SKIP() << "tarvoCore is not built beside the tests";
        AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
        QDir().mkpath(temp());
        for (const QString &name : CoreController::geodataFiles())
            write(m_tmp.path() + QStringLiteral("/assets/") + name, "geodata");
        CoreController::setGeodataAssetDirectory(m_tmp.path() + QStringLiteral("/assets"));

        savedCardServices = subscriptionCardServices();
        subscriptionCardServices().hasSession = [] { return false; };
        useDatabase = std::make_unique<SetupStateDatabaseOverride>(db());
        profiles = std::make_unique<Profiles>(db());
        ASSERT_TRUE(dbtest::waitUntil([&] { return profiles->isLoaded(); }));
        link = std::make_unique<ProfilesStoreLink>(store, *profiles);
        store.notifier(profilesActionProvider)
            .setHooks(ProfilesAction::Hooks{.profiles = profiles.get(),
                                            .applyProfileDebounce = {},
                                            .updateStatus = {},
                                            .subscribeHosts = {}});
        global.setContainer(&store);
        global.presenter().hasNavigator = [] { return true; };
        global.presenter().notify = [this](const QString &text) { toasts.push_back(text); };
        keep.push_back(store.listen(currentProfileIdProvider, [](const auto *, const auto &) {}));
        keep.push_back(store.listen(patchClashConfigProvider, [](const auto *, const auto &) {}));
        keep.push_back(store.listen(networkSettingProvider, [](const auto *, const auto &) {}));
        wireProfileActions(store);
        mixedPort = testproxy::freePort();
        store.notifier(patchClashConfigProvider).update([port = mixedPort](ClashConfig config) {
            config.mixedPort = port;
            return config;
        });

        // The core connected and initialised, as start-up leaves it; its container pushes live settings.
        service = std::make_unique<CoreService>(CoreServiceOptions{
            QDir(temp()).filePath(QStringLiteral("core.sock")), testsupport::devCoreBinary(), nullptr, &events});
        useService.emplace(*service);
        ASSERT_TRUE(dbtest::waitUntil([&] { return service->serverReady().isCompleted(); }));
        dbtest::run(store.notifier(coreActionProvider).connectCore());
        ASSERT_EQ(store.read(coreStatusProvider), CoreStatus::connected);
        ASSERT_TRUE(dbtest::run(coreController().init(0)));
        container = CoreContainer::start(store, [] { return false; });
        store.notifier(initProvider).setValue(true);

        // The managed subscription from the panel, imported and applied as the home loader does.
        side = std::make_unique<PanelSide>();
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
        side.reset();
        if (service)
            dbtest::run(service->destroy());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        useService.reset();
        service.reset();
        keep.clear();
        link.reset();
        profiles.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        useDatabase.reset();
        subscriptionCardServices() = savedCardServices;
        CoreController::setGeodataAssetDirectory(QStringLiteral(":/assets/data"));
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

    QString temp() const { return m_tmp.path() + QStringLiteral("/tmp"); }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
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

    AppPath paths{AppPath::Directories{.home = dataDir(), .temp = temp(), .downloads = temp()}};
    AppPathOverride usePaths{paths};
    Request request{Request::UserAgents{.browser = [] { return QStringLiteral("browser"); },
                                        .effective = [] { return QStringLiteral("effective"); },
                                        .subscription = [] { return QStringLiteral("subscription/1"); }}};
    RequestOverride useRequest{request};
    ProfileExtension::ServicesOverride useCore{ProfileExtension::Services{
        .validateConfig = [](QString path) { return coreController().validateConfig(std::move(path)); },
        .hasSubscriptionUserAgent = [] { return true; },
        .ensureOssConfigLoaded = {},
    }};
    SetupServicesOverride useServices{SetupServices{
        .landingProxy = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
        .defaultUserAgent = [] { return QStringLiteral("subscription/1"); },
    }};
    std::unique_ptr<SetupStateDatabaseOverride> useDatabase;
    store::Store store;
    GlobalState global;
    GlobalStateOverride useGlobal{global};
    std::unique_ptr<Profiles> profiles;
    std::unique_ptr<ProfilesStoreLink> link;
    std::vector<store::Subscription> keep;
    std::vector<QString> toasts;
    CoreEventManager events;
    std::unique_ptr<CoreService> service;
    std::optional<CoreServiceOverride> useService;
    std::unique_ptr<CoreContainer> container;
    quint16 mixedPort = 0;
    std::unique_ptr<PanelSide> side;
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
    ASSERT_TRUE(dbtest::waitUntil([&] { return running() && testproxy::accepts(mixedPort); }))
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
    ASSERT_TRUE(dbtest::waitUntil([&] { return running() && testproxy::accepts(mixedPort); }));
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

} // namespace
