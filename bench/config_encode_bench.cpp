// Writing the core's configuration file: YAML encoding plus encryption of a large subscription
// (5,000 proxies, 300 groups of ~50 members, 30,000 rules). Target: encode + encrypt under 40 ms.
#include "common/config_encrypt.h"
#include "common/yaml.h"

#include <benchmark/benchmark.h>

namespace {

using json = nlohmann::ordered_json;

const json &largeConfig()
{
    static const json config = [] {
        json c = {
            {"mixed-port", 7890},
            {"allow-lan", false},
            {"mode", "rule"},
            {"log-level", "info"},
            {"dns",
             {{"enable", true},
              {"listen", "0.0.0.0:1053"},
              {"nameserver", {"https://1.1.1.1/dns-query", "223.5.5.5"}},
              {"fallback-filter", {{"geoip", true}, {"geoip-code", "CN"}}}}},
        };
        json proxies = json::array();
        for (int i = 0; i < 5000; ++i) {
            const std::string n = std::to_string(i);
            json p = {
                {"name", "🇭🇰 香港 " + n + " | IPLC \"x" + std::to_string(i % 3) + "\""},
                {"type", i % 2 ? "vmess" : "ss"},
                {"server", "node" + n + ".example.com"},
                {"port", 10000 + i},
                {"udp", true},
                {"cipher", "aes-256-gcm"},
                {"password", "p@ss\\" + n},
                {"skip-cert-verify", false},
                {"network", "ws"},
                {"ws-opts", {{"path", "/ray" + n}, {"headers", {{"Host", "cdn.example.com"}}}}},
            };
            proxies.push_back(std::move(p));
        }
        json groups = json::array();
        for (int g = 0; g < 300; ++g) {
            json members = json::array();
            for (int k = 0; k < 50; ++k)
                members.push_back(proxies[(g * 17 + k) % 5000]["name"]);
            groups.push_back({{"name", "Group " + std::to_string(g)},
                              {"type", g % 3 ? "select" : "url-test"},
                              {"url", "https://www.gstatic.com/generate_204"},
                              {"interval", 300},
                              {"proxies", std::move(members)}});
        }
        json rules = json::array();
        for (int r = 0; r < 30000; ++r)
            rules.push_back("DOMAIN-SUFFIX,site" + std::to_string(r) + ".example.org,Group " +
                            std::to_string(r % 300));
        rules.push_back("MATCH,DIRECT");
        c["proxies"] = std::move(proxies);
        c["proxy-groups"] = std::move(groups);
        c["rules"] = std::move(rules);
        return c;
    }();
    return config;
}

void BM_EncodeAndEncrypt(benchmark::State &state)
{
    const json &config = largeConfig();
    std::size_t yamlBytes = 0;
    for (auto _ : state) {
        const std::string yaml = Yaml::encode(config);
        const std::string stored = encryptConfig(yaml);
        yamlBytes = yaml.size();
        benchmark::DoNotOptimize(stored.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * yamlBytes));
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
        benchmark::DoNotOptimize(yaml.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * yamlBytes));
}
BENCHMARK(BM_YamlEncode)->Unit(benchmark::kMillisecond);

void BM_EncryptConfig(benchmark::State &state)
{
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
