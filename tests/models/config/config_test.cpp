/*
 * Guards the stored settings record: its exact default JSON, its round trip, and what each reader
 * does with missing, wrong or unknown values. Three outcomes must be kept apart: missing or null
 * keys give defaults, wrong kinds and unknown names throw with the path of the key, and the tile
 * list and the theme fall back as a whole while the rest is still read. Config::realFromJson works
 * like fromJson but also accepts input that is not an object and switches diagnostic settings off.
 * Many tests start from nonDefaultConfig and alter a copy of it.
 */
#include "models/config.h"

#include "config_printers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every part of the default record as written, in key order. The core patch has its own golden text
// beside its record; here it only has to be the default patch.
const char *const kDefaultPartsJson = R"({
  "currentProfileId": null,
  "overrideDns": false,
  "appSettingProps": {
    "locale": null,
    "dashboardWidgets": ["outboundMode", "trafficUsage", "systemProxyButton", "tunButton", "landingProxyButton"],
    "onlyStatisticsProxy": false,
    "autoLaunch": false,
    "silentLaunch": false,
    "autoRun": false,
    "openLogs": false,
    "closeConnections": true,
    "testUrl": "http://cp.cloudflare.com/generate_204",
    "isAnimateToPage": true,
    "autoCheckUpdate": true,
    "disclaimerAccepted": false,
    "crashlyticsTip": false,
    "crashlytics": false,
    "minimizeOnExit": true,
    "hidden": false,
    "developerMode": false,
    "showTrayTitle": false,
    "customUserAgent": ""
  },
  "networkProps": {
    "systemProxy": true,
    "enableProxyGuard": false,
    "proxyGuardDuration": 30,
    "bypassDomain": ["*debian.org", "*kernel.org", "*gnome.org", "archive.ubuntu.com", "*kde.org",
                     "localhost", "*.local", "127.*", "10.*", "172.16.*", "172.17.*", "172.18.*", "172.19.*",
                     "172.2*", "172.30.*", "172.31.*", "192.168.*"],
    "routeMode": "config",
    "autoSetSystemDns": true,
    "appendSystemDns": false
  },
  "vpnProps": {
    "enable": true,
    "systemProxy": true,
    "ipv6": true,
    "allowBypass": true,
    "dnsHijacking": true,
    "accessControlProps": {
      "enable": false,
      "mode": "rejectSelected",
      "acceptList": [],
      "rejectList": [],
      "sort": "none",
      "isFilterSystemApp": true,
      "isFilterNonInternetApp": true
    }
  },
  "themeProps": {
    "primaryColor": 4279858898,
    "primaryColors": [4286141768, 4292395203, 4294967040, 4290496972, 4289450903, 4279858898, 4284896144],
    "themeMode": "system",
    "schemeVariant": "content",
    "pureBlack": false,
    "textScale": {"enable": false, "scale": 1.0}
  },
  "proxiesStyleProps": {"type": "tab", "sortType": "none", "layout": "standard", "iconStyle": "standard",
                        "cardType": "expand"},
  "windowProps": {"width": 0.0, "height": 0.0, "top": null, "left": null},
  "patchClashConfig": "the default patch",
  "excludeSSIDs": [],
  "externalControllerSecret": ""
})";

TEST(Config, DefaultRecordWritesEveryKeyInOrder)
{
    // The core patch is first compared with its own default and then replaced by the marker text
    // used in the expected JSON, so the remaining dump can be compared in one go.
    Json written = toJson(Config{});
    EXPECT_EQ(written["patchClashConfig"], toJson(ClashConfig{}));
    written["patchClashConfig"] = "the default patch";
    // Compared as text so that key order and the number forms (0.0, 1.0) count too.
    EXPECT_EQ(written.dump(), Json::parse(kDefaultPartsJson).dump());
}

