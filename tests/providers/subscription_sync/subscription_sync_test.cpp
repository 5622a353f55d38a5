// The managed subscription profile kept in step with the panel: the fake panel serves the subscription
// record and the subscription file, a stand-in core accepts files that list proxies, and the apply is
// recorded instead of run.
#include "common/clock.h"
#include "common/future_ext.h"
#include "l10n/app_localizations.h"
#include "providers/config.h"
#include "providers/profiles_action/profiles_fixture.h"
#include "sync_fixture.h"

#include <QUrl>
#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace synctest;

namespace {

// What the store looked like when the sync asked for the apply.
struct ApplyCall
{
    // Whether the sync asked for a forced apply.
    bool force = false;
    // Read from the store at the moment of the call, so it shows whether the switch to the managed
    // profile came before the apply.
    std::optional<qint64> currentId;
    // True when the store's list already held the managed profile at the moment of the call.
    bool managedListed = false;
};

// Runs the real sync against the fake panel with some of its services wrapped. Fetching and
// candidate lookup go to the real service unless a test sets a stub, while the apply and the core
// initialisation are replaced by recorders, so a test can check whether, when and with what they
// were asked for.
class SubscriptionSyncTest : public profiletest::ProfilesFixture
{
  protected:
    void SetUp() override
    {
        ProfilesFixture::SetUp();
        // Needs the profile list that the base SetUp creates, and mirrors it into the store, where
        // the sync and the checks read it.
        link = std::make_unique<ProfilesStoreLink>(store, *profiles);
        side = std::make_unique<PanelSide>();
        // The sync waits for this flag before it works with the core. Raised here, it spares the
        // tests that wait; the readiness test lowers it again.
        store.notifier(initProvider).setValue(true);

        // Starts from a copy of the current services, so those not replaced below keep their
        // behaviour.
        SubscriptionProfileSync::Services replacement = SubscriptionProfileSync::services();
        // Taken before the member is overwritten, so the wrapper can still reach the original
        // function.
        const auto realFetch = replacement.fetchSubscribeInfoResolvingUrl;
        // The stub is looked up on each call and not at set-up, so a test can set it at any time
        // before the sync runs.
        replacement.fetchSubscribeInfoResolvingUrl = [this, realFetch](bool force, bool prepared) {
            return fetchStub ? fetchStub() : realFetch(force, prepared);
        };
        const auto realCandidates = replacement.resolveSubscribeUrlCandidates;
        replacement.resolveSubscribeUrlCandidates =
            [this, realCandidates](const QString &base, const QStringList &hosts, const Json &row,
                                   const std::optional<Json> &site) {
                return candidatesStub ? candidatesStub() : realCandidates(base, hosts, row, site);
            };
        // Records the call before it may throw, so an apply that fails still counts as asked for.
        replacement.applyProfile = [this](store::Store &target, bool force) -> QCoro::Task<> {
            applies.push_back(
                ApplyCall{force, target.read(currentProfileIdProvider), managedProfile(target).has_value()});
            if (applyFailure)
                throw std::runtime_error(*applyFailure);
            // Makes the lambda a coroutine, so the error above is kept in the task and raised
            // where the sync awaits it, not where it calls.
            co_return;
        };
        replacement.initCore = [this](store::Store &) -> QCoro::Task<> {
            ++initCoreCalls;
            co_return;
        };
        // Puts the wrapped services in force until the override is destroyed in TearDown.
        useSync = std::make_unique<SubscriptionProfileSync::ServicesOverride>(std::move(replacement));
    }

    void TearDown() override
    {
        // Goes first because the installed services refer to this fixture and its members. The
        // link then goes before the base TearDown, since it refers to the profile list.
        useSync.reset();
        side.reset();
        link.reset();
        ProfilesFixture::TearDown();
    }

