/*
 * Drives the core controller's calls against a scripted peer and checks both what goes out and
 * what the caller gets back. A test puts a reply into the fixture's map, calls the controller and
 * awaits the result; the service hands the request to the peer, whose responder looks the reply up
 * by method name. A method with no entry stays unanswered, and the test then moves the fake clock
 * forward to reach the time-out. Files and links are real and live in a temporary directory that
 * the path override presents as the program's own folders.
 */
#include "common/app_path.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_ipc_auth.h"
#include "core/core_texts.h"
#include "fake_core_peer.h"
#include "l10n/app_localizations.h"
#include "test_await.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace core_test;
using namespace std::chrono_literals;

namespace {

// Returns void because the ASSERT macros can only be used in a function without a result. Missing
// parent folders are created first, so tests can name nested paths directly.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a comparison with expected non-empty bytes
    // also fails when the file is missing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The controller driven against a fake core: replies come from `answers` (method -> reply data).
class CoreControllerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Each asset holds its own name, so a copied file can be told from one already in the home
        // directory and from a copy of the wrong asset.
        for (const QString &name : CoreController::geodataFiles())
            writeFile(path(QStringLiteral("assets/") + name), "asset " + name.toUtf8());
        CoreController::setGeodataAssetDirectory(path(QStringLiteral("assets")));
        QDir().mkpath(home());
        QDir().mkpath(path(QStringLiteral("temp")));
        // The map is consulted when a request arrives, not when the test starts, so a test can
        // change or erase an entry between two calls and the next request sees the change.
        peer->responder = [this](const Json &request) -> std::optional<Json> {
            const auto it = answers.find(request["method"].get<std::string>());
            // No entry means no reply at all, which differs from an entry holding an empty string.
            // The call then stays pending until the test advances the clock by the matching
            // time-out.
            if (it == answers.end())
                return std::nullopt;
            return it->second;
        };
        // The peer is connected before the test body runs because commands sent without a
        // connection are held back until there is one; the test of unawaited commands disconnects
        // it on purpose.
        peer->connectCore();
        CoreIpcAuth::rotateSessionAuth();
    }
    void TearDown() override
    {
        // The asset directory and the session secret are static state that outlives the fixture,
        // so both are put back for whichever test runs next.
        CoreController::setGeodataAssetDirectory(QStringLiteral(":/assets/data"));
        CoreIpcAuth::clearSessionAuth();
    }

    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }
    QString home() const { return path(QStringLiteral("home")); }
    // The data of a request may be a JSON document packed in a string or a plain value; both come
    // back here as a JSON value. A string that is not JSON, such as the path getConfig sends,
    // would make the parse throw, so tests read that one through lastRequest.
    Json sentData(const std::string &method) const
    {
        const Json data = peer->lastRequest(method)["data"];
        return data.is_string() ? Json::parse(data.get<std::string>()) : data;
    }

    // Declaration order matters from here on: the paths are built from this directory, each
    // override refers to the object declared before it, and the service takes the peer and the
    // event manager. Destruction runs in reverse, so an override goes before what it points to and
    // the service goes before its event manager.
    QTemporaryDir dir;
    AppPath paths{AppPath::Directories{QDir(dir.path()).filePath(QStringLiteral("home")),
                                       QDir(dir.path()).filePath(QStringLiteral("temp")),
                                       QDir(dir.path()).filePath(QStringLiteral("downloads"))}};
    AppPathOverride usePaths{paths};
    FakeClock clock;
    ClockOverride useClock{clock};
    LogCapture logs;
    std::map<std::string, Json> answers;
    std::shared_ptr<FakeCorePeer> peer = std::make_shared<FakeCorePeer>();
    CoreEventManager events;
    CoreService service{CoreServiceOptions{QStringLiteral("/tmp/unused.sock"), QString(), peer, &events}};
    CoreServiceOverride useService{service};
    CoreController &controller = coreController();
};

