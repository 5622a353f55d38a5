#pragma once

#include "enums/enum_names.h"

#include <QColor>
#include <QList>
#include <QString>
#include <array>
#include <optional>
#include <string_view>

// The enumerations shared across the program, each with its table of names in declaration order.
// Where a wire name differs from the value name (the core's spelling), the table carries it.

// Platforms the program knows of.
enum class SupportPlatform { Windows, MacOS, Linux, Android };
template <> struct EnumNames<SupportPlatform>
{
    static constexpr std::string_view typeName = "SupportPlatform";
    static constexpr std::array<EnumEntry<SupportPlatform>, 4> entries{{
        {SupportPlatform::Windows, "Windows"},
        {SupportPlatform::MacOS, "MacOS"},
        {SupportPlatform::Linux, "Linux"},
        {SupportPlatform::Android, "Android"},
    }};
};

// Type of a proxy group.
enum class GroupType { Selector, URLTest, Fallback, LoadBalance, Relay };
template <> struct EnumNames<GroupType>
{
    static constexpr std::string_view typeName = "GroupType";
    static constexpr std::array<EnumEntry<GroupType>, 5> entries{{
        {GroupType::Selector, "Selector", "select"},
        {GroupType::URLTest, "URLTest", "url-test"},
        {GroupType::Fallback, "Fallback", "fallback"},
        {GroupType::LoadBalance, "LoadBalance", "load-balance"},
        {GroupType::Relay, "Relay", "relay"},
    }};
};

// Outbound mode of the core.
enum class Mode { rule, global, direct };
template <> struct EnumNames<Mode>
{
    static constexpr std::string_view typeName = "Mode";
    static constexpr std::array<EnumEntry<Mode>, 3> entries{{
        {Mode::rule, "rule"},
        {Mode::global, "global"},
        {Mode::direct, "direct"},
    }};
};

// Width class of the window layout.
enum class ViewMode { mobile, laptop, desktop };
template <> struct EnumNames<ViewMode>
{
    static constexpr std::string_view typeName = "ViewMode";
    static constexpr std::array<EnumEntry<ViewMode>, 3> entries{{
        {ViewMode::mobile, "mobile"},
        {ViewMode::laptop, "laptop"},
        {ViewMode::desktop, "desktop"},
    }};
};

// Level of a log line and of the core's log setting.
enum class LogLevel { debug, info, warning, error, silent };
template <> struct EnumNames<LogLevel>
{
    static constexpr std::string_view typeName = "LogLevel";
    static constexpr std::array<EnumEntry<LogLevel>, 5> entries{{
        {LogLevel::debug, "debug"},
        {LogLevel::info, "info"},
        {LogLevel::warning, "warning"},
        {LogLevel::error, "error"},
        {LogLevel::silent, "silent"},
    }};
};

// Units of traffic amounts, in rising order.
enum class TrafficUnit { B, KB, MB, GB, TB };
template <> struct EnumNames<TrafficUnit>
{
    static constexpr std::string_view typeName = "TrafficUnit";
    static constexpr std::array<EnumEntry<TrafficUnit>, 5> entries{{
        {TrafficUnit::B, "B"},
        {TrafficUnit::KB, "KB"},
        {TrafficUnit::MB, "MB"},
        {TrafficUnit::GB, "GB"},
        {TrafficUnit::TB, "TB"},
    }};
};

// Where a navigation item is shown.
enum class NavigationItemMode { mobile, desktop, more };
template <> struct EnumNames<NavigationItemMode>
{
    static constexpr std::string_view typeName = "NavigationItemMode";
    static constexpr std::array<EnumEntry<NavigationItemMode>, 3> entries{{
        {NavigationItemMode::mobile, "mobile"},
        {NavigationItemMode::desktop, "desktop"},
        {NavigationItemMode::more, "more"},
    }};
};

// Order of the proxies in a group.
enum class ProxiesSortType { none, delay, name };
template <> struct EnumNames<ProxiesSortType>
{
    static constexpr std::string_view typeName = "ProxiesSortType";
    static constexpr std::array<EnumEntry<ProxiesSortType>, 3> entries{{
        {ProxiesSortType::none, "none"},
        {ProxiesSortType::delay, "delay"},
        {ProxiesSortType::name, "name"},
    }};
};

