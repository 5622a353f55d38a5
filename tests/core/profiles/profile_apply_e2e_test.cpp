// A profile's whole road with the development core over a real socket: downloaded from a loopback
// subscription server, validated by the core, stored, applied (final configuration, YAML, encryption,
// config.yaml, setupConfig) and then carrying traffic through the core's mixed port.
#include "common/app_path.h"
#include "common/clock.h"
#include "common/config_encrypt.h"
#include "common/preferences.h"
#include "common/request.h"
#include "common/script_runner.h"
#include "common/secure_preferences.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_service.h"
#include "core/core_texts.h"
#include "database/db_fixture.h"
#include "database/profiles_dao.h"
#include "database/profiles_store.h"
#include "database/rules_dao.h"
#include "l10n/app_localizations.h"
#include "providers/config.h"
#include "providers/derived_state.h"
#include "providers/landing_proxy_store.h"
#include "providers/profile_extension.h"
#include "providers/profiles_action.h"
#include "providers/runtime_state.h"
#include "providers/setup_action.h"
#include "state.h"
#include "support/built_program.h"
#include "support/free_port.h"
#include "support/http_fixture.h"
#include "support/proxy_client.h"
#include "support/tunnel_proxy.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace testproxy;
using namespace std::chrono_literals;

namespace {

// Runs the task to its end and returns the text of the std::exception it throws, or an empty
// string when it finishes. An exception of another type passes on to the caller.
std::string failureOf(QCoro::Task<> task)
{
    try {
        dbtest::run(std::move(task));
    } catch (const std::exception &error) {
        return error.what();
    }
    return {};
}

// Whether a script helper runs as a child of this test; its time limit is armed by then.
bool scriptHostRunning()
{
    // Comparing the parent's id keeps helpers started by other test processes on the same machine
    // from counting.
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        // A process can end between the listing and the open, and /proc also holds directories
        // that are not processes; both are passed over here.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromUtf8(stat.readAll());
        // "pid (comm) state ppid ...": the name is cut to 15 characters.
        const qsizetype close = line.lastIndexOf(QLatin1Char(')'));
        // The split starts behind ") ", so rest[0] is the state and rest[1] the parent's id: "812
        // (morvaneScriptHo) S 640 1" gives "S" and "640". Searching for the last parenthesis keeps
        // a name that itself contains one from shifting the fields.
        const QStringList rest = line.mid(close + 2).split(QLatin1Char(' '));
        if (line.contains(QStringLiteral("(morvaneScriptHo")) && rest.size() > 1 && rest[1] == self)
            return true;
    }
    return false;
}

// A subscription whose only rule lets everything go direct, except what `extraRules` catch first.
std::string subscriptionYaml(const std::string &extraRules = {})
{
    // The extra rules are pasted in as they are, so each must be a whole line with the two-space
    // indent and a final newline. They stand before MATCH because the first rule that fits
    // decides.
    return "proxies:\n"
           "  - {name: far, type: ss, server: far.example, port: 8388, cipher: aes-128-gcm, password: x}\n"
           "proxy-groups:\n"
           "  - {name: Proxy, type: select, proxies: [DIRECT, far]}\n"
           "rules:\n" +
           extraRules + "  - MATCH,DIRECT\n";
}

