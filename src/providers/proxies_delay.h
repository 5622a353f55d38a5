#pragma once

#include "models/group.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace store {
class Store;
} // namespace store

// Delay tests of proxy entries, shared by the proxies view, the proxy cards and the home loader. Results
// go to the delay store as the core measured them; while a test runs its proxy is marked as testing.

// DIRECT, REJECT, REJECT-DROP, PASS and COMPATIBLE (any case): the core has nothing to measure there.
bool isBuiltinUntestableProxy(const Proxy &proxy);

// True when the entry's type is exactly the name of a group type ("Selector", "URLTest", ...): the entry
// stands for another group.
bool isGroupProxy(const Proxy &proxy);

// Tests the node the entry leads to (an entry naming a group follows that group's selection) under the
// first non-blank of: the last followed group's test URL, `testUrl`, the effective test URL. Completes
// when the result is handed to ProxiesAction::setDelay, which stores it by the end of that event-loop
// turn; at once for an entry that is not tested.
QCoro::Task<> proxyDelayTest(store::Store &store, Proxy proxy, std::optional<QString> testUrl = std::nullopt);

// Starts a test for every entry, none waiting for another, handing them to the core a slice per
// event-loop turn (a few milliseconds of work each) so the window answers however long the list is. Once
// every result is stored it bumps the sort counter so the group list is re-sorted. A failing test (a reply
// that is not a delay) propagates once every test has ended, and the counter is then left alone. With no
// core (none attached, or lost on the way) the tests not yet handed out are not
// started and those under way end unmeasured: their proxies keep what they last read, and the run fails
// with NoCoreError.
QCoro::Task<> delayTest(store::Store &store, QList<Proxy> proxies,
                        std::optional<QString> testUrl = std::nullopt);
