/*
 * Table-driven tests pin how PpanelAdapters reads loosely typed panel replies: the envelope check
 * and its payload lookups, lenient number and switch parsing, URL building, and the mapping of
 * site settings to a flat configuration. In most of them a JSON or text literal goes through one
 * static function, and the input is printed when the result differs. The language and subscription
 * tests at the end work on static state instead, so what they load or assign outlives the single
 * call.
 */
#include "l10n/app_localizations.h"
#include "models/ppanel_adapters.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using json = PpanelAdapters::json;

// Malformed text makes json::parse throw. A typo in a literal therefore ends the test while its
// table is being built, before any row is compared.
json parse(const char *text)
{
    return json::parse(text);
}

// Returns the keys in iteration order, so comparing two results checks their sequence as well as
// which keys exist.
std::vector<std::string> keysOf(const json &object)
{
    std::vector<std::string> keys;
    for (const auto &[key, value] : object.items())
        keys.push_back(key);
    return keys;
}

TEST(PpanelEnvelope, JudgesTheCode)
{
    // An object without a code, or with a null one, counts as success. Numbers may be fractional
    // or quoted: 200.7 passes as 200 would, while 0.5e3 is 500 and fails. A boolean is refused
    // here although ni reads true as 1, so the check can't simply hand the code to ni. A root that
    // is not an object fails even when an element inside it holds code 0.
    const std::pair<const char *, bool> cases[] = {
        {R"({"data": 1})", true},     {R"({"code": null})", true},   {R"({"code": 0})", true},
        {R"({"code": 1})", true},     {R"({"code": 200})", true},    {R"({"code": 1.0})", true},
        {R"({"code": 200.7})", true}, {R"({"code": "200"})", true},  {R"({"code": " 1 "})", true},
        {R"({"code": 400})", false},  {R"({"code": -1})", false},    {R"({"code": 0.5e3})", false},
        {R"({"code": "ok"})", false}, {R"({"code": "0x1"})", false}, {R"({"code": true})", false},
        {R"({"code": [0]})", false},  {R"([{"code": 0}])", false},   {R"("ok")", false},
    };
    for (const auto &[body, ok] : cases)
        EXPECT_EQ(PpanelAdapters::isOkEnvelope(parse(body)), ok) << body;
}

TEST(PpanelEnvelope, FailureMessagePrefersANonBlankMessage)
{
    // The chosen text is trimmed, and a message of spaces gives way to msg. A number is turned
    // into its text, so 4001 becomes "4001". When neither key offers anything, the result is
    // nullopt rather than an empty string, which lets a caller tell "no message" from a message.
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {R"({"message": " Bad code ", "msg": "other"})", QStringLiteral("Bad code")},
        {R"({"message": "  ", "msg": " other "})", QStringLiteral("other")},
        {R"({"message": null, "msg": 4001})", QStringLiteral("4001")},
        {R"({"message": "", "msg": ""})", std::nullopt},
        {R"({"code": 500})", std::nullopt},
        {R"(["message"])", std::nullopt},
    };
    for (const auto &[body, expected] : cases)
        EXPECT_EQ(PpanelAdapters::failureMessage(parse(body)), expected) << body;
}