TEST_F(CoreControllerTest, InitCopiesOnlyMissingGeodataAndSendsTheSessionSecret)
{
    answers["initClash"] = true;
    // One of the files exists before init with other contents. It must survive unchanged while the
    // rest are copied from the assets.
    writeFile(QDir(home()).filePath(QStringLiteral("GEOIP.dat")), "updated by the core");
    EXPECT_TRUE(await(controller.init(0)));
    for (const QString &name : CoreController::geodataFiles()) {
        const QByteArray expected = name == QStringLiteral("GEOIP.dat") ? QByteArray("updated by the core")
                                                                        : "asset " + name.toUtf8();
        EXPECT_EQ(readFile(QDir(home()).filePath(name)), expected) << name.toStdString();
    }
    EXPECT_EQ(sentData("initClash"), (Json{{"home-dir", home().toStdString()},
                                           {"version", 0},
                                           {"ipc-auth", CoreIpcAuth::sessionAuth().toStdString()}}));

    // With one file missing from home and no asset to copy it from, init must throw before it
    // contacts the core: the request count below is still 1, from the first init.
    QFile::remove(QDir(home()).filePath(QStringLiteral("ASN.mmdb")));
    CoreController::setGeodataAssetDirectory(path(QStringLiteral("no-assets")));
    EXPECT_THROW(await(controller.init(0)), std::runtime_error);
    EXPECT_TRUE(logs.contains(QStringLiteral("Failed to initialize geo data: ")));
    EXPECT_EQ(peer->requestCount("initClash"), 1);
}

TEST_F(CoreControllerTest, GetConfigMovesRuleToRules)
{
    const QString profile = paths.getProfilePath(QStringLiteral("7"));
    writeFile(profile, "rules: []\n");
    // The reply carries both keys. The value under "rule" must replace the one already under
    // "rules", and "rule" itself must disappear, leaving two keys in the result.
    answers["getConfig"] = Json{{"mixed-port", 7890}, {"rule", {"MATCH,DIRECT"}}, {"rules", "stale"}};
    const Json config = await(controller.getConfig(7));
    EXPECT_EQ(config, (Json{{"mixed-port", 7890}, {"rules", {"MATCH,DIRECT"}}}));
    EXPECT_EQ(peer->lastRequest("getConfig")["data"], QFileInfo(profile).canonicalFilePath().toStdString());

    // Without "rule" in the reply the result still has a "rules" key, holding null, so callers can
    // look it up without testing for it first.
    answers["getConfig"] = Json{{"mode", "rule"}};
    const Json noRules = await(controller.getConfig(7));
    ASSERT_TRUE(noRules.contains("rules"));
    EXPECT_TRUE(noRules["rules"].is_null());
    EXPECT_FALSE(noRules.contains("rule"));

    answers["getConfig"] = "not a map";
    EXPECT_THROW(await(controller.getConfig(7)), CoreError);
}

TEST_F(CoreControllerTest, CommandsWhoseAnswerDecidesSomethingTreatSilenceAsFailure)
{
    const QString profile = QDir(home()).filePath(QStringLiteral("profiles/1.yaml"));
    writeFile(profile, "mode: rule\n");
    // An empty text is the core's way of saying the configuration is valid; any other text is the
    // reason it is not. Silence must therefore never be turned into an empty text.
    answers["validateConfig"] = "";
    EXPECT_EQ(await(controller.validateConfig(profile)), QString());

    answers.clear();
    // All four calls are started before the clock moves, so a single advance runs them all into
    // the time-out. The profile file has to exist, since getConfig would otherwise fail on the
    // path and never wait for an answer.
    auto validate = controller.validateConfig(profile);
    auto update = controller.updateConfig(UpdateParams{});
    auto setup = controller.setupConfig(SetupParams{});
    auto config = controller.getConfig(1);
    clock.advance(CoreHandlerInterface::defaultTimeout);
    EXPECT_EQ(await(std::move(validate)), core_texts::coreNoResponse());
    EXPECT_EQ(await(std::move(update)), QStringLiteral("The core did not respond"));
    EXPECT_EQ(await(std::move(setup)), core_texts::coreNoResponse());
    // The other three calls return their failure as text. getConfig returns the configuration
    // itself, so it has to throw instead.
    try {
        await(std::move(config));
        ADD_FAILURE() << "getConfig without an answer succeeded";
    } catch (const CoreError &error) {
        EXPECT_EQ(error.text(), core_texts::coreNoResponse());
    }
}

