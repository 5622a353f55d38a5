// The import of a large subscription along the program's own road, with the development core over its
// real socket: the downloaded profile is checked by the core and stored, made current and applied (the
// core reads the profile back, the final configuration is built, encrypted and written, the core loads
// it), then the core's group report is read and the groups listed, the proxies page's slices watching
// them. The subscription holds 20,000 or 100,000 `direct` nodes in three select groups: one of every
// node, two of half of them each; the import runs without and with a chain proxy, which adds a chained
// copy of every node, so the core reports twice the entries.
//
// Per size: "import_ms", from the downloaded text to the groups listed; "longest_wait_ms", the longest
// the event loop was held between two turns meanwhile (what a click waits for); "rss_mb", the resident
// memory once the import has come to rest, and "peak_rss_mb", the most the process ever held;
// "largest_message_mb", the largest message the core sent (its group report), against the core link's
// frame limit. Targets at 100,000 nodes: the import within its 90 s limit, no wait over 100 ms, at most
// 400 MB at rest, the report well within a frame.
// A line "nodes=… import_ms=… longest_wait_ms=… rss_mb=…" is printed per size as well.

#include "common/app_path.h"
#include "common/common_print.h"
#include "common/request.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_service.h"
#include "core/ipc_server.h"
#include "core/ipc_wire.h"
#include "database/database.h"
#include "database/profiles_store.h"
#include "loop_watch.h"
#include "proc_status.h"
#include "providers/config.h"
#include "providers/derived_state.h"
#include "providers/profile_extension.h"
#include "providers/profiles_action.h"
#include "providers/proxies_state.h"
#include "providers/setup_action.h"
#include "providers/setup_state.h"
#include "providers/subscription_profile_sync.h"
#include "state.h"
#include "support/built_program.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

QString nodeName(int i)
{
    return QStringLiteral("node-%1").arg(i, 6, 10, QLatin1Char('0'));
}

// The subscription as the panel sends it.
QByteArray subscriptionText(int nodes)
{
    QByteArray text = "proxies:\n";
    text.reserve(qsizetype(nodes) * 80);
    for (int i = 0; i < nodes; ++i)
        text += "  - {name: " + nodeName(i).toUtf8() + ", type: direct}\n";
    text += "proxy-groups:\n";
    const auto group = [&](const char *name, int first, int step) {
        text += QByteArray("  - name: ") + name + "\n    type: select\n    proxies:\n";
        for (int i = first; i < nodes; i += step)
            text += "      - " + nodeName(i).toUtf8() + "\n";
    };
    group("Proxy", 0, 1);
    group("Region A", 0, 2);
    group("Region B", 1, 2);
    text += "rules:\n  - MATCH,Proxy\n";
    return text;
}

// A figure of /proc/self/status in megabytes ("VmRSS", "VmHWM").
double statusMb(const char *key)
{
    return double(benchsupport::statusKb(key)) / 1024.0;
}

void runEventsFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

Database::SanitizedFlag memoryFlag()
{
    auto set = std::make_shared<bool>(false);
    return Database::SanitizedFlag{
        .read = [set]() -> QCoro::Task<std::optional<bool>> { co_return *set; },
        .set = [set]() -> QCoro::Task<bool> {
            *set = true;
            co_return true;
        },
    };
}

// The program's own IPC server, noting the largest message the core sends through it.
class MeasuredServer : public IpcBridge
{
  public:
    void restartIpcServer(const QString &path, FrameSink frames, ErrorSink errors) override
    {
        server_.restartIpcServer(
            path,
            [this, frames = std::move(frames)](QByteArray frame) {
                if (!frame.isEmpty() && frame.front() == ipc_frame::data)
                    largest = std::max(largest, frame.size() - 1);
                frames(std::move(frame));
            },
            std::move(errors));
    }
    std::optional<QString> sendIpcMessage(QByteArrayView message) override
    {
        return server_.sendIpcMessage(message);
    }
    QCoro::Task<std::optional<QString>> stopIpcServer() override { return server_.stopIpcServer(); }
    void setPeerFilter(PeerFilter filter) override { server_.setPeerFilter(std::move(filter)); }