TEST(PpanelEnvelope, FindsTheRowsOfAnOkEnvelope)
{
    // An array in data is taken as it is; in an object, list comes before announcements, and only
    // then are the other keys scanned. A list that isn't an array is skipped, but an empty one is
    // final: with list [] and announcements [2] the result is [], not [2]. An empty array means
    // the rows are known to be none, whereas nullopt means no rows were found or the envelope
    // failed.
    const std::pair<const char *, std::optional<json>> cases[] = {
        {R"({"code": 200, "data": [{"id": 1}]})", parse(R"([{"id": 1}])")},
        {R"({"code": 200, "data": {"total": 1, "list": [{"id": 1}]}})", parse(R"([{"id": 1}])")},
        {R"({"code": 200, "data": {"list": "none", "announcements": [2]}})", parse("[2]")},
        {R"({"code": 200, "data": {"list": [], "announcements": [2]}})", json::array()},
        // Scanned in order: a list of texts is no list of rows, an empty one is.
        {R"({"code": 200, "data": {"tags": ["a"], "rows": [{"id": 3}], "more": [{"id": 4}]}})",
         parse(R"([{"id": 3}])")},
        {R"({"code": 200, "data": {"tags": ["a"], "rows": []}})", json::array()},
        {R"({"code": 200, "data": {"tags": ["a"], "total": 0}})", std::nullopt},
        {R"({"code": 200, "data": "rows"})", std::nullopt},
        {R"({"code": 200})", std::nullopt},
        {R"({"code": 500, "data": [{"id": 1}]})", std::nullopt},
        {R"([{"id": 1}])", std::nullopt},
    };
    for (const auto &[body, expected] : cases)
        EXPECT_EQ(PpanelAdapters::listFromEnvelope(parse(body)), expected) << body;
}

TEST(PpanelEnvelope, MapOnlyFromAnOkEnvelopeWithObjectData)
{
    EXPECT_EQ(PpanelAdapters::mapFromEnvelope(parse(R"({"code": 0, "data": {"b": 1, "a": 2}})")),
              parse(R"({"b": 1, "a": 2})"));
    // An array, missing data, a failing code and a bare string all give nullopt. With code 401
    // even a valid empty object is withheld, so a failed reply can't pass for an empty result.
    for (const char *body :
         {R"({"code": 0, "data": [1]})", R"({"code": 0})", R"({"code": 401, "data": {}})", R"("data")"})
        EXPECT_EQ(PpanelAdapters::mapFromEnvelope(parse(body)), std::nullopt) << body;
}