// Network stack of the TUN device.
enum class TunStack { gvisor, system, mixed };
template <> struct EnumNames<TunStack>
{
    static constexpr std::string_view typeName = "TunStack";
    static constexpr std::array<EnumEntry<TunStack>, 3> entries{{
        {TunStack::gvisor, "gvisor"},
        {TunStack::system, "system"},
        {TunStack::mixed, "mixed"},
    }};
};

enum class AccessControlMode { acceptSelected, rejectSelected };
template <> struct EnumNames<AccessControlMode>
{
    static constexpr std::string_view typeName = "AccessControlMode";
    static constexpr std::array<EnumEntry<AccessControlMode>, 2> entries{{
        {AccessControlMode::acceptSelected, "acceptSelected"},
        {AccessControlMode::rejectSelected, "rejectSelected"},
    }};
};

enum class AccessSortType { none, name, time };
template <> struct EnumNames<AccessSortType>
{
    static constexpr std::string_view typeName = "AccessSortType";
    static constexpr std::array<EnumEntry<AccessSortType>, 3> entries{{
        {AccessSortType::none, "none"},
        {AccessSortType::name, "name"},
        {AccessSortType::time, "time"},
    }};
};

// A profile with a subscription URL is url, one without is file.
enum class ProfileType { file, url };
template <> struct EnumNames<ProfileType>
{
    static constexpr std::string_view typeName = "ProfileType";
    static constexpr std::array<EnumEntry<ProfileType>, 2> entries{{
        {ProfileType::file, "file"},
        {ProfileType::url, "url"},
    }};
};

// Outcome code of a core reply; on the wire the numbers 0 and -1.
enum class ResultType { success, error };
template <> struct EnumNames<ResultType>
{
    static constexpr std::string_view typeName = "ResultType";
    static constexpr std::array<EnumEntry<ResultType>, 2> entries{{
        {ResultType::success, "success"},
        {ResultType::error, "error"},
    }};
    static constexpr std::array<int, 2> codes{0, -1};
};

// Kind of an event that the core pushes.
enum class CoreEventType { log, delay, request, loaded, crash, geoUpdate };
template <> struct EnumNames<CoreEventType>
{
    static constexpr std::string_view typeName = "CoreEventType";
    static constexpr std::array<EnumEntry<CoreEventType>, 6> entries{{
        {CoreEventType::log, "log"},
        {CoreEventType::delay, "delay"},
        {CoreEventType::request, "request"},
        {CoreEventType::loaded, "loaded"},
        {CoreEventType::crash, "crash"},
        {CoreEventType::geoUpdate, "geoUpdate"},
    }};
};

// Whether the core looks up the process of each connection.
enum class FindProcessMode { always, off };
template <> struct EnumNames<FindProcessMode>
{
    static constexpr std::string_view typeName = "FindProcessMode";
    static constexpr std::array<EnumEntry<FindProcessMode>, 2> entries{{
        {FindProcessMode::always, "always"},
        {FindProcessMode::off, "off"},
    }};
};

// Style of a chip.
enum class ChipType { action, delete_ };
template <> struct EnumNames<ChipType>
{
    static constexpr std::string_view typeName = "ChipType";
    static constexpr std::array<EnumEntry<ChipType>, 2> entries{{
        {ChipType::action, "action"},
        {ChipType::delete_, "delete"},
    }};
};

// Style of a card.
enum class CommonCardType { plain, filled };
template <> struct EnumNames<CommonCardType>
{
    static constexpr std::string_view typeName = "CommonCardType";
    static constexpr std::array<EnumEntry<CommonCardType>, 2> entries{{
        {CommonCardType::plain, "plain"},
        {CommonCardType::filled, "filled"},
    }};
};

enum class ProxiesType { tab, list };
template <> struct EnumNames<ProxiesType>
{
    static constexpr std::string_view typeName = "ProxiesType";
    static constexpr std::array<EnumEntry<ProxiesType>, 2> entries{{
        {ProxiesType::tab, "tab"},
        {ProxiesType::list, "list"},
    }};
};

