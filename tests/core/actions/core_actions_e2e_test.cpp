#include "common/app_path.h"
#include "common/store/store.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "common/exception_text.h"
#include "core/core_texts.h"
#include "core/test_await.h"
#include "models/profile.h"
#include "providers/config.h"
#include "providers/core_action.h"
#include "providers/core_container.h"
#include "providers/derived_state.h"
#include "providers/proxies_action.h"
#include "providers/proxies_state.h"
#include "providers/runtime_state.h"
#include "providers/setup_action.h"
#include "providers/setup_state.h"
#include "providers/shell_state.h"
#include "proxy/network_cleanup.h"
#include "proxy/proxy_manager_state.h"
#include "state.h"

// The loopback servers live with the core link's end-to-end tests; this program builds them as well.
#include "core/e2e/loopback_http.cpp"
#include "support/built_program.h"
#include "support/core_report.h"
#include "support/free_port.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <set>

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

bool portAccepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket.waitForConnected(1000);
}

Profile scriptProfile(qint64 id)
{
    // The script type without a script needs no database to describe its set-up.
    Profile profile;
    profile.id = id;
    profile.label = QStringLiteral("e2e");
    profile.overwriteType = OverwriteType::script;
    return profile;
}

// The core actions, the set-up and the core container against the real development core over a real
// socket, in real time.
class CoreActionsE2E : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!QFileInfo(testsupport::devCoreBinary()).isExecutable())
            GTEST_SKIP() << "tarvoCore is not built at " << testsupport::devCoreBinary().toStdString();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(socketPath()).absolutePath()));
        ASSERT_TRUE(QDir().mkpath(paths.homeDirPath()));
        for (const QString &name : CoreController::geodataFiles())
            writeFile(path(QStringLiteral("assets/") + name), "geodata");
        CoreController::setGeodataAssetDirectory(path(QStringLiteral("assets")));
        writeFile(path(QStringLiteral("scenario.json")),
                  QByteArray::fromStdString(
                      Json{{"record", path(QStringLiteral("record.jsonl")).toStdString()}}.dump()));
        qputenv("MORVANE_CORE_SCENARIO", path(QStringLiteral("scenario.json")).toLocal8Bit());

        service =
            std::make_unique<CoreService>(CoreServiceOptions{socketPath(), testsupport::devCoreBinary(), nullptr, nullptr});
        useService.emplace(*service);
        ASSERT_TRUE(spinUntil([&] { return service->serverReady().isCompleted(); }));

        mixedPort = testsupport::freePort();
        store.emplace(std::vector<store::Seed>{
            profilesProvider.seed({scriptProfile(1)}),
            currentProfileIdProvider.seed(1),
        });
        store->notifier(patchClashConfigProvider).update([this](ClashConfig patch) {
            patch.mixedPort = mixedPort;
            return patch;
        });
        global.emplace();
        useGlobal.emplace(*global);
        global->setContainer(&*store);
        global->presenter().hasNavigator = [] { return true; };
        global->presenter().notify = [this](const QString &text) { toasts.push_back(text); };
        statuses = store->listen(coreStatusProvider, [this](const CoreStatus *, CoreStatus next) {
            seenStatuses.push_back(next);
        });
        container = CoreContainer::start(*store, [] { return true; });
    }

    void TearDown() override
    {
        if (container)
            container->dispose();
        if (service) {
            const qint64 pid = service->corePid();
            await(service->destroy());
            if (pid > 0) {
                EXPECT_TRUE(spinUntil([pid] { return processGone(pid); }, 5000))
                    << "the core is still running";
            }
        }
        container.reset();
        statuses.reset();
        useGlobal.reset();
        global.reset();
        store.reset();
        useService.reset();
        service.reset();
        qunsetenv("MORVANE_CORE_SCENARIO");
        CoreController::setGeodataAssetDirectory(QStringLiteral(":/assets/data"));
    }

    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }
    QString socketPath() const { return path(QStringLiteral("run/core.sock")); }
    CoreAction &coreAction() { return store->notifier(coreActionProvider); }
    SetupAction &setupAction() { return store->notifier(setupActionProvider); }
    ProxiesAction &proxiesAction() { return store->notifier(proxiesActionProvider); }

    void connectAndInit()
    {
        await(coreAction().connectCore());
        ASSERT_EQ(store->read(coreStatusProvider), CoreStatus::connected) << logs.all().toStdString();
        await(coreAction().initCore());
        ASSERT_TRUE(logs.contains(QStringLiteral("init result: true"))) << logs.all().toStdString();
    }

    // The requests the core received, in order.
    std::vector<Json> requests(const std::string &method) const
    {
        std::vector<Json> found;
        QFile file(path(QStringLiteral("record.jsonl")));
        if (!file.open(QIODevice::ReadOnly))
            return found;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            const Json json = Json::parse(line.toStdString());
            if (json.contains("request") && json["request"]["method"] == method)
                found.push_back(json["request"]);
        }
        return found;
    }

    QTemporaryDir dir;
    AppPath paths{AppPath::Directories{QDir(dir.path()).filePath(QStringLiteral("home")),
                                       QDir(dir.path()).filePath(QStringLiteral("temp")),
                                       QDir(dir.path()).filePath(QStringLiteral("downloads"))}};
    AppPathOverride usePaths{paths};
    LogCapture logs;
    std::unique_ptr<CoreService> service;
    std::optional<CoreServiceOverride> useService;
    quint16 mixedPort = 0;
    std::optional<store::Store> store;
    std::optional<GlobalState> global;
    std::optional<GlobalStateOverride> useGlobal;
    std::vector<QString> toasts;
    std::vector<CoreStatus> seenStatuses;
    store::Subscription statuses;
    std::unique_ptr<CoreContainer> container;
};

