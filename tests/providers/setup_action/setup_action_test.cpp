/*
 * Runs the set-up action against a scripted core and checks three outcomes: the requests that
 * reach the core, the configuration file left on disk, and the state recorded in
 * global.lastSetupState. The fixture wires a store, a profile database, temporary folders and a
 * fake clock together, and its responder answers requests from a table or, for setupConfig, from a
 * queue. A test usually stores a profile, calls the action and then compares request counts.
 * Debounced work starts only after elapse() has moved the fake clock, and work that finishes later
 * is waited for with spinUntil(). Process-wide settings made in SetUp are undone in TearDown,
 * where the order of release matters.
 */
#include "common/app_path.h"
#include "common/clock.h"
#include "common/config_encrypt.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_ipc_auth.h"
#include "core/core_texts.h"
#include "core/fake_core_peer.h"
#include "core/test_await.h"
#include "database/db_fixture.h"
#include "database/profiles_store.h"
#include "providers/app_state.h"
#include "providers/config.h"
#include "providers/derived_state.h"
#include "providers/logs.h"
#include "providers/profiles_action.h"
#include "providers/proxies_action.h"
#include "providers/proxies_state.h"
#include "providers/runtime_state.h"
#include "providers/setup_action.h"
#include "providers/shell_state.h"
#include "state.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <deque>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>

using namespace core_test;
using namespace std::chrono_literals;

namespace {

// Has no rule line, so the MATCH,DIRECT that tests look for in the written configuration does not
// come from here; it matches the getConfig answer instead.
const std::string profileYaml = "proxies: [{name: a, type: ss, server: h.test, port: 1}]\n";

// SetupAction against a fake core: the profile list, the database behind the set-up state, the data
// folders and the clock are the test's own. The core answers every method from `answers`; setupConfig
// takes its replies from `setupReplies` in turn ("" once they are used up).
class SetupActionTest : public dbtest::DbFixture
{
  protected:
    // Builds from the bottom up: asset files, database override, answers, peer, loaded profiles,
    // and only then the link, hooks and listeners that use them. A failed assertion in here skips
    // the test body, but TearDown still runs, so it must cope with pointers that were not set yet.
    void SetUp() override
    {
        // One small file for each name the controller lists, so the folder set below lacks none of
        // them. The content is a dummy.
        for (const QString &name : CoreController::geodataFiles())
            write(dir(QStringLiteral("assets/") + name), "geodata");
        // Set through a static call, so it outlasts this test object until TearDown points it
        // elsewhere.
        CoreController::setGeodataAssetDirectory(dir(QStringLiteral("assets")));
        useDatabase = std::make_unique<SetupStateDatabaseOverride>(db());
        // Keyed by method name and looked up when a request arrives, so a test can change the
        // core's behaviour midway by assigning to one entry.
        answers = {
            {"getIsInit", true},
            {"initClash", true},
            {"getConfig", Json{{"proxies", Json::array({Json{{"name", "a"}, {"type", "ss"}}})},
                               {"rule", Json::array({"MATCH,DIRECT"})}}},
            {"startListener", Json{{"mixed-port", {{"port", 7892}, {"bound", true}}}}},
            {"stopListener", true},
            {"updateConfig", ""},
            // A group to show: an empty list would be fetched again after a delay.
            {"getProxies",
             Json{{"proxies",
                   {{"DIRECT", {{"name", "DIRECT"}, {"type", "Direct"}}},
                    {"Proxy", {{"name", "Proxy"}, {"type", "Selector"}, {"all", {"DIRECT"}}, {"now", "DIRECT"}}},
                    {"GLOBAL",
                     {{"name", "GLOBAL"}, {"type", "Selector"}, {"all", {"DIRECT", "Proxy"}}, {"now", "DIRECT"}}}}},
                  {"all", {"DIRECT", "Proxy", "GLOBAL"}}}},
            {"getExternalProviders", ""},
            {"resetTraffic", true},
            {"changeProxy", ""},
        };
        // Returning nullopt leaves a request without a reply. A method that the set-up starts to
        // use therefore needs an entry in `answers`, or the code awaiting it gets nothing back.
        peer->responder = [this](const Json &request) -> std::optional<Json> {
            const std::string method = request["method"].get<std::string>();
            // An empty text means the core accepted the configuration. With the queue {"not
            // initialized", ""} the first command gets the refusal, the second "", and later ones
            // also get "" because the queue is empty.
            if (method == "setupConfig") {
                if (setupReplies.empty())
                    return Json("");
                // Copied before pop_front(), which destroys the element that front() refers to.
                const std::string next = setupReplies.front();
                setupReplies.pop_front();
                return Json(next);
            }
            const auto it = answers.find(method);
            if (it == answers.end())
                return std::nullopt;
            return it->second;
        };
        // Connected only once the responder is in place, so requests from here on find their
        // answers.
        peer->connectCore();
        CoreIpcAuth::rotateSessionAuth();
        profiles = std::make_unique<Profiles>(db());
        // The profile list loads asynchronously. The link and the tests below start from a loaded
        // list, so the fixture waits here.
        ASSERT_TRUE(dbtest::waitUntil([&] { return profiles->isLoaded(); }));
        link = std::make_unique<ProfilesStoreLink>(store, *profiles);
        // The empty callbacks keep profile actions from starting set-ups of their own, so the
        // request counts reflect what the test itself called. Tests that want the connection call
        // wireProfileActions().
        store.notifier(profilesActionProvider)
            .setHooks(ProfilesAction::Hooks{
                .profiles = profiles.get(), .applyProfileDebounce = {}, .updateStatus = {}, .subscribeHosts = {}});
        global.setContainer(&store);
        global.presenter().hasNavigator = [] { return true; };
        // Texts meant for the user end up in `toasts`, where tests can tell a failure that was
        // shown from one that was thrown or only logged.
        global.presenter().notify = [this](const QString &text) { toasts.push_back(text); };
        // The callback does nothing; the subscription itself is what is wanted. `keep` holds it
        // until TearDown.
        keep.push_back(store.listen(currentProfileIdProvider, [](const auto *, const auto &) {}));
        keep.push_back(store.listen(profilesProvider, [](const auto *, const auto &) {}));
    }

