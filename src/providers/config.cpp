/*
 * Joins the separate settings slices into one Config and splits a Config back into seeds for those
 * slices. At start configSeeds fills the store from the stored record; from then on computeConfig
 * rebuilds the record whenever a watched slice changes, and ConfigSaver writes the result. The two
 * functions mirror each other, so a new setting needs an entry in both.
 */
#include "providers/config.h"

Config computeConfig(store::WatchRef &ref)
{
    // Every slice is watched on every run, so configProvider keeps all of them alive.
    const AppSettingProps &appSetting = ref.watch(appSettingProvider);
    const WindowProps &window = ref.watch(windowSettingProvider);
    const VpnProps &vpn = ref.watch(vpnSettingProvider);
    const NetworkProps &network = ref.watch(networkSettingProvider);
    const ThemeProps &theme = ref.watch(themeSettingProvider);
    const std::optional<qint64> &currentProfileId = ref.watch(currentProfileIdProvider);
    const bool overrideDns = ref.watch(overrideDnsProvider);
    const ProxiesStyleProps &proxiesStyle = ref.watch(proxiesStyleSettingProvider);
    const ClashConfig &patchClashConfig = ref.watch(patchClashConfigProvider);
    const QList<QString> &excludeSSIDs = ref.watch(excludeSSIDsProvider);
    const QString &externalControllerSecret = ref.watch(externalControllerSecretProvider);
    // Designated initialisers have to follow the order in which Config declares its fields, which
    // is why this order differs from the watches above.
    return Config{
        .currentProfileId = currentProfileId,
        .overrideDns = overrideDns,
        .appSettingProps = appSetting,
        .networkProps = network,
        .vpnProps = vpn,
        .themeProps = theme,
        .proxiesStyleProps = proxiesStyle,
        .windowProps = window,
        .patchClashConfig = patchClashConfig,
        .excludeSSIDs = excludeSSIDs,
        .externalControllerSecret = externalControllerSecret,
    };
}

std::vector<store::Seed> configSeeds(const Config &config)
{
    // A slice left out here would start from its build() default, and the next save would write
    // that default over the stored value. For example, a stored overrideDns of true without its
    // seed would build as false and be saved as false.
    std::vector<store::Seed> seeds;
    seeds.push_back(appSettingProvider.seed(config.appSettingProps));
    seeds.push_back(windowSettingProvider.seed(config.windowProps));
    seeds.push_back(vpnSettingProvider.seed(config.vpnProps));
    seeds.push_back(networkSettingProvider.seed(config.networkProps));
    seeds.push_back(themeSettingProvider.seed(config.themeProps));
    seeds.push_back(currentProfileIdProvider.seed(config.currentProfileId));
    seeds.push_back(overrideDnsProvider.seed(config.overrideDns));
    seeds.push_back(proxiesStyleSettingProvider.seed(config.proxiesStyleProps));
    seeds.push_back(patchClashConfigProvider.seed(config.patchClashConfig));
    seeds.push_back(excludeSSIDsProvider.seed(config.excludeSSIDs));
    seeds.push_back(externalControllerSecretProvider.seed(config.externalControllerSecret));
    return seeds;
}