TEST_F(CoreControllerTest, AReplyThatCannotBeReadIsReportedAsSuchAtOnce)
{
    const QString profile = paths.getProfilePath(QStringLiteral("1"));
    writeFile(profile, "mode: rule\n");
    struct Form
    {
        const char *name;
        std::function<Json(const Json &request)> reply; // a string: sent as it is
    };
    // Every form keeps the request's id, even the truncated one, so the reply can still be tied to
    // its waiting call. The last form is well formed but holds an array, where validateConfig
    // expects a text and getConfig a map.
    const Form forms[] = {
        {"cut short after its id",
         [](const Json &r) {
             return Json(R"({"method": ")" + r["method"].get<std::string>() + R"(", "id": ")" +
                         r["id"].get<std::string>() + R"(", "data": )");
         }},
        {"a code outside the list", [](const Json &r) { return FakeCorePeer::reply(r, "", 7); }},
        {"an unknown method",
         [](const Json &r) {
             Json reply = FakeCorePeer::reply(r, "");
             reply["method"] = "noSuchMethod";
             return reply;
         }},
        {"data of another kind", [](const Json &r) { return FakeCorePeer::reply(r, Json::array({1})); }},
    };
    // A form that is a JSON string goes out as its bare characters, which is how the truncated
    // message can be sent; dumping it would quote it and make it valid JSON. Other forms are
    // dumped as usual.
    const auto deliver = [&](const Json &message) {
        peer->deliverRaw(QByteArray::fromStdString(message.is_string() ? message.get<std::string>() : message.dump()));
    };
    for (const Form &form : forms) {
        SCOPED_TRACE(form.name);
        auto validate = controller.validateConfig(profile);
        deliver(form.reply(peer->lastRequest("validateConfig")));
        // The clock is never advanced in this test, so being ready here shows that the bad reply
        // itself ended the call and not the time-out.
        ASSERT_TRUE(validate.isReady());
        EXPECT_EQ(await(std::move(validate)), core_texts::coreReplyUnreadable());

        auto config = controller.getConfig(1);
        deliver(form.reply(peer->lastRequest("getConfig")));
        ASSERT_TRUE(config.isReady());
        try {
            await(std::move(config));
            ADD_FAILURE() << "getConfig with an unreadable reply succeeded";
        } catch (const CoreError &error) {
            EXPECT_EQ(error.text(), core_texts::coreReplyUnreadable());
        }
    }
    // A call that failed on its reply must also leave the list of pending requests, or it would be
    // counted there until its time-out.
    EXPECT_EQ(service.pendingCount(), 0);
    EXPECT_NE(core_texts::coreReplyUnreadable(), core_texts::coreNoResponse());
}

