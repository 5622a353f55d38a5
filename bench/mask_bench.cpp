/*
 * Measures how fast log lines pass through Utils::filterSensitiveDomains. The lines are built
 * once, before the timed loop, so formatting them costs nothing in the result, and the rate
 * reported is lines per second.
 */
#include "common/utils.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

// A mix of what the core and the program log while a proxy runs: connections, resolver lines, the
// program's own messages, some with nothing to mask.
std::vector<QString> typicalLines(int count)
{
    const QString templates[] = {
        QStringLiteral(
            "[TCP] 192.168.1.5:%1 --> www.google.com:443 match DomainSuffix(google.com) using Proxy[HK %2]"),
        QStringLiteral("[DNS] resolve api%2.example.org --> 93.184.216.%1"),
        QStringLiteral("[UDP] 10.0.0.2:%1 --> 8.8.8.8:53 match IPCIDR(8.8.8.0/24) using DIRECT"),
        QStringLiteral("[DNS] cache hit static.example.net --> 151.101.%2.69"),
        QStringLiteral(
            "time=2025-01-31T08:05:%2+08:00 level=info msg=Start initial configuration in progress"),
        QStringLiteral(
            "[TCP] dial Proxy (match RuleSet/proxy) 192.168.1.5:%1 --> github.com:443 error: dial tcp "
            "140.82.112.%2:443: i/o timeout"),
        QStringLiteral("Apply profile 999999 done in %1 ms"),
        QStringLiteral("GET https://panel.example.com/api/v1/user/info?id=%1 200 (%2 ms)"),
        QStringLiteral("[TCP] 127.0.0.1:%1 --> [2001:db8::%2]:443 using DIRECT"),
        QStringLiteral("Proxy group Auto: delay test finished, %2 of %1 nodes alive"),
    };
    std::vector<QString> lines;
    lines.reserve(std::size_t(count));
    // The templates take turns, so 100,000 lines hold 10,000 of each. The 10 must stay equal to
    // the number of templates, or the index runs past the array or leaves some unused.
    for (int i = 0; i < count; ++i)
        lines.push_back(templates[i % 10].arg(40000 + i % 20000).arg(i % 60));
    return lines;
}

void BM_MaskTypicalLogLines(benchmark::State &state)
{
    const std::vector<QString> lines = typicalLines(100'000);
    // DoNotOptimize keeps each masked result in use, so the compiler cannot drop the work being
    // timed.
    for (auto _ : state) {
        for (const QString &line : lines)
            benchmark::DoNotOptimize(Utils::filterSensitiveDomains(line));
    }
    state.SetItemsProcessed(state.iterations() * qint64(lines.size()));
}
// The time shown is for one pass over all the lines, not for a single line.
BENCHMARK(BM_MaskTypicalLogLines)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
