#pragma once

#include <QString>
#include <QtGlobal>
#include <nlohmann/json.hpp>
#include <optional>

// How registration is guarded on a PPanel site: the captcha type named by the site (trimmed, lower
// case, possibly empty) and which of the two captcha forms applies (at most one of them).
struct RegisterCaptchaFlags
{
    QString type;
    bool local = false;
    bool turnstile = false;

    bool operator==(const RegisterCaptchaFlags &) const = default;
};

// The rules of the PPanel dialect that need no request: judging its reply envelopes ({"code", "msg" or
// "message", "data"}), reading its loosely typed values, building its URLs, and turning its site
// configuration into the legacy comm-config shape. Everything here is a pure function that never throws
// (malformed input gives false, nothing, the empty text or an empty list), except the two values that
// remember the user-subscribe row chosen by the last subscription fetch.
class PpanelAdapters
{
  public:
    using json = nlohmann::ordered_json;
    using RegisterCaptchaFlags = ::RegisterCaptchaFlags;

    // Envelopes.

    // Success when "code" is absent or null, or a number whose integer part is 0, 1 or 200, or a text
    // that is "0", "1" or "200" after trimming. A body that is not an object is a failure.
    static bool isOkEnvelope(const json &body);
    // The trimmed "message", else the trimmed "msg", of an object body, when non-empty.
    static std::optional<QString> failureMessage(const json &body);
    // The rows of an OK envelope: "data" itself when a list; in an object "data", its "list", else its
    // "announcements", else its first value that is a list starting with an object (or empty).
    static std::optional<json> listFromEnvelope(const json &body);
    // The same rows moved out of `body`, which keeps the rest.
    static std::optional<json> listFromEnvelope(json &&body);
    // Where listFromEnvelope finds the rows in `body`; none when it finds none.
    static const json *_envelopeRows(const json &body);
    // "data" of an OK envelope when it is an object.
    static std::optional<json> mapFromEnvelope(const json &body);
    // Whether the envelope says the panel no longer accepts the session: codes 40002 (token empty),
    // 40003 (token invalid), 40004 (token expired) and 40005 (the session behind the token is gone, as
    // after a device was signed out), which the panel sends with HTTP 200.
    static bool endsSession(const json &body);
    // Whether the envelope refuses the coupon of an order or its preview: codes 50001 to 50006 (the
    // coupon does not exist, is used up, expired or not for this plan, and the like).
    static bool refusesCoupon(const json &body);
    // Whether the envelope is the refusal of a plan the user already holds as often as one user may.
    static bool refusesQuota(const json &body);

    // Lenient readers.

    // Integers as they are, other numbers truncated, decimal texts parsed (blanks around them allowed),
    // booleans as 1 and 0; nothing for everything else, blank and unparsable texts included.
    static std::optional<qint64> ni(const json &value);
    // A record's id: a whole number above 0, as a JSON integer or a decimal text; nothing for anything else
    // (0, a negative, a real, a boolean), which names no record.
    static std::optional<qint64> idOf(const json &value);
    // Booleans as they are, numbers when non-zero, the texts "1", "true", "yes" and "on" in any letter
    // case; false for everything else.
    static bool _truthy(const json &value);

    // API base URLs. PPanel paths are relative and resolved against a base that ends in "/".

    // The base with a trailing "/"; a bare origin (no path) gains "/v1/", a base naming a path keeps it.
    static QString normalizePpanelApiBase(const QString &base);
    // The path of the base without trailing "/" ("/api/v1" of "https://h/api/v1/"), or the empty text
    // when it has none; a base without scheme is read as https.
    static QString apiPathPrefixFromBase(const QString &base);
    // The origin without trailing "/", followed by "/v1".
    static QString ppanelApiRootForOrigin(const QString &origin);
    // The site configuration endpoint under an API base (one trailing "/" of the base dropped).
    static QString siteConfigUrl(const QString &apiBase);

    // Site configuration.

    // The legacy comm-config map (e-mail verification, forced invitation, captcha switches, Turnstile
    // site key and the reset page's Turnstile switch "enable_reset_turnstile", e-mail suffix whitelist)
    // built from the "data" object of "common/site/config".
    static json siteConfigDataToLegacyCommConfig(const json &data);
    // With registration verification on: Turnstile when there is a site key and the captcha type is
    // absent or names Turnstile; the local picture captcha only when a captcha type names one.
    static RegisterCaptchaFlags resolveRegisterCaptchaFlags(const json &verify, const json &data);
    // The e-mail suffixes registration accepts: the site's top-level list when it has one, else the
    // e-mail settings' list or separated text when their domain-suffix switch is on, else none.
    static json _parseEmailWhitelistSuffix(const json &data, const std::optional<json> &emailSettings);

    // The language tag PPanel expects: the locale in force with "-" for "_" ("zh-CN" when none is set).
    static QString resolvePpanelLanguage();

    // The user-subscribe row chosen by the last PPanel subscription fetch and its "id". Written only when
    // a fetch finds a row; cleared with the panel caches.
    inline static std::optional<qint64> currentUserSubscribeId;
    inline static std::optional<nlohmann::ordered_json> currentUserSubscribeRow;
    static void clearUserSubscribe();
};