    FakePanel &panel() { return side->panel; }
    std::string subscribeToken(Dialect dialect)
    {
        // Each dialect has its own demo account on the panel, so the token depends on the dialect.
        return panel().account(dialect, PanelSide::demoEmail(dialect))->subscribeToken;
    }
    QString panelSubscriptionUrl(Dialect dialect)
    {
        return panel().origin() +
               qs(PanelSide::subscriptionPath(dialect) + "?token=" + subscribeToken(dialect));
    }
    // A stored managed profile that was downloaded from `url` before.
    void storeManagedProfile(const QString &url)
    {
        Profile saved = Profile::defaultSubscriptionProfile();
        saved.url = url;
        saved.label = QStringLiteral("saved");
        // Tests read the profile from the store right after this, so the write has to settle
        // before the helper returns.
        action().putProfile(saved);
        settle();
    }
    // Answers with a plan but no URL: the request succeeds and still gives the sync nothing to
    // download.
    static QCoro::Task<SubscribeResponse> withoutUrl()
    {
        SubscribeResponse response;
        response.data.plan.id = 1;
        co_return response;
    }
    // Takes the URL by value because the coroutine may run on after the caller's string is gone.
    static QCoro::Task<SubscribeResponse> withUrl(QString url)
    {
        SubscribeResponse response;
        response.data.plan.id = 1;
        response.data.subscribeUrl = url;
        co_return response;
    }

    std::unique_ptr<ProfilesStoreLink> link;
    std::unique_ptr<PanelSide> side;
    std::unique_ptr<SubscriptionProfileSync::ServicesOverride> useSync;
    LogLines log;

    // An empty stub means that the real service is used.
    std::function<QCoro::Task<SubscribeResponse>()> fetchStub;
    std::function<QStringList()> candidatesStub;
    // When set, the recorded apply throws an error with this text.
    std::optional<std::string> applyFailure;
    std::vector<ApplyCall> applies;
    int initCoreCalls = 0;
};

// Runs the shared cases once per panel dialect; GetParam gives the dialect.
class SubscriptionSyncDialectTest : public SubscriptionSyncTest, public ::testing::WithParamInterface<Dialect>
{
};

TEST_F(SubscriptionSyncTest, SignedOutFailsAtOnceWithoutAskingThePanelAndIsRaisedAgainByTheFallback)
{
    // The saved URL points at the panel, so an attempt to use it would show in the request count
    // below.
    storeManagedProfile(panelSubscriptionUrl(Dialect::legacy));
    const std::string expected =
        "Bad state: " + appLocalizations().notLoggedInCannotGetSubscribe().toStdString();

    EXPECT_EQ(failureOf(SubscriptionProfileSync::importOrUpdateNodes(store)), expected);
    // A missing sign-in is never turned into a text, and the saved URL is not tried in its place.
    EXPECT_EQ(failureOf(SubscriptionProfileSync::importOrUpdateNodesWithFallback(store)), expected);
    // The sign-in is checked before any request goes out.
    EXPECT_EQ(panel().requestCount(), 0u);
    EXPECT_TRUE(applies.empty());
    EXPECT_EQ(managedProfile(store)->label, QStringLiteral("saved"));
}

TEST_P(SubscriptionSyncDialectTest, ImportCreatesTheManagedProfileMakesItCurrentAndAppliesIt)
{
    const Dialect dialect = GetParam();
    // Another profile is current at the start, so the import has to switch the selection and not
    // merely find it already right.
    Profile other = urlProfile(5, QStringLiteral("/other"), QStringLiteral("mine"));
    action().putProfile(other);
    settle();
    ASSERT_EQ(store.read(currentProfileIdProvider), 5);
    side->signIn(dialect);

    const ImportNodesResult result = run(SubscriptionProfileSync::importOrUpdateNodesWithFallback(store));
    ASSERT_FALSE(result.errorMessage) << result.errorMessage->toStdString();
    ASSERT_TRUE(result.profile);
    EXPECT_FALSE(result.usedLocalFallback);

    const Profile &imported = *result.profile;
    EXPECT_EQ(imported.id, Profile::subscriptionProfileId);
    EXPECT_EQ(imported.url, panelSubscriptionUrl(dialect));
    EXPECT_EQ(imported.label, QStringLiteral("Morvane demo"));
    EXPECT_EQ(imported.autoUpdateDuration, std::chrono::hours(24));
    EXPECT_TRUE(imported.autoUpdate);
    EXPECT_TRUE(imported.lastUpdateDate);
    // The downloaded file is kept byte for byte.
    EXPECT_EQ(fileContent(profilePath(Profile::subscriptionProfileId)),
              QByteArray::fromStdString(subscriptionYaml()));

    settle();
    // As the database gives it back (the order key and the time's precision are its own).
    const std::optional<Profile> listed = managedProfile(store);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->url, imported.url);
    EXPECT_EQ(listed->label, imported.label);
    EXPECT_EQ(listed->subscriptionInfo, imported.subscriptionInfo);
    EXPECT_EQ(store.read(currentProfileIdProvider), Profile::subscriptionProfileId);
    ASSERT_EQ(applies.size(), 1u);
    EXPECT_TRUE(applies[0].force);
    // The recorder saw the managed profile both listed and current, so the apply came after those
    // two steps.
    EXPECT_EQ(applies[0].currentId, Profile::subscriptionProfileId);
    EXPECT_TRUE(applies[0].managedListed);
    // One download is enough for the whole import.
    EXPECT_EQ(panel().requestCount("GET", PanelSide::subscriptionPath(dialect)), 1u);
    // The subscription URL carries the user's token: it never reaches the log.
    EXPECT_TRUE(log.containing(qs(subscribeToken(dialect))).isEmpty())
        << log.lines().join(u'\n').toStdString();
}