TEST_F(CoreControllerTest, TheListenerReportSaysWhetherTheCoreHoldsTheMixedPort)
{
    struct Case
    {
        const char *name;
        Json reply; // null: no answer within the time-out
        std::optional<QString> failure;
    };
    const Json taken{{"mixed-port", {{"port", 7892}, {"bound", false}, {"in-use", true}, {"error", "in use"}}}};
    // Every case is judged for port 7892. A listener bound on 7000, or a SOCKS listener on 7892,
    // therefore counts as the mixed port not being opened, and only a report with the in-use mark
    // gives the text about another program.
    const Case cases[] = {
        {"bound", Json{{"mixed-port", {{"port", 7892}, {"bound", true}}}}, std::nullopt},
        {"held by another program", taken, core_texts::corePortInUse(7892)},
        {"not opened", Json{{"mixed-port", {{"port", 7892}, {"bound", false}, {"error", "no configuration"}}}},
         core_texts::corePortNotOpened(7892)},
        {"another port bound", Json{{"mixed-port", {{"port", 7000}, {"bound", true}}}},
         core_texts::corePortNotOpened(7892)},
        {"no mixed port", Json{{"socks-port", {{"port", 7892}, {"bound", true}}}},
         core_texts::corePortNotOpened(7892)},
        // The contract's own answer: up, or not, on the mixed port of the configuration.
        {"a bare true", Json(true), std::nullopt},
        {"a bare false", Json(false), core_texts::corePortNotOpened(7892)},
        {"a report of the wrong shape", Json{{"mixed-port", 7892}}, core_texts::coreReplyUnreadable()},
        {"no answer", nullptr, core_texts::coreNoResponse()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The entry of the previous case has to go, otherwise the case without an answer would
        // receive that earlier reply.
        answers.erase("startListener");
        if (!c.reply.is_null())
            answers["startListener"] = c.reply;
        auto starting = controller.startListener();
        if (c.reply.is_null())
            clock.advance(CoreHandlerInterface::defaultTimeout);
        const CoreAnswer<ListenerReport> answer = await(std::move(starting));
        EXPECT_EQ(CoreController::listenerFailure(answer, 7892), c.failure);
        // The remembered port must agree with the reported failure: it is held exactly in the
        // cases without one. That includes the bare true, whose reply names no port at all.
        EXPECT_EQ(controller.holdsMixedPort(7892), !c.failure.has_value());
    }
    EXPECT_EQ(core_texts::corePortInUse(7892), QStringLiteral("Port 7892 is in use by another program"));

    // What the core held is forgotten when it stops listening, and when it goes, in both forms.
    answers["stopListener"] = true;
    for (const Json &up : {cases[0].reply, Json(true)}) {
        SCOPED_TRACE(up.dump());
        answers["startListener"] = up;
        await(controller.startListener());
        await(controller.stopListener());
        EXPECT_FALSE(controller.holdsMixedPort(7892));
        // Started again after the stop so that the loop ends with the port held; the disconnect
        // below then has something to clear.
        await(controller.startListener());
        ASSERT_TRUE(controller.holdsMixedPort(7892));
    }
    peer->disconnectCore();
    EXPECT_FALSE(controller.holdsMixedPort(7892));
}

TEST_F(CoreControllerTest, OnlyFilesInsideTheProgramsFoldersReachTheCoreAndARefusalSaysWhy)
{
    const QString inside = QDir(home()).filePath(QStringLiteral("profiles/2.yaml"));
    writeFile(inside, "mode: rule\n");
    writeFile(path(QStringLiteral("outside/secret.yaml")), "mode: rule\n");
    QDir().mkpath(QDir(home()).filePath(QStringLiteral("links")));
    QFile::link(path(QStringLiteral("outside/secret.yaml")),
                QDir(home()).filePath(QStringLiteral("links/out.yaml")));
    // A folder of the program's that is a link to elsewhere.
    QFile::link(path(QStringLiteral("outside")), QDir(home()).filePath(QStringLiteral("elsewhere")));
    // Creates a folder whose name looks like a profile file, for the case where the path exists
    // but is no file.
    QDir().mkpath(QDir(home()).filePath(QStringLiteral("profiles/3.yaml")));
    const QString temp = paths.createTempFile();
    const AppLocalizations &texts = appLocalizations();
    // The expected texts use canonical paths because the temporary directory may itself be reached
    // through a link, and the controller reports the resolved location.
    const QString canonicalOutside = QFileInfo(path(QStringLiteral("outside"))).canonicalFilePath();
    const QString canonicalHome = QFileInfo(home()).canonicalFilePath();

    struct Case
    {
        QString path;
        // What is wrong; nothing for a file the core may read.
        std::optional<QString> problem;
    };
    // The problem names the first part of the path that is at fault, not always the whole path.
    // For scripts/1.js that is the missing scripts folder, and for elsewhere/secret.yaml it is the
    // link elsewhere together with its target. The home directory itself and an empty path are
    // refused like any path outside.
    const Case cases[] = {
        {inside, std::nullopt},
        {QDir(home()).filePath(QStringLiteral("profiles/../profiles/2.yaml")), std::nullopt},
        {temp, std::nullopt},
        // Not written yet, with or without its folder: missing, not outside.
        {QDir(home()).filePath(QStringLiteral("profiles/new.yaml")),
         texts.pathNotFound(canonicalHome + QStringLiteral("/profiles/new.yaml"))},
        {QDir(home()).filePath(QStringLiteral("scripts/1.js")),
         texts.pathNotFound(canonicalHome + QStringLiteral("/scripts"))},
        {QDir(home()).filePath(QStringLiteral("links/out.yaml")),
         texts.pathLinksOutside(canonicalHome + QStringLiteral("/links/out.yaml"),
                                canonicalOutside + QStringLiteral("/secret.yaml"))},
        {QDir(home()).filePath(QStringLiteral("elsewhere/secret.yaml")),
         texts.pathLinksOutside(canonicalHome + QStringLiteral("/elsewhere"), canonicalOutside)},
        {QDir(home()).filePath(QStringLiteral("profiles/3.yaml")),
         texts.pathIsFolder(canonicalHome + QStringLiteral("/profiles/3.yaml"))},
        {QDir(home()).filePath(QStringLiteral("../outside/secret.yaml")), texts.corePathRefused()},
        {QStringLiteral("/etc/passwd"), texts.corePathRefused()},
        {home(), texts.corePathRefused()},
        {QString(), texts.corePathRefused()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const OwnedPath owned = CoreController::ownedPath(c.path);
        EXPECT_EQ(owned.path.has_value(), !c.problem);
        if (owned.path) {
            // An accepted path is returned resolved: profiles/../profiles/2.yaml must come back
            // without its detour, so what is passed on is the path that was checked.
            EXPECT_FALSE(owned.path->contains(QStringLiteral("..")));
        } else {
            EXPECT_EQ(owned.problem, *c.problem);
        }
    }

    // The refusal comes back as the validation text, and the count of 0 shows that the path was
    // never sent to the core.
    const QString reason = await(controller.validateConfig(QStringLiteral("/etc/passwd")));
    EXPECT_EQ(reason, core_texts::pathRefused());
    EXPECT_EQ(peer->requestCount("validateConfig"), 0);
    // A profile whose file is not written says so when its configuration is asked for.
    try {
        await(controller.getConfig(7));
        ADD_FAILURE() << "a missing profile file was read";
    } catch (const CoreError &error) {
        EXPECT_EQ(error.text(), texts.pathNotFound(canonicalHome + QStringLiteral("/profiles/7.yaml")));
    }
    EXPECT_EQ(peer->requestCount("getConfig"), 0);
}

TEST_F(CoreControllerTest, TrafficDelayAndProviderRepliesAreDecoded)
{
    // An empty reply stands for no traffic yet and decodes to zeros, whereas text that is not JSON
    // throws.
    answers["getTraffic"] = "";
    EXPECT_EQ(await(controller.getTraffic(true)), (Traffic{0, 0}));
    answers["getTotalTraffic"] = R"({"up": 1, "down": 2.5})";
    EXPECT_EQ(await(controller.getTotalTraffic(false)), (Traffic{1, 2.5}));
    EXPECT_EQ(peer->lastRequest("getTotalTraffic")["data"], false);
    answers["getTraffic"] = "not json";
    EXPECT_THROW(await(controller.getTraffic(true)), std::runtime_error);

    // Fractions are cut off, not rounded: 123.7 becomes 123 here, and a provider count of 3.9
    // becomes 3 further down.
    answers["asyncTestDelay"] = R"({"name": "n", "url": "http://u.test", "value": 123.7})";
    EXPECT_EQ(await(controller.getDelay(QStringLiteral("http://u.test"), QStringLiteral("n"))),
              (Delay{QStringLiteral("n"), QStringLiteral("http://u.test"), 123}));
    answers.erase("asyncTestDelay");
    auto silent = controller.getDelay(QStringLiteral("http://v.test"), QStringLiteral("m"));
    // Delay tests have a time-out of their own. When it passes, the result is not an error but a
    // delay of -1 under the name and URL that were asked for.
    clock.advance(CoreHandlerInterface::delayTestTimeout);
    EXPECT_EQ(await(std::move(silent)), (Delay{QStringLiteral("m"), QStringLiteral("http://v.test"), -1}));

    answers["getExternalProvider"] = "";
    EXPECT_FALSE(await(controller.getExternalProvider(QStringLiteral("p"))).has_value());
    const Json provider{{"name", "p"}, {"type", "Proxy"},        {"count", 3.9},
                        {"path", "x"}, {"vehicle-type", "HTTP"}, {"update-at", "2024-05-01T10:00:00Z"}};
    answers["getExternalProvider"] = provider.dump();
    const auto plain = await(controller.getExternalProvider(QStringLiteral("p")));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->count, 3);
    EXPECT_FALSE(plain->subscriptionInfo.has_value());
    Json withInfo = provider;
    // Only one of the four figures is given; the missing ones must be read as 0, which yields 5,
    // 0, 0, 0.
    withInfo["subscription-info"] = {{"Upload", 5}};
    answers["getExternalProviders"] = Json::array({provider, withInfo}).dump();
    const auto list = await(controller.getExternalProviders());
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1].subscriptionInfo, (SubscriptionInfo{5, 0, 0, 0}));
    answers["getExternalProviders"] = "";
    EXPECT_TRUE(await(controller.getExternalProviders()).isEmpty());
}

