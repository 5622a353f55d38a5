// The campus-network mode's scan of a profile for its server names: a 5,000-proxy subscription (one in
// block style as the program writes it, one with a flow-style line per proxy as providers send it).
// Target: well under 50 ms per scan.
#include "common/yaml.h"
#include "large_subscription.h"
#include "providers/campus_network.h"

#include <QString>
#include <benchmark/benchmark.h>
#include <string>

namespace {

QString blockProfile()
{
    return QString::fromStdString(Yaml::encode(largeSubscription("DIRECT")));
}

QString flowProfile()
{
    std::string text = "mixed-port: 7890\nproxies:\n";
    for (int i = 0; i < 5000; ++i) {
        const std::string n = std::to_string(i);
        text += "  - {name: \"🇭🇰 香港 " + n + "\", type: ss, server: node" + n + ".example.com, port: " +
                std::to_string(10000 + i) + ", cipher: aes-256-gcm, password: \"p" + n + "\", udp: true}\n";
    }
    text += "proxy-groups:\n";
    for (int g = 0; g < 300; ++g)
        text += "  - {name: Group " + std::to_string(g) + ", type: select, proxies: [a, b, c]}\n";
    text += "rules:\n";
    for (int r = 0; r < 30000; ++r)
        text += "  - DOMAIN-SUFFIX,site" + std::to_string(r) + ".example.org,Group " + std::to_string(r % 300) + "\n";
    return QString::fromStdString(text);
}

void scan(benchmark::State &state, const QString &profile)
{
    for (auto _ : state) {
        const QStringList names = campus::parseDomainsFromYaml(profile);
        benchmark::DoNotOptimize(names);
        if (names.size() != 5000)
            state.SkipWithError("expected 5,000 names");
    }
}

void BM_ScanBlockProfile(benchmark::State &state)
{
    static const QString profile = blockProfile();
    scan(state, profile);
}
BENCHMARK(BM_ScanBlockProfile)->Unit(benchmark::kMillisecond);

void BM_ScanFlowProfile(benchmark::State &state)
{
    static const QString profile = flowProfile();
    scan(state, profile);
}
BENCHMARK(BM_ScanFlowProfile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