// A subscription past the size cap is what it is on every host: it is downloaded once, then neither
// the alternates, nor the panel's API host, nor the saved URL are tried, and the profile stays as it was.
TEST_P(SubscriptionSyncDialectTest, ASubscriptionPastTheSizeCapIsDownloadedOnceAndTriedNowhereElse)
{
    const Dialect dialect = GetParam();
    side->signIn(dialect);
    // An endless body that is delimited by the closing connection announces no length, so the cap
    // can only take effect while the data is being read.
    panel().route(
        "GET", PanelSide::subscriptionPath(dialect),
        Reply::generatedBody(testpanel::GeneratedBody::endless, testpanel::BodyFraming::closeDelimited));
    // This URL would succeed at once. It is the saved URL in both dialects and the alternate for
    // ppanel, so a wrong further attempt would reach this server and be counted.
    server.get("/good",
               [](const testhttp::Request &) { return testhttp::Reply::text(200, subscriptionYaml()); });
    const QString good = server.url(QStringLiteral("/good")).toString();
    storeManagedProfile(good);
    if (dialect == Dialect::legacy) {
        // Another name of the panel's host, so a failed download would be tried again on the API host.
        QUrl byName(panelSubscriptionUrl(dialect));
        byName.setHost(QStringLiteral("localhost"));
        fetchStub = [url = byName.toString()] { return withUrl(url); };
    } else {
        candidatesStub = [this, good] { return QStringList{panelSubscriptionUrl(Dialect::ppanel), good}; };
    }

    const ImportNodesResult result = run(SubscriptionProfileSync::importOrUpdateNodesWithFallback(store));
    // Comparing the whole result also pins that no profile is returned and that the local fallback
    // is not reported as used.
    EXPECT_EQ(result, (ImportNodesResult{.errorMessage = appLocalizations().updateProfileFailed(
                                             appLocalizations().responseDataTooLarge())}));
    // A retry on the API host would reach the same panel and make this two.
    EXPECT_EQ(panel().requestCount("GET", PanelSide::subscriptionPath(dialect)), 1u);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(applies.empty());
    EXPECT_EQ(managedProfile(store)->label, QStringLiteral("saved"));
}

// The suffix becomes part of the test name, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(BothDialects, SubscriptionSyncDialectTest,
                         ::testing::Values(Dialect::legacy, Dialect::ppanel),
                         [](const auto &info) { return std::string(dialectName(info.param)); });

