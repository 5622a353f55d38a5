#include "common/app_path.h"
#include "common/config_encrypt.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_ipc_auth.h"
#include "core/core_texts.h"
#include "core/ipc_server.h"
#include "core/test_await.h"
#include "loopback_http.h"
#include "support/built_program.h"
#include "support/core_report.h"
#include "support/free_port.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>

using namespace core_test;
using namespace std::chrono_literals;

namespace {

bool processGone(qint64 pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The program's side of the link against the real development core, started as a child process. A test
// may hand the core a scenario (its test hooks) and may run on a fake clock, so time-outs of minutes pass
// at once while the socket and the process stay real.
class CoreLinkE2E : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!QFileInfo(testsupport::devCoreBinary()).isExecutable())
            GTEST_SKIP() << "tarvoCore is not built at " << testsupport::devCoreBinary().toStdString();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(socketPath()).absolutePath()));
        for (const QString &name : CoreController::geodataFiles())
            writeFile(path(QStringLiteral("assets/") + name), "geodata");
        CoreController::setGeodataAssetDirectory(path(QStringLiteral("assets")));
        QObject::connect(&events, &CoreEventManager::eventReceived,
                         [this](const CoreEvent &event) { received.push_back(event); });
    }

    void TearDown() override
    {
        if (service) {
            const qint64 pid = service->corePid();
            await(service->destroy());
            if (pid > 0) {
                EXPECT_TRUE(spinUntil([pid] { return processGone(pid); }, 5000))
                    << "the core is still running";
            }
            service.reset();
        }
        useClock.reset();
        qunsetenv("MORVANE_CORE_SCENARIO");
        CoreController::setGeodataAssetDirectory(QStringLiteral(":/assets/data"));
    }

    // Builds the service (on a fake clock when asked) with the scenario and the IPC server given (none:
    // the program's own), and waits for its server.
    void build(const Json &scenario = Json::object(), bool fakeTime = false,
               std::shared_ptr<IpcBridge> bridge = nullptr)
    {
        Json hooks = scenario;
        hooks["record"] = path(QStringLiteral("record.jsonl")).toStdString();
        writeFile(path(QStringLiteral("scenario.json")), QByteArray::fromStdString(hooks.dump()));
        qputenv("MORVANE_CORE_SCENARIO", path(QStringLiteral("scenario.json")).toLocal8Bit());
        if (fakeTime)
            useClock.emplace(clock);
        service = std::make_unique<CoreService>(
            CoreServiceOptions{socketPath(), testsupport::devCoreBinary(), std::move(bridge), &events});
        useService.emplace(*service);
        ASSERT_TRUE(spinUntil([&] { return service->serverReady().isCompleted(); }));
    }

    void launch()
    {
        ASSERT_EQ(await(controller.preload()), QString()) << logs.all().toStdString();
        ASSERT_TRUE(service->isCompleted());
    }

    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }
    QString socketPath() const { return path(QStringLiteral("run/core.sock")); }

    std::vector<Json> recorded() const
    {
        std::vector<Json> lines;
        QFile file(path(QStringLiteral("record.jsonl")));
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &line : file.readAll().split('\n'))
                if (!line.trimmed().isEmpty())
                    lines.push_back(Json::parse(line.toStdString()));
        return lines;
    }

    int crashEvents() const
    {
        return int(std::count_if(received.begin(), received.end(),
                                 [](const CoreEvent &e) { return e.type == CoreEventType::crash; }));
    }

    QTemporaryDir dir;
    AppPath paths{AppPath::Directories{QDir(dir.path()).filePath(QStringLiteral("home")),
                                       QDir(dir.path()).filePath(QStringLiteral("temp")),
                                       QDir(dir.path()).filePath(QStringLiteral("downloads"))}};
    AppPathOverride usePaths{paths};
    FakeClock clock;
    std::optional<ClockOverride> useClock;
    LogCapture logs;
    std::vector<CoreEvent> received;
    CoreEventManager events;
    std::unique_ptr<CoreService> service;
    std::optional<CoreServiceOverride> useService;
    CoreController &controller = coreController();
};

