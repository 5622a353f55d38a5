// The proxies view's group list for a large subscription: 300 groups over 5,000 proxies, every proxy
// with a measured (or failed, or missing) delay. One refresh builds the groups from the core's report,
// sorts every group by delay (each member resolved through nested groups) and resolves each group's
// real node, as the views do next. Target on a developer machine: under 15 ms per refresh.

#include "models/group_compute.h"
#include "models/groups_task.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {
constexpr int kGroups = 300;
constexpr int kProxies = 5000;
constexpr int kMembersPerGroup = 120;
const QString kDefaultUrl = "https://www.gstatic.com/generate_204";
const QString kOtherUrl = "https://cp.cloudflare.com/generate_204";

std::string proxyName(int i)
{
    return "node-" + std::to_string(i) + " | region " + std::to_string(i % 40);
}

std::string groupName(int g)
{
    return g == 0 ? "GLOBAL" : "group-" + std::to_string(g);
}

ComputeGroupsState makeState(ProxiesSortType sortType)
{
    ComputeGroupsState state;
    state.sortType = sortType;
    state.defaultTestUrl = kDefaultUrl;
    Json &proxies = state.proxiesData.proxies;
    for (int i = 0; i < kProxies; ++i) {
        const std::string name = proxyName(i);
        proxies[name] = Json{{"name", name},  {"type", i % 3 ? "Vmess" : "Shadowsocks"},
                             {"udp", true},   {"xudp", false},
                             {"alive", true}, {"history", Json::array()}};
        state.proxiesData.all.append(QString::fromStdString(name));
        // Nine in ten measured, some failed, the rest never tested.
        if (i % 10 < 8)
            state.delayMap[kDefaultUrl][QString::fromStdString(name)] = 20 + (i * 7919) % 900;
        else if (i % 10 == 8)
            state.delayMap[kDefaultUrl][QString::fromStdString(name)] = -1;
        if (i % 4 == 0)
            state.delayMap[kOtherUrl][QString::fromStdString(name)] = 30 + (i * 104729) % 700;
    }
    for (int g = 0; g < kGroups; ++g) {
        Json members = Json::array();
        if (g == 0) {
            for (int other = 1; other < kGroups; ++other)
                members.push_back(groupName(other));
            for (int i = 0; i < kProxies; ++i)
                members.push_back(proxyName(i));
        } else {
            // A few nested groups, then a slice of the proxies.
            for (int nested = 1; nested <= 3; ++nested)
                members.push_back(groupName((g + nested * 37) % (kGroups - 1) + 1));
            for (int k = 0; k < kMembersPerGroup; ++k)
                members.push_back(proxyName((g * 97 + k * 13) % kProxies));
        }
        const char *type =
            g == 0 ? "Selector" : (g % 3 == 0 ? "URLTest" : (g % 3 == 1 ? "Selector" : "Fallback"));
        Json object{
            {"name", groupName(g)}, {"type", type}, {"all", members}, {"hidden", false}, {"icon", ""}};
        if (g % 3 != 1)
            object["now"] = members[3 + g % kMembersPerGroup];
        if (g % 5 == 0)
            object["testUrl"] = kOtherUrl.toStdString();
        proxies[groupName(g)] = object;
        state.proxiesData.all.append(QString::fromStdString(groupName(g)));
        if (g % 3 == 1 || g == 0)
            state.selectedMap[QString::fromStdString(groupName(g))] =
                QString::fromStdString(members[(g * 5) % members.size()].get<std::string>());
    }
    return state;
}

void refresh(benchmark::State &bench, ProxiesSortType sortType)
{
    const ComputeGroupsState state = makeState(sortType);
    qsizetype members = 0;
    for (auto _ : bench) {
        const QList<Group> groups = buildGroups(state);
        for (const Group &group : groups) {
            const SelectedProxyState real =
                computeRealSelectedProxyState(group.name, groups, state.selectedMap);
            benchmark::DoNotOptimize(real);
        }
        members = 0;
        for (const Group &group : groups)
            members += group.all.size();
        benchmark::DoNotOptimize(groups);
    }
    bench.counters["members"] = double(members);
}

void BM_GroupListDelaySort(benchmark::State &bench)
{
    refresh(bench, ProxiesSortType::delay);
}

void BM_GroupListNameSort(benchmark::State &bench)
{
    refresh(bench, ProxiesSortType::name);
}

void BM_GroupListUnsorted(benchmark::State &bench)
{
    refresh(bench, ProxiesSortType::none);
}
} // namespace

BENCHMARK(BM_GroupListDelaySort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupListNameSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupListUnsorted)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