TEST(PpanelValues, NiReadsIntegersLeniently)
{
    // Text must be a whole decimal integer after trimming, with an optional sign, so "1.5" is
    // refused although the number 2.9 is accepted. Real numbers lose their fraction toward zero:
    // -2.9 gives -2, where rounding down would give -3. Values outside qint64 give nullopt; a
    // plain cast of 18446744073709551615 would wrap to -1.
    const std::pair<json, std::optional<qint64>> cases[] = {
        {" 42 ", 42},
        {"+7", 7},
        {"-7", -7},
        {"4a2", std::nullopt},
        {"1.5", std::nullopt},
        {"0x10", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {2.9, 2},
        {-2.9, -2},
        {1e300, std::nullopt},
        {7, 7},
        {std::uint64_t(18446744073709551615ULL), std::nullopt},
        {true, 1},
        {false, 0},
        {nullptr, std::nullopt},
        {json::array({1}), std::nullopt},
        {json::object(), std::nullopt},
    };
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(PpanelAdapters::ni(value), expected) << value.dump();
}

TEST(PpanelValues, TruthyAcceptsTheUsualSpellingsOfOn)
{
    // Text is trimmed and compared without regard to case against a few words and "1", so the text
    // "2" is off while the number 2 is on. Numbers count as on when they differ from zero; 0.5
    // would be lost if it were cut to an integer first. Arrays and objects are off even when they
    // hold something.
    const std::pair<json, bool> cases[] = {
        {"on", true},
        {"ON", true},
        {" Yes ", true},
        {"TRUE", true},
        {"1", true},
        {"2", false},
        {"off", false},
        {"", false},
        {2, true},
        {-1, true},
        {0, false},
        {0.0, false},
        {0.5, true},
        {true, true},
        {false, false},
        {nullptr, false},
        {json::array({1}), false},
        {json::object(), false},
    };
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(PpanelAdapters::_truthy(value), expected) << value.dump();
}

TEST(PpanelUrls, NormalizesApiBases)
{
    // Only an address without a path, or with just "/", gains "/v1/". An existing path such as
    // "/api" is kept and ends in exactly one slash, so an address that is already normalized comes
    // back unchanged. Blank input stays empty instead of becoming a bare "/v1/".
    const std::pair<const char *, const char *> cases[] = {
        {"https://panel.example.com", "https://panel.example.com/v1/"},
        {" https://panel.example.com/ ", "https://panel.example.com/v1/"},
        {"https://panel.example.com:8443", "https://panel.example.com:8443/v1/"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/v1/"},
        {"https://[2001:db8::1]:8443", "https://[2001:db8::1]:8443/v1/"},
        {"https://panel.example.com/api/", "https://panel.example.com/api/"},
        {"https://panel.example.com/api", "https://panel.example.com/api/"},
        {"https://panel.example.com/v1", "https://panel.example.com/v1/"},
        {"panel.example.com/api", "panel.example.com/api/"},
        // No scheme and no path: no host either, so only the "/" is added.
        {"panel.example.com", "panel.example.com/"},
        // Not a URL at all: the text itself gains "/v1/".
        {"https://pa nel.example.com//", "https://pa nel.example.com/v1/"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto &[base, expected] : cases)
        EXPECT_EQ(PpanelAdapters::normalizePpanelApiBase(QString::fromUtf8(base)),
                  QString::fromUtf8(expected))
            << base;
}

TEST(PpanelUrls, PathPrefixRootAndSiteConfiguration)
{
    // The prefix is the path without its trailing slashes, so a root path yields an empty string.
    // Without a scheme the text before the first slash still counts as the host:
    // "h.example.com/api//" gives "/api". Text that does not parse as a URL gives an empty prefix
    // too.
    const std::pair<const char *, const char *> prefixes[] = {
        {"https://h.example.com/api/v1/", "/api/v1"},
        {"h.example.com/api//", "/api"},
        {"https://h.example.com", ""},
        {"https://h.example.com///", ""},
        {"", ""},
        {"https://h example.com/api", ""},
    };
    for (const auto &[base, expected] : prefixes)
        EXPECT_EQ(PpanelAdapters::apiPathPrefixFromBase(QString::fromUtf8(base)), QString::fromUtf8(expected))
            << base;

    // All trailing slashes of the origin are dropped, and the root itself ends without one, unlike
    // the result of normalizePpanelApiBase.
    EXPECT_EQ(PpanelAdapters::ppanelApiRootForOrigin(QStringLiteral("https://h.example.com///")),
              QStringLiteral("https://h.example.com/v1"));
    EXPECT_EQ(PpanelAdapters::ppanelApiRootForOrigin(QStringLiteral("https://h.example.com")),
              QStringLiteral("https://h.example.com/v1"));

    EXPECT_EQ(PpanelAdapters::siteConfigUrl(QStringLiteral("https://h.example.com/v1/")),
              QStringLiteral("https://h.example.com/v1/common/site/config"));
    // A slash is added only when the base lacks one, and extra ones are not collapsed, so the
    // doubled slash survives in the result.
    EXPECT_EQ(PpanelAdapters::siteConfigUrl(QStringLiteral("https://h.example.com/v1//")),
              QStringLiteral("https://h.example.com/v1//common/site/config"));
    EXPECT_EQ(PpanelAdapters::siteConfigUrl(QStringLiteral("https://h.example.com/v1")),
              QStringLiteral("https://h.example.com/v1/common/site/config"));
}

TEST(PpanelSiteConfig, BuildsTheLegacyCommConfig)
{
    // Nested and top-level settings contradict each other here. Email verification is off under
    // auth.email but 1 at the top, and ends as 1; forcedInvite turns invitations on although
    // forced_invite is null and is_invite_force is false. The captcha type is trimmed and
    // lowercased, while the site key is trimmed but keeps its case.
    const json data = parse(R"({
        "auth": {"email": {"enable_verify": false, "enable_domain_suffix": true, "domain_suffix_list": "a.com,b.com"}},
        "is_email_verify": 1,
        "invite": {"forced_invite": null, "forcedInvite": "true"},
        "is_invite_force": false,
        "verify": {"captcha_type": " Turnstile ", "enable_user_register_captcha": 1,
                   "enable_user_login_captcha": "on", "turnstile_site_key": " 0xSITE ",
                   "enable_reset_password_verify": true}
    })");
    // The switches must be the numbers 0 and 1: a JSON true does not equal 1, so an adapter that
    // passed booleans through would fail this comparison.
    const json expected = parse(R"({
        "is_email_verify": 1,
        "is_invite_force": 1,
        "enable_register_captcha": 0,
        "enable_register_local_captcha": 0,
        "enable_register_turnstile": 1,
        "enable_login_turnstile": 1,
        "enable_reset_turnstile": 1,
        "turnstile_site_key": "0xSITE",
        "ppanel_captcha_type": "turnstile",
        "email_whitelist_suffix": ["a.com", "b.com"]
    })");
    const json config = PpanelAdapters::siteConfigDataToLegacyCommConfig(data);
    EXPECT_EQ(config, expected);
    EXPECT_EQ(keysOf(config), keysOf(expected));
}

TEST(PpanelSiteConfig, FallsBackToTopLevelSettings)
{
    // Whole objects are compared, so leaving ppanel_captcha_type out of the expected text asserts
    // its absence. Sections of the wrong type, such as "invite": "forced" or "verify": "broken",
    // are passed over and the top-level keys still apply: in the last row enable_login_verify 1
    // with key 12 turns the login switch on.
    const std::pair<const char *, const char *> cases[] = {
        // Nothing set: every switch off, no captcha type.
        {R"({})", R"({"is_email_verify": 0, "is_invite_force": 0, "enable_register_captcha": 0,
                    "enable_register_local_captcha": 0, "enable_register_turnstile": 0,
                    "enable_login_turnstile": 0, "enable_reset_turnstile": 0, "turnstile_site_key": "",
                    "email_whitelist_suffix": []})"},
        // Top-level keys of older sites; a login captcha without a site key stays off, and so does the
        // registration check: without a site key or a captcha type there is nothing to verify with.
        {R"({"email_verify": "yes", "invite": "forced", "is_invite_force": 1, "enable_register_verify": true,
             "enable_login_verify": true, "email_whitelist_suffix": ["x.org"]})",
         R"({"is_email_verify": 1, "is_invite_force": 1, "enable_register_captcha": 0,
             "enable_register_local_captcha": 0, "enable_register_turnstile": 0,
             "enable_login_turnstile": 0, "enable_reset_turnstile": 0, "turnstile_site_key": "",
             "email_whitelist_suffix": ["x.org"]})"},
        // A site key number is taken as its text.
        {R"({"verify": "broken", "enable_login_verify": 1, "turnstile_site_key": 12,
             "auth": {"email": "broken"}})",
         R"({"is_email_verify": 0, "is_invite_force": 0, "enable_register_captcha": 0,
             "enable_register_local_captcha": 0, "enable_register_turnstile": 0,
             "enable_login_turnstile": 1, "enable_reset_turnstile": 0, "turnstile_site_key": "12",
             "email_whitelist_suffix": []})"},
    };
    for (const auto &[data, expected] : cases)
        EXPECT_EQ(PpanelAdapters::siteConfigDataToLegacyCommConfig(parse(data)), parse(expected)) << data;
    // Data that isn't an object is treated like an empty one and yields the all-off configuration;
    // looking up a text key in an array would otherwise throw.
    EXPECT_EQ(PpanelAdapters::siteConfigDataToLegacyCommConfig(json::array()),
              PpanelAdapters::siteConfigDataToLegacyCommConfig(json::object()));
}

