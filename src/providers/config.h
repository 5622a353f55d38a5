#pragma once

#include "common/store/store.h"
#include "models/config.h"

#include <QList>
#include <QString>
#include <optional>
#include <vector>

// The settings record lives in the store as one value slice per field of Config, so that a reader of
// one part is not disturbed by changes of another; configProvider puts them together again for saving.
// Writers edit a copy of the part and store it whole:
//   store.notifier(appSettingProvider).update([](AppSettingProps props) {
//       props.autoLaunch = !props.autoLaunch;
//       return props;
//   });
// Storing a part equal to the current one notifies nobody, so nothing is recomputed or saved.
//
// The build defaults serve only a store made without seeds; the program seeds every slice from the
// stored settings (configSeeds).

class AppSetting : public store::AutoDisposeNotifierMixin<AppSettingProps>
{
  public:
    AppSettingProps build() { return AppSettingProps{}; }
};

class WindowSetting : public store::AutoDisposeNotifierMixin<WindowProps>
{
  public:
    WindowProps build() { return WindowProps{}; }
};

class VpnSetting : public store::AutoDisposeNotifierMixin<VpnProps>
{
  public:
    VpnProps build() { return VpnProps{}; }
};

class NetworkSetting : public store::AutoDisposeNotifierMixin<NetworkProps>
{
  public:
    NetworkProps build() { return NetworkProps{}; }
};

class ThemeSetting : public store::AutoDisposeNotifierMixin<ThemeProps>
{
  public:
    ThemeProps build() { return ThemeProps{}; }
};

class CurrentProfileId : public store::AutoDisposeNotifierMixin<std::optional<qint64>>
{
  public:
    std::optional<qint64> build() { return std::nullopt; }
};

class OverrideDns : public store::AutoDisposeNotifierMixin<bool>
{
  public:
    bool build() { return false; }
};

class ProxiesStyleSetting : public store::AutoDisposeNotifierMixin<ProxiesStyleProps>
{
  public:
    ProxiesStyleProps build() { return ProxiesStyleProps{}; }
};

class PatchClashConfig : public store::AutoDisposeNotifierMixin<ClashConfig>
{
  public:
    ClashConfig build() { return ClashConfig{}; }
};

// Nobody writes this list at run time; it comes only from the stored settings.
class ExcludeSSIDs : public store::AutoDisposeNotifierMixin<QList<QString>>
{
  public:
    QList<QString> build() { return {}; }
};

// The external controller's secret is part of the stored settings too; without a slice of its own it
// would be dropped by the first save after start.
class ExternalControllerSecret : public store::AutoDisposeNotifierMixin<QString>
{
  public:
    QString build() { return QString(); }
};

inline const store::NotifierProvider<AppSetting> appSettingProvider{"appSettingProvider",
                                                                    store::Lifetime::AutoDispose};
// Keep-alive: the window container writes it while no view may be watching.
inline const store::NotifierProvider<WindowSetting> windowSettingProvider{"windowSettingProvider",
                                                                          store::Lifetime::KeepAlive};
inline const store::NotifierProvider<VpnSetting> vpnSettingProvider{"vpnSettingProvider",
                                                                    store::Lifetime::AutoDispose};
inline const store::NotifierProvider<NetworkSetting> networkSettingProvider{"networkSettingProvider",
                                                                            store::Lifetime::AutoDispose};
inline const store::NotifierProvider<ThemeSetting> themeSettingProvider{"themeSettingProvider",
                                                                        store::Lifetime::AutoDispose};
inline const store::NotifierProvider<CurrentProfileId> currentProfileIdProvider{"currentProfileIdProvider",
                                                                                store::Lifetime::AutoDispose};
inline const store::NotifierProvider<OverrideDns> overrideDnsProvider{"overrideDnsProvider",
                                                                      store::Lifetime::AutoDispose};
inline const store::NotifierProvider<ProxiesStyleSetting> proxiesStyleSettingProvider{
    "proxiesStyleSettingProvider", store::Lifetime::AutoDispose};
inline const store::NotifierProvider<PatchClashConfig> patchClashConfigProvider{"patchClashConfigProvider",
                                                                                store::Lifetime::AutoDispose};
inline const store::NotifierProvider<ExcludeSSIDs> excludeSSIDsProvider{"excludeSSIDsProvider",
                                                                        store::Lifetime::AutoDispose};
inline const store::NotifierProvider<ExternalControllerSecret> externalControllerSecretProvider{
    "externalControllerSecretProvider", store::Lifetime::AutoDispose};

// The whole settings record made of the current value of every settings slice; recomputed whenever
// one of them changes. This is what gets saved.
Config computeConfig(store::WatchRef &ref);
inline const store::Provider<Config> configProvider{"configProvider", store::Lifetime::AutoDispose,
                                                    computeConfig};

// One seed per settings slice, taken from the settings read at start.
std::vector<store::Seed> configSeeds(const Config &config);