TEST_F(CoreActionsE2E, ACrashOfTheConnectedCoreIsHandledOnce)
{
    connectAndInit();
    const qint64 pid = service->corePid();
    ASSERT_GT(pid, 0);
    seenStatuses.clear();

    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    ASSERT_TRUE(spinUntil([&] { return store->read(coreStatusProvider) == CoreStatus::disconnected; }));
    ASSERT_TRUE(spinUntil([&] { return service->corePid() == 0; }));
    // Give any second report time to arrive.
    spinUntil([] { return false; }, 300);
    EXPECT_EQ(seenStatuses, (std::vector<CoreStatus>{CoreStatus::disconnected}));
    EXPECT_EQ(toasts.size(), 1u);
    EXPECT_FALSE(service->isCompleted());
}

TEST_F(CoreActionsE2E, StartsAndStopsTheProxyShowsGroupsAndRecordsDelays)
{
    OriginServer origin;
    UpstreamProxy upstream;
    const QString testUrl = origin.url(QStringLiteral("/204"));
    const std::string yaml =
        "proxies:\n  - {name: up, type: http, server: 127.0.0.1, port: " + std::to_string(upstream.port()) +
        "}\nproxy-groups:\n"
        "  - {name: Proxy, type: select, proxies: [DIRECT, up]}\n"
        "  - {name: Other, type: select, proxies: [up, DIRECT]}\n"
        "  - {name: Auto, type: url-test, proxies: [up], url: '" +
        testUrl.toStdString() + "', interval: 300}\nrules: [\"MATCH,Proxy\"]\n";
    writeFile(paths.getProfilePath(QStringLiteral("1")), QByteArray::fromStdString(yaml));
    connectAndInit();

    await(setupAction().updateStatus(true, true));
    EXPECT_TRUE(store->read(isStartProvider)) << logs.all().toStdString();
    EXPECT_EQ(requests("setupConfig").size(), 1u);
    EXPECT_TRUE(spinUntil([&] { return !requests("startListener").empty(); }));
    EXPECT_TRUE(spinUntil([&] { return portAccepts(mixedPort); }));

    // Every group in the core's order; rule mode shows them without GLOBAL.
    const auto namesOf = [](const QList<Group> &groups) {
        QStringList names;
        for (const Group &group : groups)
            names.append(group.name);
        return names.join(u',').toStdString();
    };
    EXPECT_EQ(namesOf(store->read(groupsProvider)), "GLOBAL,Proxy,Other,Auto");
    EXPECT_EQ(namesOf(store->read(currentGroupsStateProvider).value), "Proxy,Other,Auto");

    // The running listener's health check reports a delay, which is stored for the test URL.
    EXPECT_TRUE(spinUntil(
        [&] {
            const DelayMap &delays = store->read(delayDataSourceProvider);
            return delays.value(testUrl).value(QStringLiteral("up")).value_or(0) > 0;
        },
        10000))
        << logs.all().toStdString();

    // Two groups changed within one debounce window both reach the core.
    proxiesAction().changeProxyDebounce(QStringLiteral("Proxy"), QStringLiteral("up"));
    proxiesAction().changeProxyDebounce(QStringLiteral("Other"), QStringLiteral("DIRECT"));
    ASSERT_TRUE(spinUntil([&] { return requests("changeProxy").size() >= 2; }, 5000));
    std::set<std::string> changed;
    for (const Json &request : requests("changeProxy")) {
        const Json data =
            request["data"].is_string() ? Json::parse(request["data"].get<std::string>()) : request["data"];
        changed.insert(data["group-name"].get<std::string>() + "=" + data["proxy-name"].get<std::string>());
    }
    EXPECT_EQ(changed, (std::set<std::string>{"Proxy=up", "Other=DIRECT"}));

    await(setupAction().updateStatus(false));
    EXPECT_FALSE(store->read(isStartProvider));
    EXPECT_EQ(requests("stopListener").size(), 1u);
    EXPECT_TRUE(spinUntil([&] { return !portAccepts(mixedPort); }));
}

