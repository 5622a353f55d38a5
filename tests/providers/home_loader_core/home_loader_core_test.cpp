// The home subscription loader on the real road: the fake panel of either dialect, the subscription
// downloaded, validated by the development core, stored and applied.
#include "common/app_path.h"
#include "common/config_encrypt.h"
#include "common/request.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_service.h"
#include "database/db_fixture.h"
#include "database/profiles_dao.h"
#include "database/profiles_store.h"
#include "l10n/app_localizations.h"
#include "models/profile_extension.h"
#include "providers/config.h"
#include "providers/home_subscription_loader.h"
#include "providers/panel_refresh_signal.h"
#include "providers/profiles_action.h"
#include "providers/proxies_state.h"
#include "providers/setup_action.h"
#include "providers/shell_state.h"
#include "providers/subscription_sync/sync_fixture.h"
#include "state.h"
#include "support/proxy_client.h"
#include "support/built_program.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace synctest;

namespace {

class HomeLoaderCoreTest : public dbtest::DbFixture, public ::testing::WithParamInterface<Dialect>
{
  protected:
    void SetUp() override
    {
        if (!QFileInfo(testsupport::devCoreBinary()).isExecutable())
            GTEST_SKIP() << "tarvoCore is not built beside the tests";
        QDir().mkpath(temp());
        for (const QString &name : CoreController::geodataFiles())
            write(m_tmp.path() + QStringLiteral("/assets/") + name, "geodata");
        CoreController::setGeodataAssetDirectory(m_tmp.path() + QStringLiteral("/assets"));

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
        global.presenter().notify = [](const QString &) {};
        keep.push_back(store.listen(currentProfileIdProvider, [](const auto *, const auto &) {}));
        keep.push_back(store.listen(patchClashConfigProvider, [](const auto *, const auto &) {}));
        wireProfileActions(store);
        store.notifier(patchClashConfigProvider).update([port = testproxy::freePort()](ClashConfig config) {
            config.mixedPort = port;
            return config;
        });

        service = std::make_unique<CoreService>(CoreServiceOptions{
            QDir(temp()).filePath(QStringLiteral("core.sock")), testsupport::devCoreBinary(), nullptr, &events});
        useService.emplace(*service);
        ASSERT_TRUE(dbtest::waitUntil([&] { return service->serverReady().isCompleted(); }));
        ASSERT_EQ(dbtest::run(coreController().preload()), QString());
        ASSERT_TRUE(dbtest::run(coreController().init(0)));
        store.notifier(initProvider).setValue(true);

        side = std::make_unique<PanelSide>();
        side->serveSubscription([this](const testpanel::FakeAccount &) { return subscriptionYaml(servedLine); });
        loader = HomeSubscriptionLoader::create(
            store, [] { return true; }, [this](bool visible) { overlay.push_back(visible); });
    }

    void TearDown() override
    {
        if (loader) {
            ASSERT_TRUE(dbtest::waitUntil([&] { return !loader->running() && !loader->delayTestScheduled(); }));
        }
        loader.reset();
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
        CoreController::setGeodataAssetDirectory(QStringLiteral(":/assets/data"));
    }

    QString temp() const { return m_tmp.path() + QStringLiteral("/tmp"); }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    std::string writtenConfig() const
    {
        QFile file(paths.configFilePath());
        return file.open(QIODevice::ReadOnly) ? decryptConfig(file.readAll().toStdString()) : std::string();
    }
    std::vector<Profile> storedManaged()
    {
        std::vector<Profile> result;
        for (const Profile &profile : dbtest::run(db().profilesDao().all())) {
            if (profile.id == Profile::subscriptionProfileId)
                result.push_back(profile);
        }
        return result;
    }

