// The home subscription loader's decisions and its single-flight rules, with the panel and the core
// replaced by hand-driven stand-ins and time on a fake clock.
#include "api/api_service.h"
#include "common/clock.h"
#include "common/completer.h"
#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "models/remote_config.h"
#include "providers/account_state.h"
#include "providers/home_subscription_loader.h"
#include "providers/managed_profile_lock.h"
#include "providers/runtime_state.h"
#include "providers/shell_state.h"
#include "providers/subscription_profile_sync.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QDateTime>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Sync = SubscriptionProfileSync;

// The expiry is set against the system clock, one hour back or 30 days ahead, so moving the
// fixture's fake clock does not turn a valid plan into an expired one.
SubscribeInfo plan(bool expired, std::optional<QString> url = std::nullopt)
{
    SubscribeInfo info = SubscribeInfo::empty();
    info.plan.id = 7;
    info.expiredAt = QDateTime::currentSecsSinceEpoch() + (expired ? -3600 : 86'400 * 30);
    info.subscribeUrl = std::move(url);
    return info;
}

// Runs a real loader against services that the test answers by hand. Each fetch parks in `replies`
// until the test completes it, while counters and lists record what the loader did. The
// constructor body runs after all members are built, so the clock and service overrides are
// already in place when the loader is created.
class HomeLoaderTest : public ::testing::Test
{
  protected:
    HomeLoaderTest()
    {
        RemoteConfig remote;
        remote.subscribeUa = QStringLiteral("subscription/1");
        remoteConfigSource().setCurrent(remote);
        testsupport::run(apiService().saveToken(QStringLiteral("session-token")));
        // The core counts as started by default, so a run goes on to its fetch without waiting; a
        // test that needs the slow start sets this back to false.
        store.notifier(initProvider).setValue(true);
        // Records the plans that reach the store, which lets a test tell a plan that was written
        // from one that was merely fetched.
        keep.push_back(store.listen(subscribeInfoProvider,
                                    [this](const std::optional<SubscribeInfo> *, const std::optional<SubscribeInfo> &info) {
                                        if (info)
                                            storedRecords.push_back(*info);
                                    }));
        // `active` is read through the lambda, so a test can change it after the loader exists.
        loader = HomeSubscriptionLoader::create(
            store, [this] { return active; }, [this](bool visible) { overlay.push_back(visible); });
    }

    ~HomeLoaderTest() override
    {
        // Let every run still waiting finish, so none outlives the stand-ins.
        for (Completer<SubscribeResponse> &reply : replies) {
            if (!reply.isCompleted())
                reply.complete(SubscribeResponse{.data = plan(true)});
        }
        settle();
        // Longer than the 34 s core start and the 90 s bound of a run together, so waits on the
        // fake clock come due before the loader is released.
        clock.advance(200s);
        settle();
        loader.reset();
        keep.clear();
        // The token and the remote config are reached through global accessors and not held by the
        // fixture, so they are put back here for the next test.
        testsupport::run(apiService().clearSavedToken());
        remoteConfigSource().setCurrent(std::nullopt);
    }

    // Lets queued continuations (lock hand-over, detached runs) run.
    static void settle()
    {
        // One continuation may queue the next, so a single pass could stop in the middle of a
        // chain.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Moves the fake clock in steps, letting continuations run in between.
    void advance(std::chrono::milliseconds by, std::chrono::milliseconds step = 500ms)
    {
        // Steps matter because a wait that starts after another ends counts from the moment it
        // starts. One jump of 50 s would end the first wait but begin the second at the end of the
        // jump. The last step is cut to what is left: 1200 ms goes as 500, 500 and 200.
        while (by > 0ms) {
            const auto now = std::min(by, step);
            clock.advance(now);
            settle();
            by -= now;
        }
    }

    // Stands in for the panel request. The completer in `replies` shares its completion with the
    // one awaited here, so completing replies[i] resumes the i-th fetch. A fetch counts as in
    // flight until it is answered, even if its run was given up, and the recorded peak shows
    // whether two ever overlapped.
    QCoro::Task<SubscribeResponse> fetch()
    {
        ++fetching;
        maxConcurrentFetches = std::max(maxConcurrentFetches, fetching);
        Completer<SubscribeResponse> reply;
        replies.push_back(reply);
        SubscribeResponse response = co_await reply;
        --fetching;
        co_return response;
    }

    SubscriptionStatus status() { return store.read(subscriptionStatusProvider); }

    // Declared before the override that refers to it, so it is destroyed after that override.
    FakeClock clock;
    ClockOverride useClock{clock};
    store::Store store;
    std::vector<store::Subscription> keep;
    std::vector<Completer<SubscribeResponse>> replies;
    std::vector<SubscribeInfo> storedRecords;
    std::vector<bool> overlay;
    int fetching = 0;
    int maxConcurrentFetches = 0;
    int applies = 0;
    int coreInits = 0;
    bool active = true;
    Sync::ServicesOverride useServices{Sync::Services{
        .fetchSubscribeInfoResolvingUrl = [this](bool, bool) { return fetch(); },
        .prepareSubscribeSession = []() -> QCoro::Task<> { co_return; },
        .resolveSubscribeUrlCandidates = [](const QString &, const QStringList &, const Json &,
                                            const std::optional<Json> &) { return QStringList(); },
        .applyProfile = [this](store::Store &, bool) -> QCoro::Task<> {
            // Counts instead of applying, so a test can show that a plan did not get as far as
            // being applied.
            ++applies;
            co_return;
        },
        .initCore = [this](store::Store &target) -> QCoro::Task<> {
            ++coreInits;
            // A core that takes long to come up: the run's own bound passes while it waits.
            co_await appClock().delay(34s);
            target.notifier(initProvider).setValue(true);
        },
    }};
    HomeSubscriptionLoader::HooksOverride useHooks{HomeSubscriptionLoader::Hooks{
        .campusRefreshHostsIfEnabled = {},
        .delayTest = {},
    }};
    std::shared_ptr<HomeSubscriptionLoader> loader;
};

TEST_F(HomeLoaderTest, WithoutASessionTheStatusAsksForSignInAndNothingIsFetched)
{
    // Undoes the token the fixture saved, which is the one thing that makes this run differ from a
    // signed-in one.
    testsupport::run(apiService().clearSavedToken());
    testsupport::run(loader->checkAndLoad(true));
    EXPECT_EQ(status(), (SubscriptionStatus{.isValid = false, .message = appLocalizations().pleaseLogin()}));
    EXPECT_TRUE(replies.empty());
    // No profile and no groups: the overlay showed for the run and went again.
    EXPECT_EQ(overlay, (std::vector<bool>{true, false}));
    EXPECT_FALSE(loader->running());
}

TEST_F(HomeLoaderTest, AnExpiredPlanIsStoredAndShownAsNotValid)
{
    loader->handlePanelRefresh(PanelRefreshValue{.kind = PanelRefreshKind::login, .tick = 1});
    settle();
    // Stops the test here if no fetch was made, since the next line indexes the list.
    ASSERT_EQ(replies.size(), 1u);
    replies[0].complete(SubscribeResponse{.data = plan(true)});
    settle();
    EXPECT_EQ(status(), (SubscriptionStatus{.isValid = false, .message = appLocalizations().planExpired()}));
    ASSERT_EQ(storedRecords.size(), 1u);
    EXPECT_FALSE(loader->running());
    // Without proxy groups a run never counts as loaded.
    EXPECT_FALSE(loader->loadedOnce());
}

TEST_F(HomeLoaderTest, SignalsThatAskForNothingStartNoRun)
{
    // The same kind of signal with tick 1 starts a run in the tests around this one, so it is the
    // tick of 0 that makes this one ask for nothing.
    loader->handlePanelRefresh(PanelRefreshValue{.kind = PanelRefreshKind::login, .tick = 0});
    settle();
    EXPECT_EQ(loader->generation(), 0u);
    // The tick is raised this time; it is the inactive state that holds the run back. The
    // generation staying at 0 shows that no run was begun, not just that none fetched.
    active = false;
    loader->handlePanelRefresh(PanelRefreshValue{.kind = PanelRefreshKind::payment, .tick = 3});
    settle();
    EXPECT_EQ(loader->generation(), 0u);
    EXPECT_TRUE(replies.empty());
}

TEST_F(HomeLoaderTest, StartupSignalsDuringARunBecomeOneForcedRunAfterIt)
{
    // The first signal starts a run that stays open on its unanswered fetch, so the requests that
    // follow arrive while it is busy.
    loader->handlePanelRefresh(PanelRefreshValue{.kind = PanelRefreshKind::startup, .tick = 1});
    settle();
    ASSERT_EQ(replies.size(), 1u);
    loader->handlePanelRefresh(PanelRefreshValue{.kind = PanelRefreshKind::startup, .tick = 2});
    loader->handlePanelRefresh(PanelRefreshValue{.kind = PanelRefreshKind::startup, .tick = 3});
    // An unforced request during a run is dropped.
    auto dropped = loader->checkAndLoad(false);
    settle();
    EXPECT_TRUE(loader->rerunForced());
    EXPECT_EQ(replies.size(), 1u);

    replies[0].complete(SubscribeResponse{.data = plan(true)});
    settle();
    // The second fetch comes without a further signal: the end of the first run starts the one
    // that was noted.
    ASSERT_EQ(replies.size(), 2u);
    replies[1].complete(SubscribeResponse{.data = plan(true)});
    settle();
    EXPECT_EQ(replies.size(), 2u);
    EXPECT_EQ(maxConcurrentFetches, 1);
    EXPECT_FALSE(loader->running());
    // Two signals during the run led to one rerun, and the unforced request left no trace: one
    // first run plus one rerun makes 2.
    EXPECT_EQ(loader->generation(), 2u);
}

TEST_F(HomeLoaderTest, ARunWaitsWhileAnotherImportHoldsTheManagedProfile)
{
    AsyncLock::Guard selectorImport = managedProfileImportLock().tryAcquire();
    // Without really holding the lock here, the empty reply list below would prove nothing about
    // waiting.
    ASSERT_TRUE(selectorImport.owns());
    loader->handlePanelRefresh(PanelRefreshValue{.kind = PanelRefreshKind::login, .tick = 1});
    settle();
    // A run counts as running from its start, before it has the lock, and does not ask the panel
    // until it gets it.
    EXPECT_TRUE(loader->running());
    EXPECT_TRUE(replies.empty());

    selectorImport.release();
    settle();
    ASSERT_EQ(replies.size(), 1u);
    replies[0].complete(SubscribeResponse{.data = plan(true)});
    settle();
    EXPECT_FALSE(loader->running());
    // The finished run must have given the lock back, or later imports would wait for ever.
    EXPECT_FALSE(managedProfileImportLock().isLocked());
}

TEST_F(HomeLoaderTest, ARunAbandonedAtItsBoundNeverWritesAfterTheNewerOne)
{
    // Sends the run through the core start first, which delays its fetch.
    store.notifier(initProvider).setValue(false);
    loader->handlePanelRefresh(PanelRefreshValue{.kind = PanelRefreshKind::login, .tick = 1});
    settle();
    // The core poll (15 s) and its slow start (34 s) take the first run close to its bound; its fetch
    // is asked just before, and is still unanswered when the 90 s pass.
    advance(50s);
    // 15 s of polling and 34 s of start-up make 49 s, so at 50 s the fetch has just been asked.
    ASSERT_EQ(replies.size(), 1u);
    // Brings the total to 91 s, just past the bound, with the fetch still open.
    advance(41s);
    EXPECT_FALSE(loader->running());
    const SubscriptionStatus afterBound = status();
    // Built with an empty detail, the message serves as a prefix, so the check holds whatever
    // reason follows it.
    EXPECT_TRUE(afterBound.message && afterBound.message->startsWith(appLocalizations().updateProfileFailed(QString())))
        << (afterBound.message ? afterBound.message->toStdString() : std::string("none"));
    // The overlay came down by its own safety timer when the run hung.
    ASSERT_FALSE(overlay.empty());
    EXPECT_FALSE(overlay.back());

    // A newer run waits for the old one to let go of the managed profile...
    auto newer = loader->checkAndLoad(true);
    settle();
    // No second fetch yet: the loader reports that it is not running, but the abandoned run keeps
    // the lock until its own fetch returns.
    EXPECT_EQ(replies.size(), 1u);
    // ... which then answers with a usable plan: too late, it must not be written.
    replies[0].complete(SubscribeResponse{.data = plan(false)});
    settle();
    // The late answer lets the old run finish and free the lock, and that is what allows the newer
    // run to fetch.
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_TRUE(storedRecords.empty());
    replies[1].complete(SubscribeResponse{.data = plan(true)});
    settle();

    ASSERT_EQ(storedRecords.size(), 1u);
    // The old run was answered with a valid plan and the newer one with an expired plan, so the
    // expiry tells which of them wrote the single record.
    EXPECT_TRUE(storedRecords[0].isExpired());
    EXPECT_EQ(status(), (SubscriptionStatus{.isValid = false, .message = appLocalizations().planExpired()}));
    EXPECT_EQ(applies, 0);
    // Holds across the abandonment too: the second fetch began after the first had been answered.
    EXPECT_EQ(maxConcurrentFetches, 1);
}

// Whether the managed profile is downloaded again rather than only re-applied.
struct DownloadCase
{
    const char *name;
    bool force;
    PanelRefreshValue signal;
    QString url;
    bool hasGroups;
    // Empty means the profile has no update date at all, which is different from an old one.
    std::optional<qint64> updatedSecondsAgo;
    bool autoUpdate;
    qint64 intervalSeconds;
    bool expected;
};

TEST(HomeLoaderDownloadRule, FirstMatchingRuleDecides)
{
    const PanelRefreshValue initial{};
    const QString url = QStringLiteral("https://panel.example/sub?token=x");
    // Read the rows against "fresh", which expects no download. Apart from "auto-update off", each
    // row changes a single value of it, so that value decides the result. The auto-update row is
    // also long overdue (999'999 s against 86'400) and still expects false. In "due" the age
    // equals the interval exactly, so the limit itself already counts as due.
    const DownloadCase cases[] = {
        {"forced", true, initial, url, true, 10, true, 86'400, true},
        {"startup signal", false, {PanelRefreshKind::startup, 2}, url, true, 10, true, 86'400, true},
        {"sign-in signal", false, {PanelRefreshKind::login, 1}, url, true, 10, true, 86'400, true},
        {"payment signal", false, {PanelRefreshKind::payment, 4}, url, true, 10, true, 86'400, true},
        {"no link", false, initial, QString(), true, 10, true, 86'400, true},
        {"no groups", false, initial, url, false, 10, true, 86'400, true},
        {"never updated", false, initial, url, true, std::nullopt, true, 86'400, true},
        {"auto-update off", false, initial, url, true, 999'999, false, 86'400, false},
        {"no interval", false, initial, url, true, 10, true, 0, true},
        {"fresh", false, initial, url, true, 10, true, 86'400, false},
        {"due", false, initial, url, true, 86'400, true, 86'400, true},
    };
    // Taken once and used both to date the profiles and to judge them, which keeps the age in the
    // "due" row at exactly 86'400 s.
    const QDateTime now = QDateTime::currentDateTime();
    for (const DownloadCase &row : cases) {
        Profile profile = HomeSubscriptionLoader::newSubscriptionProfile(row.url);
        profile.autoUpdate = row.autoUpdate;
        profile.autoUpdateDuration = std::chrono::seconds(row.intervalSeconds);
        if (row.updatedSecondsAgo)
            profile.lastUpdateDate = now.addSecs(-*row.updatedSecondsAgo);
        // Called on the class with all its inputs passed in, so the rule is checked without a
        // loader, a store or a clock override.
        EXPECT_EQ(HomeSubscriptionLoader::_shouldDownloadNodes(profile, row.force, row.signal, row.hasGroups, now),
                  row.expected)
            << row.name;
    }
}

TEST(HomeLoaderNewProfile, IsTheManagedProfileUpdatedDaily)
{
    const Profile profile = HomeSubscriptionLoader::newSubscriptionProfile(QStringLiteral("https://x/s"));
    // The profile gets the fixed id of the managed subscription, not a fresh one, so creating it
    // again refers to the same profile.
    EXPECT_EQ(profile.id, Profile::subscriptionProfileId);
    EXPECT_TRUE(profile.label.isEmpty());
    EXPECT_EQ(profile.autoUpdateDuration, std::chrono::seconds(86'400));
    EXPECT_TRUE(profile.autoUpdate);
    EXPECT_TRUE(profile.selectedMap.isEmpty());
}

} // namespace