// Joins a database, a store with its profile actions, a loopback subscription server and a running
// core process. The overrides near the end of the class put these objects in place of the
// program's own. They refer to the members they are given, so each is declared after its object
// and is destroyed before it.
class ProfileApplyE2E : public dbtest::DbFixture
{
  protected:
    // Builds from the bottom up: files on disk, the database and its profiles, the store's wiring,
    // then the core. A skip or a fatal failure here keeps the test body from running, but TearDown
    // still runs.
    void SetUp() override
    {
        if (!QFileInfo(testsupport::devCoreBinary()).isExecutable())
            GTEST_SKIP() << "tarvoCore is not built beside the tests";
        // The core's socket is created in this directory, so it has to exist before the service
        // starts.
        QDir().mkpath(temp());
        // One small file for each name the controller lists, holding nothing but a word. The rules
        // in these tests match on ports or on everything, so no geodata has to be looked up.
        for (const QString &name : CoreController::geodataFiles())
            write(m_tmp.path() + QStringLiteral("/assets/") + name, "geodata");
        // This setting belongs to the whole process and not to the fixture, which is why TearDown
        // puts the resource path back.
        CoreController::setGeodataAssetDirectory(m_tmp.path() + QStringLiteral("/assets"));

        useDatabase = std::make_unique<SetupStateDatabaseOverride>(db());
        profiles = std::make_unique<Profiles>(db());
        // Profiles loads from the database asynchronously; the link to the store is made only once
        // the rows are in.
        ASSERT_TRUE(dbtest::waitUntil([&] { return profiles->isLoaded(); }));
        link = std::make_unique<ProfilesStoreLink>(store, *profiles);
        global.setContainer(&store);
        // Messages meant for the user end up in toasts, where the tests compare them word for
        // word.
        global.presenter().hasNavigator = [] { return true; };
        global.presenter().notify = [this](const QString &text) { toasts.push_back(text); };
        // The settings slices live while something watches them, as the settings saver does in the program.
        keep.push_back(store.listen(currentProfileIdProvider, [](const auto *, const auto &) {}));
        keep.push_back(store.listen(patchClashConfigProvider, [](const auto *, const auto &) {}));
        store.notifier(profilesActionProvider)
            .setHooks(ProfilesAction::Hooks{
                .profiles = profiles.get(), .applyProfileDebounce = {}, .updateStatus = {}, .subscribeHosts = {}});
        wireProfileActions(store);

        // The service gets the socket path, the core binary and the event manager by address;
        // events is declared before service so that it outlives it.
        service = std::make_unique<CoreService>(CoreServiceOptions{
            QDir(temp()).filePath(QStringLiteral("core.sock")), testsupport::devCoreBinary(), nullptr, &events});
        useService.emplace(*service);
        // The order matters: the server must be ready before anything is sent, and preload has to
        // succeed before init. Preload answers with a text, where empty means success, so a
        // failure prints its reason.
        ASSERT_TRUE(dbtest::waitUntil([&] { return service->serverReady().isCompleted(); }));
        ASSERT_EQ(dbtest::run(coreController().preload()), QString());
        ASSERT_TRUE(dbtest::run(coreController().init(0)));
    }

    // Stops the core while its override is still in place, then drops the store's subscriptions,
    // the link and the profiles, and last the service and the database override. An object goes
    // only after those that refer to it.
    void TearDown() override
    {
        // The core's own time limits run on the real clock again before it is stopped.
        useClock.reset();
        // The service is null when SetUp ended before creating it, for example when the core
        // binary is not there.
        if (service)
            dbtest::run(service->destroy());
        keep.clear();
        link.reset();
        profiles.reset();
        // Carries out deletions queued with deleteLater now, while the service and the database
        // override still exist. A null receiver means the queued deletions of every object.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        useService.reset();
        service.reset();
        useDatabase.reset();
        CoreController::setGeodataAssetDirectory(QStringLiteral(":/assets/data"));
    }

    QString temp() const { return m_tmp.path() + QStringLiteral("/tmp"); }
    // Creates the parent directories and replaces what the file held. A failed open ends this
    // helper and marks the test as failed, but the caller runs on.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // A file that cannot be opened gives "<missing>" and not empty bytes, so a comparison tells a
    // lost file from an empty one.
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // The configuration is stored encrypted, so it is decrypted before the tests search it. A file
    // that cannot be opened gives an empty string, in which none of the expected fragments is
    // found.
    std::string writtenConfig() const
    {
        QFile file(paths.configFilePath());
        return file.open(QIODevice::ReadOnly) ? decryptConfig(file.readAll().toStdString()) : std::string();
    }
    QString profilePath(qint64 id) const { return paths.getProfilePath(QString::number(id)); }

