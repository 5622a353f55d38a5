/*
 * Exercises the rules behind the account forms: what a configuration switches on, what is read out
 * of a link, and which message a typed text earns. Most tests walk a table of cases and call a
 * function that maps input straight to a result; a failing row is named through SCOPED_TRACE and
 * the rest still run, since the checks are EXPECTs. The last two tests drive real objects, a
 * count-down with its send button and the whitelist e-mail field, where each step builds on the
 * state the previous one left, so their order matters. Expected messages are literal English
 * texts.
 */
#include "auth_fixture.h"
#include "common/clock.h"
#include "pages/auth/account_form_rules.h"
#include "pages/auth/auth_verification.h"
#include "widgets/outlined_text_field.h"

namespace authtest {
namespace {

// Derives from the plain gtest fixture, not from AuthPageTest, so these tests start no fake panel
// and reset no preferences or session.
class AccountFormRules : public ::testing::Test
{
  protected:
    // Loaded before every test because the expected messages and button labels are compared with
    // English literals; another locale left loaded by an earlier test would break them.
    void SetUp() override { AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}}); }
};

// The rule goes by JSON type as well as value: 1 counts as a signed, unsigned or floating number,
// while the text "1", the boolean true and a list holding 1 do not. Any other number, such as 2 or
// 1.5, is off too.
TEST_F(AccountFormRules, OnlyTheNumberOneSwitchesARegistrationOptionOn)
{
    const struct
    {
        Json value;
        bool on;
    } cases[] = {
        {Json(1), true},     {Json(1.0), true},         {Json(1u), true}, {Json("1"), false},
        {Json(true), false}, {Json(nullptr), false},    {Json(0), false}, {Json(2), false},
        {Json(1.5), false},  {Json::array({1}), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(isRegistrationSwitchOn(c.value), c.on);
        // Each round puts a single key in the configuration, so the OR of the three flags must
        // equal the expected state: with the value 2 all three stay off, with 1.0 one goes on.
        for (const char *key : {"is_email_verify", "is_invite_force", "enable_register_captcha"}) {
            const RegistrationSettings settings = RegistrationSettings::fromCommConfig(Json{{key, c.value}});
            EXPECT_EQ(settings.emailVerify || settings.inviteForce || settings.captcha, c.on) << key;
        }
    }
    // A missing key leaves everything off.
    EXPECT_EQ(RegistrationSettings::fromCommConfig(Json::object()), RegistrationSettings{});
    // The local captcha has a key of its own but raises the same `captcha` flag, under the same
    // number rule.
    EXPECT_TRUE(RegistrationSettings::fromCommConfig(Json{{"enable_register_local_captcha", 1.0}}).captcha);
}

// Null and empty entries drop out without disturbing the rest: four entries become "@b.test",
// "@a.test", in the order sent and not sorted. The key loses blanks and tabs at both ends.
TEST_F(AccountFormRules, WhitelistKeepsItsTextsInOrderAndTheSiteKeyIsTrimmed)
{
    const RegistrationSettings settings = RegistrationSettings::fromCommConfig(
        Json{{"email_whitelist_suffix", Json::array({"@b.test", nullptr, "", "@a.test"})},
             {"enable_register_turnstile", 1},
             {"turnstile_site_key", "  0xKEY \t"}});
    EXPECT_EQ(settings.whitelist, (QStringList{QStringLiteral("@b.test"), QStringLiteral("@a.test")}));
    EXPECT_TRUE(settings.turnstile);
    EXPECT_EQ(settings.siteKey, QStringLiteral("0xKEY"));

    // One text instead of a list is no whitelist; a blank key means no challenge at all.
    const RegistrationSettings odd =
        RegistrationSettings::fromCommConfig(Json{{"email_whitelist_suffix", "@a.test"},
                                                  {"enable_register_turnstile", 1},
                                                  {"turnstile_site_key", "   "}});
    EXPECT_TRUE(odd.whitelist.isEmpty());
    EXPECT_FALSE(odd.turnstile);
    // A key that is missing altogether has the same effect as the blank one above: the switch
    // alone does not turn the challenge on.
    EXPECT_FALSE(RegistrationSettings::fromCommConfig(Json{{"enable_register_turnstile", 1}}).turnstile);
}

// A legacy site's own human check, as v2board and Xboard name it in their guest configuration: Turnstile
// also guards the e-mail codes (a reset's included, the reset itself is not checked); a reCAPTCHA of any
// kind is one the forms cannot show. Xboard names a kind ("recaptcha" by default) also while the check is
// off, and always sends "is_recaptcha" as a copy of its switch: only v2board, naming no kind, asks for a
// reCAPTCHA through it.
TEST_F(AccountFormRules, TheSitesOwnCheckDecidesWhatEveryFormAsksFor)
{
    const Json key{{"turnstile_site_key", "0xKEY"}};
    // Works on a copy, so the shared `key` stays as it is for the next row. update() overwrites
    // members of the same name and adds the others.
    const auto with = [&key](Json extra) {
        Json config = key;
        config.update(extra);
        return config;
    };
    // Both switches get the same value, as Xboard sends them; a row that should look like v2board
    // writes its members out and names no `captcha_type`.
    const auto xboard = [](int on, const char *kind) {
        return Json{{"is_recaptcha", on}, {"is_captcha", on}, {"captcha_type", kind}};
    };
    const struct
    {
        const char *name;
        Json config;
        // The four expectations are independent. " Turnstile " with a site key gives registration
        // and codes but not reset, as the kind is matched without regard to case or outer blanks.
        // Without the site key the same check yields nothing, not even `unsupported`.
        bool registration, codes, reset, unsupported;
    } cases[] = {
        {"none", key, false, false, false, false},
        {"xboard turnstile", with(xboard(1, "turnstile")), true, true, false, false},
        {"xboard turnstile, any case", with(xboard(1, " Turnstile ")), true, true, false, false},
        {"xboard turnstile without a key", xboard(1, "turnstile"), false, false, false, false},
        {"xboard check off", with(xboard(0, "recaptcha")), false, false, false, false},
        {"xboard recaptcha", with(xboard(1, "recaptcha")), false, false, false, true},
        {"xboard recaptcha v3", with(xboard(1, "recaptcha-v3")), false, false, false, true},
        {"check on, kind left out (the default reCAPTCHA)", with({{"is_recaptcha", 1}, {"is_captcha", 1}}), false,
         false, false, true},
        {"v2board recaptcha", with({{"is_recaptcha", 1}, {"recaptcha_site_key", "6Lc"}}), false, false, false,
         true},
        {"recaptcha_enable", with({{"recaptcha_enable", 1}}), false, false, false, true},
        {"registration only", with({{"enable_register_turnstile", 1}}), true, false, false, false},
        {"ppanel reset", with({{"enable_reset_turnstile", 1}}), false, false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RegistrationSettings settings = RegistrationSettings::fromCommConfig(c.config);
        EXPECT_EQ(settings.turnstile, c.registration);
        EXPECT_EQ(settings.codeTurnstile, c.codes);
        EXPECT_EQ(settings.resetTurnstile, c.reset);
        EXPECT_EQ(settings.unsupportedCheck, c.unsupported);
    }
}

// The parameters may stand in the ordinary query or in the one inside the fragment, and `code`
// wins over `invite`. Values are percent-decoded, so "C%2B1" gives "C+1", and a second "#" ends
// the value: "AB12#tail" gives "AB12". Having no code is nullopt, not an empty string.
TEST_F(AccountFormRules, InviteCodeComesFromALinkNeverFromABareCode)
{
    const struct
    {
        const char *text;
        std::optional<QString> code;
    } cases[] = {
        {"https://panel.test/#/register?code=AB12", QStringLiteral("AB12")},
        {"https://panel.test/#/register?invite=Q9", QStringLiteral("Q9")},
        {"https://panel.test/#/register?code=AB12&invite=ZZ", QStringLiteral("AB12")},
        {"https://panel.test/register?invite=AB12", QStringLiteral("AB12")},
        {"https://panel.test/register?code=C%2B1", QStringLiteral("C+1")},
        {"https://panel.test/#/register?code=AB12#tail", QStringLiteral("AB12")},
        {"AB12", std::nullopt},
        {"https://panel.test/#/register", std::nullopt},
        {"https://panel.test/?other=1", std::nullopt},
        // "invite" counts only when there is no "code" at all.
        {"https://panel.test/?code=&invite=ZZ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(extractInviteCode(QString::fromUtf8(c.text)), c.code);
    }
}

TEST_F(AccountFormRules, RegistrationEmailWithAndWithoutWhitelist)
{
    const QString emailInput = QStringLiteral("Please input email");
    const QString badFormat = QStringLiteral("Please input email address");
    const std::optional<QString> suffix = QStringLiteral("@morvane.test");
    const struct
    {
        const char *value;
        bool whitelisted;
        std::optional<QString> message;
    } cases[] = {
        {"", false, emailInput},
        {"alice@morvane.test", false, std::nullopt},
        {" alice@morvane.test", false, badFormat},
        {"alice@morvane", false, badFormat},
        {"alice", false, badFormat},
        {"", true, emailInput},
        {"   ", true, emailInput},
        {"@morvane.test", true, emailInput},
        {"alice", true, std::nullopt},
        {" alice@other.test ", true, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(validateRegistrationEmail(QString::fromUtf8(c.value), c.whitelisted, suffix), c.message);
    }
    // Blanks go both around the whole text and before the "@". The second call shows that the cut
    // does not depend on the domain matching `suffix`.
    EXPECT_EQ(whitelistUsername(QStringLiteral(" bob@morvane.test "), suffix), QStringLiteral("bob"));
    EXPECT_EQ(whitelistUsername(QStringLiteral(" bob @x.test"), suffix), QStringLiteral("bob"));
}

// Every form trims the password as sign-in will send it: blanks alone are empty, and what is left must
// be long enough to sign in with.
TEST_F(AccountFormRules, PasswordChecksOfTheThreeForms)
{
    using namespace accountforms;
    const QString input = QStringLiteral("Please input password");
    const QString eight = QStringLiteral("Password must be at least 8 characters");
    const QString inputNew = QStringLiteral("Please input the new password");
    const struct
    {
        // One signature for the three checks lets them share a table. The minimum is measured
        // after trimming: " 1234567 " has nine characters but only seven count. The current
        // password has no minimum, so "old" passes.
        std::function<std::optional<QString>(const QString &)> check;
        const char *text;
        std::optional<QString> message;
    } cases[] = {
        {validateRegistrationPassword, "", input},
        {validateRegistrationPassword, "        ", input},
        {validateRegistrationPassword, " 1234567 ", eight},
        {validateRegistrationPassword, "12345678", std::nullopt},
        {validateNewPassword, "", inputNew},
        {validateNewPassword, "      ", inputNew},
        {validateNewPassword, "1234567", eight},
        {validateNewPassword, "  1234567  ", eight},
        {validateNewPassword, "12345678", std::nullopt},
        {validateCurrentPassword, " ", QStringLiteral("Please input the current password")},
        {validateCurrentPassword, "old", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.check(QString::fromUtf8(c.text)), c.message);
    }
    // An empty confirmation names the field; one that differs by a character does not match.
    EXPECT_EQ(validateConfirmation(QString(), QStringLiteral("abcdef")),
              QStringLiteral("Confirm new password"));
    EXPECT_EQ(validateConfirmation(QStringLiteral("abcdeg"), QStringLiteral("abcdef")),
              QStringLiteral("Two input passwords do not match"));
    // The confirmation is trimmed before comparing, so outer blanks do not count as a mismatch.
    EXPECT_EQ(validateConfirmation(QStringLiteral(" abcdef "), QStringLiteral("abcdef")), std::nullopt);
}

TEST_F(AccountFormRules, CountdownTicksOnceASecondFromSixty)
{
    FakeClock clock;
    // The override is in place before the controller exists, and time then moves only through
    // advance(), so no real second is waited for. Being declared first, the clock and the override
    // also outlive the controller and the button.
    ClockOverride use{clock};
    EmailCountdownController countdown;
    EmailCountdownSendButton button(&countdown);
    EXPECT_FALSE(countdown.isActive());
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(button.label(), QStringLiteral("Send"));

    countdown.start();
    EXPECT_EQ(countdown.seconds(), 60);
    EXPECT_EQ(button.label(), QStringLiteral("60s"));
    EXPECT_FALSE(button.isEnabled());
    clock.advance(1s);
    EXPECT_EQ(button.label(), QStringLiteral("59s"));
    // 60 - 1 - 58 leaves one second: the count is still active here and ends only with the next
    // advance, when the label returns to "Send" without passing through "0s".
    clock.advance(58s);
    EXPECT_EQ(button.label(), QStringLiteral("1s"));
    EXPECT_TRUE(countdown.isActive());
    clock.advance(1s);
    EXPECT_FALSE(countdown.isActive());
    EXPECT_EQ(countdown.seconds(), 0);
    EXPECT_EQ(button.label(), QStringLiteral("Send"));
    EXPECT_TRUE(button.isEnabled());

    // A restart begins at 60 again; a request in flight keeps the button disabled without a count-down.
    countdown.start();
    clock.advance(10s);
    countdown.start();
    EXPECT_EQ(countdown.seconds(), 60);
    // Sixty seconds after the restart the count has run out, so what disables the button below is
    // the sending state alone, and the label stays "Send".
    clock.advance(60s);
    button.setSending(true);
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(button.label(), QStringLiteral("Send"));
}

TEST_F(AccountFormRules, WhitelistFieldComposesTheAddressFromTheChosenSuffix)
{
    // The validator accepts everything, which keeps messages out of this test; only the suffix
    // choice and the composed address matter.
    AuthWhitelistEmailField field(QStringLiteral("Email"), QStringLiteral("Please input email"),
                                  [](const QString &) { return std::nullopt; });
    const QStringList suffixes{QStringLiteral("@a.test"),
                               QStringLiteral("@a-much-longer-domain.example.org")};
    field.setSuffixes(suffixes, suffixes[1]);
    EXPECT_EQ(field.selectedSuffix(), suffixes[1]);
    // A preferred suffix that is not in the list falls back to the first entry, even though
    // another one was selected before the call.
    field.setSuffixes(suffixes, QStringLiteral("@elsewhere.test"));
    EXPECT_EQ(field.selectedSuffix(), suffixes[0]);

    // The slot is the widest suffix plus 34; without suffixes 96.
    EXPECT_EQ(AuthWhitelistEmailField::measureSuffixSlotWidth({}), 96);
    const int shortSlot = AuthWhitelistEmailField::measureSuffixSlotWidth({suffixes[0]});
    EXPECT_GT(shortSlot, 34);
    // The slot is sized for the longest suffix in the list, not for the selected one, which is the
    // short one at this point.
    EXPECT_GT(field.suffixSlotWidth(), shortSlot);

    // A pasted address keeps only its user part; an "@" typed at the end changes nothing.
    field.field()->editor()->setFocus();
    // A single key event carries the whole address, so the field receives it in one change as with
    // a paste; typeInto would deliver it character by character.
    QKeyEvent paste(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("carol@x.test"));
    QApplication::sendEvent(field.field()->editor(), &paste);
    EXPECT_EQ(field.text(), QStringLiteral("carol"));
    typeInto(field.field()->editor(), QStringLiteral("@"));
    EXPECT_EQ(field.text(), QStringLiteral("carol"));
    EXPECT_EQ(field.resolvedEmail(), QStringLiteral("carol@a.test"));
    field.selectSuffix(suffixes[1]);
    EXPECT_EQ(field.resolvedEmail(), QStringLiteral("carol") + suffixes[1]);
    // The same settings again keep the user's choice.
    field.setSuffixes(suffixes, QStringLiteral("@elsewhere.test"));
    EXPECT_EQ(field.selectedSuffix(), suffixes[1]);
    field.setText(QStringLiteral("   "));
    // A blank user part resolves to an empty text, not to the bare suffix.
    EXPECT_EQ(field.resolvedEmail(), QString());
}

} // namespace
} // namespace authtest
