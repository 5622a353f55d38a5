// The write half of applying a profile: build the final configuration, encode it as YAML, encrypt it and
// write config.yaml, for a large subscription (5,000 proxies, 300 groups of 50, 30,000 rules).
// Targets: the whole pipeline under 120 ms (wall time), and while it runs on workers the event loop never
// waits more than 16 ms between two ticks of a 1 ms timer ("max_stall_ms"). On a loaded machine that gap
// includes the scheduler's own delays, which BM_IdleEventLoopBaseline measures with nothing running; the
// part that is ours is "max_busy_ms", the most CPU time the loop's thread used between two ticks, and
// "max_event_ms", the longest single event it handled.
#include "common/task.h"
#include "large_subscription.h"
#include "providers/core_config_file.h"
#include "providers/make_real_profile.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <string>

namespace {

MakeRealProfileState largeState()
{
    Json raw = largeSubscription("Group 0");
    raw["external-controller"] = "127.0.0.1:9090";
    raw["sniffer"] = {{"enable", true}, {"sniff", {{"TLS", {{"ports", {443, 8443}}}}, {"HTTP", {{"ports", {80}}}}}}};
    raw["proxy-providers"] = {{"extra", {{"type", "http"}, {"url", "https://sub.example.com/extra"}}}};

    MakeRealProfileState state;
    state.profilesPath = QStringLiteral("/home/user/.local/share/morvane/profiles");
    state.profileId = 42;
    state.rawConfig = std::move(raw);
    state.realPatchConfig.tun.autoRoute = true;
    state.realPatchConfig.hosts.insert(QStringLiteral("router.lan"),
                                       QStringLiteral("192.168.1.1, 192.168.1.2"));
    state.appendSystemDns = true;
    state.addedRules = {Rule::parse(QStringLiteral("DOMAIN-SUFFIX,ads.example,REJECT"), 1),
                        Rule::parse(QStringLiteral("DOMAIN,chat.example,MATCH"), 2)};
    state.defaultUA = QStringLiteral("Morvane/0.1.0 clash.meta");
    return state;
}

const MakeRealProfileState &sharedState()
{
    static const MakeRealProfileState state = largeState();
    return state;
}

// The longest single event the main thread handled (a timer tick, a resumed coroutine): the work of
// ours that holds the loop, apart from the waits the machine's scheduler adds.
class TimedApplication : public QCoreApplication
{
  public:
    using QCoreApplication::QCoreApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (QThread::currentThread() != thread())
            return QCoreApplication::notify(receiver, event);
        QElapsedTimer timer;
        timer.start();
        const bool handled = QCoreApplication::notify(receiver, event);
        longestEventNs = std::max(longestEventNs, timer.nsecsElapsed());
        return handled;
    }

    static inline qint64 longestEventNs = 0;
};

// CPU time of the calling thread.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The longest wait of the event loop between two ticks of a 1 ms timer while it runs, and the most CPU
// time the loop's thread spent between two ticks (work of the loop, as opposed to waiting for the CPU).
class StallProbe
{
  public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        TimedApplication::longestEventNs = 0;
        m_sinceTick.start();
        m_cpuAtTick = threadCpuNs();
        m_timer.start();
    }
    void stop()
    {
        m_timer.stop();
        tick();
        m_longestEvent = std::max(m_longestEvent, TimedApplication::longestEventNs);
    }
    double longestMs() const { return double(m_longest) / 1e6; }
    double longestBusyMs() const { return double(m_longestBusy) / 1e6; }
    double longestEventMs() const { return double(m_longestEvent) / 1e6; }

  private:
    void tick()
    {
        const qint64 cpu = threadCpuNs();
        m_longest = std::max(m_longest, m_sinceTick.nsecsElapsed());
        m_longestBusy = std::max(m_longestBusy, cpu - m_cpuAtTick);
        m_sinceTick.restart();
        m_cpuAtTick = cpu;
    }

    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_cpuAtTick = 0;
    qint64 m_longest = 0;
    qint64 m_longestBusy = 0;
    qint64 m_longestEvent = 0;
};

struct StageTimes
{
    double buildMs = 0;
    double writeMs = 0;
};

QCoro::Task<QString> applyPipeline(MakeRealProfileState state, QString path, StageTimes *times)
{
    QElapsedTimer stage;
    stage.start();
    auto built = makeRealProfileTask(std::move(state));
    Json config = co_await std::move(built);
    times->buildMs += double(stage.nsecsElapsed()) / 1e6;
    stage.restart();
    auto written = writeCoreConfigFile(std::move(config), std::move(path));
    QString result = co_await std::move(written);
    times->writeMs += double(stage.nsecsElapsed()) / 1e6;
    co_return result;
}

void BM_ApplyPipeline(benchmark::State &bench)
{
    const MakeRealProfileState &base = sharedState();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.yaml"));
    StallProbe probe;
    StageTimes times;
    for (auto _ : bench) {
        bench.PauseTiming();
        // Made on a worker, as the program receives it: the profile's configuration arrives decoded off
        // the loop. Data the loop's thread allocated and a worker frees is sorted back into the loop
        // thread's heap by its next allocations, which would be measured here as a stall of the loop.
        auto copied = runInBackground([&base] { return base; });
        MakeRealProfileState copy = QCoro::waitFor(std::move(copied));
        bench.ResumeTiming();
        probe.start();
        const QString written = QCoro::waitFor(applyPipeline(std::move(copy), path, &times));
        probe.stop();
        benchmark::DoNotOptimize(written.size());
    }
    bench.counters["max_stall_ms"] = probe.longestMs();
    bench.counters["max_busy_ms"] = probe.longestBusyMs();
    bench.counters["max_event_ms"] = probe.longestEventMs();
    bench.counters["build_ms"] = benchmark::Counter(times.buildMs, benchmark::Counter::kAvgIterations);
    bench.counters["encode_encrypt_write_ms"] =
        benchmark::Counter(times.writeMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ApplyPipeline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The same probe on an idle event loop: what the machine alone costs the loop (scheduling under load),
// to read max_stall_ms above against.
void BM_IdleEventLoopBaseline(benchmark::State &bench)
{
    StallProbe probe;
    for (auto _ : bench) {
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        probe.start();
        loop.exec();
        probe.stop();
    }
    bench.counters["max_stall_ms"] = probe.longestMs();
    bench.counters["max_busy_ms"] = probe.longestBusyMs();
    bench.counters["max_event_ms"] = probe.longestEventMs();
}
BENCHMARK(BM_IdleEventLoopBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The stages alone, on the calling thread, to see where the time goes.
void BM_BuildOnly(benchmark::State &bench)
{
    const MakeRealProfileState &base = sharedState();
    for (auto _ : bench) {
        bench.PauseTiming();
        MakeRealProfileState copy = base;
        bench.ResumeTiming();
        Json config = makeRealProfile(std::move(copy));
        bench.PauseTiming();
        config = Json();
        bench.ResumeTiming();
    }
}
BENCHMARK(BM_BuildOnly)->Unit(benchmark::kMillisecond);

void BM_EncodeEncryptWrite(benchmark::State &bench)
{
    const Json config = makeRealProfile(sharedState());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.yaml"));
    for (auto _ : bench) {
        bench.PauseTiming();
        Json copy = config;
        bench.ResumeTiming();
        const QString written = QCoro::waitFor(writeCoreConfigFile(std::move(copy), path));
        benchmark::DoNotOptimize(written.size());
    }
}
BENCHMARK(BM_EncodeEncryptWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The pipeline awaits workers through the Qt event loop.
    TimedApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