TEST_F(SubscriptionSyncTest, ASubscriptionWithoutUrlFallsBackToTheSavedUrlWhenThereIsOne)
{
    side->signIn(Dialect::legacy);
    fetchStub = withoutUrl;
    const QString noSubscription = QStringLiteral("Bad state: ") + appLocalizations().noFoundSubscription();
    // Without the fallback the failure is raised to the caller; the fallback variant below turns
    // the same failure into a text in its result.
    EXPECT_EQ(failureOf(SubscriptionProfileSync::importOrUpdateNodes(store)), noSubscription.toStdString());

    // Nothing saved to fall back on.
    ImportNodesResult result = run(SubscriptionProfileSync::importOrUpdateNodesWithFallback(store));
    EXPECT_EQ(result,
              (ImportNodesResult{.errorMessage = appLocalizations().updateProfileFailed(noSubscription)}));
    EXPECT_TRUE(applies.empty());

    // The same failing fetch again, but now with a URL to fall back on.
    storeManagedProfile(panelSubscriptionUrl(Dialect::legacy));
    result = run(SubscriptionProfileSync::importOrUpdateNodesWithFallback(store));
    ASSERT_FALSE(result.errorMessage) << result.errorMessage->toStdString();
    EXPECT_TRUE(result.usedLocalFallback);
    ASSERT_TRUE(result.profile);
    EXPECT_EQ(result.profile->url, panelSubscriptionUrl(Dialect::legacy));
    // The saved label stays; the file and the traffic figures are new.
    EXPECT_EQ(result.profile->label, QStringLiteral("saved"));
    EXPECT_EQ(fileContent(profilePath(Profile::subscriptionProfileId)),
              QByteArray::fromStdString(subscriptionYaml()));
    // The two earlier attempts applied nothing, so this one belongs to the fallback.
    EXPECT_EQ(applies.size(), 1u);
    EXPECT_TRUE(log.contains(QStringLiteral("获取订阅信息失败，尝试使用本地配置更新")));
}

TEST_F(SubscriptionSyncTest, FallbackFailuresAreReportedWithBothTexts)
{
    side->signIn(Dialect::legacy);
    fetchStub = withoutUrl;
    const QString first = QStringLiteral("Bad state: ") + appLocalizations().noFoundSubscription();
    const QString saved = panelSubscriptionUrl(Dialect::legacy);

    struct Case
    {
        const char *name;
        // The saved URL's route answers with a file the core refuses.
        bool savedRefused;
        // When set, the download succeeds and the apply after it throws this text.
        std::optional<std::string> applyFailure;
        QString expected;
    };
    // When the saved URL is refused as well, the message gives only the reason of the first
    // failure. When the file is fetched but its apply fails, the message joins both reasons.
    const std::vector<Case> cases{
        {"saved URL refused", true, std::nullopt, appLocalizations().updateProfileFailed(first)},
        // Said as the failure of the step that failed.
        {"apply fails", false, "apply broke",
         appLocalizations().getSubscribeFailedWithLocalUpdateFailed(
             first, appLocalizations().profileApplyFailed(QStringLiteral("apply broke")))},
    };
    for (const Case &c : cases) {
        // Stored anew for each case, because a round that gets as far as the apply may have
        // changed the profile.
        storeManagedProfile(saved);
        side->serveSubscription([refused = c.savedRefused](const testpanel::FakeAccount &) {
            return refused ? std::string("<html>sign in</html>") : subscriptionYaml();
        });
        // Assigned in every round, so a case without a failure also clears the one before it.
        applyFailure = c.applyFailure;
        const ImportNodesResult result = run(SubscriptionProfileSync::importOrUpdateNodesWithFallback(store));
        EXPECT_EQ(result, (ImportNodesResult{.errorMessage = c.expected})) << c.name;
    }
}

