// Round trips of a small command (getIsInit) through the real Unix socket to the development core
// started as a child process: one at a time (latency; median and 99th percentile in microseconds) and
// with 64 requests in flight (throughput, items_per_second). The whole command path is measured: the
// controller, the request table, JSON both ways, the framing, the socket and the core's dispatch.

#include "common/app_path.h"
#include "common/common_print.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_ipc_auth.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

QString coreBinary()
{
    const QString fromEnvironment = qEnvironmentVariable("MORVANE_BIN_DIR");
    const QString dir = fromEnvironment.isEmpty() ? QCoreApplication::applicationDirPath() : fromEnvironment;
    return QDir(dir).filePath(QStringLiteral("tarvoCore"));
}

// One running core for every benchmark of the run.
struct Link
{
    QTemporaryDir dir;
    std::unique_ptr<AppPath> paths;
    std::unique_ptr<AppPathOverride> usePaths;
    CoreEventManager events;
    std::unique_ptr<CoreService> service;
    std::unique_ptr<CoreServiceOverride> useService;

    bool start()
    {
        if (!dir.isValid() || !QFileInfo(coreBinary()).isExecutable())
            return false;
        QDir(dir.path()).mkpath(QStringLiteral("run"));
        paths = std::make_unique<AppPath>(AppPath::Directories{dir.filePath(QStringLiteral("home")),
                                                               dir.filePath(QStringLiteral("temp")),
                                                               dir.filePath(QStringLiteral("downloads"))});
        usePaths = std::make_unique<AppPathOverride>(*paths);
        service = std::make_unique<CoreService>(CoreServiceOptions{
            dir.filePath(QStringLiteral("run/core.sock")), coreBinary(), nullptr, &events});
        useService = std::make_unique<CoreServiceOverride>(*service);
        return QCoro::waitFor(coreController().preload()).isEmpty();
    }

    void stop()
    {
        if (service)
            QCoro::waitFor(service->destroy());
        useService.reset();
        service.reset();
    }
};

QCoro::Task<> oneAtATime(benchmark::State &state, std::vector<double> &microseconds)
{
    for (auto _ : state) {
        const auto start = SteadyClock::now();
        auto reply = coreController().isInit();
        benchmark::DoNotOptimize(co_await reply);
        microseconds.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
    }
}

void roundTripOneAtATime(benchmark::State &state)
{
    std::vector<double> samples;
    samples.reserve(1 << 20);
    QCoro::waitFor(oneAtATime(state, samples));
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        state.counters["median_us"] = samples[samples.size() / 2];
        state.counters["p99_us"] = samples[samples.size() * 99 / 100];
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(roundTripOneAtATime)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

QCoro::Task<> worker(int &remaining)
{
    while (remaining > 0) {
        --remaining;
        auto reply = coreController().isInit();
        benchmark::DoNotOptimize(co_await reply);
    }
}

QCoro::Task<> inFlight(int commands, int concurrency)
{
    int remaining = commands;
    std::vector<QCoro::Task<>> workers;
    workers.reserve(std::size_t(concurrency));
    for (int i = 0; i < concurrency; ++i)
        workers.push_back(worker(remaining));
    for (auto &task : workers)
        co_await task;
}

void throughputWith64InFlight(benchmark::State &state)
{
    constexpr int commands = 20'000;
    for (auto _ : state)
        QCoro::waitFor(inFlight(commands, 64));
    state.SetItemsProcessed(state.iterations() * commands);
}
BENCHMARK(throughputWith64InFlight)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Each command writes its "Invoke" line; the masking is measured, the printing is not.
    commonPrint().setOutput([](const QString &) {});
    Link core;
    if (!core.start()) {
        std::fprintf(stderr, "core_roundtrip_bench: tarvoCore did not start (%s)\n",
                     qPrintable(coreBinary()));
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    core.stop();
    return 0;
}
