// Writing the core's configuration file: YAML encoding plus encryption of a large subscription
// (5,000 proxies, 300 groups of ~50 members, 30,000 rules). Target: encode + encrypt under 40 ms.
#include "common/config_encrypt.h"
#include "common/yaml.h"
#include "large_subscription.h"

#include <benchmark/benchmark.h>

namespace {

using json = nlohmann::ordered_json;

// Built on the first call and then shared by the three benchmarks; each calls this before its
// timing loop, so generating the subscription is never measured.
const json &largeConfig()
{
    static const json config = largeSubscription("DIRECT");
    return config;
}

void BM_EncodeAndEncrypt(benchmark::State &state)
{
    const json &config = largeConfig();
    std::size_t yamlBytes = 0;
    for (auto _ : state) {
        // Both strings are created and freed within the pass, so their allocation counts towards
        // the time.
        const std::string yaml = Yaml::encode(config);
        const std::string stored = encryptConfig(yaml);
        yamlBytes = yaml.size();
        benchmark::DoNotOptimize(stored.data());
    }
    // Throughput is counted in plain YAML bytes, not encrypted ones, which keeps the three
    // benchmarks' rates comparable.
    state.SetBytesProcessed(std::int64_t(state.iterations() * yamlBytes));
    // Decimal megabytes: 2,500,000 bytes show as 2.5.
    state.counters["yaml_MB"] = double(yamlBytes) / 1e6;
}
BENCHMARK(BM_EncodeAndEncrypt)->Unit(benchmark::kMillisecond);

void BM_YamlEncode(benchmark::State &state)
{
    const json &config = largeConfig();
    std::size_t yamlBytes = 0;
    for (auto _ : state) {
        const std::string yaml = Yaml::encode(config);
        yamlBytes = yaml.size();
        // Keeps the compiler from discarding an encoding whose text is otherwise unused.
        benchmark::DoNotOptimize(yaml.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * yamlBytes));
}
BENCHMARK(BM_YamlEncode)->Unit(benchmark::kMillisecond);

void BM_EncryptConfig(benchmark::State &state)
{
    // Encoded once ahead of the loop, so only encryption is timed.
    const std::string yaml = Yaml::encode(largeConfig());
    for (auto _ : state) {
        const std::string stored = encryptConfig(yaml);
        benchmark::DoNotOptimize(stored.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * yaml.size()));
}
BENCHMARK(BM_EncryptConfig)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