TEST(Config, EmptyOrMissingInputReadsAsTheDefaults)
{
    // Whatever is not an object at the top level counts as no settings at all. This tolerance ends
    // there: a list in place of one of the parts makes the read throw, as a later test shows.
    const std::vector<std::pair<const char *, Json>> inputs{
        {"null", Json()},
        {"empty object", Json::object()},
        {"list", Json::array({1, 2})},
        {"text", Json("config")},
        {"number", Json(5)},
    };
    for (const auto &[name, input] : inputs) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Config::realFromJson(input), Config{});
    }
    EXPECT_EQ(fromJson<Config>(Json::object()), Config{});
    // The part readers that take null give their defaults too.
    EXPECT_EQ(AppSettingProps::safeFromJson(Json()), AppSettingProps{});
    EXPECT_EQ(fromJson<NetworkProps>(Json()), NetworkProps{});
    EXPECT_EQ(fromJson<VpnProps>(Json()), VpnProps{});
    EXPECT_EQ(fromJson<ProxiesStyleProps>(Json()), ProxiesStyleProps{});
    EXPECT_EQ(fromJson<WindowProps>(Json()), WindowProps{});
    EXPECT_EQ(ThemeProps::safeFromJson(Json()), ThemeProps{});
}

// A valid record that differs from the default in every part, shared by several tests. Developer
// mode and the open log setting stay off, and the start-up test relies on that. The tile and
// network name lists start with two different entries so that swapping them is a visible change.
Config nonDefaultConfig()
{
    Config config;
    // Larger than 32 bits can hold, so a narrowing read or write would be noticed.
    config.currentProfileId = 1730000000123;
    config.overrideDns = true;
    auto &app = config.appSettingProps;
    app.locale = QStringLiteral("zh_CN");
    // One tile appears twice on purpose: repetitions must survive a round trip.
    app.dashboardWidgets = {DashboardWidget::campusNetwork, DashboardWidget::vpnButton,
                            DashboardWidget::campusNetwork};
    app.onlyStatisticsProxy = app.autoLaunch = app.silentLaunch = app.autoRun = true;
    app.closeConnections = app.isAnimateToPage = app.autoCheckUpdate = app.minimizeOnExit = false;
    app.disclaimerAccepted = app.crashlyticsTip = app.crashlytics = app.hidden = app.showTrayTitle = true;
    app.testUrl = QStringLiteral("https://example.org/ping");
    app.customUserAgent = QStringLiteral("agent/1.0");
    auto &network = config.networkProps;
    network.systemProxy = false;
    network.enableProxyGuard = true;
    network.proxyGuardDuration = 120;
    network.bypassDomain = {QStringLiteral("*.corp"), QStringLiteral("intranet")};
    network.routeMode = RouteMode::bypassPrivate;
    network.autoSetSystemDns = false;
    network.appendSystemDns = true;
    auto &vpn = config.vpnProps;
    vpn.enable = vpn.ipv6 = false;
    // Filled by position: enable, mode, accept list, reject list, sort order and the two filter
    // switches. Reordering the fields of the record would change the meaning here.
    vpn.accessControlProps =
        AccessControlProps{true,
                           AccessControlMode::acceptSelected,
                           {QStringLiteral("org.example.a")},
                           {QStringLiteral("org.example.b"), QStringLiteral("org.example.c")},
                           AccessSortType::time,
                           false,
                           false};
    // The primary colour is left empty, which differs from the default and has to be written as
    // null. 0xFF000000 lies above the signed 32-bit range, so colours cannot be read through a
    // plain int.
    config.themeProps =
        ThemeProps{std::nullopt, {0xFF000000, 0x12345678}, ThemeMode::dark, SchemeVariant::fruitSalad,
                   true,         TextScale{true, 1.25}};
    config.proxiesStyleProps =
        ProxiesStyleProps{ProxiesType::list, ProxiesSortType::delay, ProxiesLayout::tight,
                          ProxiesIconStyle::icon, ProxyCardType::min};
    // Mixes fractions, a whole number and a negative position, since a window may lie partly
    // beyond the screen's edge.
    config.windowProps = WindowProps{1024.5, 768, 12.25, -3};
    config.patchClashConfig.mixedPort = 7899;
    config.patchClashConfig.allowLan = true;
    config.patchClashConfig.externalController = ExternalControllerStatus::open;
    config.excludeSSIDs = {QStringLiteral("Office"), QStringLiteral("Café 5G")};
    config.externalControllerSecret = QStringLiteral("0123456789abcdef");
    return config;
}

