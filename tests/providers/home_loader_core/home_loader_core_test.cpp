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
#include "providers/config.h"
#include "providers/core_container.h"
#include "providers/home_subscription_loader.h"
#include "providers/panel_refresh_signal.h"
#include "providers/profile_extension.h"
#include "providers/profiles_action.h"
#include "providers/proxies_state.h"
#include "providers/setup_action.h"
#include "providers/shell_state.h"
#include "providers/subscription_sync/core_journey_fixture.h"
#include "providers/subscription_sync/sync_fixture.h"
#include "state.h"
#include "support/built_program.h"
#include "support/proxy_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace synctest;

namespace {

class HomeLoaderCoreTest : public CoreJourneyFixture, public ::testing::WithParamInterface<Dialect>
{
  protected:
    void SetUp() override
    {
        CoreJourneyFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        startCore();
        if (HasFatalFailure())
            return;
        side->serveSubscription([this](const testpanel::FakeAccount &) { return subscriptionYaml(servedLine); });
        loader = HomeSubscriptionLoader::create(
            store, [] { return true; }, [this](bool visible) { overlay.push_back(visible); });
    }

    void TearDown() override
    {
        if (loader) {
            EXPECT_TRUE(dbtest::waitUntil([&] { return !loader->running() && !loader->delayTestScheduled(); }));
        }
        loader.reset();
        CoreJourneyFixture::TearDown();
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

TEST_P(HomeLoaderCoreTest, ASignInSetsTheCoreUpOnce)
{
    // The core container follows the current profile, as it does in the program.
    const std::unique_ptr<CoreContainer> container = CoreContainer::start(store, [] { return false; });
    log.clear();
    signInAndLoad(GetParam());
    // A second set-up would follow the first within moments; give it ample time to show.
    dbtest::waitUntil([] { return false; }, 2000);
    EXPECT_EQ(log.count(QStringLiteral("Invoke setupConfig")), 1) << log.all().toStdString();
    EXPECT_NE(writtenConfig().find("line-1"), std::string::npos);
    container->dispose();
}

// The download's temporary copy lies in the temporary folder every copy of the program run by this user
// shares; another copy may clear it while the core checks the download (its start-up takes what lies there
// for what a crash left). The import stores the nodes the core accepted all the same, and applies them.
TEST_P(HomeLoaderCoreTest, TheNodesAreStoredAndAppliedWhenTheCheckedCopyGoesMeanwhile)
{
    const std::unique_ptr<CoreContainer> container = CoreContainer::start(store, [] { return false; });
    ProfileExtension::ServicesOverride checking{ProfileExtension::Services{
        .validateConfig = [](QString path) -> QCoro::Task<QString> {
            auto validating = coreController().validateConfig(path);
            QString verdict = co_await std::move(validating);
            QFile::remove(path);
            co_return verdict;
        },
        .hasSubscriptionUserAgent = [] { return true; },
        .ensureOssConfigLoaded = {},
    }};
    signInAndLoad(GetParam());

    EXPECT_TRUE(QFileInfo::exists(paths.getProfilePath(QStringLiteral("999999"))));
    EXPECT_NE(writtenConfig().find("line-1"), std::string::npos) << log.all().toStdString();
    EXPECT_EQ(store.read(subscriptionStatusProvider),
              (SubscriptionStatus{.isValid = true, .message = std::nullopt}));
    ASSERT_TRUE(dbtest::waitUntil([&] { return !store.read(groupsProvider).isEmpty(); }));
    EXPECT_TRUE(toasts.empty()) << toasts.front().toStdString();
    container->dispose();
}

// A place of the program's that is not what it should be stops the import at the step that needs it, and
// the start page says which step and what is wrong where, once.
TEST_P(HomeLoaderCoreTest, AnImportThatCannotStoreOrApplyItsNodesSaysWhatIsWrongWhereOnce)
{
    const AppLocalizations &texts = appLocalizations();
    const QString outside = m_tmp.path() + QStringLiteral("/elsewhere");
    const QString home = QFileInfo(dataDir()).canonicalFilePath();
    QDir().mkpath(outside);
    struct Case
    {
        const char *name;
        // Puts the fault in place; gives what takes it away again.
        std::function<std::function<void()>()> arrange;
        QString problem;
    };
    const Case cases[] = {
        {"a profiles folder that is a link elsewhere",
         [&] {
             QFile::link(outside, paths.profilesPath());
             return std::function<void()>([&] { QFile::remove(paths.profilesPath()); });
         },
         texts.profileSaveFailed(texts.pathLinksOutside(home + QStringLiteral("/profiles"),
                                                        QFileInfo(outside).canonicalFilePath()))},
        {"a config.yaml that is a folder",
         [&] {
             QDir().mkpath(paths.configFilePath());
             return std::function<void()>([&] { QDir(paths.configFilePath()).removeRecursively(); });
         },
         texts.profileApplyFailed(texts.pathIsFolder(home + QStringLiteral("/config.yaml")))},
    };
    const std::unique_ptr<CoreContainer> container = CoreContainer::start(store, [] { return false; });
    side->signIn(GetParam());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::function<void()> restore = c.arrange();
        toasts.clear();
        signal(&PanelRefreshSignal::notifyLoginSuccess);

        const SubscriptionStatus status = store.read(subscriptionStatusProvider);
        EXPECT_EQ(status.message, texts.updateProfileFailed(c.problem)) << log.all().toStdString();
        // Said on the start page; not again in a toast.
        for (const QString &toast : toasts)
            EXPECT_FALSE(toast.contains(c.problem)) << toast.toStdString();
        // Nothing was written through the link.
        EXPECT_TRUE(QDir(outside).isEmpty());
        restore();
    }
    container->dispose();
}

TEST_P(HomeLoaderCoreTest, AnImportThatFailsAtSignInSaysWhy)
{
    const Dialect dialect = GetParam();
    side->panel.route("GET", PanelSide::subscriptionPath(dialect), Reply::text(404, "no such subscription"));
    side->signIn(dialect);
    signal(&PanelRefreshSignal::notifyLoginSuccess);

    EXPECT_TRUE(storedManaged().empty());
    // The plan stays usable; the status carries what went wrong with the download, for the start page.
    const SubscriptionStatus status = store.read(subscriptionStatusProvider);
    EXPECT_TRUE(status.isValid);
    EXPECT_EQ(status.message, appLocalizations().updateProfileFailed(appLocalizations().networkException()));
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

TEST_P(HomeLoaderCoreTest, ABrokenPanelReplyNeverRemovesTheManagedProfile)
{
    const Dialect dialect = GetParam();
    signInAndLoad(dialect);

    // A proxy in front of the panel answers for it with a page of its own, then with cut-off JSON.
    side->panel.failNext(
        "GET", PanelSide::subscribeInfoPath(dialect), 1,
        Reply::text(200, "<!DOCTYPE html><html><body>Bad Gateway</body></html>", "text/html"));
    signal(&PanelRefreshSignal::notifyPaymentSuccess);
    side->panel.failNext("GET", PanelSide::subscribeInfoPath(dialect), 1,
                         Reply::text(200, R"({"code":200,"data":{"list":[{"id":1)", "application/json"));
    signal(&PanelRefreshSignal::notifyPaymentSuccess);

    ASSERT_EQ(storedManaged().size(), 1u);
    EXPECT_TRUE(store.read(subscriptionStatusProvider).isValid);
    EXPECT_NE(writtenConfig().find("line-1"), std::string::npos);
}

TEST_P(HomeLoaderCoreTest, APanelThatEndsTheSessionSignsOut)
{
    const Dialect dialect = GetParam();
    signInAndLoad(dialect);
    // The token ran out: PPanel says so with 40004, the legacy panel refuses with 403.
    side->panel.route("GET", PanelSide::subscribeInfoPath(dialect),
                      dialect == Dialect::ppanel ? FakePanel::ppanelSessionEnded(40004)
                                                 : FakePanel::notLoggedIn(Dialect::legacy));
    signal(&PanelRefreshSignal::notifyPaymentSuccess);

    EXPECT_EQ(apiService()._getToken(), std::nullopt);
    EXPECT_TRUE(storedManaged().empty());
}

TEST_P(HomeLoaderCoreTest, ALinkThatIsNotHttpIsRefusedInWords)
{
    const Dialect dialect = GetParam();
    // A plan that is valid, with a link the panel should never have sent.
    Json data{{"plan", {{"id", 1}, {"name", "Demo plan"}}},
              {"expired_at", QDateTime::currentSecsSinceEpoch() + 86'400},
              {"transfer_enable", 1 << 30},
              {"subscribe_url", "javascript:alert(1)"}};
    if (dialect == Dialect::legacy) {
        side->panel.route("GET", PanelSide::subscribeInfoPath(dialect), Reply::json(Json{{"data", data}}));
    } else {
        data["token"] = "not-a-subscriber";
        side->panel.route("GET", PanelSide::subscribeInfoPath(dialect),
                          Reply::envelope(Json{{"list", Json::array({data})}}));
    }
    side->signIn(dialect);
    signal(&PanelRefreshSignal::notifyLoginSuccess);

    EXPECT_TRUE(storedManaged().empty());
    EXPECT_EQ(store.read(subscriptionStatusProvider).message,
              appLocalizations().updateProfileFailed(appLocalizations().subscribeUrlNotHttp()));
}

INSTANTIATE_TEST_SUITE_P(BothDialects, HomeLoaderCoreTest, ::testing::Values(Dialect::legacy, Dialect::ppanel),
                         [](const auto &info) { return std::string(dialectName(info.param)); });

} // namespace