    qsizetype largest = 0;

  private:
    IpcServer server_;
};

// The program as the import finds it after sign-in: its folders, database, profiles, state store and a
// connected, initialised development core.
struct Program
{
    QTemporaryDir dir;
    AppPath paths{AppPath::Directories{.home = dir.filePath(QStringLiteral("data")),
                                       .temp = dir.filePath(QStringLiteral("tmp")),
                                       .downloads = dir.filePath(QStringLiteral("tmp"))}};
    AppPathOverride usePaths{paths};
    ProfileExtension::ServicesOverride useCore{ProfileExtension::Services{
        .validateConfig = [](QString path) { return coreController().validateConfig(std::move(path)); },
        .hasSubscriptionUserAgent = [] { return true; },
        .ensureOssConfigLoaded = {},
    }};
    // The user's chain proxy, stored as the chain-proxy list stores it; none unless set before start().
    std::optional<QString> chainProxy;
    SetupServicesOverride useServices{SetupServices{
        .landingProxy = [this]() -> QCoro::Task<std::optional<QString>> { co_return chainProxy; },
        .defaultUserAgent = [] { return QStringLiteral("subscription/1"); },
    }};
    Database database{[this] { return dir.filePath(QStringLiteral("data/database.sqlite")); }, memoryFlag()};
    SetupStateDatabaseOverride useDatabase{database};
    store::Store store;
    GlobalState global;
    GlobalStateOverride useGlobal{global};
    std::unique_ptr<Profiles> profiles;
    std::unique_ptr<ProfilesStoreLink> link;
    std::vector<store::Subscription> keep;
    CoreEventManager events;
    std::shared_ptr<MeasuredServer> server = std::make_shared<MeasuredServer>();
    std::unique_ptr<CoreService> service;
    std::optional<CoreServiceOverride> useService;
    long groupLists = 0;

    bool start()
    {
        if (!dir.isValid() || !QFileInfo(testsupport::devCoreBinary()).isExecutable())
            return false;
        QDir().mkpath(dir.filePath(QStringLiteral("tmp")));
        const QString assets = dir.filePath(QStringLiteral("assets"));
        QDir().mkpath(assets);
        for (const QString &name : CoreController::geodataFiles()) {
            QFile file(QDir(assets).filePath(name));
            if (!file.open(QIODevice::WriteOnly) || file.write("geodata") < 0)
                return false;
        }
        CoreController::setGeodataAssetDirectory(assets);

        profiles = std::make_unique<Profiles>(database);
        if (!testsupport::runUntil([this] { return profiles->isLoaded(); }, std::chrono::seconds(10)))
            return false;
        link = std::make_unique<ProfilesStoreLink>(store, *profiles);
        global.setContainer(&store);
        global.presenter().hasNavigator = [] { return true; };
        global.presenter().notify = [](const QString &text) {
            std::fprintf(stderr, "toast: %s\n", qPrintable(text));
        };
        keep.push_back(store.listen(currentProfileIdProvider, [](const auto *, const auto &) {}));
        keep.push_back(store.listen(patchClashConfigProvider, [](const auto *, const auto &) {}));
        // What the proxies page watches: its tab bar and the cards of the groups shown.
        keep.push_back(
            store.listen(proxiesTabStateProvider, [this](const auto *, const auto &) { ++groupLists; }));
        keep.push_back(store.listen(proxiesTabControllerStateProvider, [](const auto *, const auto &) {}));
        ProfilesAction::Hooks hooks;
        hooks.profiles = profiles.get();
        store.notifier(profilesActionProvider).setHooks(std::move(hooks));
        wireProfileActions(store);

        service = std::make_unique<CoreService>(CoreServiceOptions{
            dir.filePath(QStringLiteral("tmp/core.sock")), testsupport::devCoreBinary(), server, &events});
        useService.emplace(*service);
        if (!testsupport::runUntil([this] { return service->serverReady().isCompleted(); },
                                   std::chrono::seconds(10)))
            return false;
        return QCoro::waitFor(coreController().preload()).isEmpty() &&
               QCoro::waitFor(coreController().init(0));
    }

