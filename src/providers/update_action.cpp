/*
 * Runs one delayed update check as a coroutine: wait, read the setting, check, then pass the
 * result on with the user interface callbacks.
 */
#include "providers/update_action.h"

#include "common/clock.h"
#include "providers/config.h"

namespace UpdateAction {

QCoro::Task<> scheduleAutoCheckUpdateAfterUiReady(store::Store &store, UpdateCheck::Ui ui,
                                                  std::function<QCoro::Task<UpdateCheck::Result>()> check)
{
    co_await appClock().delay(autoCheckDelay);
    // Read after the wait, so a setting changed during the delay still counts.
    if (!store.read(appSettingProvider).autoCheckUpdate)
        co_return;
    auto checking = check ? check() : UpdateCheck::checkForUpdate();
    UpdateCheck::Result result = co_await std::move(checking);
    auto handling = UpdateCheck::checkUpdateResultHandle(std::move(result), false, std::move(ui));
    co_await std::move(handling);
}

} // namespace UpdateAction