TEST_F(CoreLinkE2E, LaunchesInitialisesLoadsTheConfigurationAndCarriesTraffic)
{
    build();
    launch();
    EXPECT_TRUE(logs.contains(QStringLiteral("IPC Ready")));
    EXPECT_TRUE(logs.contains(QStringLiteral("IPC Connected")));
    const QString secret = CoreIpcAuth::sessionAuth();
    const qint64 pid = service->corePid();
    ASSERT_FALSE(recorded().empty());
    EXPECT_EQ(recorded()[0]["argv"], (Json{socketPath().toStdString(), secret.toStdString()}));

    EXPECT_FALSE(await(controller.isInit()));
    EXPECT_TRUE(await(controller.init(0)));
    EXPECT_TRUE(await(controller.isInit()));

    // A profile file is validated and read back with its rules under "rules".
    const QString profile = paths.getProfilePath(QStringLiteral("1"));
    writeFile(profile,
              "proxies: [{name: a, type: ss, server: h.test, port: 1}]\nrules: [\"MATCH,DIRECT\"]\n");
    EXPECT_EQ(await(controller.validateConfig(profile)), QString());
    const Json parsed = await(controller.getConfig(1));
    EXPECT_EQ(parsed["rules"], (Json{"MATCH,DIRECT"}));

    OriginServer origin;
    UpstreamProxy upstream;
    const quint16 mixedPort = testsupport::freePort();
    const std::string yaml =
        "mixed-port: " + std::to_string(mixedPort) +
        "\nproxies:\n  - {name: up, type: http, server: 127.0.0.1, port: " + std::to_string(upstream.port()) +
        "}\nproxy-groups:\n  - {name: Proxy, type: select, proxies: [DIRECT, up]}\n"
        "rules: [\"MATCH,Proxy\"]\n";
    FileExt::safeWriteAsStringBlocking(paths.configFilePath(), QString::fromStdString(encryptConfig(yaml)));
    EXPECT_EQ(await(controller.setupConfig(SetupParams{{}, origin.url(QStringLiteral("/204"))})), QString());

    const QList<Group> groups = await(controller.getProxiesGroups(QString(), {}, {}, ProxiesSortType::none));
    const auto proxy = GroupsExt::getGroup(groups, QStringLiteral("Proxy"));
    ASSERT_TRUE(proxy.has_value()) << groups.size();
    ASSERT_EQ(proxy->all.size(), 2);
    EXPECT_EQ(proxy->all[0].name, QStringLiteral("DIRECT"));
    EXPECT_EQ(proxy->all[1].name, QStringLiteral("up"));

    EXPECT_EQ(await(controller.changeProxy({QStringLiteral("Proxy"), QStringLiteral("DIRECT")})), QString());
    EXPECT_TRUE(await(controller.startListener()).value->holdsMixedPort(mixedPort));
    EXPECT_TRUE(controller.holdsMixedPort(mixedPort));
    const std::string direct = httpGetViaProxy(mixedPort, origin.url(QStringLiteral("/direct")));
    EXPECT_NE(direct.find("hello from origin"), std::string::npos) << direct;
    EXPECT_TRUE(upstream.requestLines.empty());

    EXPECT_EQ(await(controller.changeProxy({QStringLiteral("Proxy"), QStringLiteral("up")})), QString());
    const std::string proxied = httpGetViaProxy(mixedPort, origin.url(QStringLiteral("/proxied")));
    EXPECT_NE(proxied.find("hello from origin"), std::string::npos) << proxied;
    ASSERT_EQ(upstream.requestLines.size(), 1u);
    EXPECT_NE(upstream.requestLines[0].find("/proxied"), std::string::npos);
    EXPECT_EQ(origin.requests, 2);
    EXPECT_GT(await(controller.getTotalTraffic(false)).down, 0);

    // Every request carried the session secret; it never reached the log.
    int requests = 0;
    for (const Json &line : recorded()) {
        if (!line.contains("request"))
            continue;
        ++requests;
        EXPECT_EQ(line["request"]["auth"], secret.toStdString());
    }
    EXPECT_GE(requests, 10);
    EXPECT_FALSE(logs.contains(secret));

    EXPECT_TRUE(await(controller.shutdown(true)));
    EXPECT_TRUE(spinUntil([pid] { return processGone(pid); }));
    EXPECT_FALSE(CoreIpcAuth::hasSessionAuth());
    EXPECT_FALSE(controller.isCompleted());
}

TEST_F(CoreLinkE2E, ARelaunchGetsANewSecretAndTheOldCoreIsGone)
{
    build();
    launch();
    const qint64 first = service->corePid();
    const QString firstSecret = CoreIpcAuth::sessionAuth();
    launch(); // a start while a core is held stops that one first
    EXPECT_NE(CoreIpcAuth::sessionAuth(), firstSecret);
    EXPECT_TRUE(spinUntil([first] { return processGone(first); }));
    EXPECT_FALSE(await(controller.isInit()));
}