// The site configuration as the published PPanel server sends it: "verify" with a site key and three
// switches, no captcha type.
TEST(PpanelSiteConfig, PublishedVerifyShapeTurnsTurnstileOnPerPage)
{
    // The three numbers are filled by position as registration, reset, login, while the JSON text
    // names login first. In the second row login and reset are on and registration is off, which
    // reads 0, 1, 1.
    struct Case
    {
        const char *verify;
        int registerTurnstile;
        int resetTurnstile;
        int loginTurnstile;
    };
    const Case cases[] = {
        {R"({"turnstile_site_key": "0x4AAA", "enable_login_verify": false, "enable_register_verify": true,
             "enable_reset_password_verify": false})", 1, 0, 0},
        {R"({"turnstile_site_key": "0x4AAA", "enable_login_verify": true, "enable_register_verify": false,
             "enable_reset_password_verify": true})", 0, 1, 1},
        {R"({"turnstile_site_key": "", "enable_login_verify": true, "enable_register_verify": true,
             "enable_reset_password_verify": true})", 0, 0, 0},
    };
    for (const Case &c : cases) {
        // The expectations below don't print their input, so the trace adds the verify text to
        // each failure in this pass.
        SCOPED_TRACE(c.verify);
        const json config =
            PpanelAdapters::siteConfigDataToLegacyCommConfig(json{{"verify", parse(c.verify)}});
        // config is const, and [] on a const json object must not name a missing key. These
        // lookups therefore rely on the adapter writing every switch, including those that are
        // off.
        EXPECT_EQ(config["enable_register_turnstile"], c.registerTurnstile);
        EXPECT_EQ(config["enable_register_local_captcha"], 0);
        EXPECT_EQ(config["enable_register_captcha"], 0);
        EXPECT_EQ(config["enable_reset_turnstile"], c.resetTurnstile);
        EXPECT_EQ(config["enable_login_turnstile"], c.loginTurnstile);
        // Without a captcha type the key is left out rather than set to an empty text, so a reader
        // has to check for it first.
        EXPECT_FALSE(config.contains("ppanel_captcha_type"));
    }
}