enum class ProxiesLayout { loose, standard, tight };
template <> struct EnumNames<ProxiesLayout>
{
    static constexpr std::string_view typeName = "ProxiesLayout";
    static constexpr std::array<EnumEntry<ProxiesLayout>, 3> entries{{
        {ProxiesLayout::loose, "loose"},
        {ProxiesLayout::standard, "standard"},
        {ProxiesLayout::tight, "tight"},
    }};
};

enum class ProxyCardType { expand, shrink, min };
template <> struct EnumNames<ProxyCardType>
{
    static constexpr std::string_view typeName = "ProxyCardType";
    static constexpr std::array<EnumEntry<ProxyCardType>, 3> entries{{
        {ProxyCardType::expand, "expand"},
        {ProxyCardType::shrink, "shrink"},
        {ProxyCardType::min, "min"},
    }};
};

// Enhanced DNS mode of the core, and DNS mode of a connection.
enum class DnsMode { normal, fakeIp, redirHost, hosts };
template <> struct EnumNames<DnsMode>
{
    static constexpr std::string_view typeName = "DnsMode";
    static constexpr std::array<EnumEntry<DnsMode>, 4> entries{{
        {DnsMode::normal, "normal", "normal"},
        {DnsMode::fakeIp, "fakeIp", "fake-ip"},
        {DnsMode::redirHost, "redirHost", "redir-host"},
        {DnsMode::hosts, "hosts", "hosts"},
    }};
};

// The core's external controller: off, or listening on the fixed local address.
enum class ExternalControllerStatus { close, open };
template <> struct EnumNames<ExternalControllerStatus>
{
    static constexpr std::string_view typeName = "ExternalControllerStatus";
    static constexpr std::array<EnumEntry<ExternalControllerStatus>, 2> entries{{
        {ExternalControllerStatus::close, "close", ""},
        {ExternalControllerStatus::open, "open", "127.0.0.1:9090"},
    }};
};

enum class ProxiesIconStyle { none, standard, icon };
template <> struct EnumNames<ProxiesIconStyle>
{
    static constexpr std::string_view typeName = "ProxiesIconStyle";
    static constexpr std::array<EnumEntry<ProxiesIconStyle>, 3> entries{{
        {ProxiesIconStyle::none, "none"},
        {ProxiesIconStyle::standard, "standard"},
        {ProxiesIconStyle::icon, "icon"},
    }};
};

enum class RouteMode { bypassPrivate, config };
template <> struct EnumNames<RouteMode>
{
    static constexpr std::string_view typeName = "RouteMode";
    static constexpr std::array<EnumEntry<RouteMode>, 2> entries{{
        {RouteMode::bypassPrivate, "bypassPrivate"},
        {RouteMode::config, "config"},
    }};
};