// The desktop's proxy settings as the switcher writes them: each start (with its port) and each stop.
class RecordingDesktop : public ProxyPlatform
{
  public:
    QCoro::Task<std::optional<bool>> startProxy(qint64 port, QList<QString>) override
    {
        calls.push_back("start " + std::to_string(port));
        co_return true;
    }
    QCoro::Task<std::optional<bool>> stopProxy() override
    {
        calls.push_back("stop");
        co_return true;
    }

    std::vector<std::string> calls;
};

// Puts a platform in place for the switcher while it lives.
struct PlatformOverride
{
    explicit PlatformOverride(ProxyPlatform *platform) : previous(networkCleanup().platform())
    {
        networkCleanup().setPlatform(platform);
    }
    ~PlatformOverride() { networkCleanup().setPlatform(previous); }
    ProxyPlatform *previous;
};

// The desktop-proxy switcher as the application wires it (following the store's proxy state and the
// core's ports), writing to a recording desktop while it lives.
struct DesktopFollowingStore
{
    explicit DesktopFollowingStore(store::Store &store) : useDesktop(&desktop)
    {
        switcher->initState([] { return std::nullopt; });
        switcher->setPortCheck([](qint64 port) { return coreController().holdsMixedPort(port); });
        QObject::connect(&coreListenerNotifier(), &CoreListenerNotifier::changed, switcher.get(),
                         &ProxyManagerState::recheck);
        following = store.listen(
            proxyStateProvider,
            [this](const ProxyState *, const ProxyState &state) { switcher->onProxyState(state); },
            store::ListenOptions{.fireImmediately = true});
    }
    ~DesktopFollowingStore()
    {
        following.reset();
        switcher->dispose();
        settle();
    }
    // Waits until every switch asked for has been made.
    void settle() { ASSERT_TRUE(QCoro::waitFor(switcher->whenIdle(10s))); }

    RecordingDesktop desktop;
    PlatformOverride useDesktop;
    std::unique_ptr<ProxyManagerState> switcher = std::make_unique<ProxyManagerState>();
    store::Subscription following;
};