TEST_F(CoreLinkE2E, ForceKillLeavesNoChildProcess)
{
    build();
    launch();
    const qint64 pid = service->corePid();
    controller.forceKillLocalCoreProcess();
    EXPECT_TRUE(spinUntil([pid] { return processGone(pid); }));
    EXPECT_FALSE(CoreIpcAuth::hasSessionAuth());
}

// How a request ends when the core misbehaves as the hook says.
enum class Ending {
    atOnce,       // the default arrives without waiting
    afterTimeout, // the default arrives when the 180 s run out
    onCrash,      // the connection ends; the crash event comes and shutting the core down releases it
    overSize,     // the program ends the connection over the reply's size: the request fails at once,
                  // then the crash event comes
};

struct HookCase
{
    const char *name;
    Json hook;
    Ending ending;
    const char *logged;
};

void PrintTo(const HookCase &c, std::ostream *os)
{
    *os << c.name;
}

class CoreMisbehaves : public CoreLinkE2E, public ::testing::WithParamInterface<HookCase>
{
};

TEST_P(CoreMisbehaves, TheCommandEndsWithItsDefault)
{
    const HookCase &c = GetParam();
    Json once = c.hook;
    once["times"] = 1;
    build(Json{{"methods", {{"getIsInit", once}}}}, true);
    launch();
    const qint64 pid = service->corePid();

    auto isInit = controller.isInit();
    switch (c.ending) {
    case Ending::atOnce:
        ASSERT_TRUE(spinUntil([&] { return isInit.isReady(); })) << logs.all().toStdString();
        break;
    case Ending::afterTimeout:
        ASSERT_TRUE(spinUntil([&] { return logs.contains(QString::fromUtf8(c.logged)); }))
            << logs.all().toStdString();
        EXPECT_FALSE(isInit.isReady());
        clock.advance(CoreHandlerInterface::defaultTimeout);
        ASSERT_TRUE(isInit.isReady());
        break;
    case Ending::onCrash:
    case Ending::overSize:
        ASSERT_TRUE(spinUntil([&] { return crashEvents() == 1; })) << logs.all().toStdString();
        EXPECT_EQ(isInit.isReady(), c.ending == Ending::overSize);
        EXPECT_TRUE(await(controller.shutdown(false)));
        ASSERT_TRUE(isInit.isReady());
        EXPECT_TRUE(spinUntil([pid] { return processGone(pid); }));
        {
            // The core launched here is gone and only a start brings another: a command sent after the
            // shutdown that followed the loss ends at once instead of waiting for a core.
            auto later = controller.isInit();
            ASSERT_TRUE(spinUntil([&] { return later.isReady(); })) << logs.all().toStdString();
            EXPECT_FALSE(await(std::move(later)));
            EXPECT_TRUE(logs.contains(QStringLiteral("Invoke pre getIsInit failed: the core was lost")))
                << logs.all().toStdString();
        }
        break;
    }
    EXPECT_FALSE(await(std::move(isInit)));
    EXPECT_TRUE(logs.contains(QString::fromUtf8(c.logged))) << logs.all().toStdString();
    EXPECT_EQ(service->pendingCount(), c.ending == Ending::afterTimeout ? 1 : 0);
    if (c.ending == Ending::atOnce) {
        // The link reads on: the next request gets the core's answer.
        auto next = service->_invoke(ActionMethod::getIsInit, nullptr, ReplyKind::boolean);
        ASSERT_TRUE(spinUntil([&] { return next.isReady(); })) << logs.all().toStdString();
        EXPECT_EQ(await(std::move(next)).value, Json(false));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hooks, CoreMisbehaves,
    ::testing::Values(
        HookCase{"error", Json{{"action", "error"}}, Ending::atOnce, "Core getIsInit error: scenario error"},
        HookCase{"wrongType", Json{{"action", "wrongType"}}, Ending::atOnce, "is not a boolean"},
        HookCase{"badCode", Json{{"action", "badCode"}}, Ending::atOnce, "Failed to parse transport data: "},
        HookCase{"unknownMethod", Json{{"action", "unknownMethod"}}, Ending::atOnce,
                 "Failed to parse transport data: "},
        HookCase{"noReply", Json{{"action", "noReply"}}, Ending::afterTimeout, "Invoke getIsInit"},
        HookCase{"malformed", Json{{"action", "malformed"}}, Ending::atOnce,
                 "Failed to parse transport data: invalid JSON"},
        // A number beyond a double, read inline and, in a long message, on a worker.
        HookCase{"overflowNumber", Json{{"action", "overflowNumber"}}, Ending::atOnce,
                 "Failed to parse transport data: invalid JSON"},
        HookCase{"longOverflowNumber", Json{{"action", "longOverflowNumber"}}, Ending::atOnce,
                 "Failed to parse transport data: invalid JSON"},
        HookCase{"invalidUtf8", Json{{"action", "invalidUtf8"}}, Ending::afterTimeout,
                 "Transport data stream error: "},
        HookCase{"oversized", Json{{"action", "oversized"}}, Ending::overSize, "larger than the frame limit"},
        HookCase{"drop", Json{{"action", "drop"}}, Ending::onCrash, "IPC Disconnected"},
        HookCase{"crash", Json{{"action", "crash"}}, Ending::onCrash, "IPC Disconnected"}),
    [](const ::testing::TestParamInfo<HookCase> &info) { return std::string(info.param.name); });

// A group report larger than a frame fails the request at once and says so, whether the core holds it back
// (it answers with an error instead, and the link goes on: the next request is answered) or the program
// refuses it (it ends the connection over it). The clock stands still: nothing waits for a time-out.
TEST_F(CoreLinkE2E, AReplyLargerThanTheFrameFailsItsRequestAtOnceAndSaysSo)
{
    constexpr std::uint32_t limit = 4096;
    const Json report = testsupport::directNodesReport(100);
    ASSERT_GT(report.dump().size(), limit);
    struct Case
    {
        const char *name;
        bool coreLimited; // else the program's server has the low limit
    };
    for (const Case c : {Case{"the core holds it back", true}, Case{"the program refuses it", false}}) {
        SCOPED_TRACE(c.name);
        Json scenario{{"methods", {{"getProxies", {{"data", report}, {"times", 1}}}}}};
        if (c.coreLimited)
            scenario["frameLimit"] = limit;
        build(scenario, true, c.coreLimited ? nullptr : std::make_shared<IpcServer>(limit));
        launch();
        // Taken now: a core whose link was closed exits by itself.
        const qint64 pid = service->corePid();
        received.clear();
        logs.clear();

        auto listing = controller.getProxiesGroups(QString(), {}, {}, ProxiesSortType::none);
        ASSERT_TRUE(spinUntil([&] { return listing.isReady(); })) << logs.all().toStdString();
        try {
            await(std::move(listing));
            ADD_FAILURE() << "the groups were listed";
        } catch (const AnswerTooLargeError &error) {
            EXPECT_EQ(error.text(), core_texts::coreAnswerTooLarge());
        }
        EXPECT_EQ(service->pendingCount(), 0);
        if (c.coreLimited) {
            EXPECT_TRUE(logs.contains(
                QStringLiteral("Core getProxies error: the reply is larger than the frame limit")))
                << logs.all().toStdString();
            EXPECT_TRUE(service->isCompleted());
            const QList<Group> groups =
                await(controller.getProxiesGroups(QString(), {}, {}, ProxiesSortType::none));
            EXPECT_TRUE(GroupsExt::getGroup(groups, QStringLiteral("GLOBAL")).has_value()) << groups.size();
            EXPECT_EQ(crashEvents(), 0);
        } else {
            EXPECT_TRUE(logs.contains(QStringLiteral("larger than the frame limit")))
                << logs.all().toStdString();
            EXPECT_TRUE(spinUntil([&] { return crashEvents() == 1; }));
        }
        await(service->destroy());
        EXPECT_TRUE(spinUntil([pid] { return processGone(pid); }));
        useService.reset();
        service.reset();
        useClock.reset();
    }
}

TEST_F(CoreLinkE2E, ALateReplyIsDroppedAfterTheCallerGotItsDefault)
{
    build(Json{{"methods", {{"getIsInit", {{"delayMs", 300}}}}}}, true);
    launch();
    auto isInit = controller.isInit();
    clock.advance(CoreHandlerInterface::defaultTimeout + CoreService::lateReplyGrace);
    ASSERT_TRUE(isInit.isReady());
    EXPECT_FALSE(await(std::move(isInit)));
    logs.clear();
    // The reply comes 300 ms later in real time and finds nobody.
    ASSERT_TRUE(spinUntil([&] { return recorded().size() >= 2; }));
    spinUntil([] { return false; }, 600);
    EXPECT_TRUE(logs.lines().empty()) << logs.all().toStdString();
    EXPECT_TRUE(service->isCompleted());
    EXPECT_FALSE(await(controller.isInit())); // the link still works
}

TEST_F(CoreLinkE2E, ACoreThatNeverConnectsIsStoppedAfterTenSeconds)
{
    build(Json{{"noConnect", true}}, true);
    auto loading = controller.preload();
    ASSERT_TRUE(spinUntil([&] { return !recorded().empty(); })); // the core runs
    const qint64 pid = service->corePid();
    EXPECT_FALSE(loading.isReady());
    clock.advance(CoreService::startTimeout);
    ASSERT_TRUE(loading.isReady());
    EXPECT_EQ(await(std::move(loading)), core_texts::coreNotConnected());
    EXPECT_TRUE(logs.contains(QStringLiteral("The core did not connect within 10 s")));
    EXPECT_FALSE(CoreIpcAuth::hasSessionAuth());
    EXPECT_TRUE(spinUntil([pid] { return processGone(pid); }));
}

TEST_F(CoreLinkE2E, ACoreThatIgnoresTerminationIsKilledAfterFiveSeconds)
{
    build(Json{{"ignoreSigterm", true}}, true);
    launch();
    const qint64 pid = service->corePid();
    auto stopping = controller.shutdown(true);
    spinUntil([] { return false; }, 200);
    EXPECT_FALSE(stopping.isReady());
    EXPECT_FALSE(processGone(pid));
    clock.advance(CoreService::stopTimeout);
    EXPECT_TRUE(await(std::move(stopping)));
    EXPECT_TRUE(logs.contains(QStringLiteral("The core did not stop within 5 s")));
    EXPECT_TRUE(spinUntil([pid] { return processGone(pid); }));
    EXPECT_TRUE(spinUntil([&] { return crashEvents() == 1; }));
}

TEST_F(CoreLinkE2E, ACoreThatExitsBeforeConnectingFailsTheLaunchAtOnceAndItsOutputIsLogged)
{
    build();
    useService.reset();
    service.reset();
    // A core that exits at once: the launch reports it instead of waiting ten seconds.
    const QString script = path(QStringLiteral("bin/tarvoCore"));
    writeFile(script, "#!/bin/sh\necho 'cannot read the configuration' >&2\nexit 4\n");
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    service = std::make_unique<CoreService>(CoreServiceOptions{socketPath(), script, nullptr, &events});
    useService.emplace(*service);
    EXPECT_EQ(await(controller.preload()), core_texts::coreNotConnected());
    EXPECT_TRUE(logs.contains(QStringLiteral("The core exited before it connected (exit code 4)")));
    // Its console output reached the log, one line per chunk, without the trailing line break.
    EXPECT_TRUE(logs.contains(QStringLiteral("[APP] cannot read the configuration")));
}

} // namespace

