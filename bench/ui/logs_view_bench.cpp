// The logs view while the core's log lines arrive through the core-event path (CoreEventConsumer::onLog,
// masked and appended to the bounded log store) at 5,000 lines a second for 30 seconds (MORVANE_BENCH_SECONDS
// shortens the run), offscreen, on the real event loop and clock. Counters:
//   - max_stall_ms: the longest gap between two 10 ms ticks of the feeding timer beyond their period, which
//     is the longest the event loop was busy; target at most 16 ms;
//   - refreshes_per_300ms: list refreshes of the view per 300 ms of run; target at most 1;
//   - rss_growth_kb: resident memory at the end less the memory after the first 5 seconds; target flat;
//   - search_ms: the view's filter (a level keyword and a query) over the full store of 1,000 lines;
//     target under 5 ms.

#include "common/store/store.h"
#include "pages/views/logs_view.h"
#include "providers/core_event_consumer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

QString payload(int i)
{
    static const char *const kinds[] = {"[TCP] 127.0.0.1:%1 --> api.example.com:443 match DomainSuffix using Proxy",
                                        "[UDP] dial DIRECT 8.8.8.8:53 failed %1: i/o timeout",
                                        "[DNS] resolve cdn%1.example.org from cache"};
    return QString::fromLatin1(kinds[i % 3]).arg(i);
}

void BM_LogsViewUnderLoad(benchmark::State &state)
{
    const int seconds = qEnvironmentVariableIsSet("MORVANE_BENCH_SECONDS")
                            ? qEnvironmentVariableIntValue("MORVANE_BENCH_SECONDS")
                            : 30;
    constexpr int linesPerSecond = 5000;
    constexpr int tickMs = 10;
    constexpr int linesPerTick = linesPerSecond * tickMs / 1000;
    for (auto _ : state) {
        store::Store store;
        CoreEventConsumer consumer(store);
        LogsView view(store);
        view.resize(1100, 720);
        view.show();
        int refreshes = 0;
        QObject::connect(&view, &LogsView::logsRefreshed, &view, [&refreshes] { ++refreshes; });

        QElapsedTimer run;
        run.start();
        qint64 lastTick = 0;
        qint64 maxStall = 0;
        long rssAfterWarmUp = 0;
        int next = 0;
        QTimer feed;
        feed.setTimerType(Qt::PreciseTimer);
        feed.setInterval(tickMs);
        QEventLoop loop;
        QObject::connect(&feed, &QTimer::timeout, [&] {
            const qint64 now = run.elapsed();
            if (lastTick > 0)
                maxStall = std::max(maxStall, now - lastTick - tickMs);
            lastTick = now;
            for (int i = 0; i < linesPerTick; ++i, ++next) {
                consumer.onLog(Log{.logLevel = next % 7 == 0 ? LogLevel::warning : LogLevel::info,
                                   .payload = payload(next),
                                   .dateTime = QStringLiteral("2026-12-15 21:00:00")});
            }
            if (rssAfterWarmUp == 0 && now >= 5000)
                rssAfterWarmUp = residentKb();
            if (now >= seconds * 1000)
                loop.quit();
        });
        feed.start();
        loop.exec();
        feed.stop();

        LogsState filter = view.logsState();
        filter.keywords = {QStringLiteral("warning")};
        filter.query = QStringLiteral("TIMEOUT");
        QElapsedTimer search;
        search.start();
        const QList<Log> found = LogsStateExt::list(filter);
        const double searchMs = search.nsecsElapsed() / 1e6;
        benchmark::DoNotOptimize(found);

        const double windows = run.elapsed() / 300.0;
        state.counters["max_stall_ms"] = double(maxStall);
        state.counters["refreshes_per_300ms"] = refreshes / windows;
        state.counters["rss_growth_kb"] = double(rssAfterWarmUp ? residentKb() - rssAfterWarmUp : 0);
        state.counters["search_ms"] = searchMs;
        state.counters["lines"] = double(next);
    }
}
BENCHMARK(BM_LogsViewUnderLoad)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
