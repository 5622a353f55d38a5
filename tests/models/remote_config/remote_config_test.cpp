/*
 * Checks how the remote configuration record is read from a JSON payload, written back and cached.
 * Many tests start from one minimal payload, change a key or two and read it with fromJson; the
 * outcome is compared as a record, by key order through keysOf, or by the exception thrown. The
 * reader is lenient with the flags and the type, which fall back to defaults, and strict with the
 * other texts and lists. Further tests cover the panel kind derived from the type, the printable
 * form, the copying of maps and the links record.
 */
#include "models/remote_config.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The smallest payload that reads: the required keys only.
Json minimalPayload()
{
    // Customer, crisp and Carousel show that a required key may hold an empty value. Each call
    // parses afresh, so a test can change its copy without affecting another.
    return Json::parse(R"({
        "host_source": "https://www.example.com",
        "Customer": "",
        "crisp": "",
        "InviteLink": "https://www.example.com/#/register?code=",
        "UpdateUrl": "update.example.com",
        "hosts": ["https://api1.example.com", "api2.example.com"],
        "Carousel": []
    })");
}

std::vector<std::string> keysOf(const Json &object)
{
    std::vector<std::string> keys;
    for (const auto &[key, value] : object.items())
        keys.push_back(key);
    return keys;
}

// The order toJson must write. The cached form starts with the same keys and appends its extras,
// so those four stay out of this list.
const std::vector<std::string> kRecordKeys = {"host_source",
                                              "Customer",
                                              "crisp",
                                              "InviteLink",
                                              "UpdateUrl",
                                              "exchange",
                                              "TrafficDetails",
                                              "OnlineTicket",
                                              "KnowledgeCenter",
                                              "Store",
                                              "hosts",
                                              "proxies",
                                              "Carousel",
                                              "campusHosts",
                                              "More",
                                              "appUpdate",
                                              "renewalTrafficNotice",
                                              "checkIn",
                                              "type"};

TEST(RemoteConfigRecord, ReadsEveryFieldAndWritesTheRecordKeysInOrder)
{
    // type and PrimaryColor stand first although they are written late, so output that echoed the
    // payload's order would fail. Flags arrive as text, boolean and number and end as ints: "1"
    // and true become 1, false becomes 0. The unknown key must be ignored.
    const Json payload = Json::parse(R"({
        "type": " ppanel ",
        "PrimaryColor": "#1976D2",
        "host_source": "https://www.example.com",
        "Customer": "https://t.example.com/group",
        "crisp": "chatwoot://abc",
        "InviteLink": "https://www.example.com/#/register?code=",
        "UpdateUrl": "update.example.com",
        "exchange": "1",
        "TrafficDetails": true,
        "OnlineTicket": 2,
        "KnowledgeCenter": false,
        "Store": 0,
        "hosts": ["https://api1.example.com"],
        "proxies": [{"name": "fallback", "type": "ss", "password": "p"}],
        "Carousel": [{"Carouselimages": "https://img.example.com/1.png", "Carouseladdress": "https://a.example.com"}],
        "campusHosts": ["campus.example.com"],
        "More": "more.example.com",
        "appUpdate": {"linux": {"version": "2.0.0"}},
        "renewalTrafficNotice": 1,
        "checkIn": "0",
        "SubscribeUa": "clash-verge/v1.6",
        "SubPath": "/api/v1/client/subscribe",
        "TestUrl": "https://probe.example.com/204",
        "unknown": 1
    })");
    const RemoteConfig config = fromJson<RemoteConfig>(payload);

    const RemoteConfig expected{
        .hostSource = "https://www.example.com",
        .customer = "https://t.example.com/group",
        .crisp = "chatwoot://abc",
        .inviteLink = "https://www.example.com/#/register?code=",
        .updateUrl = "update.example.com",
        .exchange = 1,
        .trafficDetails = 1,
        .onlineTicket = 2,
        .knowledgeCenter = 0,
        .store = 0,
        .hosts = {"https://api1.example.com"},
        .proxies = {Json::parse(R"({"name": "fallback", "type": "ss", "password": "p"})")},
        .carousel = {Carousel{"https://img.example.com/1.png", "https://a.example.com"}},
        .campusHosts = {"campus.example.com"},
        .more = "more.example.com",
        .appUpdate = Json::parse(R"({"linux": {"version": "2.0.0"}})"),
        .renewalTrafficNotice = 1,
        .checkIn = 0,
        .type = "ppanel",
        .subscribeUa = "clash-verge/v1.6",
        .subPath = "/api/v1/client/subscribe",
        .testUrl = "https://probe.example.com/204",
        .primaryColor = "#1976D2",
    };
    EXPECT_EQ(config, expected) << textForm(config).toStdString();

    const Json written = toJson(config);
    EXPECT_EQ(keysOf(written), kRecordKeys);
    EXPECT_EQ(written["exchange"], 1);
    EXPECT_EQ(written["type"], "ppanel");
    EXPECT_EQ(written["Carousel"][0]["Carouselimages"], "https://img.example.com/1.png");

    // toJson leaves out these four settings, and the cached form appends them in this order. The
    // round trip below therefore starts from the cached form; reading back the plain one would
    // lose them.
    std::vector<std::string> cacheKeys = kRecordKeys;
    cacheKeys.insert(cacheKeys.end(), {"SubscribeUa", "SubPath", "TestUrl", "PrimaryColor"});
    const Json cached = toOssCacheJson(config);
    EXPECT_EQ(keysOf(cached), cacheKeys);
    EXPECT_EQ(fromJson<RemoteConfig>(cached), config);
}