TEST_F(CoreActionsE2E, AMixedPortHeldByAnotherProgramFailsTheStartAndTheDesktopProxyNeverPointsThere)
{
    writeFile(paths.getProfilePath(QStringLiteral("1")), "rules: [\"MATCH,DIRECT\"]\n");
    DesktopFollowingStore follow(*store);
    std::vector<std::string> &calls = follow.desktop.calls;
    const auto settle = [&] { follow.settle(); };
    connectAndInit();
    settle();
    calls.clear();

    // Another program listens on the mixed port first.
    auto other = std::make_unique<QTcpServer>();
    ASSERT_TRUE(other->listen(QHostAddress::LocalHost, mixedPort));
    try {
        await(setupAction().updateStatus(true, true));
        ADD_FAILURE() << "the start succeeded while another program held the port";
    } catch (const CoreError &error) {
        EXPECT_EQ(error.text(), core_texts::corePortInUse(mixedPort));
        EXPECT_TRUE(error.text().contains(QString::number(mixedPort)));
    }
    settle();
    EXPECT_FALSE(store->read(isStartProvider));
    EXPECT_FALSE(coreController().holdsMixedPort(mixedPort));
    EXPECT_TRUE(calls.empty()) << calls.front();

    // Once the port is free the same start runs and the desktop follows.
    other.reset();
    await(setupAction().updateStatus(true, true));
    EXPECT_TRUE(store->read(isStartProvider)) << logs.all().toStdString();
    EXPECT_TRUE(portAccepts(mixedPort));
    settle();
    EXPECT_EQ(calls, (std::vector<std::string>{"start " + std::to_string(mixedPort)}));

    // A core that is gone holds nothing: the desktop's proxy is switched off, not left on its port.
    calls.clear();
    ASSERT_EQ(::kill(static_cast<pid_t>(service->corePid()), SIGKILL), 0);
    ASSERT_TRUE(spinUntil([&] { return !calls.empty(); })) << logs.all().toStdString();
    settle();
    // Switched off as the core's ports go and again as the run ends: never pointed anywhere since.
    EXPECT_TRUE(std::all_of(calls.begin(), calls.end(), [](const std::string &call) {
        return call == "stop";
    })) << calls.size();
}

TEST_F(CoreActionsE2E, ARestartAfterACrashBringsBackTheCoreAndTheProxyThatRan)
{
    writeFile(paths.getProfilePath(QStringLiteral("1")), "rules: [\"MATCH,DIRECT\"]\n");
    DesktopFollowingStore follow(*store);
    std::vector<std::string> &calls = follow.desktop.calls;
    store->notifier(networkSettingProvider).update([](NetworkProps props) {
        props.systemProxy = true;
        return props;
    });
    const auto settle = [&] { follow.settle(); };
    connectAndInit();
    await(setupAction().updateStatus(true, true));
    ASSERT_TRUE(store->read(isStartProvider)) << logs.all().toStdString();
    settle();
    ASSERT_EQ(calls.back(), "start " + std::to_string(mixedPort));

    // The core dies while the proxy runs: nothing shows a run that no core serves, and the desktop's proxy
    // is switched off.
    calls.clear();
    const qint64 lost = service->corePid();
    ASSERT_EQ(::kill(static_cast<pid_t>(lost), SIGKILL), 0);
    ASSERT_TRUE(spinUntil([&] {
        return store->read(coreStatusProvider) == CoreStatus::disconnected && !store->read(isStartProvider);
    })) << logs.all().toStdString();
    EXPECT_FALSE(store->read(runTimeProvider).has_value());
    EXPECT_TRUE(store->read(trafficsProvider).isEmpty());
    EXPECT_TRUE(coreAction().resumesProxy());
    settle();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "stop");

    // The restart the user confirms brings a new core and the proxy that ran, and the desktop follows.
    calls.clear();
    await(coreAction().restartCore());
    EXPECT_EQ(store->read(coreStatusProvider), CoreStatus::connected) << logs.all().toStdString();
    EXPECT_NE(service->corePid(), lost);
    EXPECT_TRUE(store->read(isStartProvider)) << logs.all().toStdString();
    EXPECT_FALSE(coreAction().resumesProxy());
    EXPECT_TRUE(spinUntil([&] { return portAccepts(mixedPort); }));
    settle();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "start " + std::to_string(mixedPort));
}

