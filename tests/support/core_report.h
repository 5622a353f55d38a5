#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace testsupport {

// A group report as the core sends it in reply to getProxies: `nodes` direct nodes, no group.
inline nlohmann::ordered_json directNodesReport(int nodes)
{
    using Json = nlohmann::ordered_json;
    Json proxies = Json::object();
    Json all = Json::array();
    for (int i = 0; i < nodes; ++i) {
        const std::string name = "node-" + std::to_string(i);
        proxies[name] = Json{{"name", name}, {"type", "Direct"}, {"udp", true}, {"history", Json::array()}};
        all.push_back(name);
    }
    return Json{{"proxies", std::move(proxies)}, {"all", std::move(all)}};
}

} // namespace testsupport