TEST_F(SubscriptionSyncTest, AnEndedSessionIsRaisedUnchangedAndLeavesTheSavedProfile)
{
    side->signIn(Dialect::legacy);
    storeManagedProfile(panelSubscriptionUrl(Dialect::legacy));
    // Replaces only the answer to the subscription query. The client is still signed in on its
    // side and learns of the ended session from this reply.
    panel().route("GET", "/api/v1/user/getSubscribe", FakePanel::notLoggedIn(Dialect::legacy));

    const std::optional<std::string> failure =
        failureOf(SubscriptionProfileSync::importOrUpdateNodesWithFallback(store));
    ASSERT_TRUE(failure);
    // In the window's language, not in the panel's own words.
    EXPECT_EQ(QString::fromStdString(*failure), appLocalizations().loginStatusExpired());
    // The saved URL would have been available, but an ended session is raised without trying it.
    EXPECT_EQ(panel().requestCount("GET", PanelSide::subscriptionPath(Dialect::legacy)), 0u);
    EXPECT_EQ(managedProfile(store)->label, QStringLiteral("saved"));
    EXPECT_TRUE(applies.empty());
}

TEST(SubscriptionCandidates, ThePrimaryComesFirstTheSavedUrlLastAndNothingTwice)
{
    const QString primary = QStringLiteral("https://a.example/sub?token=t");
    const QString alternate = QStringLiteral("https://b.example/sub?token=t");
    struct Case
    {
        const char *name;
        QStringList alternates;
        QString primary;
        std::optional<QString> saved;
        QStringList expected;
    };
    // The first case traced: the alternates b and a, the primary a and the saved a give a, then b.
    // The primary moves to the front and its two repeats are dropped. In the third case the
    // surrounding spaces and the newline are trimmed before comparing, and the entry of two spaces
    // disappears.
    const std::vector<Case> cases{
        {"primary everywhere", {alternate, primary}, primary, primary, {primary, alternate}},
        {"saved differs",
         {alternate},
         primary,
         QStringLiteral("https://c.example/old"),
         {primary, alternate, QStringLiteral("https://c.example/old")}},
        {"trimmed and blank",
         {QStringLiteral("  "), QStringLiteral(" ") + alternate},
         QStringLiteral(" ") + primary + QStringLiteral("\n"),
         QStringLiteral(""),
         {primary, alternate}},
        {"no primary", {}, QString(), alternate, {alternate}},
        {"nothing", {}, QString(), std::nullopt, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SubscriptionProfileSync::candidateSubscribeUrls(c.alternates, c.primary, c.saved),
                  c.expected)
            << c.name;
}

// Covers the step from one candidate to the next within one import, without the saved URL coming
// into play.
TEST_F(SubscriptionSyncTest, ARefusedPrimaryIsFollowedByTheAlternateWhichTheProfileKeeps)
{
    side->signIn(Dialect::ppanel);
    server.get("/alt", [](const testhttp::Request &) {
        return testhttp::Reply::text(200, subscriptionYaml("alt-line"));
    });
    const QString alternate = server.url(QStringLiteral("/alt")).toString() + QStringLiteral("?token=t");
    // The stub refers to locals of this test, which is fine because the sync runs to its end
    // before they go out of scope.
    candidatesStub = [&] { return QStringList{panelSubscriptionUrl(Dialect::ppanel), alternate}; };
    // The primary answers, but with a page instead of a configuration. The refusal comes from the
    // core's check and not from the network.
    side->serveSubscription(
        [](const testpanel::FakeAccount &) { return std::string("<html>expired</html>"); });

    const Profile imported = run(SubscriptionProfileSync::importOrUpdateNodes(store));
    // The profile keeps the URL that worked, not the one the panel named first.
    EXPECT_EQ(imported.url, alternate);
    EXPECT_EQ(fileContent(profilePath(Profile::subscriptionProfileId)),
              QByteArray::fromStdString(subscriptionYaml("alt-line")));
    // Exactly one failure and one further attempt are logged, so neither candidate was tried
    // twice.
    EXPECT_EQ(log.containing(QStringLiteral("[订阅] 拉取节点配置失败")).size(), 1);
    EXPECT_EQ(log.containing(QStringLiteral("[订阅] 尝试备用订阅 URL")).size(), 1);
    // The failure messages concern a URL with a token in it, which must stay out of the log on the
    // failing path too.
    EXPECT_TRUE(log.containing(qs(subscribeToken(Dialect::ppanel))).isEmpty());
}

TEST_F(SubscriptionSyncTest, EveryCandidateRefusedFailsWithTheReasonOfTheFirst)
{
    side->signIn(Dialect::legacy);
    side->serveSubscription([](const testpanel::FakeAccount &) { return std::string("no proxies here"); });
    // The core's verdict on the downloaded file, not a text that could mean anything.
    EXPECT_EQ(failureOf(SubscriptionProfileSync::importOrUpdateNodes(store)),
              "Exception: no proxies in file");
    // A failed first import leaves no half-made profile behind.
    EXPECT_FALSE(managedProfile(store));
    EXPECT_TRUE(applies.empty());
}

TEST_F(SubscriptionSyncTest, TheLegacyPanelRetriesAFailedSubscriptionHostOnTheApiHost)
{
    // The panel listens on 127.0.0.1 only: the same port on 127.0.0.2 refuses the connection.
    const std::string pathAndQuery = "/api/v1/client/subscribe?token=" + subscribeToken(Dialect::legacy);
    const QString elsewhere = QStringLiteral("http://127.0.0.2:%1").arg(panel().port()) + qs(pathAndQuery);
    const Profile base = Profile::defaultSubscriptionProfile();

    // Selecting the dialect without signing in is enough here, since the download is authorised by
    // the token in the URL.
    side->useDialect(Dialect::legacy);
    EXPECT_TRUE(SubscriptionProfileSync::_shouldTryApiDomainSubscribeFallback(elsewhere));
    const Profile moved = run(SubscriptionProfileSync::fetchProfileYaml(elsewhere, base));
    // Only the host moves to the API address; port, path and query stay, and the profile records
    // the URL that answered.
    EXPECT_EQ(moved.url, panel().origin() + qs(pathAndQuery));
    EXPECT_TRUE(log.contains(QStringLiteral("订阅 URL 拉取失败，尝试 API 域回退: 127.0.0.2 -> 127.0.0.1")));

    side->useDialect(Dialect::ppanel);
    // Drops the requests of the legacy half, so that the count below covers ppanel alone.
    panel().clearRequests();
    EXPECT_FALSE(SubscriptionProfileSync::_shouldTryApiDomainSubscribeFallback(elsewhere));
    EXPECT_TRUE(failureOf(SubscriptionProfileSync::fetchProfileYaml(elsewhere, base)));
    // The failed host was not followed by an attempt on the API host, which would have reached
    // this panel.
    EXPECT_EQ(panel().requestCount(), 0u);
}

TEST_F(SubscriptionSyncTest, TheApiHostFallbackNeedsABaseUrlOnAnotherHost)
{
    side->useDialect(Dialect::legacy);
    struct Case
    {
        const char *name;
        QString url;
        bool expected;
    };
    // Only a URL with a host that differs from the API host qualifies. Blank or hostless text is
    // turned down instead of raising an error.
    const std::vector<Case> cases{
        {"other host", QStringLiteral("https://sub.example/s?token=1"), true},
        {"api host", panel().origin() + QStringLiteral("/api/v1/client/subscribe"), false},
        {"blank", QStringLiteral("  "), false},
        {"no host", QStringLiteral("not a url"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SubscriptionProfileSync::_shouldTryApiDomainSubscribeFallback(c.url), c.expected) << c.name;

    // Without a base URL there is no API host to move to, so a URL on a foreign host no longer
    // qualifies either.
    apiService().updateBaseUrl(std::nullopt);
    EXPECT_FALSE(SubscriptionProfileSync::_shouldTryApiDomainSubscribeFallback(
        QStringLiteral("https://sub.example/s")));
}

TEST_F(SubscriptionSyncTest, PpanelAlternatesComeFromTheFetchedRowAndLeaveOutTheUrlItself)
{
    side->signIn(Dialect::ppanel);
    // Has to run before the alternates are asked for, because they are built from the row this
    // fetch leaves behind.
    const SubscribeResponse response = run(SubscriptionProfileSync::fetchSubscribeInfo(true));
    ASSERT_TRUE(response.data.subscribeUrl);
    const QString own = *response.data.subscribeUrl;

    const QStringList alternates = SubscriptionProfileSync::ppanelSubscribeUrlAlternates(own);
    EXPECT_FALSE(alternates.isEmpty());
    for (const QString &alternate : alternates) {
        // Compared after trimming, so a copy of the URL that differs only in surrounding spaces
        // would also be caught.
        EXPECT_NE(alternate.trimmed(), own.trimmed());
        EXPECT_TRUE(alternate.contains(qs(subscribeToken(Dialect::ppanel)))) << alternate.toStdString();
    }

    side->useDialect(Dialect::legacy);
    // The fetched row is still there, but the legacy dialect has no alternates.
    EXPECT_TRUE(SubscriptionProfileSync::ppanelSubscribeUrlAlternates(own).isEmpty());
}

TEST_F(SubscriptionSyncTest, ReadingTheManagedProfileAndAskingForUrlProfiles)
{
    // With nothing stored, reading gives the default profile and not an error or an empty value.
    EXPECT_EQ(SubscriptionProfileSync::readSubscriptionProfile(store), Profile::defaultSubscriptionProfile());
    EXPECT_FALSE(SubscriptionProfileSync::hasUrlProfile(store));

    Profile local;
    local.id = 7;
    local.label = QStringLiteral("local file");
    action().putProfile(local);
    settle();
    // A profile without a URL does not count, even though the list is no longer empty.
    EXPECT_FALSE(SubscriptionProfileSync::hasUrlProfile(store));

    storeManagedProfile(QStringLiteral("https://sub.example/s"));
    EXPECT_TRUE(SubscriptionProfileSync::hasUrlProfile(store));
    EXPECT_EQ(SubscriptionProfileSync::readSubscriptionProfile(store).label, QStringLiteral("saved"));
}

TEST_F(SubscriptionSyncTest, CoreReadinessWaitsForTheInitFlagThenInitialisesTheCoreItself)
{
    FakeClock clock;
    ClockOverride useClock(clock);
    // Undoes what SetUp did, so the wait below really has something to wait for.
    store.notifier(initProvider).setValue(false);

    bool done = false;
    // The task uses the captures of this lambda while it is suspended, so the lambda has to stay
    // alive until both waits have ended.
    const auto wait = [&]() -> QCoro::Task<> {
        auto waiting = SubscriptionProfileSync::ensureCoreReady(store);
        co_await std::move(waiting);
        done = true;
    };

    // The flag comes up on its own while it polls.
    QCoro::Task<> first = wait();
    // Three seconds with the flag down: the wait goes on and does not give up early.
    clock.advance(std::chrono::seconds(3));
    EXPECT_FALSE(done);
    store.notifier(initProvider).setValue(true);
    // One polling step of the fake clock is enough to notice the flag.
    clock.advance(100ms);
    // The clock is fake but the event loop is real, so the resumed coroutine gets up to 2000 ms of
    // real time to finish.
    EXPECT_TRUE(dbtest::waitUntil([&] { return done; }, 2000));
    // The flag came up in time, so the sync left the core alone.
    EXPECT_EQ(initCoreCalls, 0);

    // It never does: after 15 s the core is initialised here.
    store.notifier(initProvider).setValue(false);
    done = false;
    QCoro::Task<> second = wait();
    // Checks both sides of the 15 s limit: at 14.9 s it still waits, and the next 200 ms bring it
    // to 15.1 s.
    clock.advance(std::chrono::milliseconds(14900));
    EXPECT_FALSE(done);
    EXPECT_EQ(initCoreCalls, 0);
    clock.advance(200ms);
    EXPECT_TRUE(dbtest::waitUntil([&] { return done; }, 2000));
    EXPECT_EQ(initCoreCalls, 1);
}

// The download has its bound and the core's check of what came has its own: a large subscription that
// the busy core checks slowly is not a network time-out, and a check that never ends says it was the
// core's, with nothing tried again elsewhere.
TEST_F(SubscriptionSyncTest, TheDownloadAndTheCoresCheckOfItAreBoundedApart)
{
    FakeClock clock;
    ClockOverride useClock(clock);
    // No retry on the panel's API host: one download per attempt.
    side->useDialect(Dialect::ppanel);
    // Atomic because the handler waits on the server's thread while the test changes the flag. A
    // held request gives up after 2000 rounds of 10 ms, about 20 s.
    std::atomic<bool> holdDownload{false};
    std::atomic<int> downloads{0};
    server.get("/sub", [&](const testhttp::Request &) {
        ++downloads;
        if (!holdDownload)
            return testhttp::Reply::text(200, subscriptionYaml("line"));
        // Bounded in real time, so that a broken test cannot hang the server; a held download fails.
        for (int i = 0; holdDownload && i < 2000; ++i)
            std::this_thread::sleep_for(10ms);
        return testhttp::Reply::text(500, "gone");
    });
    const QString url = server.url(QStringLiteral("/sub")).toString();
    // One entry per check the core was asked for, so its size tells when a download has passed on
    // to the check.
    std::vector<Completer<QString>> checks;
    ProfileExtension::ServicesOverride slowCore(ProfileExtension::Services{
        .validateConfig = [&checks](QString) -> QCoro::Task<QString> {
            // The copy put into the list shares its state with the one awaited here, so completing
            // the list's entry ends this check.
            Completer<QString> verdict;
            checks.push_back(verdict);
            co_return co_await verdict;
        },
    });
    using Sync = SubscriptionProfileSync;
    const Profile base = Profile::defaultSubscriptionProfile();

    // A download that does not come within its bound is the network's time-out, as before.
    holdDownload = true;
    QCoro::Task<Profile> unanswered = Sync::fetchProfileYaml(url, base);
    // The clock may only move once the request has reached the server; otherwise no download would
    // be under way for the bound to cut off.
    ASSERT_TRUE(dbtest::waitUntil([&] { return downloads.load() == 1; }));
    clock.advance(Sync::downloadBound);
    const std::optional<std::string> timedOut = failureOf(std::move(unanswered));
    // Releases the handler that is still sleeping, and lets the following downloads be answered at
    // once.
    holdDownload = false;
    // The download's bound, or the request's own connect bound where the reply has not yet seen its
    // request leave (the same advance of the clock passes both): a time-out of the network either way.
    const std::set<std::string> networkTimeouts = {TimeoutError().what(), "connectionTimeout", "sendTimeout",
                                                   "receiveTimeout"};
    ASSERT_TRUE(timedOut.has_value());
    EXPECT_TRUE(networkTimeouts.contains(*timedOut)) << *timedOut;

    // Checked past the download's bound, within its own: fetched.
    QCoro::Task<Profile> slow = Sync::fetchProfileYaml(url, base);
    ASSERT_TRUE(dbtest::waitUntil([&] { return checks.size() == 1; }));
    // More time passes than the download may take. The task neither fails nor finishes, because
    // the download's bound ended with the download.
    clock.advance(Sync::downloadBound + 1s);
    EXPECT_FALSE(slow.isReady());
    // A verdict without a message accepts the file.
    checks[0].complete(QString());
    EXPECT_EQ(run(std::move(slow)).url, url);

    // Never checked: the core's own message once its bound passes, after one download.
    QCoro::Task<Profile> stuck = Sync::fetchProfileYaml(url, base);
    ASSERT_TRUE(dbtest::waitUntil([&] { return checks.size() == 2; }));
    // Stops one millisecond short of the check's bound, so the next step shows that the bound
    // holds exactly and is counted from the start of the check.
    clock.advance(Sync::checkBound - 1ms);
    EXPECT_FALSE(stuck.isReady());
    clock.advance(1ms);
    EXPECT_EQ(failureOf(std::move(stuck)), appLocalizations().profileCheckTimeout().toStdString());
    // One download each for the unanswered, the slow and the stuck attempt. A fourth would mean
    // that the check's time-out had set off another try.
    EXPECT_EQ(downloads.load(), 3);
    // The late verdict ends the check that was given up on.
    checks[1].complete(QStringLiteral("too late"));
}

} // namespace