TEST(RemoteConfigRecord, CachedFormAddsOnlyNonEmptyExtras)
{
    Json payload = minimalPayload();
    payload["TestUrl"] = "https://probe.example.com/204";
    // An empty extra is left out just like a missing one, so of the four only TestUrl is appended.
    payload["SubscribeUa"] = "";
    const RemoteConfig config = fromJson<RemoteConfig>(payload);

    std::vector<std::string> keys = kRecordKeys;
    EXPECT_EQ(keysOf(toJson(config)), keys);
    keys.push_back("TestUrl");
    EXPECT_EQ(keysOf(toOssCacheJson(config)), keys);

    // A missing optional list, text or map is written as its default, the map as null.
    const Json written = toJson(config);
    EXPECT_EQ(written["proxies"], Json::array());
    EXPECT_EQ(written["campusHosts"], Json::array());
    EXPECT_EQ(written["More"], "");
    EXPECT_TRUE(written["appUpdate"].is_null());
    EXPECT_EQ(written["type"], "v2board");
}

TEST(RemoteConfigRecord, FlagsReadBooleansNumbersAndTexts)
{
    struct Case
    {
        const char *key;
        Json value; // discarded: the key is left out
        int expected;
    };
    // Null is a row of its own, so a left-out key needs a different marker.
    const Json missing(Json::value_t::discarded);
    // KnowledgeCenter and Store default to 1, exchange to 0, and null counts as missing. Texts are
    // trimmed and then read as numbers, and 3 stays 3 instead of becoming 1. The floating 1.0 and
    // the list give 0. In the last row 4294967296 is 2^32, whose low 32 bits are zero: a plain
    // cast would switch the flag off, so it is capped at the largest int.
    const Case cases[] = {
        {"KnowledgeCenter", missing, 1},
        {"Store", missing, 1},
        {"KnowledgeCenter", nullptr, 1},
        {"Store", false, 0},
        {"Store", true, 1},
        {"exchange", missing, 0},
        {"exchange", nullptr, 0},
        {"exchange", "1", 1},
        {"exchange", " 1 ", 1},
        {"exchange", "yes", 0},
        {"exchange", 3, 3},
        {"checkIn", 1.0, 0},
        {"OnlineTicket", Json::array({1}), 0},
        // Kept non-zero rather than wrapped into the int's range.
        {"TrafficDetails", 4294967296LL, 2147483647},
    };
    for (const Case &c : cases) {
        Json payload = minimalPayload();
        if (!c.value.is_discarded())
            payload[c.key] = c.value;
        // Writing the record back lets a row look up its flag by key, with no mapping from keys to
        // members.
        const Json written = toJson(fromJson<RemoteConfig>(payload));
        EXPECT_EQ(written[c.key], c.expected) << c.key << " = " << c.value.dump();
    }
}

