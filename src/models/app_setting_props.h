#pragma once

#include "common/constant.h"
#include "common/json_read.h"
#include "enums/enum_names.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <string_view>

// The application-behaviour part of the settings record, with the start-page tiles it lists.

// The tiles of the start page, stored by name.
enum class DashboardWidget {
    outboundMode,
    trafficUsage,
    tunButton,
    vpnButton,
    systemProxyButton,
    intranetIp,
    campusNetwork,
    landingProxyButton,
};
template <>
struct EnumNames<DashboardWidget>
{
    static constexpr std::string_view typeName = "DashboardWidget";
    static constexpr std::array<EnumEntry<DashboardWidget>, 8> entries{{
        {DashboardWidget::outboundMode, "outboundMode"},
        {DashboardWidget::trafficUsage, "trafficUsage"},
        {DashboardWidget::tunButton, "tunButton"},
        {DashboardWidget::vpnButton, "vpnButton"},
        {DashboardWidget::systemProxyButton, "systemProxyButton"},
        {DashboardWidget::intranetIp, "intranetIp"},
        {DashboardWidget::campusNetwork, "campusNetwork"},
        {DashboardWidget::landingProxyButton, "landingProxyButton"},
    }};
};

// The tiles a new installation shows, in display order.
const QList<DashboardWidget> &defaultDashboardWidgets();

// The stored tile list. Missing or null gives the default tiles; a value that is not a list fails the
// read (JsonReadError); a list holding anything but tile names (null included) gives the default
// tiles as a whole, so one unknown tile from a newer version does not leave the start page empty.
// An empty list stays empty, and order and repetitions are kept.
QList<DashboardWidget> dashboardWidgetsSafeFormJson(const Json &value);

struct AppSettingProps
{
    // Language tag of the interface; empty follows the system language.
    std::optional<QString> locale;
    QList<DashboardWidget> dashboardWidgets = defaultDashboardWidgets();
    bool onlyStatisticsProxy = false;
    bool autoLaunch = false;
    bool silentLaunch = false;
    bool autoRun = false;
    // Forced off at every start (Config::realFromJson).
    bool openLogs = false;
    bool closeConnections = true;
    // The user's delay-test URL; resolveTestUrl decides which URL is actually used.
    QString testUrl = builtInTestUrl;
    bool isAnimateToPage = true;
    bool autoCheckUpdate = true;
    bool disclaimerAccepted = false;
    bool crashlyticsTip = false;
    bool crashlytics = false;
    bool minimizeOnExit = true;
    bool hidden = false;
    // Forced off at every start (Config::realFromJson).
    bool developerMode = false;
    bool showTrayTitle = false;
    QString customUserAgent;

    // Null gives the default record; anything else goes through the strict reader.
    static AppSettingProps safeFromJson(const Json &json);

    bool operator==(const AppSettingProps &) const = default;
};

template <>
AppSettingProps fromJson<AppSettingProps>(const Json &json);
Json toJson(const AppSettingProps &props);
QString textForm(const AppSettingProps &props);
size_t qHash(const AppSettingProps &props, size_t seed = 0);
