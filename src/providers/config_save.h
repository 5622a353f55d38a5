#pragma once

#include "common/store/store.h"
#include "models/config.h"

#include <QCoroTask>
#include <functional>
#include <memory>

class Preferences;

// Keeps the stored settings in step with the settings slices. It listens to configProvider for as
// long as it lives (which also keeps every settings slice alive) and, after each real change, arms the
// shared debouncer under FunctionTag::savePreferences: a burst of changes less than 600 ms apart gives
// one write, 600 ms after the last change, of the record as it is when the delay ends.
class ConfigSaver
{
  public:
    // Where a record goes; the program writes it under "config" in the preferences.
    using Save = std::function<QCoro::Task<bool>(Config)>;

    ConfigSaver(store::Store &store, Preferences &prefs);
    ConfigSaver(store::Store &store, Save save);
    // A save still pending is dropped; the exit path saves through saveNow first.
    ~ConfigSaver();
    ConfigSaver(const ConfigSaver &) = delete;
    ConfigSaver &operator=(const ConfigSaver &) = delete;

    // Arms (or re-arms) the debounced save of the current record; returns at once.
    void savePreferencesDebounce();
    // Saves the current record at once (closing the window). A debounced save already armed still runs
    // later and writes the record as it is then.
    QCoro::Task<bool> saveNow();

  private:
    struct Shared;

    std::shared_ptr<Shared> m_shared;
    store::Subscription m_subscription;
};
