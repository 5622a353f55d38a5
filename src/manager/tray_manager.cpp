/*
 * Connects the store, the language and the tray icon to one another. A changed tray state or a new
 * language leads to a refresh, which ends in the tray being rebuilt from the store's current
 * state.
 */
#include "manager/tray_manager.h"

#include "l10n/app_localizations.h"
#include "manager/shell_hooks.h"
#include "manager/tray.h"
#include "manager/window.h"
#include "widgets/tray_state.h"

TrayManager::TrayManager(store::Store &store, Tray &tray, QObject *parent)
    : QObject(parent), m_store(store), m_tray(tray)
{
    // The hook is looked up at each refresh, so one installed after construction is still used.
    const auto refresh = [this] {
        if (shellHooks().updateTray)
            shellHooks().updateTray();
        else
            updateTray();
    };
    m_subscription = m_store.listen(trayStateProvider,
                                    [refresh](const TrayState *previous, const TrayState &next) {
                                        // A null previous value counts as a change.
                                        if (previous && *previous == next)
                                            return;
                                        refresh();
                                    });
    // The menu's texts are written when it is built: a new language builds it again.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, refresh);
    connect(&m_tray, &Tray::iconClicked, this, [] {
        callHook(shellHooks().renderResume);
        appWindow().show();
    });
    connect(&m_tray, &Tray::menuItemClicked, this, [] { callHook(shellHooks().renderActive); });
}

TrayManager::~TrayManager() = default;

// Reads the state afresh instead of taking the listener's value, so a delayed call still installs
// the latest one.
void TrayManager::updateTray()
{
    const TrayState state = m_store.read(trayStateProvider);
    m_tray.update(state);
}
