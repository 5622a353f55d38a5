#pragma once

#include "api/update_check.h"
#include "common/store/store.h"

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>

// The program's own update check once start-up is done: silent unless a newer release is offered.
namespace UpdateAction {

// How long after the first frame the check waits, so that it never competes with start-up.
inline constexpr std::chrono::milliseconds autoCheckDelay{600};

// Waits autoCheckDelay, then, while the "check at start" setting is on, checks and hands the result to
// the result handling as a check the user did not start: only an offer is shown. `check` is the update
// check itself (UpdateCheck::checkForUpdate when empty).
QCoro::Task<> scheduleAutoCheckUpdateAfterUiReady(store::Store &store, UpdateCheck::Ui ui,
                                                  std::function<QCoro::Task<UpdateCheck::Result>()> check = {});

} // namespace UpdateAction