    SetupAction &setup() { return store.notifier(setupActionProvider); }
    ProfilesAction &profileActions() { return store.notifier(profilesActionProvider); }

    // The mixed port the next set-up hands to the core.
    quint16 useMixedPort()
    {
        const quint16 port = testsupport::freePort();
        // Only the store changes here, so this has to be called before the set-up that is meant to
        // use the port.
        store.notifier(patchClashConfigProvider).update([port](ClashConfig config) {
            config.mixedPort = port;
            return config;
        });
        return port;
    }

    // Added from its URL as the profile view does: downloaded, validated, stored, made current.
    Profile addFromUrl(qint64 id, const std::string &path)
    {
        Profile profile{.id = id, .url = subscriptions.url(QString::fromStdString(path)).toString()};
        const Profile added = dbtest::run(ProfileExtension::update(profile));
        profileActions().putProfile(added);
        // The row can reach the database after putProfile has returned, so the table is polled
        // until the id shows up.
        EXPECT_TRUE(dbtest::waitUntil([&] {
            const auto stored = dbtest::run(db().profilesDao().all());
            return std::any_of(stored.begin(), stored.end(), [id](const Profile &p) { return p.id == id; });
        }));
        // No line here selects the profile: the actions make it current themselves, and the wait
        // covers the time that takes.
        EXPECT_TRUE(dbtest::waitUntil([&] { return store.read(currentProfileProvider).has_value(); }));
        return added;
    }

    // A stored script profile, current, with its file and its script.
    void addScriptProfile(qint64 id, const std::string &yaml, const QString &scriptText)
    {
        // The file is in place before the row, so the profile has its content by the time the
        // store shows it.
        write(profilePath(id), QByteArray::fromStdString(yaml));
        // The script takes the id after the profile's, so a test that adds several profiles must
        // leave a gap between their ids.
        Script script{.id = id + 1, .label = QStringLiteral("tweak"), .lastUpdateTime = QDateTime::currentDateTime()};
        script = dbtest::run(ScriptExt::save(script, scriptText, paths.scriptsDirPath()));
        const Profile profile{.id = id,
                              .label = QStringLiteral("scripted"),
                              .lastUpdateDate = QDateTime::currentDateTime(),
                              .overwriteType = OverwriteType::script,
                              .scriptId = script.id};
        dbtest::run(db().restore({profile}, {script}, {}, {}, {}));
        // The restored row reaches the store through the event loop; the profile is made current
        // only once the store can resolve its id.
        ASSERT_TRUE(dbtest::waitUntil([&] { return store.read(profileProvider(id)).has_value(); }));
        store.notifier(currentProfileIdProvider).setValue(id);
    }

    AppPath paths{AppPath::Directories{.home = dataDir(), .temp = temp(), .downloads = temp()}};
    AppPathOverride usePaths{paths};
    testhttp::LoopbackServer subscriptions;
    // Three different texts, so a request shows which of the user agents was chosen for it.
    Request request{Request::UserAgents{.browser = [] { return QStringLiteral("browser"); },
                                        .effective = [] { return QStringLiteral("effective"); },
                                        .subscription = [] { return QStringLiteral("subscription/1"); }}};
    RequestOverride useRequest{request};
    // Validation goes to the running core. The controller is looked up at each call, because the
    // service is installed only later, in SetUp.
    ProfileExtension::ServicesOverride useCore{ProfileExtension::Services{
        .validateConfig = [](QString path) { return coreController().validateConfig(std::move(path)); },
        .hasSubscriptionUserAgent = [] { return true; },
        .ensureOssConfigLoaded = {},
    }};
    // No chain proxy by default; the chain test lays its own services over these.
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
    FakeClock clock;
    // The fake clock takes effect only when a test fills this; until then time limits run on real
    // time.
    std::optional<ClockOverride> useClock;
};