// Command of a request to the core, sent by its name.
enum class ActionMethod {
    message,
    initClash,
    getIsInit,
    forceGc,
    shutdown,
    validateConfig,
    updateConfig,
    getConfig,
    getProxies,
    changeProxy,
    getTraffic,
    getTotalTraffic,
    resetTraffic,
    asyncTestDelay,
    getConnections,
    closeConnections,
    resetConnections,
    closeConnection,
    getExternalProviders,
    getExternalProvider,
    updateGeoData,
    updateExternalProvider,
    sideLoadExternalProvider,
    startLog,
    stopLog,
    startListener,
    stopListener,
    getCountryCode,
    getMemory,
    crash,
    setupConfig,
    deleteFile,
    setState,
    startTun,
    stopTun,
    getRunTime,
    updateDns,
    getAndroidVpnOptions,
    getCurrentProfileName
};
template <> struct EnumNames<ActionMethod>
{
    static constexpr std::string_view typeName = "ActionMethod";
    static constexpr std::array<EnumEntry<ActionMethod>, 39> entries{{
        {ActionMethod::message, "message"},
        {ActionMethod::initClash, "initClash"},
        {ActionMethod::getIsInit, "getIsInit"},
        {ActionMethod::forceGc, "forceGc"},
        {ActionMethod::shutdown, "shutdown"},
        {ActionMethod::validateConfig, "validateConfig"},
        {ActionMethod::updateConfig, "updateConfig"},
        {ActionMethod::getConfig, "getConfig"},
        {ActionMethod::getProxies, "getProxies"},
        {ActionMethod::changeProxy, "changeProxy"},
        {ActionMethod::getTraffic, "getTraffic"},
        {ActionMethod::getTotalTraffic, "getTotalTraffic"},
        {ActionMethod::resetTraffic, "resetTraffic"},
        {ActionMethod::asyncTestDelay, "asyncTestDelay"},
        {ActionMethod::getConnections, "getConnections"},
        {ActionMethod::closeConnections, "closeConnections"},
        {ActionMethod::resetConnections, "resetConnections"},
        {ActionMethod::closeConnection, "closeConnection"},
        {ActionMethod::getExternalProviders, "getExternalProviders"},
        {ActionMethod::getExternalProvider, "getExternalProvider"},
        {ActionMethod::updateGeoData, "updateGeoData"},
        {ActionMethod::updateExternalProvider, "updateExternalProvider"},
        {ActionMethod::sideLoadExternalProvider, "sideLoadExternalProvider"},
        {ActionMethod::startLog, "startLog"},
        {ActionMethod::stopLog, "stopLog"},
        {ActionMethod::startListener, "startListener"},
        {ActionMethod::stopListener, "stopListener"},
        {ActionMethod::getCountryCode, "getCountryCode"},
        {ActionMethod::getMemory, "getMemory"},
        {ActionMethod::crash, "crash"},
        {ActionMethod::setupConfig, "setupConfig"},
        {ActionMethod::deleteFile, "deleteFile"},
        {ActionMethod::setState, "setState"},
        {ActionMethod::startTun, "startTun"},
        {ActionMethod::stopTun, "stopTun"},
        {ActionMethod::getRunTime, "getRunTime"},
        {ActionMethod::updateDns, "updateDns"},
        {ActionMethod::getAndroidVpnOptions, "getAndroidVpnOptions"},
        {ActionMethod::getCurrentProfileName, "getCurrentProfileName"},
    }};
};

// Outcome of giving the core administrator rights.
enum class AuthorizeCode { none, success, error };
template <> struct EnumNames<AuthorizeCode>
{
    static constexpr std::string_view typeName = "AuthorizeCode";
    static constexpr std::array<EnumEntry<AuthorizeCode>, 3> entries{{
        {AuthorizeCode::none, "none"},
        {AuthorizeCode::success, "success"},
        {AuthorizeCode::error, "error"},
    }};
};

// Keys of the debounced and throttled operations.
enum class FunctionTag {
    updateConfig,
    updateStatus,
    updateGroups,
    applyProfile,
    savePreferences,
    changeProxy,
    handleWill,
    updateDelay,
    autoLaunch,
    renderPause,
    logs,
    loadedProvider,
    updateLocalIp,
    suspend
};
template <> struct EnumNames<FunctionTag>
{
    static constexpr std::string_view typeName = "FunctionTag";
    static constexpr std::array<EnumEntry<FunctionTag>, 14> entries{{
        {FunctionTag::updateConfig, "updateConfig"},
        {FunctionTag::updateStatus, "updateStatus"},
        {FunctionTag::updateGroups, "updateGroups"},
        {FunctionTag::applyProfile, "applyProfile"},
        {FunctionTag::savePreferences, "savePreferences"},
        {FunctionTag::changeProxy, "changeProxy"},
        {FunctionTag::handleWill, "handleWill"},
        {FunctionTag::updateDelay, "updateDelay"},
        {FunctionTag::autoLaunch, "autoLaunch"},
        {FunctionTag::renderPause, "renderPause"},
        {FunctionTag::logs, "logs"},
        {FunctionTag::loadedProvider, "loadedProvider"},
        {FunctionTag::updateLocalIp, "updateLocalIp"},
        {FunctionTag::suspend, "suspend"},
    }};
};

// How the core loads geodata.
enum class GeodataLoader { standard, memconservative };
template <> struct EnumNames<GeodataLoader>
{
    static constexpr std::string_view typeName = "GeodataLoader";
    static constexpr std::array<EnumEntry<GeodataLoader>, 2> entries{{
        {GeodataLoader::standard, "standard"},
        {GeodataLoader::memconservative, "memconservative"},
    }};
};