TEST(PpanelSiteConfig, RegisterCaptchaFlags)
{
    struct Case
    {
        const char *verify;
        const char *data;
        RegisterCaptchaFlags expected;
    };
    // The braces hold type, local and turnstile, and no row expects both flags at once. The type
    // keeps its own lowercased name, so "CloudFlare" becomes "cloudflare" and not "turnstile". A
    // site key does not override a picture type: "image" with key "k" still gives local. A type
    // and a key without an enabling switch turn nothing on.
    const Case cases[] = {
        {R"({"captcha_type": "CloudFlare", "enable_register_captcha": true, "turnstile_site_key": "k"})",
         "{}",
         {"cloudflare", false, true}},
        // Turnstile named without a site key: nothing to show, and never the picture captcha instead.
        {R"({"captcha_type": "CloudFlare", "enable_register_captcha": true})",
         "{}",
         {"cloudflare", false, false}},
        // The published server: no captcha type, Turnstile whenever there is a site key.
        {R"({"turnstile_site_key": "0x4AAA", "enable_login_verify": false, "enable_register_verify": true,
             "enable_reset_password_verify": true})",
         "{}",
         {"", false, true}},
        {R"({"captcha_type": "image", "enable_register_verify": "1", "turnstile_site_key": "k"})",
         "{}",
         {"image", true, false}},
        {R"({"captcha_type": "turnstile", "turnstile_site_key": "k"})", "{}", {"turnstile", false, false}},
        // The first present key decides, even when it says off.
        {R"({"enable_user_register_captcha": false})",
         R"({"enable_register_captcha": true})",
         {"", false, false}},
        {"{}",
         R"({"ppanel_captcha_type": " Turnstile", "enable_register_captcha": "on",
                   "turnstile_site_key": " k "})",
         {"turnstile", false, true}},
        {"{}", R"({"enable_register_verify": null, "enable_register_captcha": 1})", {"", false, false}},
        {"{}", R"({"ppanel_captcha_type": "local", "enable_register_captcha": 1})", {"local", true, false}},
    };
    for (const Case &c : cases) {
        const RegisterCaptchaFlags flags =
            PpanelAdapters::resolveRegisterCaptchaFlags(parse(c.verify), parse(c.data));
        EXPECT_EQ(flags, c.expected) << c.verify << " " << c.data << " -> " << flags.type.toStdString() << " "
                                     << flags.local << flags.turnstile;
    }
}

