#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace store {
class Store;
}

namespace journey {

// What the home frame's subscription loader does after a sign-in, reduced to its road through the
// subscription sync: core and session ready, the subscription record fetched anew, the managed profile
// created or downloaded again and applied. When the panel cannot be asked, the saved profile is
// downloaded again from its own URL, and when that fails too it is applied as it is.
//
// Yields the failure the loader would show (none when the subscription was downloaded and applied).
QCoro::Task<std::optional<QString>> loadSubscriptionAfterSignIn(store::Store &store);

} // namespace journey
