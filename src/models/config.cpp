/*
 * Reads, writes, prints and hashes the settings record and its window geometry. A Config is read
 * part by part, nested records through their own readers, and the start-up reader runs the same
 * path before switching a few things off. The reader, writer, text form and hash each list the
 * fields by hand, so a new field must be added to the reader and the writer to survive a save and
 * a restart.
 */
#include "models/config.h"

#include "models/field_list_text.h"

#include <QHashFunctions>

template <>
WindowProps fromJson<WindowProps>(const Json &json)
{
    if (json.is_null())
        return WindowProps{};
    return WindowProps{
        .width = readField<double>(json, "width", 0),
        .height = readField<double>(json, "height", 0),
        .top = readOptional<double>(json, "top"),
        .left = readOptional<double>(json, "left"),
    };
}

Json toJson(const WindowProps &props)
{
    return Json{{"width", props.width}, {"height", props.height}, {"top", props.top}, {"left", props.left}};
}

QString textForm(const WindowProps &props)
{
    return FieldListText("WindowProps")
        .field("width", props.width)
        .field("height", props.height)
        .field("top", props.top)
        .field("left", props.left)
        .finish();
}

size_t qHash(const WindowProps &props, size_t seed)
{
    seed = qHashMulti(seed, QStringLiteral("WindowProps"), props.width, props.height);
    // Each result seeds the next call, so a top of 10 with no left is mixed differently from a
    // left of 10 with no top.
    seed = record_hash::hashOf(props.top, seed);
    return record_hash::hashOf(props.left, seed);
}

namespace WindowPropsExt {
QSizeF size(const WindowProps &props)
{
    // One side that is zero or negative discards both: a stored 1200 x 0 opens as 750 x 600, not
    // as 1200 x 600. The record's own default of 0 x 0 ends here too.
    if (props.width <= 0 || props.height <= 0)
        return QSizeF(750, 600);
    return QSizeF(props.width, props.height);
}
} // namespace WindowPropsExt

Config Config::realFromJson(const Json &json)
{
    if (!json.is_object())
        return Config{};
    Config config = fromJson<Config>(json);
    // These changes touch only the returned record; the JSON passed in keeps its values until a
    // caller saves the result.
    config.appSettingProps.developerMode = false;
    config.appSettingProps.openLogs = false;
    config.patchClashConfig.externalController = ExternalControllerStatus::close;
    return config;
}

template <>
Config fromJson<Config>(const Json &json)
{
    // The theme does not go through readField, so that a broken one is handled inside safeFromJson
    // instead of failing the whole read. A missing theme is handed over as a JSON null.
    const Json *theme = json_detail::present(json, "themeProps");
    return Config{
        .currentProfileId = readOptional<qint64>(json, "currentProfileId"),
        .overrideDns = readField<bool>(json, "overrideDns", false),
        .appSettingProps = readField<AppSettingProps>(json, "appSettingProps"),
        .networkProps = readField<NetworkProps>(json, "networkProps"),
        .vpnProps = readField<VpnProps>(json, "vpnProps"),
        .themeProps = ThemeProps::safeFromJson(theme != nullptr ? *theme : Json()),
        .proxiesStyleProps = readField<ProxiesStyleProps>(json, "proxiesStyleProps"),
        .windowProps = readField<WindowProps>(json, "windowProps"),
        .patchClashConfig = readField<ClashConfig>(json, "patchClashConfig"),
        .excludeSSIDs = readList<QString>(json, "excludeSSIDs"),
        .externalControllerSecret = readField<QString>(json, "externalControllerSecret"),
    };
}

Json toJson(const Config &config)
{
    // Unlike the text form, this writes the secret itself, because the reader has to get it back.
    // Keep the output out of logs for that reason.
    return Json{
        {"currentProfileId", config.currentProfileId},
        {"overrideDns", config.overrideDns},
        {"appSettingProps", config.appSettingProps},
        {"networkProps", config.networkProps},
        {"vpnProps", config.vpnProps},
        {"themeProps", config.themeProps},
        {"proxiesStyleProps", config.proxiesStyleProps},
        {"windowProps", config.windowProps},
        {"patchClashConfig", config.patchClashConfig},
        {"excludeSSIDs", config.excludeSSIDs},
        {"externalControllerSecret", config.externalControllerSecret},
    };
}

// A secret that is set prints as "<hidden>" and an empty one as empty text, so the output still
// tells whether one exists.
QString textForm(const Config &config)
{
    // The secret stays out of the text form: it may end up in logs and exported diagnostics.
    return FieldListText("Config")
        .field("currentProfileId", config.currentProfileId)
        .field("overrideDns", config.overrideDns)
        .field("appSettingProps", config.appSettingProps)
        .field("networkProps", config.networkProps)
        .field("vpnProps", config.vpnProps)
        .field("themeProps", config.themeProps)
        .field("proxiesStyleProps", config.proxiesStyleProps)
        .field("windowProps", config.windowProps)
        .field("patchClashConfig", config.patchClashConfig)
        .field("excludeSSIDs", config.excludeSSIDs)
        .field("externalControllerSecret",
               config.externalControllerSecret.isEmpty() ? QString() : QStringLiteral("<hidden>"))
        .finish();
}

size_t qHash(const Config &config, size_t seed)
{
    // Only fields that equality compares may be mixed in, or equal records could hash apart.
    seed = record_hash::hashOf(config.currentProfileId, qHash(QStringLiteral("Config"), seed));
    return qHashMulti(seed, config.overrideDns, config.appSettingProps, config.networkProps, config.vpnProps,
                      config.themeProps, config.proxiesStyleProps, config.windowProps,
                      config.patchClashConfig, config.excludeSSIDs, config.externalControllerSecret);
}
