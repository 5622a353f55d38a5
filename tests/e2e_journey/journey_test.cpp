// The program's main journey with real parts: a sign-in against the fake panel (both dialects), the
// managed subscription profile downloaded from the panel, validated by the development core, stored,
// applied and carrying traffic through the core's mixed port.
#include "common/app_path.h"
#include "common/config_encrypt.h"
#include "common/request.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_service.h"
#include "database/db_fixture.h"
#include "database/profiles_dao.h"
#include "database/profiles_store.h"
#include "journey_loader.h"
#include "providers/config.h"
#include "providers/profile_extension.h"
#include "providers/profiles_action.h"
#include "providers/setup_action.h"
#include "providers/subscription_sync/core_journey_fixture.h"
#include "providers/subscription_sync/sync_fixture.h"
#include "state.h"
#include "support/built_program.h"
#include "support/http_fixture.h"
#include "support/proxy_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace synctest;

namespace {

// Runs each test once per panel dialect on top of the core and panel fixture. It adds two local
// servers, one that traffic must reach and one that the subscription's rules must keep it from.
class JourneyTest : public CoreJourneyFixture, public ::testing::WithParamInterface<Dialect>
{
  protected:
    void SetUp() override
    {
        CoreJourneyFixture::SetUp();
        // GTEST_SKIP and a failed ASSERT leave only the function they stand in, so the base set-up
        // returns here normally; without this check the core would be started all the same.
        if (IsSkipped() || HasFatalFailure())
            return;
        startCore();
    }

    static QByteArray read(const QString &path)
    {
        // The marker keeps a file that cannot be opened apart from an empty one when contents are
        // compared.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QString managedFile() const
    {
        // The file is named after the fixed profile id, so each sign-in writes to the same path.
        return paths.getProfilePath(QString::number(Profile::subscriptionProfileId));
    }

    std::optional<QString> load() { return dbtest::run(journey::loadSubscriptionAfterSignIn(store)); }

    // The proxy started as the connect button does; a request through the mixed port reaches `origin`
    // and one to the port the subscription blocks does not.
    void expectTrafficFlows(testhttp::LoopbackServer &origin, testhttp::LoopbackServer &blocked)
    {
        // The status change does not mean that the port is open yet, so the listener is polled
        // before the first request.
        dbtest::run(store.notifier(setupActionProvider).updateStatus(true, true));
        ASSERT_TRUE(dbtest::waitUntil([&] { return testproxy::accepts(mixedPort); }, 5000))
            << "the listener never started";
        // Taken first so that the check below counts this request alone, whatever reached the
        // server earlier.
        const std::size_t before = origin.requestCount();
        const std::string reply = testproxy::httpGetViaProxy(mixedPort, origin.url(QStringLiteral("/hello")));
        EXPECT_NE(reply.find("hello via core"), std::string::npos) << reply;
        EXPECT_EQ(origin.requestCount(), before + 1);
        const std::string refused =
            testproxy::httpGetViaProxy(mixedPort, blocked.url(QStringLiteral("/secret")));
        // Both sides are checked: the secret text did not come back, and the server saw no
        // request. The count is absolute, so a test must not contact the blocked server itself.
        EXPECT_EQ(refused.find("not for you"), std::string::npos) << refused;
        EXPECT_EQ(blocked.requestCount(), 0u);
    }

    // The subscription the panel serves: a direct line named `line`, refusing the blocked server's port.
    void serveLine(const std::string &line)
    {
        // The line and the port are copied into the handler, which may run long after the argument
        // is gone.
        side->serveSubscription([line, port = blocked.port()](const testpanel::FakeAccount &) {
            return subscriptionYaml(line, port);
        });
    }

    LogLines log;

    testhttp::LoopbackServer origin;
    testhttp::LoopbackServer blocked;

  public:
    JourneyTest()
    {
        origin.get("/hello",
                   [](const testhttp::Request &) { return testhttp::Reply::text(200, "hello via core"); });
        blocked.get("/secret",
                    [](const testhttp::Request &) { return testhttp::Reply::text(200, "not for you"); });
    }
};

TEST_P(JourneyTest, SignInMakesTheManagedProfileCurrentAppliedAndCarryingTraffic)
{
    const Dialect dialect = GetParam();
    serveLine("line-1");
    // Signing in comes before load(), which needs a session to ask the panel for the subscription.
    side->signIn(dialect);

    EXPECT_EQ(load(), std::nullopt);
    const std::vector<Profile> stored = storedManaged();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].label, QStringLiteral("Morvane demo"));
    EXPECT_NE(stored[0].url.indexOf(qs(PanelSide::subscriptionPath(dialect))), -1)
        << stored[0].url.toStdString();
    EXPECT_EQ(store.read(currentProfileIdProvider), Profile::subscriptionProfileId);
    // Compared byte for byte with what the panel served, so the file must be stored unchanged.
    EXPECT_EQ(read(managedFile()), QByteArray::fromStdString(subscriptionYaml("line-1", blocked.port())));
    // Asserted before the next line dereferences it.
    ASSERT_TRUE(global.lastSetupState);
    EXPECT_EQ(global.lastSetupState->profileId, Profile::subscriptionProfileId);
    EXPECT_NE(writtenConfig().find("line-1"), std::string::npos);
    // Downloaded directly with the subscription User-Agent.
    const auto downloads = side->panel.requestsTo("GET", PanelSide::subscriptionPath(dialect));
    // Exactly one download: validating, storing and applying must not fetch the profile again.
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].header("user-agent"), "subscription/1");

    expectTrafficFlows(origin, blocked);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(toasts.empty()) << toasts.front().toStdString();
}