TEST(RemoteConfigRecord, TypeIsTrimmedAndFallsBackToTheLegacyDialect)
{
    struct Case
    {
        Json value;
        const char *type;
        PanelKind kind;
    };
    // The type text keeps its case and unknown names; the kind is what folds them. "PPanel" stays
    // as written but maps to ppanel, and "xboard" maps to v2board. The number 7 falls back here,
    // whereas a number in More makes the whole read fail.
    const Case cases[] = {
        {Json(Json::value_t::discarded), "v2board", PanelKind::v2board},
        {nullptr, "v2board", PanelKind::v2board},
        {"", "v2board", PanelKind::v2board},
        {"  \t ", "v2board", PanelKind::v2board},
        {7, "v2board", PanelKind::v2board},
        {"  ppanel ", "ppanel", PanelKind::ppanel},
        {"PPanel", "PPanel", PanelKind::ppanel},
        {"xboard", "xboard", PanelKind::v2board},
    };
    for (const Case &c : cases) {
        Json payload = minimalPayload();
        if (!c.value.is_discarded())
            payload["type"] = c.value;
        const RemoteConfig config = fromJson<RemoteConfig>(payload);
        EXPECT_EQ(config.type, QString::fromUtf8(c.type)) << c.value.dump();
        EXPECT_EQ(panelKindFromOssType(config.type), c.kind) << c.value.dump();
    }
}

TEST(RemoteConfigRecord, PanelKindIgnoresCaseBlanksUnderscoresAndHyphens)
{
    // Separators are dropped inside the name as well as at its ends, so "p pa\tnel" becomes
    // "ppanel". The whole name must match: "ppanel2" gives v2board, as do an empty and an absent
    // type.
    const std::pair<std::optional<QString>, PanelKind> cases[] = {
        {std::nullopt, PanelKind::v2board},
        {QString(), PanelKind::v2board},
        {QStringLiteral(" P-Panel "), PanelKind::ppanel},
        {QStringLiteral("p_panel"), PanelKind::ppanel},
        {QStringLiteral("p pa\tnel"), PanelKind::ppanel},
        {QStringLiteral("ppanel2"), PanelKind::v2board},
        {QStringLiteral("v2board"), PanelKind::v2board},
    };
    for (const auto &[type, kind] : cases)
        EXPECT_EQ(panelKindFromOssType(type), kind) << type.value_or(QStringLiteral("<none>")).toStdString();
    EXPECT_EQ(textForm(PanelKind::ppanel), QStringLiteral("PanelKind.ppanel"));
}

TEST(RemoteConfigRecord, MissingOrMistypedValuesMakeThePayloadUnreadable)
{
    struct Case
    {
        const char *key;
        Json value; // discarded: the key is removed
    };
    const Json removed(Json::value_t::discarded);
    // A required key may be neither missing nor null. An optional key may be missing, but a value
    // of the wrong kind still fails, and one bad element fails its whole list. The Carousel row
    // with just an image shows that the address is required too.
    const Case cases[] = {
        {"host_source", removed},
        {"Customer", nullptr},
        {"crisp", 1},
        {"InviteLink", removed},
        {"UpdateUrl", removed},
        {"hosts", removed},
        {"hosts", "https://api1.example.com"},
        {"hosts", Json::array({"a", 1})},
        {"Carousel", removed},
        {"Carousel", nullptr},
        {"Carousel", Json::array({Json{{"Carouselimages", "x"}}})},
        {"Carousel", Json::array({"x"})},
        {"proxies", Json::array({"ss://x"})},
        {"proxies", Json::object()},
        {"campusHosts", Json::array({Json::object()})},
        {"More", 5},
        {"appUpdate", Json::array()},
        {"SubscribeUa", false},
    };
    for (const Case &c : cases) {
        Json payload = minimalPayload();
        // The minimal payload already holds the required keys, so a missing one has to be erased,
        // not merely left unset.
        if (c.value.is_discarded())
            payload.erase(c.key);
        else
            payload[c.key] = c.value;
        EXPECT_THROW(fromJson<RemoteConfig>(payload), JsonReadError) << c.key << " = " << c.value.dump();
    }
    EXPECT_THROW(fromJson<RemoteConfig>(Json::array()), JsonReadError);
    // The unchanged payload must read; otherwise the failures above could stem from the base and
    // not from the row.
    EXPECT_NO_THROW(fromJson<RemoteConfig>(minimalPayload()));
}