// The four geodata resources; the wire names are the core's.
enum class GeoResource { MMDB, ASN, GEOIP, GEOSITE };
template <> struct EnumNames<GeoResource>
{
    static constexpr std::string_view typeName = "GeoResource";
    static constexpr std::array<EnumEntry<GeoResource>, 4> entries{{
        {GeoResource::MMDB, "MMDB", "mmdb"},
        {GeoResource::ASN, "ASN", "asn"},
        {GeoResource::GEOIP, "GEOIP", "geo-ip"},
        {GeoResource::GEOSITE, "GEOSITE", "geo-site"},
    }};
};

// Main pages; the value name is also the message key of the page's navigation label.
enum class PageLabel { dashboard, proxies, logs, resources, plans, profile, more };
template <> struct EnumNames<PageLabel>
{
    static constexpr std::string_view typeName = "PageLabel";
    static constexpr std::array<EnumEntry<PageLabel>, 7> entries{{
        {PageLabel::dashboard, "dashboard"},
        {PageLabel::proxies, "proxies"},
        {PageLabel::logs, "logs"},
        {PageLabel::resources, "resources"},
        {PageLabel::plans, "plans"},
        {PageLabel::profile, "profile"},
        {PageLabel::more, "more"},
    }};
};

// Type of a routing rule. JSON uses the value names; the core's rule text uses RuleActionExt::keyword.
enum class RuleAction {
    DOMAIN,
    DOMAIN_SUFFIX,
    DOMAIN_KEYWORD,
    DOMAIN_REGEX,
    GEOSITE,
    IP_CIDR,
    IP_CIDR6,
    IP_SUFFIX,
    IP_ASN,
    GEOIP,
    SRC_GEOIP,
    SRC_IP_ASN,
    SRC_IP_CIDR,
    SRC_IP_SUFFIX,
    DST_PORT,
    SRC_PORT,
    IN_PORT,
    IN_TYPE,
    IN_USER,
    IN_NAME,
    PROCESS_PATH,
    PROCESS_PATH_REGEX,
    PROCESS_NAME,
    PROCESS_NAME_REGEX,
    UID,
    NETWORK,
    DSCP,
    RULE_SET,
    AND,
    OR,
    NOT,
    SUB_RULE,
    MATCH
};
template <> struct EnumNames<RuleAction>
{
    static constexpr std::string_view typeName = "RuleAction";
    static constexpr std::array<EnumEntry<RuleAction>, 33> entries{{
        {RuleAction::DOMAIN, "DOMAIN"},
        {RuleAction::DOMAIN_SUFFIX, "DOMAIN_SUFFIX"},
        {RuleAction::DOMAIN_KEYWORD, "DOMAIN_KEYWORD"},
        {RuleAction::DOMAIN_REGEX, "DOMAIN_REGEX"},
        {RuleAction::GEOSITE, "GEOSITE"},
        {RuleAction::IP_CIDR, "IP_CIDR"},
        {RuleAction::IP_CIDR6, "IP_CIDR6"},
        {RuleAction::IP_SUFFIX, "IP_SUFFIX"},
        {RuleAction::IP_ASN, "IP_ASN"},
        {RuleAction::GEOIP, "GEOIP"},
        {RuleAction::SRC_GEOIP, "SRC_GEOIP"},
        {RuleAction::SRC_IP_ASN, "SRC_IP_ASN"},
        {RuleAction::SRC_IP_CIDR, "SRC_IP_CIDR"},
        {RuleAction::SRC_IP_SUFFIX, "SRC_IP_SUFFIX"},
        {RuleAction::DST_PORT, "DST_PORT"},
        {RuleAction::SRC_PORT, "SRC_PORT"},
        {RuleAction::IN_PORT, "IN_PORT"},
        {RuleAction::IN_TYPE, "IN_TYPE"},
        {RuleAction::IN_USER, "IN_USER"},
        {RuleAction::IN_NAME, "IN_NAME"},
        {RuleAction::PROCESS_PATH, "PROCESS_PATH"},
        {RuleAction::PROCESS_PATH_REGEX, "PROCESS_PATH_REGEX"},
        {RuleAction::PROCESS_NAME, "PROCESS_NAME"},
        {RuleAction::PROCESS_NAME_REGEX, "PROCESS_NAME_REGEX"},
        {RuleAction::UID, "UID"},
        {RuleAction::NETWORK, "NETWORK"},
        {RuleAction::DSCP, "DSCP"},
        {RuleAction::RULE_SET, "RULE_SET"},
        {RuleAction::AND, "AND"},
        {RuleAction::OR, "OR"},
        {RuleAction::NOT, "NOT"},
        {RuleAction::SUB_RULE, "SUB_RULE"},
        {RuleAction::MATCH, "MATCH"},
    }};
};