    // Releases in reverse order of use: the subscriptions first, then the link, which refers to
    // both the store and the profiles, then the profiles.
    void TearDown() override
    {
        keep.clear();
        link.reset();
        profiles.reset();
        // Streams retired by the store are freed on the next turn; they must go before the database.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The ":/" prefix names a Qt resource, so tests that run later in this process no longer
        // depend on this test's temporary folder.
        CoreController::setGeodataAssetDirectory(QStringLiteral(":/assets/data"));
        CoreIpcAuth::clearSessionAuth();
    }

    // Only composes the path; write() creates the folders when a file is needed.
    QString dir(const QString &name) const { return QDir(m_tmp.path()).filePath(name); }
    // Creates missing parent folders and replaces an existing file, so the same profile can be
    // stored repeatedly. ASSERT_TRUE needs a function returning void, and a failure returns from
    // this helper only, not from the calling test.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // A stored profile with its file, made current.
    void addCurrentProfile(qint64 id, qint64 lastUpdateMs = 1000)
    {
        // The file is named after the id and written before the profile becomes current, so a
        // set-up triggered by the change of id finds it.
        write(paths.getProfilePath(QString::number(id)), QByteArray::fromStdString(profileYaml));
        Profile profile{.id = id, .label = QStringLiteral("p"),
                        .lastUpdateDate = QDateTime::fromMSecsSinceEpoch(lastUpdateMs)};
        // Storing the same id again with another date is how tests simulate a refresh: 1000
        // followed by 2000 makes an unforced apply set up again, while an unchanged date does not.
        profiles->put(profile);
        store.notifier(currentProfileIdProvider).setValue(id);
    }

    SetupAction &setup() { return store.notifier(setupActionProvider); }

    // The set-up run to its end; its failure text, "" on success.
    std::string setupFailure()
    {
        try {
            // Only the text is kept, not the exception type. Tests that care about the type, such
            // as CoreError, catch it themselves.
            await(setup().setupCurrentProfile());
        } catch (const std::exception &error) {
            return error.what();
        }
        return {};
    }

