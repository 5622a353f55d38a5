#include "providers/proxies_delay.h"

#include "common/store/store.h"
#include "common/string_ext.h"
#include "core/core_controller.h"
#include "enums/enums.h"
#include "models/group_compute.h"
#include "providers/derived_state.h"
#include "providers/proxies_action.h"
#include "providers/proxies_state.h"

#include <QStringList>
#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace {
// Tests are awaited in runs of this size, so a failure surfaces after its run rather than after all.
constexpr qsizetype kAwaitRun = 100;

SelectedMap currentSelectedMap(store::Store &store)
{
    const std::optional<Profile> &profile = store.read(currentProfileProvider);
    return profile ? profile->selectedMap : SelectedMap();
}
// The walk stops on a group it has seen before; such a group still has a selection to follow, which a walk
// that reached its end never does. There is no node to measure then.
bool endsInCycle(const SelectedProxyState &real, const QList<Group> &groups, const SelectedMap &selectedMap)
{
    const std::optional<Group> group = GroupsExt::getGroup(groups, real.proxyName);
    return group && !GroupExt::getCurrentSelectedName(*group, selectedMap.value(group->name)).isEmpty();
}
} // namespace

bool isBuiltinUntestableProxy(const Proxy &proxy)
{
    static const QStringList untestable{QStringLiteral("DIRECT"), QStringLiteral("REJECT"),
                                        QStringLiteral("REJECT-DROP"), QStringLiteral("PASS"),
                                        QStringLiteral("COMPATIBLE")};
    return untestable.contains(proxy.name.toUpper());
}

bool isGroupProxy(const Proxy &proxy)
{
    return GroupTypeExtension::getGroupType(proxy.type).has_value();
}

QCoro::Task<> proxyDelayTest(store::Store &store, Proxy proxy, std::optional<QString> testUrl)
{
    if (isBuiltinUntestableProxy(proxy))
        co_return;
    const QList<Group> &groups = store.read(groupsProvider);
    const SelectedMap selectedMap = currentSelectedMap(store);
    const SelectedProxyState real = computeRealSelectedProxyState(proxy.name, groups, selectedMap);
    if (real.proxyName.isEmpty() || endsInCycle(real, groups, selectedMap))
        co_return;
    const QString url = StringNullExt::takeFirstValid(
        real.testUrl, {testUrl, std::optional<QString>(store.read(realTestUrlProvider(testUrl)))});
    store.notifier(delayTestingProvider).start(url, real.proxyName);
    Delay result;
    try {
        auto asking = coreController().getDelay(url, real.proxyName);
        result = co_await std::move(asking);
    } catch (...) {
        // The failure is the caller's to handle, but the card must not spin for ever.
        store.notifier(delayTestingProvider).finish(url, real.proxyName);
        throw;
    }
    // The result is filed under the name and URL asked for, whatever the reply carries.
    result.name = real.proxyName;
    result.url = url;
    store.read(proxiesActionProvider).setDelay(result);
}

QCoro::Task<> delayTest(store::Store &store, QList<Proxy> proxies, std::optional<QString> testUrl)
{
    std::vector<QCoro::Task<>> running;
    running.reserve(std::size_t(proxies.size()));
    // QCoro tasks start at once: every test is under way before the first wait.
    for (const Proxy &proxy : std::as_const(proxies))
        running.push_back(proxyDelayTest(store, proxy, testUrl));
    std::exception_ptr failure;
    for (std::size_t start = 0; start < running.size() && !failure; start += kAwaitRun) {
        const std::size_t end = std::min(running.size(), start + std::size_t(kAwaitRun));
        for (std::size_t i = start; i < end; ++i) {
            try {
                co_await std::move(running[i]);
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
    }
    // The caller and the sort read every result, also those of this last turn.
    store.read(proxiesActionProvider).storePendingDelays();
    if (failure)
        std::rethrow_exception(failure);
    store.notifier(sortNumProvider).add();
}
