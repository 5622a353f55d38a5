/*
 * Pushes the mixed port and the suspended flag from the store into `overrides` through two
 * listeners.
 */
#include "providers/http_route.h"

#include "providers/config.h"
#include "providers/derived_state.h"

std::vector<store::Subscription> followHttpRoute(VantorHttpOverrides &overrides, store::Store &store)
{
    // Both listeners capture `overrides` by reference, so it must outlive the returned
    // subscriptions; fireImmediately applies the current values at once.
    std::vector<store::Subscription> subscriptions;
    subscriptions.push_back(store.listen(
        store::select(patchClashConfigProvider, [](const ClashConfig &config) { return config.mixedPort; }),
        [&overrides](const qint64 *, qint64 port) { overrides.setMixedPort(port); },
        store::ListenOptions{.fireImmediately = true}));
    subscriptions.push_back(store.listen(
        suspendProvider, [&overrides](const bool *, bool suspended) { overrides.setSuspended(suspended); },
        store::ListenOptions{.fireImmediately = true}));
    return subscriptions;
}