TEST(Config, NonDefaultRecordSurvivesAWriteAndReadAsText)
{
    const Config config = nonDefaultConfig();
    // The text form matters because it is what a stored record goes through; comparing Json values
    // alone would miss losses in dumping or parsing.
    const std::string text = toJson(config).dump();
    const Config read = fromJson<Config>(Json::parse(text));
    EXPECT_EQ(read, config);
    EXPECT_EQ(qHash(read), qHash(config));
    EXPECT_EQ(textForm(read), textForm(config));
    // Writing the record that was read must give the same text again, so repeated saving does not
    // drift.
    EXPECT_EQ(toJson(read).dump(), text);
    // Makes sure the fixture really differs from the defaults; otherwise a reader that ignored its
    // input could pass.
    EXPECT_NE(read, Config{});
}

TEST(Config, StartUpReaderSwitchesTheDiagnosticSettingsOff)
{
    Config stored = nonDefaultConfig();
    stored.appSettingProps.developerMode = true;
    stored.appSettingProps.openLogs = true;
    // Without an open controller in the fixture the check that it gets closed would prove nothing,
    // so the test stops here.
    ASSERT_EQ(stored.patchClashConfig.externalController, ExternalControllerStatus::open);
    const Json json = toJson(stored);
    // The open state is written as a loopback address with its port, not as the name of the enum
    // value.
    ASSERT_EQ(json["patchClashConfig"]["external-controller"], "127.0.0.1:9090");

    const Config read = Config::realFromJson(json);
    // Built from the stored record with just three changes, so that any further alteration by the
    // start-up reader shows as a difference.
    Config expected = stored;
    expected.appSettingProps.developerMode = false;
    expected.appSettingProps.openLogs = false;
    expected.patchClashConfig.externalController = ExternalControllerStatus::close;
    EXPECT_EQ(read, expected);
    // The controller's secret is kept for the next time the user opens it.
    EXPECT_EQ(read.externalControllerSecret, QStringLiteral("0123456789abcdef"));

    // Each one alone is switched off as well; with all three off the record is the one read.
    for (const char *flag : {"developerMode", "openLogs"}) {
        SCOPED_TRACE(flag);
        Json one = toJson(Config{});
        one["appSettingProps"][flag] = true;
        // Starting from the defaults with one flag on, switching it off must lead back to exactly
        // the default record.
        EXPECT_EQ(Config::realFromJson(one), Config{});
    }
    // With the controller closed all three settings are off, and the start-up reader must hand the
    // record through unchanged.
    Config quiet = nonDefaultConfig();
    quiet.patchClashConfig.externalController = ExternalControllerStatus::close;
    EXPECT_EQ(Config::realFromJson(toJson(quiet)), quiet);
}

// Builds {"part": {"key": value}} (or {"key": value} without a part) from a JSON text.
Json withValue(const char *part, const char *key, const char *valueText)
{
    Json inner = Json::object();
    // The value is JSON text, so a string needs its own quotes: R"("12")" is text, while 12 would
    // be a number.
    inner[key] = Json::parse(valueText);
    // An empty part name puts the key at the top level of the record.
    if (*part == '\0')
        return inner;
    // A braced list of key and value pairs builds an object, here with the part as its only key.
    return Json{{part, inner}};
}

// The name only labels the case in failure output. An empty part means a top-level key.
struct StrictCase
{
    const char *name;
    const char *part;
    const char *key;
    const char *value;
};