TEST_F(CoreControllerTest, UpdateConfigSendsTheControllerAndItsSecretOnlyWhileOpen)
{
    answers["updateConfig"] = "";
    UpdateParams params;
    params.mixedPort = 7890;
    // The secret is set while the controller is still closed. Both fields must then be sent empty,
    // so the core never learns a secret it has no use for.
    params.externalControllerSecret = QStringLiteral("s3cr3t");
    EXPECT_EQ(await(controller.updateConfig(params)), QString());
    Json sent = sentData("updateConfig");
    EXPECT_EQ(sent["external-controller"], "");
    EXPECT_EQ(sent["secret"], "");
    EXPECT_EQ(sent["mixed-port"], 7890);
    std::vector<std::string> keys;
    for (const auto &[key, value] : sent.items())
        keys.push_back(key);
    // The expected keys are not in alphabetical order, so this pins the order in which the fields
    // are written as well as the exact set of them.
    EXPECT_EQ(keys, (std::vector<std::string>{"tun", "mixed-port", "allow-lan", "find-process-mode", "mode",
                                              "log-level", "ipv6", "tcp-concurrent", "external-controller",
                                              "secret", "unified-delay", "geo-auto-update",
                                              "geo-update-interval"}));

    params.externalController = ExternalControllerStatus::open;
    EXPECT_EQ(await(controller.updateConfig(params)), QString());
    sent = sentData("updateConfig");
    EXPECT_EQ(sent["external-controller"], "127.0.0.1:9090");
    EXPECT_EQ(sent["secret"], "s3cr3t");
    // The secret was sent in the request just above, yet it must appear neither in the log nor in
    // the text form of the parameters.
    EXPECT_FALSE(logs.contains(QStringLiteral("s3cr3t")));
    EXPECT_FALSE(textForm(params).contains(QStringLiteral("s3cr3t")));
}

