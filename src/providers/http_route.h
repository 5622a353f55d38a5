#pragma once

#include "common/http_overrides.h"
#include "common/store/store.h"

#include <vector>

// Keeps the route's suspension and mixed port of `overrides` in step with the state store for as long as
// the returned subscriptions live; the running flag comes from VantorHttpOverrides::setRunning. Call on
// the main thread.
[[nodiscard]] std::vector<store::Subscription> followHttpRoute(VantorHttpOverrides &overrides,
                                                               store::Store &store);
