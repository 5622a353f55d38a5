#pragma once

#include "common/preferences.h"
#include "models/config.h"

#include <QCoroTask>

// The settings record as the preferences store keeps it: its JSON under the key "config". The record
// is encoded before the call returns, so the caller's copy may change or go away at once.
QCoro::Task<bool> saveConfig(Preferences &prefs, const Config &config);
// Into the process-wide store.
QCoro::Task<bool> saveConfig(const Config &config);