    // Raises the signal as the panel client does and hands it over as the home frame does; waits for the
    // run to end.
    void signal(void (PanelRefreshSignal::*which)())
    {
        (store.notifier(panelRefreshSignalProvider).*which)();
        loader->handlePanelRefresh(store.read(panelRefreshSignalProvider));
        ASSERT_TRUE(dbtest::waitUntil([&] { return !loader->running(); }, 60'000));
    }

    void signInAndLoad(Dialect dialect)
    {
        side->signIn(dialect);
        signal(&PanelRefreshSignal::notifyLoginSuccess);
        ASSERT_EQ(storedManaged().size(), 1u);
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
    HomeSubscriptionLoader::HooksOverride useHooks{HomeSubscriptionLoader::Hooks{
        .campusRefreshHostsIfEnabled = [this](store::Store &) -> QCoro::Task<> {
            ++campusRefreshes;
            co_return;
        },
        .delayTest = [this](store::Store &, QList<Proxy> proxies, std::optional<QString>) -> QCoro::Task<> {
            delayTests.push_back(proxies);
            co_return;
        },
    }};
    std::unique_ptr<SetupStateDatabaseOverride> useDatabase;
    store::Store store;
    GlobalState global;
    GlobalStateOverride useGlobal{global};
    std::unique_ptr<Profiles> profiles;
    std::unique_ptr<ProfilesStoreLink> link;
    std::vector<store::Subscription> keep;
    CoreEventManager events;
    std::unique_ptr<CoreService> service;
    std::optional<CoreServiceOverride> useService;
    std::unique_ptr<PanelSide> side;
    std::shared_ptr<HomeSubscriptionLoader> loader;
    std::string servedLine = "line-1";
    std::vector<bool> overlay;
    std::vector<QList<Proxy>> delayTests;
    int campusRefreshes = 0;
    LogLines log;
};

TEST_P(HomeLoaderCoreTest, ASignInCreatesAppliesAndTestsTheManagedProfile)
{
    const Dialect dialect = GetParam();
    signInAndLoad(dialect);

    const Profile stored = storedManaged().at(0);
    EXPECT_NE(stored.url.indexOf(qs(PanelSide::subscriptionPath(dialect))), -1);
    EXPECT_EQ(stored.autoUpdateDuration, std::chrono::seconds(86'400));
    EXPECT_EQ(store.read(currentProfileIdProvider), Profile::subscriptionProfileId);
    EXPECT_NE(writtenConfig().find("line-1"), std::string::npos);
    EXPECT_EQ(store.read(subscriptionStatusProvider), (SubscriptionStatus{.isValid = true, .message = std::nullopt}));
    // Nothing to use before the run: the overlay showed until the profile was there.
    ASSERT_FALSE(overlay.empty());
    EXPECT_TRUE(overlay.front());
    EXPECT_FALSE(overlay.back());
    EXPECT_EQ(campusRefreshes, 1);

    // One delay test of the current group follows, over its real lines only.
    if (!store.read(groupsProvider).isEmpty()) {
        ASSERT_TRUE(dbtest::waitUntil([&] { return !delayTests.empty(); }));
        ASSERT_EQ(delayTests.size(), 1u);
        ASSERT_EQ(delayTests[0].size(), 1);
        EXPECT_EQ(delayTests[0][0].name, QStringLiteral("line-1"));
        EXPECT_TRUE(loader->loadedOnce());
    }
}

TEST_P(HomeLoaderCoreTest, AnExpiredPlanRemovesTheManagedProfileAndSaysWhy)
{
    const Dialect dialect = GetParam();
    signInAndLoad(dialect);
    ASSERT_TRUE(side->panel.editAccount(dialect, PanelSide::demoEmail(dialect), [](testpanel::FakeAccount &account) {
        account.expiredAt = QDateTime::currentSecsSinceEpoch() - 3600;
    }));

    signal(&PanelRefreshSignal::notifyPaymentSuccess);
    EXPECT_EQ(store.read(subscriptionStatusProvider),
              (SubscriptionStatus{.isValid = false, .message = appLocalizations().planExpired()}));
    EXPECT_TRUE(storedManaged().empty());
}

TEST_P(HomeLoaderCoreTest, WithThePanelDownTheSavedLinkIsDownloadedAgain)
{
    const Dialect dialect = GetParam();
    signInAndLoad(dialect);
    const std::size_t downloads = side->panel.requestCount("GET", PanelSide::subscriptionPath(dialect));

    side->panel.route("GET", PanelSide::subscribeInfoPath(dialect), Reply::text(500, "down for maintenance"));
    servedLine = "line-2";
    signal(&PanelRefreshSignal::notifyPaymentSuccess);

    EXPECT_GT(side->panel.requestCount("GET", PanelSide::subscriptionPath(dialect)), downloads);
    EXPECT_NE(writtenConfig().find("line-2"), std::string::npos);
    ASSERT_EQ(storedManaged().size(), 1u);
    EXPECT_TRUE(store.read(subscriptionStatusProvider).isValid);
}

INSTANTIATE_TEST_SUITE_P(BothDialects, HomeLoaderCoreTest, ::testing::Values(Dialect::legacy, Dialect::ppanel),
                         [](const auto &info) { return std::string(dialectName(info.param)); });

} // namespace
