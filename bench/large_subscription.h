/*
 * Builds one fixed configuration document in memory, the same on every call apart from the target
 * of the closing rule. Proxies come first because the groups copy their names from them, and the
 * finished arrays are moved into the config last. The ordered JSON type keeps keys in insertion
 * order.
 */
#pragma once

#include <nlohmann/json.hpp>
#include <string>

// A large subscription as a provider sends it: 5,000 proxies, 300 groups of 50 members and 30,000 rules
// closed by "MATCH,<matchTarget>". Names mix emoji, CJK text and quotes so encoders take their slow paths.
inline nlohmann::ordered_json largeSubscription(const std::string &matchTarget)
{
    using Json = nlohmann::ordered_json;
    // A braced list made up only of pairs that start with a string becomes an object; "nameserver"
    // holds two plain strings and so stays an array.
    Json config = {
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
    Json proxies = Json::array();
    for (int i = 0; i < 5000; ++i) {
        const std::string n = std::to_string(i);
        proxies.push_back({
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
        });
    }
    Json groups = Json::array();
    for (int g = 0; g < 300; ++g) {
        Json members = Json::array();
        // Each group starts 17 proxies after the one before and so shares 33 members with it. The
        // modulo wraps at the end: group 294 starts at proxy 4998 and goes on from 4999 to 0.
        for (int k = 0; k < 50; ++k)
            members.push_back(proxies[(g * 17 + k) % 5000]["name"]);
        groups.push_back({{"name", "Group " + std::to_string(g)},
                          {"type", g % 3 ? "select" : "url-test"},
                          {"url", "https://www.gstatic.com/generate_204"},
                          {"interval", 300},
                          {"proxies", std::move(members)}});
    }
    Json rules = Json::array();
    // The modulo matches the group count, so every rule names a group that exists.
    for (int r = 0; r < 30000; ++r)
        rules.push_back("DOMAIN-SUFFIX,site" + std::to_string(r) + ".example.org,Group " + std::to_string(r % 300));
    rules.push_back("MATCH," + matchTarget);
    config["proxies"] = std::move(proxies);
    config["proxy-groups"] = std::move(groups);
    config["rules"] = std::move(rules);
    return config;
}