    // Reads back what the set-up left on disk, in plain text. A missing or unreadable file gives
    // "", which differs from the "{}\n" of an empty configuration.
    std::string writtenConfig() const
    {
        QFile file(paths.configFilePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return decryptConfig(file.readAll().toStdString());
    }

    // Counts from the start of the test and is not reset between steps, so expectations are
    // running totals or compare with a count taken earlier.
    int sent(const std::string &method) const { return peer->requestCount(method); }

    // Lets the debouncer fire and whatever it started run against the fake core.
    void elapse(std::chrono::milliseconds by)
    {
        // No real time passes here: advancing makes timers due, and pumping then runs what they
        // started.
        clock.advance(by);
        pump();
    }

    // Members are built in this order and destroyed in reverse. Each override takes the object
    // declared before it, so it is gone before that object is; keep the pairs in this order when
    // adding members.
    AppPath paths{AppPath::Directories{.home = dataDir(), .temp = dir(QStringLiteral("temp")),
                                       .downloads = dir(QStringLiteral("downloads"))}};
    AppPathOverride usePaths{paths};
    FakeClock clock;
    ClockOverride useClock{clock};
    LogCapture logs;
    std::map<std::string, Json> answers;
    std::deque<std::string> setupReplies;
    std::shared_ptr<FakeCorePeer> peer = std::make_shared<FakeCorePeer>();
    CoreEventManager events;
    // Declared after the peer and the event manager because its options take both.
    CoreService service{CoreServiceOptions{QStringLiteral("/tmp/unused.sock"), QString(), peer, &events}};
    CoreServiceOverride useService{service};
    // Fixed replies in place of the surrounding services: no landing proxy, and a user agent that
    // can be recognised in the written configuration.
    SetupServicesOverride useServices{SetupServices{
        .landingProxy = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
        .defaultUserAgent = [] { return QStringLiteral("test-ua/1"); },
    }};
    // Declared before the store so that it is destroyed after it.
    std::unique_ptr<SetupStateDatabaseOverride> useDatabase;
    store::Store store;
    GlobalState global;
    GlobalStateOverride useGlobal{global};
    std::unique_ptr<Profiles> profiles;
    std::unique_ptr<ProfilesStoreLink> link;
    std::vector<store::Subscription> keep;
    std::vector<QString> toasts;
};

// Without a current id even a forced apply must not contact the core, write a file or record a
// state.
TEST_F(SetupActionTest, WithoutACurrentProfileNothingIsSetUp)
{
    EXPECT_FALSE(await(setup().needSetup()));
    await(setup().applyProfile(true));
    await(setup().applyProfile(false));
    EXPECT_EQ(sent("setupConfig"), 0);
    EXPECT_EQ(sent("getConfig"), 0);
    EXPECT_FALSE(QFileInfo::exists(paths.configFilePath()));
    EXPECT_FALSE(global.lastSetupState);
}

// Compares three kinds of request: unforced before any set-up, forced, and unforced afterwards.
// The last one acts only if the recorded state differs from the present one.
TEST_F(SetupActionTest, OnlyAForcedApplyStartsTheRunThenOnlyChangesSetUpAgain)
{
    addCurrentProfile(1);
    await(setup().applyProfile(false));
    EXPECT_EQ(sent("setupConfig"), 0) << "nothing to compare with before the first set-up";

    await(setup().applyProfile(true));
    ASSERT_EQ(sent("setupConfig"), 1) << logs.all().toStdString();
    // The final configuration went to the file first; the command carries only selections and test URL.
    const std::string yaml = writtenConfig();
    // The rule comes from the core's getConfig answer and the user agent from the fixture's
    // services, so finding both shows that the file merges the two sources.
    EXPECT_NE(yaml.find("MATCH,DIRECT"), std::string::npos) << yaml;
    EXPECT_NE(yaml.find("test-ua/1"), std::string::npos) << yaml;
    // The "data" field is itself JSON text inside the JSON request, hence the second parse.
    const Json params = Json::parse(peer->lastRequest("setupConfig")["data"].get<std::string>());
    EXPECT_TRUE(params.contains("selected-map"));
    EXPECT_TRUE(params.contains("test-url"));
    ASSERT_TRUE(global.lastSetupState);
    EXPECT_EQ(global.lastSetupState->profileId, 1);
    EXPECT_TRUE(logs.contains(QStringLiteral("setup ===>")));

    await(setup().applyProfile(false));
    EXPECT_EQ(sent("setupConfig"), 1) << "nothing changed";

    // Same id and content, but the date moves from 1000 to 2000, which is enough to count as a
    // change.
    addCurrentProfile(1, 2000);
    await(setup().applyProfile(false));
    EXPECT_EQ(sent("setupConfig"), 2) << "the profile was refreshed";
}

TEST_F(SetupActionTest, ACurrentIdWithoutAStoredProfileSetsUpAnEmptyConfiguration)
{
    // No profile is stored under 77, so there is nothing for the core to read and getConfig is
    // skipped. The core is still told to load the empty configuration.
    store.notifier(currentProfileIdProvider).setValue(qint64(77));
    EXPECT_EQ(setupFailure(), "");
    EXPECT_EQ(sent("getConfig"), 0);
    EXPECT_EQ(sent("setupConfig"), 1);
    EXPECT_EQ(writtenConfig(), "{}\n");
}

// One core conversation and its expected outcome. The replies are used in order, one for each
// setupConfig command.
struct ReplyCase
{
    // Becomes part of the test name, so it may hold only ASCII letters, digits and underscores and
    // must be unique in the suite.
    const char *name;
    std::vector<std::string> replies;
    // "" when the set-up succeeds (a logged configuration-file error included), else the text thrown.
    std::string thrown;
    // True when the reply is treated as a configuration-file error, which is logged rather than
    // thrown.
    bool logged;
    // 2 where the first reply led to a retry, otherwise 1.
    int setupCommands;
};

class SetupReplyTest : public SetupActionTest, public ::testing::WithParamInterface<ReplyCase>
{
};

TEST_P(SetupReplyTest, RepliesAreRetriedLoggedOrThrown)
{
    const ReplyCase &param = GetParam();
    addCurrentProfile(1);
    // The queue must be filled before the set-up starts, since the responder takes from it as soon
    // as the command arrives.
    setupReplies.assign(param.replies.begin(), param.replies.end());
    int preloads = 0;
    std::string failure;
    try {
        // Called directly rather than through applyProfile(), because here a refusal reaches the
        // caller as an exception whose text can be compared.
        await(setup().setupCurrentProfile([&] { ++preloads; }));
    } catch (const std::exception &error) {
        failure = error.what();
    }
    EXPECT_EQ(failure, param.thrown);
    EXPECT_EQ(sent("setupConfig"), param.setupCommands);
    EXPECT_EQ(preloads, param.setupCommands) << "the callback runs with every command";
    // The Chinese text means "configuration-file error (handled silently)". It has to match the
    // logged prefix exactly, including the full-width brackets.
    EXPECT_EQ(logs.contains(QStringLiteral("配置文件相关错误（已静默处理）: ")), param.logged);
    // Only a set-up that ended well counts as applied.
    EXPECT_EQ(global.lastSetupState.has_value(), param.thrown.empty());
}

// Several rows mark borders. "not initialized" is retried but "Not Initialized" is not, while "IS
// EMPTY" in capitals still counts as a file error. A missing file is tolerated for config.yaml and
// for a path in the mihomo folder, yet thrown for profiles/1.yaml.
INSTANTIATE_TEST_SUITE_P(
    Families, SetupReplyTest,
    ::testing::Values(
        ReplyCase{"Success", {""}, "", false, 1},
        ReplyCase{"NotInitializedIsRetriedOnce", {"not initialized", ""}, "", false, 2},
        ReplyCase{"NotInitializedTwiceIsThrown", {"not initialized", "not initialized"}, "not initialized",
                  false, 2},
        ReplyCase{"OtherCaseIsNoRetryTrigger", {"Not Initialized"}, "Not Initialized", false, 1},
        ReplyCase{"EmptyFile", {"Configuration file /h/config.yaml IS EMPTY"}, "", true, 1},
        ReplyCase{"YamlSyntax", {"yaml: unmarshal errors: line 3"}, "", true, 1},
        ReplyCase{"RawConfig", {"cannot unmarshal !!str into config.RawConfig"}, "", true, 1},
        ReplyCase{"RawConfigError", {"UnmarshalRawConfig error: bad"}, "", true, 1},
        ReplyCase{"FileCreation", {"CreateFile C:\\x: Access is denied."}, "", true, 1},
        ReplyCase{"MissingFileWindows", {"The system cannot find the file specified."}, "", true, 1},
        ReplyCase{"MissingConfigFile", {"stat /home/u/.local/share/m/config.yaml: no such file or directory"}, "",
                  true, 1},
        ReplyCase{"MissingCoreFolder", {"stat /home/u/.config/mihomo/cache.db: no such file or directory"}, "",
                  true, 1},
        ReplyCase{"MissingOtherFile",
                  {"stat /home/u/profiles/1.yaml: no such file or directory"},
                  "stat /home/u/profiles/1.yaml: no such file or directory",
                  false,
                  1},
        ReplyCase{"OtherReply", {"proxy group [Auto] not found"}, "proxy group [Auto] not found", false, 1}),
    [](const ::testing::TestParamInfo<ReplyCase> &info) { return info.param.name; });

TEST_F(SetupActionTest, AFailedApplyIsNotRecordedSoTheNextRequestRetries)
{
    addCurrentProfile(1);
    await(setup().applyProfile(true));
    ASSERT_TRUE(global.lastSetupState);
    // Kept as a copy, so that later comparisons would notice any change to the recorded state.
    const SetupState applied = *global.lastSetupState;

    // The refreshed profile cannot be read by the core: nothing is written, nothing recorded.
    addCurrentProfile(1, 5000);
    // Text where a map is expected makes the set-up fail before setupConfig, so the count below
    // stays at 1.
    answers["getConfig"] = "not a map";
    EXPECT_FALSE(setupFailure().empty());
    EXPECT_EQ(global.lastSetupState, applied);
    EXPECT_EQ(sent("setupConfig"), 1);
    EXPECT_TRUE(await(setup().needSetup()));

    // The core refuses the new configuration: still not applied.
    answers["getConfig"] = Json{{"rule", Json::array({"MATCH,DIRECT"})}};
    // Holds a single reply. Once it is used, further commands succeed again unless the queue is
    // refilled.
    setupReplies = {"proxy group [x] not found"};
    EXPECT_EQ(setupFailure(), "proxy group [x] not found");
    EXPECT_EQ(global.lastSetupState, applied);
    // The apply the user starts shows the core's text.
    setupReplies = {"proxy group [y] not found"};
    // Unlike setupCurrentProfile(), this does not throw the core's refusal but passes its text to
    // the presenter.
    await(setup().applyProfile(true));
    EXPECT_EQ(toasts, std::vector<QString>{QStringLiteral("proxy group [y] not found")});
    EXPECT_EQ(global.lastSetupState, applied);

    // A non-forced request tries again and, once it succeeds, records the new state.
    await(setup().applyProfile(false));
    // The four commands are the first success, the refusals for [x] and [y], and this success. The
    // failed getConfig added none.
    EXPECT_EQ(sent("setupConfig"), 4);
    ASSERT_TRUE(global.lastSetupState);
    EXPECT_EQ(global.lastSetupState->profileLastUpdateDate, 5000);
}

TEST_F(SetupActionTest, AStoreDroppedWhileItsSetUpWaitsEndsTheSetUpQuietlyAndLeavesTheFileWhole)
{
    addCurrentProfile(1);
    // The core holds the set-up's reply until the store that started it is gone.
    peer->responder = [answer = peer->responder](const Json &request) -> std::optional<Json> {
        // Only this reply is withheld, which leaves the set-up suspended right after sending its
        // command.
        if (request["method"] == "setupConfig")
            return std::nullopt;
        // `answer` is a copy taken before the assignment replaced the responder. Calling
        // peer->responder here instead would make it call itself.
        return answer(request);
    };
    // A second store on the same profiles, because the fixture's own store must survive until
    // TearDown.
    auto other = std::make_unique<store::Store>();
    auto otherLink = std::make_unique<ProfilesStoreLink>(*other, *profiles);
    std::vector<store::Subscription> watching;
    watching.push_back(other->listen(currentProfileIdProvider, [](const auto *, const auto &) {}));
    watching.push_back(other->listen(profilesProvider, [](const auto *, const auto &) {}));
    other->notifier(currentProfileIdProvider).setValue(qint64(1));

    // Not awaited, since it cannot finish while the reply is held back.
    auto applying = other->notifier(setupActionProvider).applyProfile(true, true);
    ASSERT_TRUE(spinUntil([&] { return sent("setupConfig") == 1; }, 10000)) << logs.all().toStdString();
    // Taken before the late reply arrives; a retry would initialise the core again and raise this
    // count.
    const int inits = sent("initClash");
    // The same order as in TearDown: subscriptions, link, then the store itself.
    watching.clear();
    otherLink.reset();
    other.reset();

    // "not initialized" would have the set-up initialise the core through its store and try again.
    peer->deliver(FakeCorePeer::reply(peer->lastRequest("setupConfig"), Json("not initialized")));
    ASSERT_TRUE(spinUntil([&] { return applying.isReady(); }, 10000));
    // The abandoned run has to complete without an exception, a retry, a recorded state or a
    // message to the user.
    EXPECT_NO_THROW(await(std::move(applying)));
    EXPECT_EQ(sent("initClash"), inits);
    EXPECT_EQ(sent("setupConfig"), 1);
    EXPECT_FALSE(global.lastSetupState);
    EXPECT_TRUE(toasts.empty());
    // The file is written before the command is sent, so it is complete although the run was cut
    // short.
    EXPECT_NE(writtenConfig().find("MATCH,DIRECT"), std::string::npos);
}

TEST_F(SetupActionTest, StoppingAStoppedProxyStillResetsTheCounters)
{
    // Both counters start above zero, so finding them empty later proves a reset.
    store.notifier(trafficsProvider).addTraffic(Traffic{.up = 1, .down = 2});
    store.notifier(totalTrafficProvider).setValue(Traffic{.up = 5, .down = 6});
    // No value means stopped. Zero is a valid run time of a proxy that has just started, so tests
    // must not treat the two alike.
    ASSERT_FALSE(store.read(runTimeProvider));

    await(setup().updateStatus(false));
    pump();
    EXPECT_TRUE(store.read(trafficsProvider).list().empty());
    EXPECT_EQ(store.read(totalTrafficProvider), Traffic{});
    EXPECT_FALSE(store.read(runTimeProvider));
    // The stop is sent to the core even though the app already considered the proxy stopped.
    EXPECT_EQ(sent("stopListener"), 1);
    EXPECT_EQ(sent("resetTraffic"), 1);
}

TEST_F(SetupActionTest, FirstStartStartsTheListenerWithTheSetupAndAFailedSetupLeavesTheProxyStopped)
{
    addCurrentProfile(1);
    await(setup().updateStatus(true, true));
    EXPECT_FALSE(global.needInitStatus);
    // The fake clock has not moved, so a running proxy shows exactly 0 rather than no value.
    EXPECT_EQ(store.read(runTimeProvider), qint64(0));
    ASSERT_TRUE(spinUntil([&] { return sent("startListener") == 1; }, 2000));
    // Issued right after setupConfig, before its reply.
    const auto setupAt = std::find_if(peer->sent.begin(), peer->sent.end(),
                                      [](const Json &r) { return r["method"] == "setupConfig"; });
    const auto listenAt = std::find_if(peer->sent.begin(), peer->sent.end(),
                                       [](const Json &r) { return r["method"] == "startListener"; });
    // Both iterators point into peer->sent, so the smaller one is the earlier request. Had no
    // setupConfig been sent, setupAt would be the end and this check would fail.
    EXPECT_LT(setupAt, listenAt);

    // The core cannot read the profile: the set-up never reaches the core and the proxy is not shown
    // as running.
    store.notifier(runTimeProvider).setValue(std::nullopt);
    answers["getConfig"] = "not a map";
    await(setup().updateStatus(true, true));
    EXPECT_FALSE(store.read(runTimeProvider));
    // The 1 is left from the first start; the failed one added nothing.
    EXPECT_EQ(sent("startListener"), 1);
}

TEST_F(SetupActionTest, AStartWhoseMixedPortTheCoreDoesNotHoldFailsWithThePortAndLeavesTheProxyStopped)
{
    addCurrentProfile(1);
    // The reports and texts below have 7892 written into them, so the test stops here if the
    // default port ever differs.
    ASSERT_EQ(store.read(patchClashConfigProvider).mixedPort, 7892);
    struct Case
    {
        const char *name;
        Json report;
        QString text;
    };
    // "in-use" selects the text about another program; an unbound port without it gives the
    // general one. The plain false carries no port number, so the 7892 in its expected text cannot
    // come from the reply.
    const Case cases[] = {
        {"held by another program",
         Json{{"mixed-port", {{"port", 7892}, {"bound", false}, {"in-use", true}, {"error", "in use"}}}},
         QStringLiteral("Port 7892 is in use by another program")},
        {"not opened", Json{{"mixed-port", {{"port", 7892}, {"bound", false}, {"error", "no configuration"}}}},
         core_texts::corePortNotOpened(7892)},
        {"listeners not up", Json(false), core_texts::corePortNotOpened(7892)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        answers["startListener"] = c.report;
        // Counted anew in each round because the totals run on through the loop.
        const int stops = sent("stopListener");
        try {
            await(setup().updateStatus(true, true));
            // Reached only if no exception was thrown. It records the failure and lets the
            // remaining cases run.
            ADD_FAILURE() << "the start succeeded";
        } catch (const CoreError &error) {
            EXPECT_EQ(error.text(), c.text);
        }
        EXPECT_FALSE(store.read(runTimeProvider));
        EXPECT_FALSE(global.isStart());
        // A failed start must send exactly one stopListener, so that nothing is left half open in
        // the core.
        EXPECT_EQ(sent("stopListener"), stops + 1);
    }

    // The start at launch shows the failure.
    store.notifier(appSettingProvider).update([](AppSettingProps props) {
        props.autoRun = true;
        return props;
    });
    // An earlier start can clear this flag, so it is set again to take the launch path.
    global.needInitStatus = true;
    await(setup().initStatus());
    EXPECT_FALSE(store.read(runTimeProvider));
    // initStatus() reports through the presenter where updateStatus() throws. The answer is still
    // the last case's false, hence the general text.
    EXPECT_NE(std::find(toasts.begin(), toasts.end(), core_texts::corePortNotOpened(7892)), toasts.end());
}

// The core may answer with its ports or, as the command's contract has it, with a plain true.
TEST_F(SetupActionTest, AStartRunsWhenTheCoreSaysItListensInEitherForm)
{
    addCurrentProfile(1);
    const Json forms[] = {Json(true), Json{{"mixed-port", {{"port", 7892}, {"bound", true}}}}};
    for (const Json &form : forms) {
        SCOPED_TRACE(form.dump());
        answers["startListener"] = form;
        await(setup().updateStatus(true, true));
        EXPECT_EQ(store.read(runTimeProvider), qint64(0));
        EXPECT_TRUE(global.isStart());
        // Must hold for both forms, although the plain true names no port.
        EXPECT_TRUE(coreController().holdsMixedPort(7892));
        EXPECT_TRUE(toasts.empty());
        // Stopping here makes the second form begin from a stopped proxy too.
        await(setup().updateStatus(false));
        EXPECT_FALSE(global.isStart());
    }
}

TEST_F(SetupActionTest, FullSetupWaitsForTheStartThenResetsTheLists)
{
    addCurrentProfile(1);
    // Serves as a marker: it must survive the call that comes too early and vanish with the real
    // one.
    store.notifier(delayDataSourceProvider).setValue(
        DelayMap{{QStringLiteral("u"), {{QStringLiteral("a"), 10}}}});
    setup().fullSetup();
    pump();
    // With initProvider not yet true, the call has no effect, not even a delayed one, as the pump
    // shows.
    EXPECT_EQ(sent("setupConfig"), 0);
    EXPECT_EQ(store.read(logsProvider).maxLength(), Logs::initialCapacity);
    EXPECT_FALSE(store.read(delayDataSourceProvider).isEmpty());

    store.notifier(initProvider).setValue(true);
    setup().fullSetup();
    // Checked without pumping first, so the lists are reset within the call itself. Only the
    // set-up command arrives later, which is why it is waited for.
    EXPECT_TRUE(store.read(delayDataSourceProvider).isEmpty());
    EXPECT_EQ(store.read(logsProvider).maxLength(), 500);
    EXPECT_EQ(store.read(requestsProvider).maxLength(), 500);
    ASSERT_TRUE(spinUntil([&] { return sent("setupConfig") == 1; }, 3000)) << logs.all().toStdString();
}

// A set-up asked for while one of the same profile runs is not dropped: once the running one ends, the
// profile is set up again because what the running one read has changed since (the profile was stored anew
// after the running set-up read it).
TEST_F(SetupActionTest, ASetUpAskedForWhileOneRunsFollowsItWhenTheProfileChangedMeanwhile)
{
    addCurrentProfile(1);
    store.notifier(initProvider).setValue(true);
    const FakeCorePeer::Responder answering = peer->responder;
    bool changed = false;
    // The old responder is captured by value because this assignment replaces it; the test's own
    // variables are captured by reference and outlive the requests.
    peer->responder = [&, answering](const Json &request) -> std::optional<Json> {
        // Limits the interruption to the first getConfig. The second set-up asks again and must
        // get the plain answer, or it would trigger another round.
        if (request["method"] == "getConfig" && !changed) {
            changed = true;
            // The running set-up has read the profile; a newer one is stored, and a set-up asked for.
            const Json first = answers["getConfig"];
            answers["getConfig"] = Json{{"proxies", Json::array({Json{{"name", "b"}, {"type", "ss"}}})},
                                        {"rule", Json::array({"MATCH,DIRECT"})}};
            // Same id, but the date goes from 1000 to 2000, so the running set-up is out of date
            // before it finishes.
            addCurrentProfile(1, 2000);
            setup().fullSetup();
            // The running set-up still gets the old list with proxy "a"; only the one that follows
            // sees "b".
            return std::optional<Json>(first);
        }
        return answering(request);
    };
    // Covers the first run only. The following one is not awaited by anyone here, so it is polled
    // for below.
    await(setup().applyProfile(true));
    ASSERT_TRUE(changed);
    ASSERT_TRUE(spinUntil(
        [&] {
            // The count alone would not show which version was applied, so the recorded date has
            // to be the newer one as well.
            return sent("setupConfig") == 2 && global.lastSetupState &&
                   global.lastSetupState->profileLastUpdateDate == 2000;
        },
        3000))
        << logs.all().toStdString();
    EXPECT_NE(writtenConfig().find("name: \"b\""), std::string::npos) << writtenConfig();
    // Proves that the request really arrived while the first set-up was running, not after it.
    EXPECT_TRUE(logs.contains(QStringLiteral("the new current profile is being set up already")));
}

TEST_F(SetupActionTest, GlobalModeSettlesTheGlobalGroupAndTellsTheCoreOnlyWhileRunning)
{
    addCurrentProfile(1);
    await(setup().applyProfile(true));
    // Settling a selection needs groups to choose from, so the test is pointless without them.
    ASSERT_FALSE(store.read(groupsProvider).isEmpty()) << logs.all().toStdString();

    setup().changeMode(Mode::direct);
    EXPECT_EQ(store.read(patchClashConfigProvider).mode, Mode::direct);
    EXPECT_NE(store.read(currentProfileProvider)->currentGroupName, QStringLiteral("GLOBAL"));

    // Stopped: the selection is settled and GLOBAL shown, but the core hears nothing.
    setup().changeMode(Mode::global);
    EXPECT_EQ(store.read(patchClashConfigProvider).mode, Mode::global);
    const std::optional<Profile> current = store.read(currentProfileProvider);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->currentGroupName, QStringLiteral("GLOBAL"));
    // Remembered for the end of the test, where the core must be sent this same choice.
    const QString settled = current->selectedMap.value(QStringLiteral("GLOBAL"));
    EXPECT_FALSE(settled.isEmpty());
    // Longer than the 600 ms that suffice further down, so a pending change would have been sent
    // by now.
    elapse(1s);
    EXPECT_EQ(sent("changeProxy"), 0);

    // Running: the settled choice goes to the core after the debounce.
    store.notifier(runTimeProvider).setValue(qint64(0));
    // Leaves global mode first, so that the next call is a real change of mode.
    setup().changeMode(Mode::rule);
    setup().changeMode(Mode::global);
    elapse(600ms);
    ASSERT_TRUE(spinUntil([&] { return sent("changeProxy") == 1; }, 3000));
    const Json change = Json::parse(peer->lastRequest("changeProxy")["data"].get<std::string>());
    EXPECT_EQ(change, (Json{{"group-name", "GLOBAL"}, {"proxy-name", settled.toStdString()}}));
}

TEST_F(SetupActionTest, DebouncedCallsCollapseAndLiveSettingsGoWithoutANewFile)
{
    addCurrentProfile(1);
    store.notifier(initProvider).setValue(true);
    // The calls fall at 0, 200 and 400 ms, and the loop ends at 600 ms. Nothing has been sent by
    // then, although 600 ms is enough after a single call, so each call restarts the wait. The 400
    // ms that follow make it 600 ms since the last call.
    for (int i = 0; i < 3; ++i) {
        setup().applyProfileDebounce(true);
        elapse(200ms);
    }
    EXPECT_EQ(sent("setupConfig"), 0);
    elapse(400ms);
    ASSERT_TRUE(spinUntil([&] { return sent("setupConfig") == 1; }, 3000)) << logs.all().toStdString();
    // Gives a surplus second set-up the chance to show itself before the count is checked again.
    pump();
    EXPECT_EQ(sent("setupConfig"), 1);

    // Live settings go through updateConfig, with TUN as the core can really run it.
    QFile::remove(paths.configFilePath());
    keep.push_back(store.listen(realTunEnableProvider, [](const auto *, const auto &) {}));
    // Set along with config.tun.enable below, so that both the wish and the actual ability are on
    // when the command is built.
    store.notifier(realTunEnableProvider).setValue(true);
    store.notifier(patchClashConfigProvider).update([](ClashConfig config) {
        config.tun.enable = true;
        config.mixedPort = 7999;
        return config;
    });
    // Two calls in a row must end in a single updateConfig.
    setup().updateConfigDebounce();
    setup().updateConfigDebounce();
    elapse(600ms);
    ASSERT_TRUE(spinUntil([&] { return sent("updateConfig") == 1; }, 3000));
    const Json params = Json::parse(peer->lastRequest("updateConfig")["data"].get<std::string>());
    EXPECT_EQ(params["mixed-port"], 7999);
    EXPECT_EQ(params["tun"]["enable"], true);
    // The file was removed before the change, so it would exist again had this path written one.
    EXPECT_FALSE(QFileInfo::exists(paths.configFilePath()));
}

TEST_F(SetupActionTest, TestUrlIsResentOnlyAfterASetupAndItsReplyIsOnlyLogged)
{
    addCurrentProfile(1);
    store.notifier(initProvider).setValue(true);
    // The core has no configuration yet, so there is nothing to send the URL again for.
    await(setup().syncCoreTestUrl());
    EXPECT_EQ(sent("setupConfig"), 0);

    await(setup().applyProfile(true));
    ASSERT_EQ(sent("setupConfig"), 1);
    QFile::remove(paths.configFilePath());
    // During a set-up an unrecognised reply like this one is thrown; here it must end up in the
    // log alone.
    setupReplies = {"test url refused"};
    await(setup().syncCoreTestUrl());
    EXPECT_EQ(sent("setupConfig"), 2);
    EXPECT_TRUE(logs.contains(QStringLiteral("syncCoreTestUrl: test url refused")));
    // Removed just before the call, so its absence shows that the command went out without
    // rewriting the configuration.
    EXPECT_FALSE(QFileInfo::exists(paths.configFilePath()));
}

TEST_F(SetupActionTest, ProfileActionsReachTheSetupOnceWired)
{
    addCurrentProfile(1);
    // Fills in the callbacks that SetUp left empty.
    wireProfileActions(store);
    const ProfilesAction::Hooks &hooks = store.notifier(profilesActionProvider).hooks();
    // Calling an empty callback would throw, so both are checked before use.
    ASSERT_TRUE(hooks.applyProfileDebounce);
    ASSERT_TRUE(hooks.updateStatus);

    await(setup().applyProfile(true));
    ASSERT_EQ(sent("setupConfig"), 1);

    // An updated profile asks for the debounced apply, which sets up again because the profile changed.
    addCurrentProfile(1, 3000);
    hooks.applyProfileDebounce();
    elapse(600ms);
    ASSERT_TRUE(spinUntil([&] { return sent("setupConfig") == 2; }, 3000)) << logs.all().toStdString();

    await(hooks.updateStatus(false));
    EXPECT_EQ(sent("stopListener"), 1);
}

// The last profile deleted (a sign-out takes the managed one): the core is set up with an empty
// configuration, so a later start has none of the old nodes, and the next profile is set up in full.
TEST_F(SetupActionTest, DeletingTheLastProfileEmptiesTheCoresConfiguration)
{
    addCurrentProfile(1);
    // Wired first, because the deletion goes through the profile actions, whose callbacks SetUp
    // left empty.
    wireProfileActions(store);
    await(setup().applyProfile(true));
    ASSERT_EQ(sent("setupConfig"), 1);
    // Makes sure the file has content now, so that the "{}\n" below is the work of the deletion.
    ASSERT_NE(writtenConfig(), "{}\n");

    await(store.notifier(profilesActionProvider).deleteProfile(1));
    EXPECT_EQ(store.read(currentProfileIdProvider), std::nullopt);
    EXPECT_EQ(sent("setupConfig"), 2);
    EXPECT_EQ(writtenConfig(), "{}\n");
    // With the record cleared, the next profile has no earlier state it could be found equal to.
    EXPECT_FALSE(global.lastSetupState);

    // With a profile still current nothing is emptied.
    addCurrentProfile(2);
    // Profile 2 is current, so the call must leave the core alone and the count stays at 2.
    await(setup().clearCoreConfig());
    EXPECT_EQ(sent("setupConfig"), 2);
}

// The core still reports its built-in GLOBAL group for the empty configuration a sign-out leaves. Taken
// for the account's groups, it offered connecting to a next account without a plan, which a fresh start
// does not; no later refresh may bring it back either.
TEST_F(SetupActionTest, WithTheLastProfileGoneNoGroupIsLeftToConnectThrough)
{
    addCurrentProfile(1);
    wireProfileActions(store);
    // Keeps the derived value observed for the whole test, so the later reads follow the changes
    // to the groups.
    keep.push_back(store.listen(dashboardCanConnectProvider, [](const bool *, const bool &) {}));
    await(setup().applyProfile(true));
    ASSERT_FALSE(store.read(groupsProvider).isEmpty());
    // Establishes that connecting was possible, which gives the false after the deletion its
    // meaning.
    ASSERT_TRUE(store.read(dashboardCanConnectProvider));

    await(store.notifier(profilesActionProvider).deleteProfile(1));
    EXPECT_TRUE(store.read(groupsProvider).isEmpty());
    EXPECT_FALSE(store.read(dashboardCanConnectProvider));

    // Taken after the deletion, so that only the explicit refresh below is measured.
    const int asked = sent("getProxies");
    await(store.notifier(proxiesActionProvider).updateGroups());
    EXPECT_TRUE(store.read(groupsProvider).isEmpty());
    // The fake would still answer with the GLOBAL group. The refresh keeps the list empty by not
    // asking at all while no profile is current.
    EXPECT_EQ(sent("getProxies"), asked);
    EXPECT_FALSE(store.read(dashboardCanConnectProvider));
}

} // namespace