// After a start that brought no core, nothing waits for one: a request asked for while the core was
// starting and one asked for afterwards both fail as soon as the start has failed, and say why. The clock
// stands still: a request that waited for a core would never end.
TEST_F(CoreLinkE2E, AfterACoreThatCouldNotStartRequestsFailAtOnce)
{
    struct Case
    {
        const char *name;
        QByteArray script; // none: no file at all
        QFileDevice::Permissions permissions;
        QString failure;
    };
    const auto readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const Case cases[] = {
        {"missing", {}, readable, core_texts::coreNotStarted()},
        {"not_executable", "#!/bin/sh\nexit 4\n", readable, core_texts::coreNotStarted()},
        {"exits_at_once", "#!/bin/sh\nexit 4\n", readable | QFileDevice::ExeOwner,
         core_texts::coreNotConnected()},
    };
    useClock.emplace(clock);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString program = path(QStringLiteral("bin/") + QString::fromLatin1(c.name));
        if (!c.script.isEmpty()) {
            writeFile(program, c.script);
            QFile::setPermissions(program, c.permissions);
        }
        service = std::make_unique<CoreService>(CoreServiceOptions{socketPath(), program, nullptr, &events});
        useService.emplace(*service);
        ASSERT_TRUE(spinUntil([&] { return service->serverReady().isCompleted(); }));
        logs.clear();

        auto loading = controller.preload();
        auto early = controller.isInit();
        ASSERT_TRUE(spinUntil([&] { return loading.isReady(); })) << logs.all().toStdString();
        EXPECT_EQ(await(std::move(loading)), c.failure);
        ASSERT_TRUE(spinUntil([&] { return early.isReady(); })) << logs.all().toStdString();
        EXPECT_FALSE(await(std::move(early)));
        auto later = controller.isInit();
        ASSERT_TRUE(spinUntil([&] { return later.isReady(); })) << logs.all().toStdString();
        EXPECT_FALSE(await(std::move(later)));
        EXPECT_EQ(logs.count(QStringLiteral("Invoke pre getIsInit failed: the core could not be started")), 2)
            << logs.all().toStdString();
        EXPECT_FALSE(logs.contains(QStringLiteral("no core connected within")));

        await(service->destroy());
        useService.reset();
        service.reset();
    }
}