TEST(Config, WrongKindsAndUnknownNamesFailTheWholeRead)
{
    // Each value is well-formed JSON, so the exception comes from the reader and not from parsing.
    // A tile list given as a single name fails here, whereas a list with an unknown tile only
    // falls back to the default tiles.
    const StrictCase cases[] = {
        {"boolean as text", "appSettingProps", "closeConnections", R"("true")"},
        {"boolean as number", "", "overrideDns", "1"},
        {"text as number", "appSettingProps", "testUrl", "204"},
        {"optional text as list", "appSettingProps", "locale", "[]"},
        {"integer as text", "", "currentProfileId", R"("12")"},
        {"text list with a number", "", "excludeSSIDs", R"(["home", 5])"},
        {"tile list as one name", "appSettingProps", "dashboardWidgets", R"("tunButton")"},
        {"proxies view type", "proxiesStyleProps", "type", R"("grid")"},
        {"proxies view sort by letter case", "proxiesStyleProps", "sortType", R"("Delay")"},
        {"route mode by letter case", "networkProps", "routeMode", R"("BypassPrivate")"},
        {"bypass list as text", "networkProps", "bypassDomain", R"("localhost")"},
        {"guard period as text", "networkProps", "proxyGuardDuration", R"("30")"},
        {"access control as text", "vpnProps", "accessControlProps", R"("on")"},
        {"window width as text", "windowProps", "width", R"("800")"},
        {"core patch port as text", "patchClashConfig", "mixed-port", R"("7890")"},
        {"secret as number", "", "externalControllerSecret", "7"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Json json = withValue(c.part, c.key, c.value);
        EXPECT_THROW(fromJson<Config>(json), JsonReadError);
        // The start-up reader does not hide such errors: it gives defaults for input that is no
        // object, but a wrong field inside an object still throws.
        EXPECT_THROW(Config::realFromJson(json), JsonReadError);
    }
    // The theme is missing from this list because a broken theme is replaced by the default one
    // and does not throw.
    for (const char *part : {"appSettingProps", "networkProps", "vpnProps", "proxiesStyleProps",
                             "windowProps", "patchClashConfig"}) {
        SCOPED_TRACE(part);
        EXPECT_THROW(fromJson<Config>(Json{{part, Json::array()}}), JsonReadError);
    }

    // Written with try and catch because the error's path is needed, which EXPECT_THROW does not
    // give access to.
    try {
        fromJson<Config>(Json::parse(R"({"vpnProps": {"accessControlProps": {"sort": "size"}}})"));
        ADD_FAILURE() << "an unknown sort name was accepted";
    } catch (const JsonReadError &error) {
        // The path names each key from the record's root down to the bad value, joined by dots.
        EXPECT_EQ(error.path(), "vpnProps.accessControlProps.sort");
    }
}

TEST(Config, MissingNullAndUnknownKeysReadAsDefaults)
{
    // Combines the lenient cases in one object. Fractions are cut, 12.9 to 12 and 45.9 to 45, null
    // means default, and unknown keys are ignored at the top level as well as inside a part.
    const Config read = fromJson<Config>(Json::parse(R"({
        "currentProfileId": 12.9, "overrideDns": null, "somethingNew": {"x": 1},
        "appSettingProps": {"closeConnections": null, "testUrl": null, "customUserAgent": null, "future": true},
        "networkProps": {"proxyGuardDuration": 45.9, "bypassDomain": []},
        "vpnProps": {"accessControlProps": null},
        "windowProps": {"width": 0, "height": 500},
        "excludeSSIDs": null
    })"));
    EXPECT_EQ(read.currentProfileId, 12);
    EXPECT_FALSE(read.overrideDns);
    EXPECT_EQ(read.appSettingProps, AppSettingProps{});
    EXPECT_TRUE(read.appSettingProps.closeConnections);
    EXPECT_EQ(read.networkProps.proxyGuardDuration, 45);
    // An empty list that was stored is kept; the 17 default entries must not come back.
    EXPECT_EQ(read.networkProps.bypassDomain, QList<QString>{});
    EXPECT_EQ(read.vpnProps, VpnProps{});
    // Whole numbers are accepted for the sizes, and positions that are not stored stay absent.
    EXPECT_EQ(read.windowProps, (WindowProps{0, 500, std::nullopt, std::nullopt}));
    EXPECT_EQ(read.excludeSSIDs, QList<QString>{});
}

TEST(Config, EmptyPartsReadAsTheirDefaults)
{
    // The access control object is empty inside a part that is otherwise missing its keys, so
    // defaults have to be filled in at both levels.
    const Config read =
        fromJson<Config>(Json::parse(R"({"networkProps": {}, "vpnProps": {"accessControlProps": {}}})"));
    const NetworkProps &network = read.networkProps;
    EXPECT_TRUE(network.systemProxy);
    EXPECT_FALSE(network.enableProxyGuard);
    EXPECT_EQ(network.proxyGuardDuration, 30);
    EXPECT_EQ(network.routeMode, RouteMode::config);
    EXPECT_TRUE(network.autoSetSystemDns);
    EXPECT_FALSE(network.appendSystemDns);
    // Five host patterns followed by twelve local names and ranges. The test stops on another size
    // because the lines below use fixed indexes.
    ASSERT_EQ(network.bypassDomain.size(), 17);
    // The entry 172.2* covers 172.20 to 172.29, which together with the single entries completes
    // the private range from 172.16 to 172.31.
    const QList<QString> privateRanges{
        QStringLiteral("localhost"), QStringLiteral("*.local"),  QStringLiteral("127.*"),
        QStringLiteral("10.*"),      QStringLiteral("172.16.*"), QStringLiteral("172.17.*"),
        QStringLiteral("172.18.*"),  QStringLiteral("172.19.*"), QStringLiteral("172.2*"),
        QStringLiteral("172.30.*"),  QStringLiteral("172.31.*"), QStringLiteral("192.168.*"),
    };
    EXPECT_EQ(network.bypassDomain.mid(5), privateRanges);
    // Index 3 is skipped here because it is the one host entry written without a wildcard, as the
    // check after the loop confirms.
    for (qsizetype i : {0, 1, 2, 4})
        EXPECT_TRUE(network.bypassDomain[i].startsWith(QLatin1Char('*'))) << i;
    EXPECT_FALSE(network.bypassDomain[3].contains(QLatin1Char('*')));

    const VpnProps &vpn = read.vpnProps;
    EXPECT_TRUE(vpn.enable && vpn.systemProxy && vpn.ipv6 && vpn.allowBypass && vpn.dnsHijacking);
    const AccessControlProps &access = vpn.accessControlProps;
    EXPECT_FALSE(access.enable);
    EXPECT_EQ(access.mode, AccessControlMode::rejectSelected);
    EXPECT_TRUE(access.acceptList.isEmpty() && access.rejectList.isEmpty());
    EXPECT_EQ(access.sort, AccessSortType::none);
    EXPECT_TRUE(access.isFilterSystemApp && access.isFilterNonInternetApp);
}

struct TilesCase
{
    const char *name;
    const char *stored; // nullptr: key missing
    QList<DashboardWidget> expected;
};

TEST(Config, TileListFallsBackAsAWhole)
{
    const QList<DashboardWidget> defaults = defaultDashboardWidgets();
    // One bad entry discards the complete list: ["tunButton", "weatherButton"] gives the default
    // tiles, not a list with tunButton alone. An empty list is valid and means that no tiles are
    // shown.
    const TilesCase cases[] = {
        {"missing", nullptr, defaults},
        {"null", "null", defaults},
        {"one unknown tile", R"(["tunButton", "weatherButton"])", defaults},
        {"a null tile", R"(["tunButton", null])", defaults},
        {"a number", R"(["tunButton", 3])", defaults},
        {"name by letter case", R"(["TunButton"])", defaults},
        {"empty", "[]", {}},
        {"order and repetitions kept",
         R"(["landingProxyButton", "intranetIp", "intranetIp"])",
         {DashboardWidget::landingProxyButton, DashboardWidget::intranetIp, DashboardWidget::intranetIp}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Json app = Json::object();
        // Distinguishes a key that is left out from one that is stored as null; both must give the
        // defaults.
        if (c.stored != nullptr)
            app["dashboardWidgets"] = Json::parse(c.stored);
        EXPECT_EQ(fromJson<Config>(Json{{"appSettingProps", app}}).appSettingProps.dashboardWidgets,
                  c.expected);
    }
    // The rows above compare with whatever defaultDashboardWidgets returns, so its content and
    // order are fixed separately here.
    EXPECT_EQ(defaults,
              (QList<DashboardWidget>{DashboardWidget::outboundMode, DashboardWidget::trafficUsage,
                                      DashboardWidget::systemProxyButton, DashboardWidget::tunButton,
                                      DashboardWidget::landingProxyButton}));
    EXPECT_EQ(textForm(DashboardWidget::intranetIp), QStringLiteral("DashboardWidget.intranetIp"));
}

TEST(Config, BrokenThemeGivesTheDefaultThemeAndTheRestReads)
{
    // Covers unknown names, wrong kinds at several depths and a theme that is not an object at
    // all.
    const char *const broken[] = {
        R"({"themeMode": "dim"})",
        R"({"schemeVariant": "Content"})",
        R"({"primaryColors": [4279858898, "blue"]})",
        R"({"primaryColor": "#1976D2"})",
        R"({"textScale": {"scale": "big"}})",
        R"({"textScale": []})",
        R"("dark")",
        "[]",
    };
    for (const char *theme : broken) {
        SCOPED_TRACE(theme);
        // The override flag is set to true, unlike its default, so it can prove that the rest of
        // the record was read. The theme given here is just a placeholder that the next line
        // replaces.
        Json json = Json::parse(R"({"overrideDns": true, "themeProps": {"pureBlack": true}})");
        json["themeProps"] = Json::parse(theme);
        const Config read = fromJson<Config>(json);
        // Valid values next to the broken one are not rescued; the theme is the default one as a
        // whole.
        EXPECT_EQ(read.themeProps, ThemeProps{});
        EXPECT_TRUE(read.overrideDns);
    }
}

TEST(Config, MissingThemeHasTheDefaultColourWhileAnEmptyOneHasNone)
{
    const ThemeProps missing = fromJson<Config>(Json::object()).themeProps;
    // An empty theme object was stored without a colour, which means no chosen colour, while a
    // missing theme takes the default record with its blue.
    const ThemeProps empty = fromJson<Config>(Json{{"themeProps", Json::object()}}).themeProps;
    EXPECT_EQ(missing.primaryColor, 0xFF1976D2);
    EXPECT_EQ(empty.primaryColor, std::nullopt);
    // Starts from the defaults and clears the colour only, which shows that every other field of
    // an empty theme object still gets its default.
    ThemeProps expected;
    expected.primaryColor.reset();
    EXPECT_EQ(empty, expected);
    // Both forms count as the untouched theme, so callers need not tell the missing object from
    // the empty one.
    EXPECT_TRUE(isFactoryTheme(missing));
    EXPECT_TRUE(isFactoryTheme(empty));
    // An empty colour is written as null and stays empty.
    EXPECT_TRUE(toJson(empty)["primaryColor"].is_null());
    EXPECT_EQ(ThemeProps::safeFromJson(toJson(empty)), empty);

    // Defaults apply inside the nested record too: only the switch is stored, and the scale
    // becomes 1.0.
    const ThemeProps scaled = ThemeProps::safeFromJson(Json::parse(R"({"textScale": {"enable": true}})"));
    EXPECT_EQ(scaled.textScale, (TextScale{true, 1.0}));
}

TEST(Config, WindowSizeFallsBackUntilBothSidesAreKnown)
{
    struct SizeCase
    {
        double width;
        double height;
        QSizeF expected;
    };
    // Both sides must be greater than zero, otherwise the pair is replaced by 750 x 600. With 0 x
    // 500 the stored height is dropped as well, so a stored side is never mixed with a default
    // one. No lower limit applies beyond that: 1 x 1 is taken as it is.
    const SizeCase cases[] = {
        {0, 500, QSizeF(750, 600)},  {800, 0, QSizeF(750, 600)},         {-1, 400, QSizeF(750, 600)},
        {800, -5, QSizeF(750, 600)}, {1024.5, 700, QSizeF(1024.5, 700)}, {1, 1, QSizeF(1, 1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        EXPECT_EQ(WindowPropsExt::size(WindowProps{c.width, c.height, std::nullopt, std::nullopt}),
                  c.expected);
    }
}

TEST(Config, EqualityAndHashFollowEveryField)
{
    const Config base = nonDefaultConfig();
    std::vector<std::pair<const char *, Config>> edits;
    // Each edit gets a fresh copy of the base record and makes a single change, so a failure
    // points to the field that equality or the hash overlooks.
    auto edit = [&](const char *name, auto change) {
        Config copy = base;
        change(copy);
        edits.emplace_back(name, copy);
    };
    edit("profile id cleared", [](Config &c) { c.currentProfileId.reset(); });
    // The first two tiles differ, so the swap matters; the first and the third are the same tile
    // and would give an equal record.
    edit("tile order", [](Config &c) {
        std::swap(c.appSettingProps.dashboardWidgets[0], c.appSettingProps.dashboardWidgets[1]);
    });
    edit("bypass entry", [](Config &c) { c.networkProps.bypassDomain.append(QStringLiteral("x")); });
    edit("access list", [](Config &c) { c.vpnProps.accessControlProps.rejectList.removeLast(); });
    edit("text scale", [](Config &c) { c.themeProps.textScale.scale = 1.3; });
    edit("window left cleared", [](Config &c) { c.windowProps.left.reset(); });
    edit("core patch", [](Config &c) { c.patchClashConfig.mixedPort = 1; });
    edit("ssid order", [](Config &c) { std::swap(c.excludeSSIDs[0], c.excludeSSIDs[1]); });
    edit("secret", [](Config &c) { c.externalControllerSecret.clear(); });
    for (const auto &[name, changed] : edits) {
        SCOPED_TRACE(name);
        EXPECT_NE(changed, base);
        // Unequal records may in general share a hash. These pairs are expected not to, so that a
        // field left out of qHash is noticed.
        EXPECT_NE(qHash(changed), qHash(base));
    }
    // Editing a copy leaves the original as it was.
    EXPECT_EQ(base, nonDefaultConfig());
}

TEST(Config, TextFormNamesEveryFieldAndHidesTheSecret)
{
    // Whole sizes appear as 800 in the text form, while JSON keeps a fraction and writes 1.0. An
    // absent position is shown as null.
    EXPECT_EQ(textForm(WindowProps{800, 600, std::nullopt, 10.5}),
              QStringLiteral("WindowProps(width: 800, height: 600, top: null, left: 10.5)"));
    EXPECT_EQ(
        textForm(ProxiesStyleProps{}),
        QStringLiteral("ProxiesStyleProps(type: ProxiesType.tab, sortType: ProxiesSortType.none, layout: "
                       "ProxiesLayout.standard, iconStyle: ProxiesIconStyle.standard, cardType: "
                       "ProxyCardType.expand)"));
    const QString text = textForm(nonDefaultConfig());
    // Only the beginning is compared: it shows the field names, the nesting and the enum values
    // with their type names.
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("Config(currentProfileId: 1730000000123, overrideDns: true, "
                                       "appSettingProps: AppSettingProps(locale: zh_CN, dashboardWidgets: "
                                       "[DashboardWidget.campusNetwork, ")));
    EXPECT_TRUE(text.contains(QStringLiteral("excludeSSIDs: [Office, Café 5G]")));
    // The text form may end up in logs and failure messages, so the secret must not appear in it,
    // although JSON and equality still include it.
    EXPECT_FALSE(text.contains(QStringLiteral("0123456789abcdef")));
}

} // namespace