// How a profile's configuration is overwritten before use.
enum class OverwriteType { standard, script, custom };
template <> struct EnumNames<OverwriteType>
{
    static constexpr std::string_view typeName = "OverwriteType";
    static constexpr std::array<EnumEntry<OverwriteType>, 3> entries{{
        {OverwriteType::standard, "standard"},
        {OverwriteType::script, "script"},
        {OverwriteType::custom, "custom"},
    }};
};

// Built-in targets of a rule.
enum class RuleTarget { DIRECT, REJECT, MATCH };
template <> struct EnumNames<RuleTarget>
{
    static constexpr std::string_view typeName = "RuleTarget";
    static constexpr std::array<EnumEntry<RuleTarget>, 3> entries{{
        {RuleTarget::DIRECT, "DIRECT"},
        {RuleTarget::REJECT, "REJECT"},
        {RuleTarget::MATCH, "MATCH"},
    }};
};

// Syntax of the text editor.
enum class Language { yaml, javaScript, json };
template <> struct EnumNames<Language>
{
    static constexpr std::string_view typeName = "Language";
    static constexpr std::array<EnumEntry<Language>, 3> entries{{
        {Language::yaml, "yaml"},
        {Language::javaScript, "javaScript"},
        {Language::json, "json"},
    }};
};

// Place of an item in a list group: start and startAndEnd round the top corners, end and startAndEnd the
// bottom ones.
enum class ItemPosition { start, end, startAndEnd };
template <> struct EnumNames<ItemPosition>
{
    static constexpr std::string_view typeName = "ItemPosition";
    static constexpr std::array<EnumEntry<ItemPosition>, 3> entries{{
        {ItemPosition::start, "start"},
        {ItemPosition::end, "end"},
        {ItemPosition::startAndEnd, "startAndEnd"},
    }};
};

// Key of the search-text state.
enum class QueryTag { proxies };
template <> struct EnumNames<QueryTag>
{
    static constexpr std::string_view typeName = "QueryTag";
    static constexpr std::array<EnumEntry<QueryTag>, 1> entries{{
        {QueryTag::proxies, "proxies"},
    }};
};

// Key of the loading state.
enum class LoadingTag { proxies };
template <> struct EnumNames<LoadingTag>
{
    static constexpr std::string_view typeName = "LoadingTag";
    static constexpr std::array<EnumEntry<LoadingTag>, 1> entries{{
        {LoadingTag::proxies, "proxies"},
    }};
};

// State of the link to the core.
enum class CoreStatus { connecting, connected, disconnected };
template <> struct EnumNames<CoreStatus>
{
    static constexpr std::string_view typeName = "CoreStatus";
    static constexpr std::array<EnumEntry<CoreStatus>, 3> entries{{
        {CoreStatus::connecting, "connecting"},
        {CoreStatus::connected, "connected"},
        {CoreStatus::disconnected, "disconnected"},
    }};
};

// How a rule is linked to a profile.
enum class RuleScene { added, disabled, custom };
template <> struct EnumNames<RuleScene>
{
    static constexpr std::string_view typeName = "RuleScene";
    static constexpr std::array<EnumEntry<RuleScene>, 3> entries{{
        {RuleScene::added, "added"},
        {RuleScene::disabled, "disabled"},
        {RuleScene::custom, "custom"},
    }};
};
// The operations attached to the enumerations.

namespace SupportPlatformExt {
constexpr SupportPlatform currentPlatform = SupportPlatform::Linux;
}