TEST_F(CoreControllerTest, SetupConfigCallsBackOnceTheRequestIsOut)
{
    answers["setupConfig"] = "";
    // Starts at -1 to tell a callback that never ran from one that ran too early: the first leaves
    // -1, the second would record 0.
    int sentWhenCalled = -1;
    SetupParams params{{{QStringLiteral("Proxy"), QStringLiteral("a")}}, QStringLiteral("http://t.test")};
    auto setup = controller.setupConfig(params, [&] { sentWhenCalled = peer->requestCount("setupConfig"); });
    EXPECT_EQ(sentWhenCalled, 1);
    // The result is still open although the callback has run, so the callback marks the sending of
    // the request and not its completion.
    EXPECT_FALSE(setup.isReady());
    EXPECT_EQ(await(std::move(setup)), QString());
    EXPECT_EQ(sentData("setupConfig"),
              (Json{{"selected-map", {{"Proxy", "a"}}}, {"test-url", "http://t.test"}}));
}

TEST_F(CoreControllerTest, CommandsNobodyWaitsForReturnAtOnce)
{
    // With no connection these five calls must neither block nor throw, and nothing may be sent.
    // Once the peer connects, the held commands go out in the order they were called, which the
    // first and last entries confirm.
    peer->disconnectCore();
    controller.startLog();
    controller.stopLog();
    controller.resetTraffic();
    controller.closeConnections();
    controller.resetConnections();
    EXPECT_TRUE(peer->sent.empty());
    peer->connectCore();
    EXPECT_EQ(peer->sent.size(), 5u);
    EXPECT_EQ(peer->sent[0]["method"], "startLog");
    EXPECT_EQ(peer->sent[4]["method"], "resetConnections");
}

