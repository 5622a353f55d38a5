/*
 * Decides what a tap on the connect control does and runs it through replaceable operations. A
 * stop goes out at once. A start first passes the store's connect check, then switches the system
 * proxy on if needed, and is armed in the debouncer under one tag. That tag links tap,
 * isStartPending and the destructor: each new start, stop or teardown acts on the same pending
 * call.
 */
#include "pages/home/dashboard_quick_connect.h"

#include "common/debouncer.h"
#include "common/store/store.h"
#include "enums/enums.h"
#include "l10n/app_localizations.h"
#include "providers/config.h"
#include "providers/setup_action.h"
#include "providers/shell_state.h"
#include "providers/system_action.h"
#include "state.h"

#include <QCoro/QCoroTask>
#include <exception>

namespace {

// The caller does not await this coroutine, so the store must outlive it and exceptions have to
// end here.
QCoro::Task<> runUpdateStatus(store::Store *store, bool isStart)
{
    try {
        auto running = globalState().safeRun(
            [store, isStart]() -> QCoro::Task<> {
                auto updating = store->notifier(setupActionProvider).updateStatus(isStart);
                co_await std::move(updating);
            },
            SafeRunOptions{.title = QStringLiteral("updateStatus")});
        co_await std::move(running);
    } catch (const std::exception &) {
        // safeRun has logged and shown what it could; nothing is left to tell.
    }
}

} // namespace

DashboardQuickConnect::DashboardQuickConnect(store::Store &store)
    : DashboardQuickConnect(store, defaultOperations(store))
{
}

DashboardQuickConnect::DashboardQuickConnect(store::Store &store, Operations operations)
    : m_store(store), m_operations(std::move(operations))
{
}

DashboardQuickConnect::~DashboardQuickConnect()
{
    debouncer().cancel(FunctionTag::updateStatus);
}

DashboardQuickConnect::Operations DashboardQuickConnect::defaultOperations(store::Store &store)
{
    return Operations{
        .updateStatus =
            [&store](bool isStart) {
                auto running = runUpdateStatus(&store, isStart);
                Q_UNUSED(running);
            },
        .updateSystemProxy = [&store] { store.notifier(systemActionProvider).updateSystemProxy(); },
        .showNotifier = [](const QString &text) { globalState().showNotifier(text); },
    };
}

bool DashboardQuickConnect::isStartPending() const
{
    return debouncer().isPending(FunctionTag::updateStatus);
}

void DashboardQuickConnect::tap(bool isStart)
{
    if (isStart) {
        // A start armed just before this stop must never run after it.
        debouncer().cancel(FunctionTag::updateStatus);
        m_operations.updateStatus(false);
        return;
    }
    // Checked before any change, so a refused tap leaves the proxy setting and a pending start as
    // they were.
    if (!m_store.read(dashboardCanConnectProvider)) {
        const std::optional<QString> message = m_store.read(subscriptionStatusProvider).message;
        m_operations.showNotifier(message && !message->isEmpty() ? *message : appLocalizations().noPlan());
        return;
    }
    // The operation flips the setting, so calling it while the proxy is on would turn it off.
    if (!m_store.read(networkSettingProvider).systemProxy)
        m_operations.updateSystemProxy();
    // The callback holds its own copy of the operation, not this object. Taps at 0, 100 and 200 ms
    // start once, at about 500 ms.
    auto start = m_operations.updateStatus;
    debouncer().call(FunctionTag::updateStatus, [start] { start(true); }, startDelay);
}
