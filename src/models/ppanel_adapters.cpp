/*
 * Judges the reply envelopes of a PPanel server, reads their loosely typed values, derives API
 * URLs and rebuilds the site configuration in the legacy shape. The envelope readers first ask
 * isOkEnvelope() and then reach into "data" through field(), which folds a missing key and a null
 * into one nullptr. Whole numbers end up in integerOf(), directly or by way of ni(), so range
 * checks sit in one place. siteConfigDataToLegacyCommConfig() leaves the captcha choice and the
 * e-mail suffixes to two helpers and writes the switches itself. The remembered subscribe row is
 * the one piece of shared state, and the code here does no more than clear it.
 */
#include "models/ppanel_adapters.h"

#include "l10n/app_localizations.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>

using json = PpanelAdapters::json;

namespace {

// The value at `key` of an object, or nullptr when the map is not an object or the value is missing or
// null. The site configuration reads its settings through chains of such look-ups.
const json *field(const json &map, const char *key)
{
    if (!map.is_object())
        return nullptr;
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return nullptr;
    // The pointer aims into `map`, so it holds only while that object lives and is not changed.
    return &*it;
}

// The first candidate that is present and not null.
const json *firstPresent(std::initializer_list<const json *> candidates)
{
    // The order of the candidates is their precedence. A present false or 0 still wins, so an
    // explicit "off" hides a later "on".
    for (const json *candidate : candidates) {
        if (candidate != nullptr)
            return candidate;
    }
    return nullptr;
}

// A value's text form: a text as it is, anything else as its JSON text.
QString ppanelTextOf(const json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string &>());
    // With the default handler dump() throws on invalid UTF-8; `replace` puts U+FFFD there
    // instead, which keeps the readers free of exceptions.
    return QString::fromStdString(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

// The trimmed text form of the value, or the empty text when there is none.
QString trimmedTextOf(const json *value)
{
    return value != nullptr ? ppanelTextOf(*value).trimmed() : QString();
}

// The integer part of a finite number, or nothing.
std::optional<qint64> truncated(double number)
{
    if (!std::isfinite(number))
        return std::nullopt;
    // Cuts toward zero: 1.9 becomes 1 and -1.9 becomes -1.
    const double whole = std::trunc(number);
    // Both bounds are exact in double; the upper one is 2^63, just past the largest qint64.
    constexpr double lowest = static_cast<double>(std::numeric_limits<qint64>::min());
    constexpr double pastMax = -lowest;
    // Casting a double outside the qint64 range is undefined behaviour, so the range is checked
    // before the cast below.
    if (!(whole >= lowest && whole < pastMax))
        return std::nullopt;
    return static_cast<qint64>(whole);
}

std::optional<qint64> integerOf(const json &value)
{
    // is_number_integer() is true for unsigned values too, so this test has to come first. Read as
    // signed, 18446744073709551615 would turn into -1; here it gives nothing.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float())
        return truncated(value.get<double>());
    return std::nullopt;
}

QString withoutTrailingSlashes(QString text)
{
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

} // namespace

bool PpanelAdapters::isOkEnvelope(const json &body)
{
    if (!body.is_object())
        return false;
    const auto it = body.find("code");
    if (it == body.end() || it->is_null())
        return true;
    if (it->is_number()) {
        // A real is cut first, so 200.0 and 1.7 both pass. A number too large for qint64 gives
        // nothing and counts as a failure.
        const std::optional<qint64> code = integerOf(*it);
        return code && (*code == 0 || *code == 1 || *code == 200);
    }
    if (!it->is_string())
        return false;
    // Compared as text, not parsed: " 200 " passes, while "200.0" and "00" do not.
    const QString code = ppanelTextOf(*it).trimmed();
    return code == QLatin1String("200") || code == QLatin1String("0") || code == QLatin1String("1");
}

bool PpanelAdapters::endsSession(const json &body)
{
    if (!body.is_object())
        return false;
    const auto it = body.find("code");
    if (it == body.end())
        return false;
    // 0 lies outside the range tested below, so it stands for "no readable code": a null, a
    // boolean or an object leaves it untouched.
    qint64 code = 0;
    if (it->is_number()) {
        code = integerOf(*it).value_or(0);
    } else if (it->is_string()) {
        bool ok = false;
        // toLongLong() returns 0 when it fails, so `ok` need not be looked at.
        code = ppanelTextOf(*it).trimmed().toLongLong(&ok, 10);
    }
    return code >= 40002 && code <= 40005;
}

bool PpanelAdapters::refusesCoupon(const json &body)
{
    const json *code = field(body, "code");
    // Through ni() the code may come as a number or a text: 50003 and "50003" are both refusals.
    const std::optional<qint64> number = code != nullptr ? ni(*code) : std::nullopt;
    return number && *number >= 50001 && *number <= 50006;
}

bool PpanelAdapters::refusesQuota(const json &body)
{
    const json *code = field(body, "code");
    // An empty optional is unequal to any number, so an unreadable code gives false without a test
    // of its own.
    return code != nullptr && ni(*code) == 60006;
}

std::optional<QString> PpanelAdapters::failureMessage(const json &body)
{
    // A blank "message" does not end the search: {"message": " ", "msg": "Sold out"} gives "Sold
    // out". A value that is not a text comes out as its JSON text, so a message of 5 gives "5".
    for (const char *key : {"message", "msg"}) {
        const QString text = trimmedTextOf(field(body, key));
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}

// Returns a pointer into `body` so that the copying and the moving listFromEnvelope() can share
// one search. It must not outlive `body`.
const PpanelAdapters::json *PpanelAdapters::_envelopeRows(const json &body)
{
    if (!body.is_object() || !isOkEnvelope(body))
        return nullptr;
    const json *data = field(body, "data");
    if (data == nullptr)
        return nullptr;
    if (data->is_array())
        return data;
    if (!data->is_object())
        return nullptr;
    // Under these two names a list is taken whatever its elements are; the search further down is
    // stricter because it has no name to go by.
    for (const char *key : {"list", "announcements"}) {
        const json *rows = field(*data, key);
        if (rows != nullptr && rows->is_array())
            return rows;
    }
    // ordered_json keeps the order of the reply, so "first" means first as sent. In {"total": 2,
    // "tags": ["a"], "rows": [{"id": 1}]} the number and the list of texts are passed over and
    // "rows" is taken. empty() is asked before front(), which is undefined on an empty list.
    for (const auto &[key, value] : data->items()) {
        if (value.is_array() && (value.empty() || value.front().is_object()))
            return &value;
    }
    return nullptr;
}

std::optional<json> PpanelAdapters::listFromEnvelope(const json &body)
{
    if (const json *rows = _envelopeRows(body))
        return std::make_optional(*rows);
    return std::nullopt;
}

// The list taken out stays behind in `body` as null, so a second call does not find it again.
std::optional<json> PpanelAdapters::listFromEnvelope(json &&body)
{
    // Found in `body` itself, which is not const: moved out, not copied.
    if (const json *rows = _envelopeRows(body))
        return std::make_optional(std::move(const_cast<json &>(*rows)));
    return std::nullopt;
}

std::optional<json> PpanelAdapters::mapFromEnvelope(const json &body)
{
    if (!body.is_object() || !isOkEnvelope(body))
        return std::nullopt;
    const json *data = field(body, "data");
    // An empty object is still returned, so callers can tell it from a failed reply. A list under
    // "data" gives nothing.
    if (data == nullptr || !data->is_object())
        return std::nullopt;
    return std::make_optional(*data);
}

std::optional<qint64> PpanelAdapters::ni(const json &value)
{
    if (value.is_number())
        return integerOf(value);
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (!value.is_string())
        return std::nullopt;
    const QString text = ppanelTextOf(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    // Base 10 is fixed, so "010" is 10 and "0x10" is refused. A text must be a whole number:
    // "12.9" gives nothing, although the JSON number 12.9 gives 12.
    const qint64 number = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return number;
}

std::optional<qint64> PpanelAdapters::idOf(const json &value)
{
    // The panel numbers its records from 1: a real cut to a whole number, 0 or a negative would name another
    // record, or none the panel knows.
    if (!value.is_number_integer() && !value.is_string())
        return std::nullopt;
    const std::optional<qint64> id = ni(value);
    return id && *id > 0 ? id : std::nullopt;
}

bool PpanelAdapters::_truthy(const json &value)
{
    if (value.is_boolean())
        return value.get<bool>();
    // Reals are tested before integerOf() can cut them: 0.5 is on, but its integer part is 0.
    if (value.is_number_float())
        return value.get<double>() != 0.0;
    // integerOf() gives nothing for an unsigned number above the qint64 range. Such a number is
    // not zero, hence the fallback of 1.
    if (value.is_number())
        return integerOf(value).value_or(1) != 0;
    if (!value.is_string())
        return false;
    // Texts follow a fixed list, not the number rule: the number 2 is on, the text "2" is off.
    const QString text = ppanelTextOf(value).trimmed().toLower();
    return text == QLatin1String("1") || text == QLatin1String("true") || text == QLatin1String("yes") ||
           text == QLatin1String("on");
}

QString PpanelAdapters::apiPathPrefixFromBase(const QString &base)
{
    QString text = base.trimmed();
    if (text.isEmpty())
        return QString();
    // Without a scheme QUrl would read "h/api" as a path altogether, and the host would end up in
    // the prefix.
    if (!text.startsWith(QLatin1String("http://")) && !text.startsWith(QLatin1String("https://")))
        text.prepend(QLatin1String("https://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return QString();
    // Everything after the last non-"/" is dropped, so a lone "/" ends up empty as well.
    return withoutTrailingSlashes(url.path(QUrl::FullyEncoded));
}

QString PpanelAdapters::normalizePpanelApiBase(const QString &base)
{
    QString text = base.trimmed();
    if (text.isEmpty())
        return text;
    // The slash matters for relative resolution: without it the last path segment would be
    // replaced instead of extended.
    if (!text.endsWith(QLatin1Char('/')))
        text.append(QLatin1Char('/'));
    if (!apiPathPrefixFromBase(text).isEmpty())
        return text;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return withoutTrailingSlashes(text) + QStringLiteral("/v1/");
    QString host = url.host(QUrl::FullyEncoded);
    // A base typed without a scheme has no host here, since `text`, unlike the prefix above, is
    // parsed as it stands. It goes back with its slash and no "/v1/".
    if (host.isEmpty())
        return text;
    // QUrl hands an IPv6 literal out without its brackets; the URL needs them back.
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    QString root = url.scheme() + QStringLiteral("://") + host;
    // QUrl reports -1 when the URL names no port.
    if (url.port() != -1)
        root += QLatin1Char(':') + QString::number(url.port());
    return root + QStringLiteral("/v1/");
}

QString PpanelAdapters::ppanelApiRootForOrigin(const QString &origin)
{
    // Ends without "/", unlike normalizePpanelApiBase(); siteConfigUrl() accepts both forms.
    return withoutTrailingSlashes(origin) + QStringLiteral("/v1");
}

QString PpanelAdapters::siteConfigUrl(const QString &apiBase)
{
    QString base = apiBase;
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/common/site/config");
}

json PpanelAdapters::siteConfigDataToLegacyCommConfig(const json &data)
{
    // The legacy settings carry their switches as the numbers 1 and 0, and the sign-in and registration
    // pages compare with the number 1, so the converted settings do the same.
    const auto switchValue = [](bool on) { return json(on ? 1 : 0); };
    std::optional<json> emailSettings;
    if (const json *auth = field(data, "auth"); auth != nullptr && auth->is_object()) {
        if (const json *email = field(*auth, "email"); email != nullptr && email->is_object())
            emailSettings = *email;
    }
    // A named local, because the pointers field() takes from `email` point into it when the site
    // sends no e-mail settings.
    const json noSettings = json::object();
    const json &email = emailSettings ? *emailSettings : noSettings;

    // The e-mail settings speak before the two top-level flags.
    const json *emailVerify = firstPresent(
        {field(email, "enable_verify"), field(data, "is_email_verify"), field(data, "email_verify")});

    const json *invite = nullptr;
    // Once "invite" is an object, the top-level "is_invite_force" is not consulted, even if the
    // object holds neither key.
    if (const json *inviteSettings = field(data, "invite");
        inviteSettings != nullptr && inviteSettings->is_object())
        invite =
            firstPresent({field(*inviteSettings, "forced_invite"), field(*inviteSettings, "forcedInvite")});
    else
        invite = field(data, "is_invite_force");

    const json *verifyValue = field(data, "verify");
    const json verify = verifyValue != nullptr && verifyValue->is_object() ? *verifyValue : json::object();

    const RegisterCaptchaFlags captcha = resolveRegisterCaptchaFlags(verify, data);

    const json *loginCaptcha =
        firstPresent({field(verify, "enable_user_login_captcha"), field(verify, "enable_login_verify"),
                      field(data, "enable_login_verify")});
    const QString siteKey =
        trimmedTextOf(firstPresent({field(verify, "turnstile_site_key"), field(data, "turnstile_site_key")}));

    // Some sites switch verification off in the e-mail settings yet keep the top-level flag at 1.
    const json *topLevelVerify = field(data, "is_email_verify");
    // The second half can overrule the first: with "enable_verify" false and "is_email_verify" 1
    // the result is on. It asks for the number 1, so a top-level true or "1" does not overrule an
    // explicit false.
    const bool emailVerifyOn =
        (emailVerify != nullptr && _truthy(*emailVerify)) ||
        (topLevelVerify != nullptr && topLevelVerify->is_number() && *topLevelVerify == 1);

    json config = json::object();
    config["is_email_verify"] = switchValue(emailVerifyOn);
    config["is_invite_force"] = switchValue(invite != nullptr && _truthy(*invite));
    // The next two keys carry the same flag and have to stay equal.
    config["enable_register_captcha"] = switchValue(captcha.local);
    config["enable_register_local_captcha"] = switchValue(captcha.local);
    config["enable_register_turnstile"] = switchValue(captcha.turnstile);
    // Turnstile cannot be shown without its site key, so a switch that is on with no key is
    // written as 0. The reset switch below follows the same rule.
    config["enable_login_turnstile"] =
        switchValue(loginCaptcha != nullptr && _truthy(*loginCaptcha) && !siteKey.isEmpty());
    const json *resetVerify =
        firstPresent({field(verify, "enable_reset_password_verify"), field(data, "enable_reset_password_verify")});
    config["enable_reset_turnstile"] =
        switchValue(resetVerify != nullptr && _truthy(*resetVerify) && !siteKey.isEmpty());
    config["turnstile_site_key"] = siteKey.toStdString();
    // Without a type the key is left out, not written as an empty text.
    if (!captcha.type.isEmpty())
        config["ppanel_captcha_type"] = captcha.type.toStdString();
    config["email_whitelist_suffix"] = _parseEmailWhitelistSuffix(data, emailSettings);
    return config;
}

RegisterCaptchaFlags PpanelAdapters::resolveRegisterCaptchaFlags(const json &verify, const json &data)
{
    RegisterCaptchaFlags flags;
    // Filled before the early return, so the type is reported even when registration verification
    // is off. Lower case is what the contains() tests below rely on.
    flags.type =
        trimmedTextOf(firstPresent({field(verify, "captcha_type"), field(data, "ppanel_captcha_type")}))
            .toLower();
    const json *registerFlag =
        firstPresent({field(verify, "enable_user_register_captcha"), field(verify, "enable_register_captcha"),
                      field(verify, "enable_register_verify"), field(data, "enable_register_verify"),
                      field(data, "enable_register_captcha")});
    if (registerFlag == nullptr || !_truthy(*registerFlag))
        return flags;
    const QString siteKey =
        trimmedTextOf(firstPresent({field(verify, "turnstile_site_key"), field(data, "turnstile_site_key")}));
    const bool namesTurnstile =
        flags.type.contains(QLatin1String("turnstile")) || flags.type.contains(QLatin1String("cloudflare"));
    // The published server verifies with Turnstile alone and names no captcha type; it has no route for a
    // picture captcha. A picture is asked for only when the site names a captcha type of its own.
    if (!siteKey.isEmpty() && (flags.type.isEmpty() || namesTurnstile))
        flags.turnstile = true;
    else if (!flags.type.isEmpty() && !namesTurnstile)
        flags.local = true;
    return flags;
}

json PpanelAdapters::_parseEmailWhitelistSuffix(const json &data, const std::optional<json> &emailSettings)
{
    // A top-level list wins even when it is empty, and the domain-suffix switch is then not asked.
    // A top-level value of another kind is passed over.
    if (const json *list = field(data, "email_whitelist_suffix"); list != nullptr && list->is_array())
        return *list;
    if (!emailSettings)
        return json::array();
    const json *enabled = field(*emailSettings, "enable_domain_suffix");
    if (enabled == nullptr || !_truthy(*enabled))
        return json::array();
    const json *suffixes =
        firstPresent({field(*emailSettings, "domain_suffix_list"), field(*emailSettings, "whitelist_suffix"),
                      field(*emailSettings, "suffixes"), field(*emailSettings, "domains")});
    if (suffixes == nullptr)
        return json::array();
    if (suffixes->is_array())
        return *suffixes;
    if (!suffixes->is_string())
        return json::array();
    // A run of separators counts as one, and a blank alone does not separate: "a.com, b.com;\n
    // c.com" gives "a.com", "b.com" and "c.com". Empty pieces at either end are dropped in the
    // loop.
    static const QRegularExpression separators(QStringLiteral("[,;\\r\\n]+"));
    json entries = json::array();
    for (const QString &piece : ppanelTextOf(*suffixes).split(separators)) {
        const QString entry = piece.trimmed();
        if (!entry.isEmpty())
            entries.push_back(entry.toStdString());
    }
    return entries;
}

QString PpanelAdapters::resolvePpanelLanguage()
{
    QString name = AppLocalizations::localeName();
    if (name.isEmpty())
        name = QStringLiteral("zh-CN");
    // Turns a name such as "zh_CN" into "zh-CN"; a name without "_" passes unchanged.
    return name.replace(QLatin1Char('_'), QLatin1Char('-'));
}

void PpanelAdapters::clearUserSubscribe()
{
    // Both are reset together, so that no id is left pointing at a row that is gone.
    currentUserSubscribeId.reset();
    currentUserSubscribeRow.reset();
}
