/*
 * Turns the panel's registration settings into typed flags and checks what is typed into the
 * account forms. fromCommConfig reads its switches through isRegistrationSwitchOn and its texts
 * through settingText, so a missing key leaves the matching setting off or empty. The field checks
 * return the message to show, or nullopt when the input passes. The functions keep no state of
 * their own between calls, and messages are fetched from appLocalizations() during the call, so a
 * message kept by a caller does not follow a later language change.
 */
#include "pages/auth/account_form_rules.h"

#include "l10n/app_localizations.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {

using Json = nlohmann::ordered_json;

// A missing key reads as off, the same as a value that is present but not the number 1.
bool settingSwitchAt(const Json &config, const char *key)
{
    const auto it = config.find(key);
    return it != config.end() && isRegistrationSwitchOn(*it);
}

// Accepts values of any JSON type, so a key sent as the number 123 becomes the text "123". Null
// gives an empty string, which the callers treat as not set.
QString settingText(const Json &value)
{
    if (value.is_null())
        return QString();
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // The replace handler puts a substitute character in place of invalid UTF-8; the default
    // handler would throw from here.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// "code", or "invite" only when the query has no "code" at all.
QString inviteCodeFromQuery(const QString &query)
{
    // The choice between the names rests on presence, not on content: "code=&invite=X" gives an
    // empty result, because "code" is there. FullyDecoded turns percent sequences back into the
    // characters they stand for.
    const QUrlQuery items(query);
    if (items.hasQueryItem(QStringLiteral("code")))
        return items.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    return items.queryItemValue(QStringLiteral("invite"), QUrl::FullyDecoded);
}

// The piece after the first `separator` up to the next one (or the end).
QString pieceBetweenFirstTwo(const QString &text, QChar separator)
{
    // For "#/register?code=AB12#top" and '#', first is 0 and second is 20, so 19 characters from
    // index 1 are taken: "/register?code=AB12". Without any separator the result is empty.
    const qsizetype first = text.indexOf(separator);
    if (first < 0)
        return QString();
    const qsizetype second = text.indexOf(separator, first + 1);
    return second < 0 ? text.mid(first + 1) : text.mid(first + 1, second - first - 1);
}

} // namespace

// The comparison depends on the stored JSON type, and nothing is converted from text or bool.
// Other numbers such as 2 or 1.5 are off too.
bool isRegistrationSwitchOn(const Json &value)
{
    if (value.is_number_integer())
        return value.get<qint64>() == 1;
    if (value.is_number_unsigned())
        return value.get<quint64>() == 1;
    if (value.is_number_float())
        return value.get<double>() == 1.0;
    return false;
}

RegistrationSettings RegistrationSettings::fromCommConfig(const Json &config)
{
    RegistrationSettings settings;
    // Anything but an object leaves every default in place: all switches off, no key and no
    // whitelist.
    if (!config.is_object())
        return settings;
    settings.emailVerify = settingSwitchAt(config, "is_email_verify");
    settings.inviteForce = settingSwitchAt(config, "is_invite_force");
    // Either of the two keys is enough to switch the image captcha on.
    settings.captcha = settingSwitchAt(config, "enable_register_local_captcha") ||
                       settingSwitchAt(config, "enable_register_captcha");
    if (const auto key = config.find("turnstile_site_key"); key != config.end())
        settings.siteKey = settingText(*key).trimmed();
    // The legacy site's own check, when it has one switched on: "recaptcha" (the default kind),
    // "recaptcha-v3" or "turnstile". The newer server names its kind and also sends "is_recaptcha" as a
    // copy of its switch, whatever the kind: only a site that names no kind (the older server) asks for a
    // reCAPTCHA through "is_recaptcha" or "recaptcha_enable".
    const bool siteCheck = settingSwitchAt(config, "is_captcha");
    // Presence alone counts here: a site that sends "is_captcha" as 0 still names its kind, so its
    // "is_recaptcha" is not consulted below.
    const bool namesKind = config.contains("captcha_type") || config.contains("is_captcha");
    QString checkKind;
    if (const auto kind = config.find("captcha_type"); kind != config.end())
        checkKind = settingText(*kind).trimmed().toLower();
    // With "is_captcha" 1 and no "captcha_type", the kind is empty and counts as reCAPTCHA, so
    // this is true. With "captcha_type" "turnstile" and both "is_captcha" and "is_recaptcha" 1, it
    // is false, and codeTurnstile below takes over if there is a key.
    settings.unsupportedCheck =
        namesKind ? siteCheck && (checkKind.isEmpty() || checkKind == QLatin1String("recaptcha") ||
                                  checkKind == QLatin1String("recaptcha-v3"))
                  : settingSwitchAt(config, "recaptcha_enable") || settingSwitchAt(config, "is_recaptcha");
    // A blank key cannot show a challenge: the check is off, as on the sign-in page.
    const bool keyed = !settings.siteKey.isEmpty();
    settings.codeTurnstile = siteCheck && checkKind == QLatin1String("turnstile") && keyed;
    // codeTurnstile implies turnstile, so a form that tests turnstile alone also covers the legacy
    // site's check. It has to be computed first.
    settings.turnstile =
        (settingSwitchAt(config, "enable_register_turnstile") && keyed) || settings.codeTurnstile;
    // The legacy site checks its own Turnstile on the code a reset needs, not on the reset itself.
    settings.resetTurnstile = settingSwitchAt(config, "enable_reset_turnstile") && keyed;
    if (const auto list = config.find("email_whitelist_suffix"); list != config.end() && list->is_array()) {
        for (const Json &entry : *list) {
            // Suffixes are kept untrimmed and duplicates stay in the list. A null entry turns into
            // an empty text and is dropped.
            const QString suffix = settingText(entry);
            if (!suffix.isEmpty())
                settings.whitelist.append(suffix);
        }
    }
    return settings;
}

