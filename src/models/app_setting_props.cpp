/*
 * Converts the application-behaviour settings between JSON and the in-memory record, and gives the
 * record its text form and hash. Reading starts from a default-constructed record, so a missing
 * key falls back to the initialiser in the struct, while the tile list goes through a reader of
 * its own that is partly lenient. Writing uses the same key names as reading. The reader, the
 * writer, the text form and the hash each list the fields by hand, so a new field has to be added
 * to all four.
 */
#include "models/app_setting_props.h"

#include "models/field_list_text.h"

#include <QHashFunctions>

const QList<DashboardWidget> &defaultDashboardWidgets()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Building it on demand also lets a record created during static initialisation
    // elsewhere get the full list.
    static const QList<DashboardWidget> widgets{
        DashboardWidget::outboundMode,       DashboardWidget::trafficUsage,
        DashboardWidget::systemProxyButton,  DashboardWidget::tunButton,
        DashboardWidget::landingProxyButton,
    };
    return widgets;
}

QList<DashboardWidget> dashboardWidgetsSafeFormJson(const Json &value)
{
    if (value.is_null())
        return defaultDashboardWidgets();
    // The container itself must have the right kind; only its contents are treated leniently
    // below.
    if (!value.is_array())
        json_detail::throwWrongKind(value, "list");
    QList<DashboardWidget> widgets;
    widgets.reserve(static_cast<qsizetype>(value.size()));
    for (const Json &item : value) {
        // The kind test has to come first, because get_ref throws when the item is not a string.
        // Numbers, nulls and nested lists therefore end up as "no widget", just like an unknown
        // name.
        const auto widget = item.is_string()
                                ? fromWireName<DashboardWidget>(item.get_ref<const std::string &>())
                                : std::nullopt;
        // Returning here drops the tiles gathered so far: ["tunButton", "someTile"] gives the five
        // default tiles, not tunButton alone.
        if (!widget)
            return defaultDashboardWidgets();
        widgets.append(*widget);
    }
    return widgets;
}

AppSettingProps AppSettingProps::safeFromJson(const Json &json)
{
    if (json.is_null())
        return AppSettingProps{};
    // Only a null record is forgiven; a wrong value inside a present record still throws to the
    // caller.
    return fromJson<AppSettingProps>(json);
}

template <>
AppSettingProps fromJson<AppSettingProps>(const Json &json)
{
    const AppSettingProps defaults;
    // Wrapped in a lambda so that the try block can sit inside the single braced initialiser
    // below. A missing key is passed on as a null Json, which the list reader answers with the
    // default tiles.
    auto widgets = [&json] {
        const Json *value = json_detail::present(json, "dashboardWidgets");
        try {
            return dashboardWidgetsSafeFormJson(value != nullptr ? *value : Json());
        } catch (const JsonReadError &error) {
            // The list reader sees only the value and not its key, so the key is added to the
            // error here, where it is known.
            throw error.under("dashboardWidgets");
        }
    };
    // Designated initialisers must follow the declaration order of the struct, so moving a field
    // there means moving its line here. The locale takes no default argument because absence is
    // itself a valid value for it.
    return AppSettingProps{
        .locale = readOptional<QString>(json, "locale"),
        .dashboardWidgets = widgets(),
        .onlyStatisticsProxy = readField<bool>(json, "onlyStatisticsProxy", defaults.onlyStatisticsProxy),
        .autoLaunch = readField<bool>(json, "autoLaunch", defaults.autoLaunch),
        .silentLaunch = readField<bool>(json, "silentLaunch", defaults.silentLaunch),
        .autoRun = readField<bool>(json, "autoRun", defaults.autoRun),
        .openLogs = readField<bool>(json, "openLogs", defaults.openLogs),
        .closeConnections = readField<bool>(json, "closeConnections", defaults.closeConnections),
        .testUrl = readField<QString>(json, "testUrl", defaults.testUrl),
        .isAnimateToPage = readField<bool>(json, "isAnimateToPage", defaults.isAnimateToPage),
        .autoCheckUpdate = readField<bool>(json, "autoCheckUpdate", defaults.autoCheckUpdate),
        .disclaimerAccepted = readField<bool>(json, "disclaimerAccepted", defaults.disclaimerAccepted),
        .crashlyticsTip = readField<bool>(json, "crashlyticsTip", defaults.crashlyticsTip),
        .crashlytics = readField<bool>(json, "crashlytics", defaults.crashlytics),
        .minimizeOnExit = readField<bool>(json, "minimizeOnExit", defaults.minimizeOnExit),
        .hidden = readField<bool>(json, "hidden", defaults.hidden),
        .developerMode = readField<bool>(json, "developerMode", defaults.developerMode),
        .showTrayTitle = readField<bool>(json, "showTrayTitle", defaults.showTrayTitle),
        .customUserAgent = readField<QString>(json, "customUserAgent", defaults.customUserAgent),
    };
}

