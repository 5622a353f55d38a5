/*
 * Encodes the settings record as JSON and hands it to the preferences.
 */
#include "models/config_preferences.h"

QCoro::Task<bool> saveConfig(Preferences &prefs, const Config &config)
{
    return prefs.saveConfig(toJson(config));
}

QCoro::Task<bool> saveConfig(const Config &config)
{
    return saveConfig(preferences(), config);
}