// Follows one profile from its URL to traffic. Two local servers show both outcomes: one is
// reached directly, the other is cut off by a rule on its port.
TEST_F(ProfileApplyE2E, AProfileAddedFromAUrlIsAppliedAndCarriesTraffic)
{
    testhttp::LoopbackServer origin;
    origin.get("/hello", [](const testhttp::Request &) { return testhttp::Reply::text(200, "hello via core"); });
    testhttp::LoopbackServer blocked;
    blocked.get("/secret", [](const testhttp::Request &) { return testhttp::Reply::text(200, "not for you"); });
    // With the blocked server on port 43210 the inserted line reads "  - DST-PORT,43210,REJECT"
    // and stands before MATCH,DIRECT, which would otherwise let the request through.
    const std::string yaml =
        subscriptionYaml("  - DST-PORT," + std::to_string(blocked.port()) + ",REJECT\n");
    subscriptions.get("/sub", [yaml](const testhttp::Request &) {
        return testhttp::Reply::text(200, yaml).withHeader("subscription-userinfo",
                                                           "upload=1; download=2; total=30; expire=0");
    });

    const Profile added = addFromUrl(101, "/sub");
    // The download is stored byte for byte; the user's settings are merged in only when the
    // configuration is written.
    EXPECT_EQ(read(profilePath(101)), QByteArray::fromStdString(yaml));
    EXPECT_EQ(store.read(currentProfileIdProvider), 101);
    ASSERT_TRUE(added.subscriptionInfo);
    EXPECT_EQ(added.subscriptionInfo->total, 30);
    EXPECT_EQ(subscriptions.requests().back().header("user-agent"), "subscription/1");

    const quint16 mixedPort = useMixedPort();
    dbtest::run(setup().updateStatus(true, true));
    // The streamed text is evaluated only when the expectation fails, and then toasts has a first
    // element to read.
    EXPECT_TRUE(toasts.empty()) << toasts.front().toStdString();
    ASSERT_TRUE(global.lastSetupState);
    EXPECT_EQ(global.lastSetupState->profileId, 101);
    // The run time starts at zero; on a loaded machine its first one-second tick may already have come.
    EXPECT_LE(store.read(runTimeProvider), qint64(1));
    // The file the core read: the profile merged with the user's settings.
    const std::string config = writtenConfig();
    EXPECT_NE(config.find("mixed-port: " + std::to_string(mixedPort)), std::string::npos) << config;
    EXPECT_NE(config.find("far.example"), std::string::npos);

    // The port is polled because a finished apply does not yet mean that the listener accepts
    // connections.
    ASSERT_TRUE(dbtest::waitUntil([&] { return accepts(mixedPort); }, 5000)) << "the listener never started";
    const std::string direct = httpGetViaProxy(mixedPort, origin.url(QStringLiteral("/hello")));
    EXPECT_NE(direct.find("hello via core"), std::string::npos) << direct;
    EXPECT_EQ(origin.requestCount(), 1u);
    const std::string refused = httpGetViaProxy(mixedPort, blocked.url(QStringLiteral("/secret")));
    EXPECT_EQ(refused.find("not for you"), std::string::npos) << refused;
    // The count shows that the core stopped the request before it reached the server; the missing
    // text alone would also fit a lost reply.
    EXPECT_EQ(blocked.requestCount(), 0u);
}

