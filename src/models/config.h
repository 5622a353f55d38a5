#pragma once

#include "common/json_read.h"
#include "models/app_setting_props.h"
#include "models/clash_config.h"
#include "models/network_props.h"
#include "models/theme_props.h"

#include <QList>
#include <QSizeF>
#include <QString>

#include <optional>

// The persisted settings record, stored as one JSON object under the preference key "config".
// Every part is a plain value: edit a copy and store it whole,
//   auto next = config; next.appSettingProps.autoRun = true;
//
// Reading: a missing key or null gives the field's default, a wrong kind or an unknown enumeration
// name fails the whole read with JsonReadError; keys a record does not know are ignored. Two parts
// are tolerant: a broken theme gives the default theme, and a tile list with an unknown tile gives
// the default tiles. Writing: every key, in declaration order, an empty optional as null.

// The last window geometry, in logical pixels.
struct WindowProps
{
    double width = 0;
    double height = 0;
    std::optional<double> top;
    std::optional<double> left;

    bool operator==(const WindowProps &) const = default;
};

// Null gives the default record.
template <>
WindowProps fromJson<WindowProps>(const Json &json);
Json toJson(const WindowProps &props);
QString textForm(const WindowProps &props);
size_t qHash(const WindowProps &props, size_t seed = 0);

namespace WindowPropsExt {
// The size to open the window with: the stored one, or 750 x 600 while none is known.
QSizeF size(const WindowProps &props);
} // namespace WindowPropsExt

struct Config
{
    std::optional<qint64> currentProfileId;
    // The DNS section of the patch replaces the profile's own DNS settings.
    bool overrideDns = false;
    AppSettingProps appSettingProps;
    NetworkProps networkProps;
    VpnProps vpnProps;
    ThemeProps themeProps;
    ProxiesStyleProps proxiesStyleProps;
    WindowProps windowProps;
    ClashConfig patchClashConfig;
    // Wi-Fi network names on which the running proxy is suspended.
    QList<QString> excludeSSIDs;
    // The secret the core's external controller demands while it is open. Made once, when the user
    // first opens the controller, and kept so that tools set up with it keep working; empty until then.
    QString externalControllerSecret;

    // The start-up reader: null or a value that is not an object gives the default record. Developer
    // mode, log collection and the external controller are switched off, since each exposes more than
    // a fresh start should; every other stored value is kept. Throws JsonReadError as fromJson does.
    static Config realFromJson(const Json &json);

    bool operator==(const Config &) const = default;
};

template <>
Config fromJson<Config>(const Json &json);
Json toJson(const Config &config);
QString textForm(const Config &config);
size_t qHash(const Config &config, size_t seed = 0);