TEST_P(JourneyTest, SigningInAgainUpdatesTheManagedProfileInPlace)
{
    const Dialect dialect = GetParam();
    serveLine("line-1");
    side->signIn(dialect);
    ASSERT_EQ(load(), std::nullopt);
    // A copy from before the second sign-in, to compare the label and address with.
    const Profile first = storedManaged().at(0);

    // Both the served line and the account's upload figure change, so the checks below can tell
    // new data from data left over.
    serveLine("line-2");
    ASSERT_TRUE(side->panel.editAccount(dialect, PanelSide::demoEmail(dialect),
                                        [](testpanel::FakeAccount &account) { account.upload = 4096; }));
    // Drops the first session's token, so the second sign-in does not start with it.
    run(apiService().clearSavedToken());
    side->signIn(dialect);
    EXPECT_EQ(load(), std::nullopt);

    const std::vector<Profile> stored = storedManaged();
    // Still one profile: the second load has to update the stored record, not add another.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].label, first.label);
    EXPECT_EQ(stored[0].url, first.url);
    ASSERT_TRUE(stored[0].subscriptionInfo);
    EXPECT_EQ(stored[0].subscriptionInfo->upload, 4096);
    EXPECT_EQ(read(managedFile()), QByteArray::fromStdString(subscriptionYaml("line-2", blocked.port())));
    EXPECT_NE(writtenConfig().find("line-2"), std::string::npos);
    EXPECT_EQ(store.read(currentProfileIdProvider), Profile::subscriptionProfileId);
}

TEST_P(JourneyTest, WithThePanelDownAtTheNextStartTheSavedProfileStillWorks)
{
    const Dialect dialect = GetParam();
    serveLine("line-1");
    side->signIn(dialect);
    ASSERT_EQ(load(), std::nullopt);
    const Profile saved = storedManaged().at(0);
    const QByteArray savedFile = read(managedFile());

    // The next start: the panel is gone, the core and the profile list start afresh, the token is kept.
    side->panel.stop();
    stopCore();
    // The written configuration and the last set-up state are cleared, so the checks after load()
    // can pass only through what the second start does.
    QFile::remove(paths.configFilePath());
    global.lastSetupState.reset();
    openProfiles();
    startCore();

    // The stored address points at the stopped panel too, so the fallback's download fails as well
    // and the profile is applied as it is.
    const std::optional<QString> failure = load();
    EXPECT_TRUE(failure);
    // Compares whole profiles, so the failed attempts must not have changed any field that takes
    // part in the comparison.
    EXPECT_EQ(storedManaged(), std::vector<Profile>{saved});
    EXPECT_EQ(read(managedFile()), savedFile);
    ASSERT_TRUE(global.lastSetupState);
    EXPECT_EQ(global.lastSetupState->profileId, Profile::subscriptionProfileId);
    EXPECT_NE(writtenConfig().find("line-1"), std::string::npos);
    expectTrafficFlows(origin, blocked);
}

TEST_P(JourneyTest, TwoConcurrentFetchesMakeOneRequestAtThePanel)
{
    const Dialect dialect = GetParam();
    side->signIn(dialect);
    // Removes the requests made by the sign-in, so the count at the end covers the two fetches
    // alone.
    side->panel.clearRequests();

    std::vector<SubscribeResponse> results;
    // The captures live in the lambda object, not in the coroutine, so it is kept in a named
    // variable that outlasts both tasks.
    const auto fetch = [&]() -> QCoro::Task<> {
        auto fetching = SubscriptionProfileSync::fetchSubscribeInfo(false);
        results.push_back(co_await std::move(fetching));
    };
    // A QCoro task starts running when it is called, so both fetches are under way before the
    // event loop delivers an answer to either.
    QCoro::Task<> first = fetch();
    QCoro::Task<> second = fetch();
    ASSERT_TRUE(dbtest::waitUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results[0], results[1]);
    EXPECT_TRUE(results[0].data.subscribeUrl);
    // Equal results alone could come from two requests; the count shows that they shared one.
    EXPECT_EQ(side->panel.requestCount("GET", PanelSide::subscribeInfoPath(dialect)), 1u);
}

// The name function makes the dialect part of the test name. GoogleTest needs these suffixes to be
// unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(BothDialects, JourneyTest, ::testing::Values(Dialect::legacy, Dialect::ppanel),
                         [](const auto &info) { return std::string(dialectName(info.param)); });

} // namespace