TEST(PpanelSiteConfig, EmailSuffixWhitelist)
{
    // settings holds the email section, and nullopt stands for a site that has none, which differs
    // from a section whose switch is missing.
    struct Case
    {
        const char *data;
        std::optional<json> settings;
        const char *expected;
    };
    // A top-level array wins over the settings, whereas a top-level string is not split. Otherwise
    // the settings count only when enable_domain_suffix is on. Their text is split at commas,
    // semicolons and line breaks, then trimmed, with empty pieces dropped: "a.com; b.com,,\nc.com"
    // gives three entries. The raw literal leaves \n for the JSON parser to turn into a line
    // break. An array is passed on unchanged, even the number 5.
    const Case cases[] = {
        {R"({"email_whitelist_suffix": ["top.com"]})",
         parse(R"({"enable_domain_suffix": true, "domains": "x.com"})"), R"(["top.com"])"},
        {"{}", parse(R"({"enable_domain_suffix": "1", "domains": "a.com; b.com,,\nc.com"})"),
         R"(["a.com", "b.com", "c.com"])"},
        {"{}", parse(R"({"enable_domain_suffix": true, "whitelist_suffix": "\r\n,d.com;;"})"),
         R"(["d.com"])"},
        {"{}", parse(R"({"enable_domain_suffix": true, "domain_suffix_list": ["e.com", 5]})"),
         R"(["e.com", 5])"},
        {"{}", parse(R"({"enable_domain_suffix": true, "suffixes": "   "})"), "[]"},
        {"{}", parse(R"({"enable_domain_suffix": true, "suffixes": 7})"), "[]"},
        {"{}", parse(R"({"enable_domain_suffix": false, "domains": "a.com"})"), "[]"},
        {"{}", parse(R"({"domains": "a.com"})"), "[]"},
        {R"({"email_whitelist_suffix": "a.com"})", std::nullopt, "[]"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PpanelAdapters::_parseEmailWhitelistSuffix(parse(c.data), c.settings), parse(c.expected))
            << c.data << " " << (c.settings ? c.settings->dump() : "none");
}

TEST(PpanelLanguage, FollowsTheLocaleInForce)
{
    // The default can be seen only while no locale is loaded. Another test in the same process may
    // have loaded one already, so the check is conditional and the test does not depend on run
    // order.
    if (AppLocalizations::localeName().isEmpty()) {
        EXPECT_EQ(PpanelAdapters::resolvePpanelLanguage(), QStringLiteral("zh-CN"));
    }
    AppLocalizations::load(AppLocale{"zh", "Hant", "TW"});
    EXPECT_EQ(PpanelAdapters::resolvePpanelLanguage(), QStringLiteral("zh-Hant-TW"));
    // Empty script and region parts are left out together with their hyphens, giving "en" and not
    // "en--". This load also replaces the previous locale, and it stays in force after the test.
    AppLocalizations::load(AppLocale{"en", "", ""});
    EXPECT_EQ(PpanelAdapters::resolvePpanelLanguage(), QStringLiteral("en"));
}

TEST(PpanelUserSubscribe, ClearingForgetsBothValues)
{
    // The id and the row are separate static values describing the same subscription. Both are set
    // first, so a clear that forgot one would leave a stale half behind and fail; both must end as
    // nullopt, not as 0 or a JSON null.
    PpanelAdapters::currentUserSubscribeId = 12;
    PpanelAdapters::currentUserSubscribeRow = parse(R"({"id": 12, "token": "t"})");
    PpanelAdapters::clearUserSubscribe();
    EXPECT_EQ(PpanelAdapters::currentUserSubscribeId, std::nullopt);
    EXPECT_EQ(PpanelAdapters::currentUserSubscribeRow, std::nullopt);
}

} // namespace