// Sends a request through two local proxies that record what they are asked for: first the
// subscription's node, then the user's own proxy, then the origin.
TEST_F(ProfileApplyE2E, WithAChainProxyEnabledTrafficPassesTheNodeAndThenTheChainProxy)
{
    testhttp::LoopbackServer origin;
    origin.get("/chained", [](const testhttp::Request &) { return testhttp::Reply::text(200, "through the chain"); });
    TunnelProxy node;                          // the subscription's node
    TunnelProxy landing("chain-user", "chain-pass"); // the user's own proxy behind it
    const std::string yaml = "proxies:\n"
                             "  - {name: node, type: http, server: 127.0.0.1, port: " +
                             std::to_string(node.port()) +
                             "}\n"
                             "proxy-groups:\n"
                             "  - {name: Proxy, type: select, proxies: [node]}\n"
                             "rules:\n"
                             "  - MATCH,Proxy\n";
    write(profilePath(301), QByteArray::fromStdString(yaml));
    dbtest::run(db().restore(
        {Profile{.id = 301, .label = QStringLiteral("chained"), .lastUpdateDate = QDateTime::currentDateTime()}}, {},
        {}, {}, {}));
    ASSERT_TRUE(dbtest::waitUntil([&] { return store.read(profileProvider(301)).has_value(); }));
    store.notifier(currentProfileIdProvider).setValue(301);

    // Stored as the chain-proxy list stores it, read back as the set-up reads it.
    Preferences preferences(m_tmp.path() + QStringLiteral("/chain-prefs"));
    SecurePreferences secure(preferences);
    LandingProxyData chain{.id = QStringLiteral("1"),
                           .label = QStringLiteral("Home"),
                           .ip = QStringLiteral("127.0.0.1"),
                           .port = landing.port(),
                           .username = QStringLiteral("chain-user"),
                           .password = QStringLiteral("chain-pass"),
                           .protocol = QStringLiteral("socks5")};
    ASSERT_TRUE(dbtest::run(saveLandingProxyStore(secure, LandingProxyStore{.activeId = chain.id, .items = {chain}})));
    // Laid over the fixture's services until the test ends. The closure holds secure by reference,
    // which works because secure is declared earlier and so outlives this override.
    SetupServicesOverride useChain{SetupServices{
        .landingProxy = [&secure]() { return secure.getString(QString::fromLatin1(SecureKeys::landingProxy)); },
        .defaultUserAgent = [] { return QStringLiteral("subscription/1"); },
    }};

    const quint16 mixedPort = useMixedPort();
    dbtest::run(setup().updateStatus(true, true));
    EXPECT_TRUE(toasts.empty()) << toasts.front().toStdString();
    const std::string config = writtenConfig();
    // This entry makes the core open its connection to the chain proxy through the node, which
    // gives the order checked below.
    EXPECT_NE(config.find("dialer-proxy: \"node\""), std::string::npos) << config;

    ASSERT_TRUE(dbtest::waitUntil([&] { return accepts(mixedPort); }, 5000)) << "the listener never started";
    const std::string response = httpGetViaProxy(mixedPort, origin.url(QStringLiteral("/chained")));
    EXPECT_NE(response.find("through the chain"), std::string::npos) << response;

    // The node was asked for the chain proxy, and the chain proxy, with its credentials, for the origin.
    const std::vector<TunnelProxy::Request> atNode = node.requests();
    const std::vector<TunnelProxy::Request> atLanding = landing.requests();
    // Fatal checks, because the first element of both lists is read next.
    ASSERT_EQ(atNode.size(), 1u);
    ASSERT_EQ(atLanding.size(), 1u);
    EXPECT_EQ(atNode[0].protocol, "http");
    EXPECT_EQ(atNode[0].target, "127.0.0.1:" + std::to_string(landing.port()));
    EXPECT_EQ(atLanding[0].protocol, "socks5");
    EXPECT_EQ(atLanding[0].target, "127.0.0.1:" + std::to_string(origin.port()));
    EXPECT_EQ(atLanding[0].username, "chain-user");
    EXPECT_EQ(atLanding[0].password, "chain-pass");
    EXPECT_LT(atNode[0].sequence, atLanding[0].sequence);
    EXPECT_EQ(origin.requestCount(), 1u);
}