TEST(RemoteConfigRecord, TextFormNamesFallbackProxiesWithoutTheirSecrets)
{
    Json payload = minimalPayload();
    // Proxy entries are kept whole in the record, password included. The printable form shows just
    // the name, which matters because it ends up in output, as in the failure message of the first
    // test here.
    payload["proxies"] = Json::parse(R"([{"name": "hk-1", "type": "ss", "password": "s3cret-pass"}])");
    const QString text = textForm(fromJson<RemoteConfig>(payload));
    EXPECT_TRUE(text.startsWith(QStringLiteral("RemoteConfig(hostSource: https://www.example.com, ")));
    EXPECT_TRUE(text.contains(QStringLiteral("proxies: [hk-1]")));
    EXPECT_FALSE(text.contains(QStringLiteral("s3cret-pass")));
}

TEST(NormalizeStringKeyMap, CopiesObjectsAndTurnsAnythingElseIntoAnEmptyObject)
{
    // Neither level is in sorted order, so the key checks below would notice sorting in the outer
    // or the nested map.
    const Json nested = Json::parse(R"({"z": 1, "a": {"2": [{"y": true, "b": null}], "1": "x"}})");
    const Json normalized = normalizeStringKeyMap(nested);
    EXPECT_EQ(normalized, nested);
    EXPECT_EQ(keysOf(normalized), (std::vector<std::string>{"z", "a"}));
    EXPECT_EQ(keysOf(normalized["a"]), (std::vector<std::string>{"2", "1"}));

    // Json("{}") is a text that happens to hold braces; it is not parsed and so becomes an empty
    // object like the rest. The list around an object is not unwrapped either.
    for (const Json &other : {Json(), Json(3), Json("{}"), Json::array({Json::object()})})
        EXPECT_EQ(normalizeStringKeyMap(other), Json::object()) << other.dump();
}

TEST(MoreLinkConfigRecord, ReadsGroupsOfLinksAndWritesThemBack)
{
    // The first link has no needConnected and must read as false, yet the key is written back. The
    // group with an empty list must survive.
    const Json json = Json::parse(R"({"groups": [
        {"name": "Apps", "list": [
            {"text": "Web", "icon": "web.png", "link": "https://www.example.com"},
            {"text": "Status", "icon": "", "link": "https://status.example.com", "needConnected": true}
        ]},
        {"name": "Empty", "list": []}
    ]})");
    const MoreLinkConfig config = fromJson<MoreLinkConfig>(json);
    // ASSERT stops the test on a wrong count, since the lines below index into the list.
    ASSERT_EQ(config.groups.size(), 2);
    EXPECT_EQ(config.groups[0].list[0], (MoreLink{"Web", "web.png", "https://www.example.com", false}));
    EXPECT_TRUE(config.groups[0].list[1].needConnected);

    const Json written = toJson(config);
    EXPECT_EQ(keysOf(written["groups"][0]), (std::vector<std::string>{"name", "list"}));
    EXPECT_EQ(keysOf(written["groups"][0]["list"][0]),
              (std::vector<std::string>{"text", "icon", "link", "needConnected"}));
    EXPECT_EQ(fromJson<MoreLinkConfig>(written), config);

    // Each text breaks one level: no groups, a group without its list, a link without its address.
    // An empty list is accepted above, a missing one is not.
    for (const char *broken : {R"({})", R"({"groups": [{"name": "A"}]})",
                               R"({"groups": [{"name": "A", "list": [{"text": "t", "icon": "i"}]}]})"})
        EXPECT_THROW(fromJson<MoreLinkConfig>(Json::parse(broken)), JsonReadError) << broken;
}

} // namespace