std::optional<QString> extractInviteCode(const QString &text)
{
    // A failure while parsing counts as no code found, so callers have just one empty result to
    // handle.
    try {
        if (text.contains(u'#')) {
            // The fragment's query goes first. If it has no code, or an empty one, the search goes
            // on with the query in front of the '#'.
            const QString fragment = pieceBetweenFirstTwo(text, u'#');
            if (fragment.contains(u'?')) {
                const QString code = inviteCodeFromQuery(pieceBetweenFirstTwo(fragment, u'?'));
                if (!code.isEmpty())
                    return code;
            }
        }
        const QUrl url(text, QUrl::TolerantMode);
        if (url.isValid() && url.hasQuery()) {
            // The query is passed on still encoded, so that an encoded '&' inside a value does not
            // split it; inviteCodeFromQuery decodes the value afterwards.
            const QString code = inviteCodeFromQuery(url.query(QUrl::FullyEncoded));
            if (!code.isEmpty())
                return code;
        }
    } catch (...) {
    }
    return std::nullopt;
}

bool isRegistrationEmail(const QString &value)
{
    // Static, so the pattern is built once. It is anchored at the start and untrimmed input is
    // matched, so a leading space makes an address fail.
    static const QRegularExpression pattern(
        QStringLiteral("^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}$"));
    return pattern.match(value).hasMatch();
}

QString whitelistUsername(const QString &value, const std::optional<QString> &initialSuffix)
{
    QString user = value.trimmed();
    if (initialSuffix && !initialSuffix->isEmpty() && user.endsWith(*initialSuffix))
        user.chop(initialSuffix->size());
    if (const qsizetype at = user.indexOf(u'@'); at >= 0)
        user.truncate(at);
    return user.trimmed();
}

std::optional<QString> validateRegistrationEmail(const QString &value, bool whitelisted,
                                                 const std::optional<QString> &initialSuffix)
{
    const AppLocalizations &l = appLocalizations();
    if (whitelisted) {
        // Just the user part is checked here, and not against the address pattern.
        if (whitelistUsername(value, initialSuffix).isEmpty())
            return l.emailInput();
        return std::nullopt;
    }
    // The value is not trimmed, so blanks alone do not count as empty: they fail the pattern and
    // get the other message.
    if (value.isEmpty())
        return l.emailInput();
    if (!isRegistrationEmail(value))
        return l.pleaseInputEmail();
    return std::nullopt;
}

std::optional<QString> validateTrimmedPassword(const QString &text, const QString &emptyMessage,
                                               int minLength, const QString &shortMessage)
{
    // Length is measured after trimming: with a minimum of 8, " abcdefg " has 7 characters left
    // and gets the short message.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return emptyMessage;
    if (trimmed.size() < minLength)
        return shortMessage;
    return std::nullopt;
}

namespace accountforms {

// What both servers accept as a new password, at registration and at a change alike.
constexpr int minimumNewPasswordLength = 8;

std::optional<QString> validateRegistrationPassword(const QString &text)
{
    const AppLocalizations &l = appLocalizations();
    return validateTrimmedPassword(text, l.pleaseInputPassword(), minimumNewPasswordLength,
                                   l.passwordInputMustBeAtLeast8Characters());
}

std::optional<QString> validateNewPassword(const QString &text)
{
    const AppLocalizations &l = appLocalizations();
    return validateTrimmedPassword(text, l.pleaseInputNewPassword(), minimumNewPasswordLength,
                                   l.passwordInputMustBeAtLeast8Characters());
}

std::optional<QString> validateCurrentPassword(const QString &text)
{
    // No length is asked of the current password, so one shorter than the minimum for new
    // passwords still passes.
    if (text.trimmed().isEmpty())
        return appLocalizations().pleaseInputCurrentPassword();
    return std::nullopt;
}

std::optional<QString> validateConfirmation(const QString &confirmation, const QString &newPassword)
{
    const AppLocalizations &l = appLocalizations();
    if (confirmation.trimmed().isEmpty())
        return l.confirmNewPassword();
    // Both sides are trimmed because the password checks trim too: "secret12 " confirms
    // "secret12".
    if (confirmation.trimmed() != newPassword.trimmed())
        return l.inputNewPasswordAgainError();
    return std::nullopt;
}

} // namespace accountforms