namespace GroupTypeExtension {
// Lenient reading of a group type as profiles and the core write it: the lower-cased text is one of
// "select"/"selector", "url-test"/"urltest", "fallback", "load-balance"/"loadbalance", "relay".
// Anything else throws UnimplementedError (with an empty message).
GroupType parse(const QString &text);

// The value names in declaration order: the type names the core reports for group entries.
QList<QString> valueList();

// The value whose name equals `name` exactly; a proxy entry whose type maps to one is a group.
std::optional<GroupType> getGroupType(const QString &name);

// The group types whose member in use the core picks by itself.
constexpr bool isComputedSelected(GroupType type)
{
    return type == GroupType::URLTest || type == GroupType::Fallback;
}
} // namespace GroupTypeExtension

namespace RuleActionExt {
// The keyword of each value in the core's rule text: the value name with "_" written as "-".
inline constexpr std::array<std::string_view, 33> keywords{
    "DOMAIN",
    "DOMAIN-SUFFIX",
    "DOMAIN-KEYWORD",
    "DOMAIN-REGEX",
    "GEOSITE",
    "IP-CIDR",
    "IP-CIDR6",
    "IP-SUFFIX",
    "IP-ASN",
    "GEOIP",
    "SRC-GEOIP",
    "SRC-IP-ASN",
    "SRC-IP-CIDR",
    "SRC-IP-SUFFIX",
    "DST-PORT",
    "SRC-PORT",
    "IN-PORT",
    "IN-TYPE",
    "IN-USER",
    "IN-NAME",
    "PROCESS-PATH",
    "PROCESS-PATH-REGEX",
    "PROCESS-NAME",
    "PROCESS-NAME-REGEX",
    "UID",
    "NETWORK",
    "DSCP",
    "RULE-SET",
    "AND",
    "OR",
    "NOT",
    "SUB-RULE",
    "MATCH",
};

constexpr std::string_view keyword(RuleAction action)
{
    return keywords[static_cast<std::size_t>(action)];
}

// Exact, case included, as the core writes its rule text.
std::optional<RuleAction> fromKeyword(const QString &keyword);

// The choices when the user adds a rule: every value except MATCH, RULE_SET and SUB_RULE, in order.
QList<RuleAction> addedRuleActions();

// The rule types that accept the options "src" and "no-resolve".
constexpr bool hasParams(RuleAction action)
{
    switch (action) {
    case RuleAction::GEOIP:
    case RuleAction::IP_ASN:
    case RuleAction::SRC_IP_ASN:
    case RuleAction::IP_CIDR:
    case RuleAction::IP_CIDR6:
    case RuleAction::IP_SUFFIX:
    case RuleAction::RULE_SET:
        return true;
    default:
        return false;
    }
}
} // namespace RuleActionExt

namespace LogLevelExt {
// The colour of a log line's level on the logs page; none for info, which keeps the text colour.
std::optional<QColor> color(LogLevel level);
} // namespace LogLevelExt

namespace GeoResourceExt {
// Reads the resource name of a geodata update event: "mmdb", "asn", "geo-ip"/"geoip",
// "geo-site"/"geosite", case-sensitive. Anything else throws InvalidArgumentError
// ("Invalid geo resource", parameter "value").
GeoResource fromJson(const QString &text);

// Key of the state store's updating flag of the resource, e.g. "geo_resource_GEOIP".
QString updatingKey(GeoResource resource);
} // namespace GeoResourceExt

// How the colour scheme is derived from the seed colour.
enum class SchemeVariant {
    tonalSpot,
    fidelity,
    monochrome,
    neutral,
    vibrant,
    expressive,
    content,
    rainbow,
    fruitSalad
};
template <>
struct EnumNames<SchemeVariant>
{
    static constexpr std::string_view typeName = "SchemeVariant";
    static constexpr std::array<EnumEntry<SchemeVariant>, 9> entries{{
        {SchemeVariant::tonalSpot, "tonalSpot"},
        {SchemeVariant::fidelity, "fidelity"},
        {SchemeVariant::monochrome, "monochrome"},
        {SchemeVariant::neutral, "neutral"},
        {SchemeVariant::vibrant, "vibrant"},
        {SchemeVariant::expressive, "expressive"},
        {SchemeVariant::content, "content"},
        {SchemeVariant::rainbow, "rainbow"},
        {SchemeVariant::fruitSalad, "fruitSalad"},
    }};
};