// The core's group report does not fit in a frame: the refresh fails at once, is not tried again, and
// leaves the reason where the groups would be; the next refresh lists the groups and clears it.
TEST_F(CoreActionsE2E, AGroupReportTooLargeForTheLinkLeavesItsReasonInPlaceOfTheGroups)
{
    constexpr int limit = 4096;
    const Json report = testsupport::directNodesReport(100);
    ASSERT_GT(int(report.dump().size()), limit);
    writeFile(path(QStringLiteral("scenario.json")),
              QByteArray::fromStdString(Json{{"record", path(QStringLiteral("record.jsonl")).toStdString()},
                                             {"frameLimit", limit},
                                             {"methods", {{"getProxies", {{"data", report}, {"times", 1}}}}}}
                                            .dump()));
    connectAndInit();

    auto refreshing = proxiesAction().updateGroups();
    ASSERT_TRUE(spinUntil([&] { return refreshing.isReady(); })) << logs.all().toStdString();
    await(std::move(refreshing));
    EXPECT_EQ(store->read(groupsFailureProvider), GroupsFailure::answerTooLarge);
    EXPECT_EQ(ProxiesStateExt::failureText(store->read(groupsFailureProvider)),
              core_texts::coreAnswerTooLarge());
    EXPECT_TRUE(store->read(groupsProvider).isEmpty());
    EXPECT_EQ(requests("getProxies").size(), 1u);

    await(proxiesAction().updateGroups());
    EXPECT_EQ(store->read(groupsFailureProvider), GroupsFailure::none);
    EXPECT_FALSE(store->read(groupsProvider).isEmpty()) << logs.all().toStdString();
    EXPECT_TRUE(service->isCompleted());
}

// The new core of a restart is lost in the restart's last step: its reply to getProxies announces a frame
// over the limit. The restart brings another core, or says why when that one is lost as well; a restart
// asked for meanwhile joins it and ends with it.
TEST_F(CoreActionsE2E, ARestartWhoseCoreIsLostBringsAnotherOrSaysWhy)
{
    writeFile(paths.getProfilePath(QStringLiteral("1")), "rules: [\"MATCH,DIRECT\"]\n");
    connectAndInit();
    struct Case
    {
        const char *name;
        // Only the first core started from here misbehaves, or every one.
        bool onlyFirst;
    };
    for (const Case &c : {Case{"only the first new core is lost", true}, Case{"every new core is lost", false}}) {
        SCOPED_TRACE(c.name);
        Json lose{{"action", "oversized"}};
        if (c.onlyFirst)
            lose["onceFile"] = path(QStringLiteral("lost-once")).toStdString();
        writeFile(path(QStringLiteral("scenario.json")),
                  QByteArray::fromStdString(Json{{"record", path(QStringLiteral("record.jsonl")).toStdString()},
                                                 {"methods", {{"getProxies", lose}}}}
                                                .dump()));
        const qint64 before = service->corePid();
        auto restarting = core_test::detail::captureVoid(coreAction().restartCore());
        auto joining = core_test::detail::captureVoid(coreAction().restartCore());
        const std::exception_ptr failed = QCoro::waitFor(std::move(restarting)).error;
        const std::exception_ptr joinedFailed = QCoro::waitFor(std::move(joining)).error;
        EXPECT_TRUE(logs.contains(QStringLiteral("the core was lost during the restart"))) << logs.all().toStdString();
        if (c.onlyFirst) {
            EXPECT_FALSE(failed);
            EXPECT_FALSE(joinedFailed);
            EXPECT_TRUE(service->isCompleted());
            EXPECT_EQ(store->read(coreStatusProvider), CoreStatus::connected);
            EXPECT_NE(service->corePid(), before);
            continue;
        }
        for (const std::exception_ptr &failure : {failed, joinedFailed}) {
            ASSERT_TRUE(failure);
            EXPECT_EQ(exceptionMessage(failure), core_texts::coreNotConnected());
        }
        EXPECT_FALSE(service->isCompleted());
        // A later restart meets the same cores and ends the same way.
        EXPECT_THROW(await(coreAction().restartCore()), CoreError);
    }
}

} // namespace
