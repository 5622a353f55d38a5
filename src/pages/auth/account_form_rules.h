#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

// The rules of the registration, password-reset and password-change forms that need no view: the
// panel's registration settings, the checks of the fields and the invitation code of a copied link.

// What the panel's public registration settings ask of the registration and password-reset forms.
struct RegistrationSettings
{
    // An e-mail code is required and sent with the registration.
    bool emailVerify = false;
    // The invitation code is required.
    bool inviteForce = false;
    // The panel's own image captcha.
    bool captcha = false;
    // The Turnstile check at registration; never on without a site key.
    bool turnstile = false;
    // The site's own check is Turnstile ("is_captcha" with "captcha_type" "turnstile" in a legacy site's
    // settings): its answer also goes with every e-mail-code request, a reset's included.
    bool codeTurnstile = false;
    // The Turnstile check at a password reset itself (a PPanel site's "enable_reset_turnstile").
    bool resetTurnstile = false;
    // The site asks for a check this program cannot show (a reCAPTCHA of any kind): codes, registration and
    // resets are refused without it, so the forms say so instead of asking.
    bool unsupportedCheck = false;
    // Trimmed.
    QString siteKey{};
    // Allowed e-mail suffixes (each as the panel client gave it, with its "@"), in the panel's order.
    QStringList whitelist{};

    bool operator==(const RegistrationSettings &) const = default;

    // From the comm config map: a switch is on only for the number 1 ("1", true and null are off); the
    // whitelist keeps its non-empty texts in order (anything but a list gives none).
    static RegistrationSettings fromCommConfig(const nlohmann::ordered_json &config);
};

// True only for the number 1 (an integer or a real 1.0).
bool isRegistrationSwitchOn(const nlohmann::ordered_json &value);

// The invitation code of a copied text: from a fragment route's query ("#/register?code=AB12"), else
// from the text's own query; "code" first, "invite" only when "code" is absent. A bare code gives none.
std::optional<QString> extractInviteCode(const QString &text);

// The e-mail address pattern of the plain registration field (checked untrimmed).
bool isRegistrationEmail(const QString &value);

// The user part typed into the whitelisted field: trimmed, the initial suffix cut off its end,
// everything from the first "@" dropped, trimmed again.
QString whitelistUsername(const QString &value, const std::optional<QString> &initialSuffix);

// The registration e-mail check: without a whitelist, empty gives "Please input email" and a value
// outside the pattern "Please input email address"; with one, an empty user part gives "Please input
// email".
std::optional<QString> validateRegistrationEmail(const QString &value, bool whitelisted,
                                                 const std::optional<QString> &initialSuffix);

// A new password as sign-in will send it (trimmed): empty gives `emptyMessage`, fewer than `minLength`
// UTF-16 units `shortMessage`.
std::optional<QString> validateTrimmedPassword(const QString &text, const QString &emptyMessage,
                                               int minLength, const QString &shortMessage);

// The three password forms' checks.
namespace accountforms {

// Registration: at least 8 characters after trimming.
std::optional<QString> validateRegistrationPassword(const QString &text);
// Reset and change: at least 6 characters after trimming.
std::optional<QString> validateNewPassword(const QString &text);
// The current password of the change form: only not blank.
std::optional<QString> validateCurrentPassword(const QString &text);
// The confirmation: empty gives the field's label "Confirm new password", a different password (both
// trimmed) "Two input passwords do not match".
std::optional<QString> validateConfirmation(const QString &confirmation, const QString &newPassword);

} // namespace accountforms