    void stop()
    {
        if (service)
            QCoro::waitFor(service->destroy());
        keep.clear();
        link.reset();
        profiles.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        useService.reset();
        service.reset();
        CoreController::setGeodataAssetDirectory(QStringLiteral(":/assets/data"));
    }
};

QCoro::Task<> importDownloaded(store::Store &store, QByteArray downloaded)
{
    Profile profile = Profile::defaultSubscriptionProfile();
    profile.url = QStringLiteral("https://panel.example/api/v1/client/subscribe?token=t");
    auto saving = ProfileExtension::saveFile(std::move(profile), std::move(downloaded));
    Profile saved = co_await std::move(saving);
    auto applying = SubscriptionProfileSync::persistAndApply(store, std::move(saved));
    co_await std::move(applying);
}

qsizetype listedMembers(store::Store &store)
{
    qsizetype members = 0;
    for (const Group &group : store.read(proxiesTabStateProvider).groups)
        members += group.all.size();
    return members;
}

void subscriptionImport(benchmark::State &state)
{
    const int nodes = int(state.range(0));
    const bool chained = state.range(1) != 0;
    Program program;
    if (chained)
        program.chainProxy = QStringLiteral(
            R"({"activeId":"1","items":[{"id":"1","label":"Home","ip":"127.0.0.1","port":1080,"protocol":"socks5"}]})");
    if (!program.start()) {
        state.SkipWithError("the development core did not start (tarvoCore not built beside the benchmark?)");
        program.stop();
        return;
    }
    QByteArray downloaded = subscriptionText(nodes);
    double importMs = 0;
    double longest = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        LoopWatch watch;
        clock.start();
        std::optional<std::string> failure;
        try {
            QCoro::waitFor(importDownloaded(program.store, std::move(downloaded)));
        } catch (const std::exception &error) {
            failure = error.what();
        }
        watch.close();
        importMs = double(clock.nsecsElapsed()) / 1e6;
        longest = watch.longestMs();
        state.SetIterationTime(importMs / 1e3);
        if (failure) {
            state.SkipWithError(("the import failed: " + *failure).c_str());
            break;
        }
    }
    const qsizetype members = listedMembers(program.store);
    // At rest: whatever the import left running has ended.
    runEventsFor(2'000);
    const double rss = statusMb("VmRSS");
    state.counters["import_ms"] = importMs;
    state.counters["longest_wait_ms"] = longest;
    state.counters["rss_mb"] = rss;
    state.counters["peak_rss_mb"] = statusMb("VmHWM");
    state.counters["listed_members"] = double(members);
    const double largestMb = double(program.server->largest) / (1024.0 * 1024.0);
    state.counters["largest_message_mb"] = largestMb;
    state.counters["frame_limit_mb"] = double(ipc_wire::kMaxMessageSize) / (1024.0 * 1024.0);
    std::printf("nodes=%d chain_proxy=%d import_ms=%.0f longest_wait_ms=%.1f rss_mb=%.0f listed_members=%lld "
                "largest_message_mb=%.1f\n",
                nodes, int(chained), importMs, longest, rss, static_cast<long long>(members), largestMb);
    std::fflush(stdout);
    if (members == 0)
        state.SkipWithError("the import listed no groups");
    program.stop();
}
BENCHMARK(subscriptionImport)
    ->ArgNames({"nodes", "chain_proxy"})
    ->Args({20'000, 0})
    ->Args({100'000, 0})
    ->Args({20'000, 1})
    ->Args({50'000, 1})
    ->Args({100'000, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // As the program runs: worker threads share one heap arena beside the main thread's.
    mallopt(M_ARENA_MAX, 2);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    commonPrint().setOutput([](const QString &) {});
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