TEST_F(CoreControllerTest, GroupsAreBuiltFromTheCoresReport)
{
    // Proxy is the one entry with a member list, so it is the one group expected although the
    // report names four proxies. Its members arrive as DIRECT, b, a and must come back as DIRECT,
    // a, b under the sort by name.
    answers["getProxies"] = Json{
        {"proxies",
         {{"Proxy", {{"name", "Proxy"}, {"type", "Selector"}, {"all", {"DIRECT", "b", "a"}}, {"now", "a"}}},
          {"DIRECT", {{"name", "DIRECT"}, {"type", "Direct"}}},
          {"a", {{"name", "a"}, {"type", "Http"}}},
          {"b", {{"name", "b"}, {"type", "Http"}}}}},
        {"all", {"Proxy", "DIRECT", "a", "b"}}};
    const QList<Group> groups =
        await(controller.getProxiesGroups(QStringLiteral("http://t.test"), {}, {}, ProxiesSortType::name));
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].name, QStringLiteral("Proxy"));
    ASSERT_EQ(groups[0].all.size(), 3);
    EXPECT_EQ(groups[0].all[0].name, QStringLiteral("DIRECT"));
    EXPECT_EQ(groups[0].all[1].name, QStringLiteral("a"));

    // Silence gives an empty list here and no exception, unlike getConfig, so a caller cannot tell
    // it from a report without groups.
    answers.erase("getProxies");
    auto none = controller.getProxiesGroups(QString(), {}, {}, ProxiesSortType::none);
    clock.advance(CoreHandlerInterface::defaultTimeout);
    EXPECT_TRUE(await(std::move(none)).isEmpty());
}

TEST_F(CoreControllerTest, DeletingStaysInsideTheHomeDirectoryAndNeverFollowsLinks)
{
    const QString outside = path(QStringLiteral("outside"));
    writeFile(QDir(outside).filePath(QStringLiteral("keep.txt")), "keep");
    const QString providers = QDir(home()).filePath(QStringLiteral("profiles/providers/5"));
    writeFile(QDir(providers).filePath(QStringLiteral("p.yaml")), "x");
    // The link sits inside the folder to be deleted and leads to a folder outside home. Deleting
    // must remove the link and leave keep.txt behind it untouched.
    QFile::link(outside, QDir(providers).filePath(QStringLiteral("link")));

    EXPECT_EQ(await(controller.deleteFile(providers)), QString());
    EXPECT_FALSE(QFileInfo::exists(providers));
    EXPECT_TRUE(QFileInfo::exists(QDir(outside).filePath(QStringLiteral("keep.txt"))));

    EXPECT_EQ(await(controller.deleteFile(QDir(outside).filePath(QStringLiteral("keep.txt")))),
              core_texts::pathRefused());
    EXPECT_TRUE(QFileInfo::exists(QDir(outside).filePath(QStringLiteral("keep.txt"))));
    // A file that does not exist counts as deleted, so repeating a deletion succeeds.
    EXPECT_EQ(await(controller.deleteFile(QDir(home()).filePath(QStringLiteral("missing")))), QString());
    // The controller removes the files itself; none of these calls, successful or refused, passes
    // the work to the core.
    EXPECT_EQ(peer->requestCount("deleteFile"), 0);
}

} // namespace
