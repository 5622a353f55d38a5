/*
 * Passes each call on to a notifier or value looked up in the global state's store at that moment,
 * so the facade keeps no state of its own and adds no checks.
 */
#include "controller.h"

#include "common/store/store.h"
#include "manager/navigation.h"
#include "providers/logs.h"
#include "providers/system_action.h"
#include "providers/theme_state.h"
#include "state.h"

store::Store &AppController::c() const
{
    return globalState().container();
}

void AppController::addLog(const Log &log)
{
    c().notifier(logsActionProvider).addLog(log);
}

QCoro::Task<> AppController::handleExit()
{
    // The notifier's task is handed on as it is, so the caller awaits the action itself.
    return c().notifier(systemActionProvider).handleExit();
}

void AppController::updateAutoLaunch()
{
    c().notifier(systemActionProvider).updateAutoLaunch();
}

void AppController::updateSystemProxy()
{
    c().notifier(systemActionProvider).updateSystemProxy();
}

void AppController::updateTun()
{
    c().notifier(systemActionProvider).updateTun();
}

QCoro::Task<> AppController::updateTray()
{
    return c().notifier(systemActionProvider).updateTray();
}

void AppController::toPage(PageLabel label)
{
    c().notifier(navigationActionProvider).toPage(label);
}

void AppController::backBlock()
{
    c().notifier(navigationActionProvider).backBlock();
}

void AppController::unBackBlock()
{
    c().notifier(navigationActionProvider).unBackBlock();
}

bool AppController::isMobile() const
{
    return c().read(isMobileViewProvider);
}

AppController &appController()
{
    // A local static is constructed once, even when several threads make the first call together.
    static AppController instance;
    return instance;
}