Json toJson(const AppSettingProps &props)
{
    // A list of pairs that each begin with a string becomes a JSON object. The keys must match
    // those of the reader letter for letter: a misspelt one would not fail, but the setting would
    // return to its default on the next read.
    return Json{
        {"locale", props.locale},
        {"dashboardWidgets", props.dashboardWidgets},
        {"onlyStatisticsProxy", props.onlyStatisticsProxy},
        {"autoLaunch", props.autoLaunch},
        {"silentLaunch", props.silentLaunch},
        {"autoRun", props.autoRun},
        {"openLogs", props.openLogs},
        {"closeConnections", props.closeConnections},
        {"testUrl", props.testUrl},
        {"isAnimateToPage", props.isAnimateToPage},
        {"autoCheckUpdate", props.autoCheckUpdate},
        {"disclaimerAccepted", props.disclaimerAccepted},
        {"crashlyticsTip", props.crashlyticsTip},
        {"crashlytics", props.crashlytics},
        {"minimizeOnExit", props.minimizeOnExit},
        {"hidden", props.hidden},
        {"developerMode", props.developerMode},
        {"showTrayTitle", props.showTrayTitle},
        {"customUserAgent", props.customUserAgent},
    };
}

QString textForm(const AppSettingProps &props)
{
    return FieldListText("AppSettingProps")
        .field("locale", props.locale)
        .field("dashboardWidgets", props.dashboardWidgets)
        .field("onlyStatisticsProxy", props.onlyStatisticsProxy)
        .field("autoLaunch", props.autoLaunch)
        .field("silentLaunch", props.silentLaunch)
        .field("autoRun", props.autoRun)
        .field("openLogs", props.openLogs)
        .field("closeConnections", props.closeConnections)
        .field("testUrl", props.testUrl)
        .field("isAnimateToPage", props.isAnimateToPage)
        .field("autoCheckUpdate", props.autoCheckUpdate)
        .field("disclaimerAccepted", props.disclaimerAccepted)
        .field("crashlyticsTip", props.crashlyticsTip)
        .field("crashlytics", props.crashlytics)
        .field("minimizeOnExit", props.minimizeOnExit)
        .field("hidden", props.hidden)
        .field("developerMode", props.developerMode)
        .field("showTrayTitle", props.showTrayTitle)
        .field("customUserAgent", props.customUserAgent)
        .finish();
}

size_t qHash(const AppSettingProps &props, size_t seed)
{
    // The type name is mixed in first, so that another kind of record with the same field values
    // tends to hash differently. Each step's result seeds the next, which joins the separate calls
    // into one hash over all the fields. Equal records must hash alike, so a field taken out of
    // the comparison must leave the hash too.
    seed = record_hash::hashOf(props.locale, qHash(QStringLiteral("AppSettingProps"), seed));
    seed =
        qHashMulti(seed, props.dashboardWidgets, props.onlyStatisticsProxy, props.autoLaunch,
                   props.silentLaunch, props.autoRun, props.openLogs, props.closeConnections, props.testUrl);
    return qHashMulti(seed, props.isAnimateToPage, props.autoCheckUpdate, props.disclaimerAccepted,
                      props.crashlyticsTip, props.crashlytics, props.minimizeOnExit, props.hidden,
                      props.developerMode, props.showTrayTitle, props.customUserAgent);
}