// Tries seven bad answers against a profile that already has a good file. Each has to fail with a
// text, show that text to the user and leave the file untouched.
TEST_F(ProfileApplyE2E, AFailedDownloadOrValidationKeepsTheStoredFileAndTellsWhy)
{
    subscriptions.get("/sub", [](const testhttp::Request &) { return testhttp::Reply::text(200, subscriptionYaml()); });
    const Profile added = addFromUrl(102, "/sub");
    const QByteArray good = read(profilePath(102));

    subscriptions.get("/html", [](const testhttp::Request &) {
        return testhttp::Reply::text(200, "<!DOCTYPE html><html><body>Sign in</body></html>")
            .withHeader("Content-Type", "text/html");
    });
    subscriptions.get("/text", [](const testhttp::Request &) {
        return testhttp::Reply::text(200, "your subscription has expired");
    });
    subscriptions.get("/broken", [](const testhttp::Request &) {
        return testhttp::Reply::text(200, "proxies: [{name: a, type: ss\n  server: [\n");
    });
    subscriptions.get("/bad-proxy", [](const testhttp::Request &) {
        return testhttp::Reply::text(200, "proxies:\n  - {name: a, type: teleport, server: x, port: 1}\n");
    });
    subscriptions.get("/no-proxies", [](const testhttp::Request &) {
        return testhttp::Reply::text(200, "rules:\n  - MATCH,DIRECT\n");
    });
    // Redirects to itself, so the download can end only by giving up on the redirects.
    subscriptions.get("/loop", [](const testhttp::Request &) { return testhttp::Reply::redirect(302, "/loop"); });

    struct Case
    {
        const char *path;
        QString expected; // the whole text, or empty for "any non-empty text"
    };
    // No handler is registered for /missing, so the server itself answers that request. Cases with
    // an empty text are checked only for having some message.
    const std::vector<Case> cases{
        {"/missing", appLocalizations().networkException()},
        {"/html", QString()},
        {"/text", QString()},
        {"/broken", QString()},
        {"/bad-proxy", QStringLiteral("proxy 0 \"a\": unsupported proxy type: teleport")},
        {"/no-proxies", QStringLiteral("configuration has no proxies")},
        {"/loop", appLocalizations().unknownNetworkError()},
    };
    for (const Case &c : cases) {
        // Only the URL differs from the stored profile. The id stays 102, so a wrongly accepted
        // answer would overwrite the very file that is compared below.
        Profile profile = added;
        profile.url = subscriptions.url(QString::fromLatin1(c.path)).toString();
        toasts.clear();
        // The update runs twice: through safeRun, which turns the failure into false and a toast,
        // and then bare, to get the exception's text. The bare run adds no toast, so exactly one
        // is expected.
        const bool ok = dbtest::run(global.safeRun([&]() { return profileActions().updateProfile(profile); }));
        const std::string failure = failureOf(profileActions().updateProfile(profile));
        EXPECT_FALSE(ok) << c.path;
        EXPECT_FALSE(failure.empty()) << c.path;
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(QString::fromStdString(failure), c.expected) << c.path;
        }
        // What the user sees: the same text as a toast.
        EXPECT_EQ(toasts, std::vector<QString>{QString::fromStdString(failure)}) << c.path;
        EXPECT_EQ(read(profilePath(102)), good) << c.path;
    }
    // Failed downloads must not leave their temporary files behind.
    EXPECT_TRUE(QDir(paths.privateTempDirPath()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(ProfileApplyE2E, AProfileTheCoreRefusesFailsTheApplyWithTheCoresReason)
{
    struct Case
    {
        const char *name;
        QByteArray file;
        QString reason;
    };
    const std::vector<Case> cases{
        {"empty", "", QStringLiteral("configuration file is empty")},
        {"a list", "- DIRECT\n", QStringLiteral("configuration must be a mapping")},
    };
    // The profile starts with a valid file; the loop then replaces it on disk, so the core meets
    // the bad content at set-up and not at a download.
    write(profilePath(501), QByteArray::fromStdString(subscriptionYaml()));
    dbtest::run(db().restore(
        {Profile{.id = 501, .label = QStringLiteral("refused"), .lastUpdateDate = QDateTime::currentDateTime()}}, {},
        {}, {}, {}));
    ASSERT_TRUE(dbtest::waitUntil([&] { return store.read(profileProvider(501)).has_value(); }));
    store.notifier(currentProfileIdProvider).setValue(501);
    for (const Case &c : cases) {
        write(profilePath(501), c.file);
        toasts.clear();
        const QString expected = core_texts::coreRefused(c.reason);
        // setupCurrentProfile throws the refusal to its caller, while applyProfile, called next,
        // shows the same text as a toast and throws nothing.
        EXPECT_EQ(QString::fromStdString(failureOf(setup().setupCurrentProfile())), expected) << c.name;
        dbtest::run(setup().applyProfile(true));
        EXPECT_EQ(toasts, std::vector<QString>{expected}) << c.name;
    }
}

TEST_F(ProfileApplyE2E, AScriptProfileIsRewrittenByMain)
{
    if (!QFileInfo(scriptHostPath()).isExecutable())
        GTEST_SKIP() << "morvaneScriptHost is not built beside the tests";
    testhttp::LoopbackServer origin;
    origin.get("/hello", [](const testhttp::Request &) { return testhttp::Reply::text(200, "hello via core"); });
    // The script puts a REJECT rule for the origin's port before the existing rules and renames
    // the first group. Either change can come only from main, since the profile's own file has
    // neither.
    const QString script = QStringLiteral(
                               "function main(config) {\n"
                               "  config.rules = ['DST-PORT,%1,REJECT'].concat(config.rules);\n"
                               "  config['proxy-groups'][0].name = 'Rewritten';\n"
                               "  return config;\n"
                               "}\n")
                               .arg(origin.port());
    addScriptProfile(201, subscriptionYaml(), script);
    const quint16 mixedPort = useMixedPort();

    dbtest::run(setup().setupCurrentProfile());
    const std::string config = writtenConfig();
    EXPECT_NE(config.find("DST-PORT," + std::to_string(origin.port()) + ",REJECT"), std::string::npos) << config;
    EXPECT_NE(config.find("Rewritten"), std::string::npos) << config;
    // The profile's own file is left as it was.
    EXPECT_EQ(read(profilePath(201)), QByteArray::fromStdString(subscriptionYaml()));

    // setupCurrentProfile alone does not open the port, so the listener is started by hand here,
    // unlike in the tests that go through updateStatus.
    ASSERT_TRUE(dbtest::run(coreController().startListener()).value->holdsMixedPort(mixedPort));
    ASSERT_TRUE(dbtest::waitUntil([&] { return accepts(mixedPort); }, 5000));
    const std::string refused = httpGetViaProxy(mixedPort, origin.url(QStringLiteral("/hello")));
    EXPECT_EQ(refused.find("hello via core"), std::string::npos) << refused;
    EXPECT_EQ(origin.requestCount(), 0u);
}

TEST_F(ProfileApplyE2E, AFailingScriptFailsTheApplyWithItsText)
{
    if (!QFileInfo(scriptHostPath()).isExecutable())
        GTEST_SKIP() << "morvaneScriptHost is not built beside the tests";
    // An empty textStart or textHas matches any text, so each case fills in only the half it wants
    // checked.
    struct Case
    {
        const char *name;
        const char *script;
        QString textStart;
        const char *textHas;
    };
    // The last script keeps every array it allocates, 8388608 numbers of 8 bytes or 64 MiB at a
    // time, so nothing can be freed and the memory limit has to end it.
    const std::vector<Case> cases{
        {"throws", "function main(config) { throw new Error('x'); }", "Error: x", ""},
        {"no main", "function other(config) { return config; }", "", "main"},
        {"async", "async function main(config) { return config; }", "TypeError", "Promise"},
        {"out of memory",
         "function main(config) { const kept = []; for (;;) kept.push(new Float64Array(1 << 23)); }",
         appLocalizations().scriptOutOfMemory(512), ""},
    };
    qint64 id = 300;
    for (const Case &c : cases) {
        // Steps of ten leave room for the script's id: profile 310 uses script 311, and the next
        // profile is 320.
        id += 10;
        addScriptProfile(id, subscriptionYaml(), QString::fromLatin1(c.script));
        // The configuration of an earlier apply, which a failed one leaves in place.
        const QByteArray previous = "# applied earlier\n";
        write(paths.configFilePath(), previous);
        toasts.clear();
        const std::string failure = failureOf(setup().setupCurrentProfile());
        EXPECT_TRUE(QString::fromStdString(failure).startsWith(c.textStart)) << c.name << ": " << failure;
        EXPECT_NE(failure.find(c.textHas), std::string::npos) << c.name << ": " << failure;
        EXPECT_EQ(read(paths.configFilePath()), previous) << c.name;
        // No apply succeeds in this test, so the recorded state has to stay empty from the first
        // case to the last.
        EXPECT_FALSE(global.lastSetupState) << c.name;

        // Through the apply the user starts: the same text as a toast, nothing recorded.
        dbtest::run(setup().applyProfile(true));
        EXPECT_EQ(toasts, std::vector<QString>{QString::fromStdString(failure)}) << c.name;
        EXPECT_FALSE(global.lastSetupState) << c.name;
    }
}

// Checks the time limit from both sides on a fake clock, so ten seconds need not really pass,
// while a real timer shows that the event loop is not blocked.
TEST_F(ProfileApplyE2E, ALoopingScriptIsStoppedAfterTenSecondsWhileTheProgramRunsOn)
{
    if (!QFileInfo(scriptHostPath()).isExecutable())
        GTEST_SKIP() << "morvaneScriptHost is not built beside the tests";
    addScriptProfile(401, subscriptionYaml(), QStringLiteral("function main(config) { for (;;) {} }"));
    // Installed after the profile is stored and before the set-up starts, so the script's limit is
    // counted on this clock.
    useClock.emplace(clock);

    bool done = false;
    std::string failure;
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    // Named: the coroutine refers to the closure, which must outlive it.
    auto body = [&]() -> QCoro::Task<> {
        try {
            auto task = setup().setupCurrentProfile();
            co_await std::move(task);
        } catch (const std::exception &error) {
            failure = error.what();
        }
        done = true;
    };
    // Starts the set-up without waiting for it. It runs to its first suspension and goes on
    // whenever a wait below turns the event loop; keeping the task holds on to the coroutine.
    QCoro::Task<> running = body();

    // The script runs once its time limit is armed; nine and a half seconds later it still runs, and the
    // event loop keeps turning all along.
    ASSERT_TRUE(dbtest::waitUntil([&] { return scriptHostRunning() || done; }, 5000));
    // The wait also ends when the set-up has already finished; that is reported here with its
    // error, before the clock is moved.
    ASSERT_FALSE(done) << failure;
    clock.advance(9500ms);
    const int before = ticks;
    // Twenty more ticks at 10 ms take about 200 ms of real time, well inside the 3000 ms allowed,
    // unless something blocks the loop.
    dbtest::waitUntil([&] { return ticks >= before + 20; }, 3000);
    EXPECT_FALSE(done);
    EXPECT_GE(ticks, before + 20);

    // 9500 ms and 600 ms make 10100 ms, just past the limit of ten seconds.
    clock.advance(600ms);
    ASSERT_TRUE(dbtest::waitUntil([&] { return done; }, 5000));
    EXPECT_EQ(failure, "script timed out");
    // Nothing was applied earlier in this test, so a configuration file could only come from the
    // script that was stopped.
    EXPECT_FALSE(QFileInfo::exists(paths.configFilePath()));
    EXPECT_FALSE(global.lastSetupState);
}

} // namespace
