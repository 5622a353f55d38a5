/*
 * Drives the password reset page against a fake panel that speaks two server dialects, and checks
 * both what the page shows and which requests arrive. Each case readies a dialect before it builds
 * the page over the shared store, then fills the fields and runs the page's coroutines. Steps that
 * need no answer go through run(); steps that stop at a Turnstile dialog are started with
 * flagWhenDone, so the test can act on the dialog while they wait. FakeTurnstileView::last keeps
 * its old value between steps, so it has to be cleared before a second check is awaited.
 */
#include "account_form_fixture.h"
#include "pages/auth/auth_page_kit.h"
#include "pages/auth/auth_verification.h"
#include "pages/auth/reset_password_page.h"

namespace authtest {
namespace {

// Holds the values that differ by dialect, so that one test body can run against both.
class ResetPasswordPageTest : public AccountFormTest
{
  protected:
    // The checks for zero requests are only as good as this path, since a wrong one would also
    // count zero. The cases that find exactly one request under the same path back them up.
    static std::string resetPath(Dialect dialect)
    {
        return dialect == Dialect::legacy ? legacyPath("/passport/auth/forget") : ppanelPath("auth/reset");
    }
    static std::string demoEmail(Dialect dialect)
    {
        return dialect == Dialect::legacy ? FakePanel::legacyDemoEmail : FakePanel::ppanelDemoEmail;
    }
};

TEST_F(ResetPasswordPageTest, EmptyOrShortFieldsShowTheirMessagesAndSendNothing)
{
    useReadyDialect(Dialect::legacy);
    ResetPasswordPage page(store);
    page.show();
    // With all three fields empty, one submit sets all three messages: validation does not stop at
    // the first bad field.
    run(page.submit());
    EXPECT_EQ(page.emailField()->errorText(), QStringLiteral("Please input email address"));
    EXPECT_EQ(page.emailCodeField()->field()->errorText(), QStringLiteral("Please input the email code"));
    EXPECT_EQ(page.passwordField()->field()->errorText(), QStringLiteral("Please input the new password"));

    // Any non-empty address passes; the new password must be one the servers take (trimmed, at least 8).
    page.emailField()->setText(QStringLiteral("x"));
    page.emailCodeField()->field()->setText(QStringLiteral("1"));
    // Ten characters as typed, but seven once the two leading spaces and the trailing one are
    // dropped. A check on the raw length would let this through.
    page.passwordField()->setText(QStringLiteral("  1234567 "));
    run(page.submit());
    // The message from the first submit is gone, so each submit judges the field afresh.
    EXPECT_EQ(page.emailField()->errorText(), std::nullopt);
    EXPECT_EQ(page.passwordField()->field()->errorText(),
              QStringLiteral("Password must be at least 8 characters"));
    // Covers both submits above, the empty one and the short one.
    EXPECT_EQ(panel.requestCount("POST", resetPath(Dialect::legacy)), 0u);
}

TEST_F(ResetPasswordPageTest, ResetsByMailedCodeInEitherDialectAndClosesWithAMessage)
{
    // Both values differ from what the page is given below, so a page that overwrote either entry
    // would show up in the last two checks.
    setSecure("email", QStringLiteral("kept@morvane.test"));
    setSecure("password", QStringLiteral("kept-password"));
    for (const Dialect dialect : {Dialect::legacy, Dialect::ppanel}) {
        SCOPED_TRACE(dialectName(dialect));
        // The second pass expects the same texts as the first, so messages left over from legacy
        // would satisfy the ppanel checks.
        resetMessages();
        useReadyDialect(dialect);
        ResetPasswordPage page(store);
        page.show();
        // Counted rather than flagged, so that a page asking to leave twice fails too.
        int left = 0;
        QObject::connect(&page, &RoutedPage::leaveRequested, &page, [&] { ++left; });
        QStringList reset;
        QObject::connect(&page, &ResetPasswordPage::passwordReset, &page,
                         [&](const QString &address) { reset.append(address); });
        const std::string email = demoEmail(dialect);
        page.emailField()->setText(qs(email));
        run(page.sendEmailCode());
        EXPECT_TRUE(page.countdown()->isActive());
        const auto codeRequests = panel.requestsTo("POST", sendCodePath(dialect));
        // Fatal, because back() on an empty vector is undefined behaviour.
        ASSERT_FALSE(codeRequests.empty());
        // The dialects differ in body format: ppanel gets JSON, legacy gets form fields. The
        // default 0 makes a missing body or a missing "type" fail the comparison. The legacy list
        // is compared whole, so "recaptcha_data" must be present even though it is empty.
        if (dialect == Dialect::ppanel)
            EXPECT_EQ(codeRequests.back().json().value_or(Json()).value("type", 0), 2);
        else
            EXPECT_EQ(codeRequests.back().formFields(), (std::vector<std::pair<std::string, std::string>>{
                                                            {"email", email}, {"recaptcha_data", ""}}));

        EXPECT_TRUE(
            messages.contains(QStringLiteral("Email code sent successfully, please check your email")));
        // Drops the message about the mailed code, which leaves only what the submit adds.
        resetMessages();
        page.emailCodeField()->field()->setText(qs(FakePanel::emailCode));
        // The outer spaces must not become part of the password: the account is expected to end up
        // with "renewed-1".
        page.passwordField()->setText(QStringLiteral(" renewed-1 "));
        run(page.submit());
        EXPECT_EQ(page.errorMessage(), std::nullopt);
        EXPECT_EQ(left, 1);
        // The sign-in page below is told which address was reset.
        EXPECT_EQ(reset, QStringList{qs(email)});
        EXPECT_TRUE(messages.contains(QStringLiteral("Password reset successfully, please login again")));
        EXPECT_EQ(panel.account(dialect, email)->password, "renewed-1");
        // The saved sign-in credentials are not the page's business.
        EXPECT_EQ(secure("password"), QStringLiteral("kept-password"));
        EXPECT_EQ(secure("email"), QStringLiteral("kept@morvane.test"));
    }
}

// The published PPanel server with reset verification on: a site key and "enable_reset_password_verify",
// no captcha type. A reset without the Turnstile answer is refused with {code: 401, "Too Many Requests"}.
TEST_F(ResetPasswordPageTest, APpanelSiteThatVerifiesResetsAsksForTurnstileAndSendsItsAnswer)
{
    // The site settings are edited as a copy and put back before the dialect is readied, so the
    // page starts out with them.
    Json site = panel.ppanelSiteConfig();
    site["verify"]["turnstile_site_key"] = "0x4AAAAAAA-loopback";
    site["verify"]["enable_reset_password_verify"] = true;
    panel.setPpanelSiteConfig(site);
    useReadyDialect(Dialect::ppanel);
    ResetPasswordPage page(store);
    page.show();
    const std::string email = FakePanel::ppanelDemoEmail;
    page.emailField()->setText(qs(email));
    // Runs to its end with nobody answering a check: with only the reset verification switched on,
    // asking for a code opens no dialog.
    run(page.sendEmailCode());
    page.emailCodeField()->field()->setText(qs(FakePanel::emailCode));
    page.passwordField()->setText(QStringLiteral("renewed-2"));

    // A dismissed check sends nothing.
    std::optional<bool> done;
    // Started but not run to its end, since the submit waits for a dialog that this same test has
    // to click. A plain run() would have nobody to answer it.
    auto cancelled = flagWhenDone(page.submit(), &done);
    ASSERT_TRUE(waitUntil([&] { return FakeTurnstileView::last != nullptr; }));
    // Searched from the window, not the page, so the button is found wherever under that window
    // the dialog is attached.
    auto *cancel = page.window()->findChild<QAbstractButton *>(QStringLiteral("turnstileCancel"));
    ASSERT_NE(cancel, nullptr);
    click(cancel);
    ASSERT_TRUE(waitUntil([&] { return done.has_value(); }));
    EXPECT_EQ(page.errorMessage(), QStringLiteral("Please complete security verification"));
    EXPECT_EQ(panel.requestCount("POST", resetPath(Dialect::ppanel)), 0u);

    // Both still hold the outcome of the dismissed attempt. Left as they are, the two waits below
    // would succeed at once and the token would go to the old view.
    FakeTurnstileView::last = nullptr;
    done.reset();
    auto answered = flagWhenDone(page.submit(), &done);
    ASSERT_TRUE(waitUntil([&] { return FakeTurnstileView::last != nullptr; }));
    FakeTurnstileView::last->call(QStringLiteral("cfToken"), qs(testpanel::turnstileToken));
    ASSERT_TRUE(waitUntil([&] { return done.has_value(); }));
    EXPECT_EQ(page.errorMessage(), std::nullopt);
    const auto sent = panel.requestsTo("POST", resetPath(Dialect::ppanel));
    // Exactly one request over both attempts, which also shows that the dismissed one did not send
    // anything late.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json().value_or(Json()).value("cf_token", ""), testpanel::turnstileToken);
    EXPECT_EQ(panel.account(Dialect::ppanel, email)->password, "renewed-2");
}

// An Xboard site whose own check is Turnstile (its configuration also carrying "is_recaptcha" 1, a copy of
// the switch) refuses code requests without its answer as "turnstile_token" and checks none at the reset:
// the page asks in the dialog before the code, a dismissed check sends nothing, and the reset goes
// without asking again.
TEST_F(ResetPasswordPageTest, AnXboardTurnstileSiteGetsAnAnswerWithTheCodeOnly)
{
    testpanel::RegistrationOptions options;
    options.captchaType = "turnstile";
    testpanel::setRegistrationOptions(panel, Dialect::legacy, options);
    useReadyDialect(Dialect::legacy);
    ResetPasswordPage page(store);
    page.show();
    // Waits for the site's settings before looking at the error: a Turnstile site shows no notice
    // on loading, unlike the reCAPTCHA site further down.
    run(page.awaitSettings());
    EXPECT_EQ(page.errorMessage(), std::nullopt);
    const std::string email = FakePanel::legacyDemoEmail;
    page.emailField()->setText(qs(email));

    // Answers the check the next step opens (or dismisses it), and waits for the step to end.
    const auto answering = [&](const std::function<QCoro::Task<>()> &step, bool answer) {
        FakeTurnstileView::last = nullptr;
        std::optional<bool> done;
        auto running = flagWhenDone(step(), &done);
        // Also stops waiting when the step finishes, so a step that never opens a check fails at
        // the next line instead of using up the whole timeout.
        EXPECT_TRUE(waitUntil([&] { return FakeTurnstileView::last != nullptr || done.has_value(); }));
        // A fatal assertion inside a lambda returns from the lambda only; the test body carries on
        // with its own checks.
        ASSERT_FALSE(done.has_value()) << "the step did not ask for the check";
        if (answer) {
            FakeTurnstileView::last->call(QStringLiteral("cfToken"), qs(testpanel::turnstileToken));
        } else {
            auto *cancel = page.window()->findChild<QAbstractButton *>(QStringLiteral("turnstileCancel"));
            ASSERT_NE(cancel, nullptr);
            click(cancel);
        }
        ASSERT_TRUE(waitUntil([&] { return done.has_value(); }));
    };

    answering([&] { return page.sendEmailCode(); }, false);
    EXPECT_EQ(page.errorMessage(), QStringLiteral("Please complete security verification"));
    EXPECT_EQ(panel.requestCount("POST", sendCodePath(Dialect::legacy)), 0u);
    // The button stays usable after a dismissed check, so the user can try again without waiting
    // for a countdown.
    EXPECT_TRUE(page.emailCodeField()->sendButton()->isEnabled());

    answering([&] { return page.sendEmailCode(); }, true);
    EXPECT_EQ(page.errorMessage(), std::nullopt);
    EXPECT_TRUE(page.countdown()->isActive());
    const auto codes = panel.requestsTo("POST", sendCodePath(Dialect::legacy));
    ASSERT_EQ(codes.size(), 1u);
    // The one answer travels under two field names in the same request, and both are required
    // here.
    EXPECT_EQ(codes[0].formField("turnstile_token"), testpanel::turnstileToken);
    EXPECT_EQ(codes[0].formField("cf_token"), testpanel::turnstileToken);

    page.emailCodeField()->field()->setText(qs(FakePanel::emailCode));
    page.passwordField()->setText(QStringLiteral("renewed-3"));
    // Still points at the view that answered for the code. Without the reset the null check below
    // could not tell whether the submit opened another.
    FakeTurnstileView::last = nullptr;
    run(page.submit());
    EXPECT_EQ(FakeTurnstileView::last, nullptr) << "the reset asked for a second answer";
    EXPECT_EQ(page.errorMessage(), std::nullopt);
    const auto resets = panel.requestsTo("POST", resetPath(Dialect::legacy));
    ASSERT_EQ(resets.size(), 1u);
    // The whole field list is compared, so a token field added to the reset would fail here.
    EXPECT_EQ(fields(resets[0]), (std::vector<std::pair<std::string, std::string>>{
                                     {"email", email}, {"password", "renewed-3"}, {"email_code", FakePanel::emailCode}}));
    EXPECT_EQ(panel.account(Dialect::legacy, email)->password, "renewed-3");
}

// A site that asks for a reCAPTCHA refuses every code request from the program, so no reset can pass:
// the page says so once the site's settings are in, and sends nothing.
TEST_F(ResetPasswordPageTest, ASiteAskingForAReCaptchaSaysSoAndSendsNothing)
{
    const QString notice = appLocalizations().captchaUnsupportedUseWebsite();
    // Two settings can ask for a reCAPTCHA: the switch with an empty type, or the type with the
    // switch off. Each pass sets just one, so either must be enough by itself.
    for (const auto &[captchaType, recaptcha] : {std::pair{"", true}, std::pair{"recaptcha", false}}) {
        SCOPED_TRACE(captchaType);
        testpanel::RegistrationOptions options;
        options.captchaType = captchaType;
        options.recaptcha = recaptcha;
        testpanel::setRegistrationOptions(panel, Dialect::legacy, options);
        // The site options change with each pass, so the config service is renewed before the
        // dialect is readied again.
        renewConfigService();
        useReadyDialect(Dialect::legacy);
        ResetPasswordPage page(store);
        page.show();
        run(page.awaitSettings());
        EXPECT_EQ(page.errorMessage(), notice);
        page.emailField()->setText(qs(FakePanel::legacyDemoEmail));
        run(page.sendEmailCode());
        EXPECT_EQ(page.errorMessage(), notice);
        page.emailCodeField()->field()->setText(QStringLiteral("246810"));
        page.passwordField()->setText(QStringLiteral("renewed-4"));
        // All three fields are filled acceptably, so it is the captcha notice and not a field
        // message that stops this submit.
        run(page.submit());
        EXPECT_EQ(page.errorMessage(), notice);
        // Stopping early must not leave the page marked as busy.
        EXPECT_FALSE(page.isSubmitting());
        EXPECT_EQ(panel.requestCount("POST", sendCodePath(Dialect::legacy)), 0u);
        EXPECT_EQ(panel.requestCount("POST", resetPath(Dialect::legacy)), 0u);
    }
}

TEST_F(ResetPasswordPageTest, RefusalKeepsThePageAndTheAddressIsSentAsTyped)
{
    useReadyDialect(Dialect::legacy);
    ResetPasswordPage page(store);
    page.show();
    int left = 0;
    QObject::connect(&page, &RoutedPage::leaveRequested, &page, [&] { ++left; });
    // The leading space is deliberate: the address must reach the panel and stay in the field with
    // it, whereas the password is trimmed.
    page.emailField()->setText(QStringLiteral(" nobody@morvane.test"));
    page.emailCodeField()->field()->setText(QStringLiteral("000000"));
    page.passwordField()->setText(QStringLiteral("renewed-1"));
    run(page.submit());
    EXPECT_EQ(page.errorMessage(), QStringLiteral("This email is not registered in the system"));
    EXPECT_EQ(left, 0);
    EXPECT_EQ(page.emailField()->text(), QStringLiteral(" nobody@morvane.test"));
    const auto sent = panel.requestsTo("POST", legacyPath("/passport/auth/forget"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].formField("email"), " nobody@morvane.test");
    EXPECT_FALSE(page.isSubmitting());
    // A refusal ends the submit completely, so the user can correct the fields and press the
    // button again.
    EXPECT_TRUE(page.resetButton()->isEnabled());
}

// The done action of the password field cannot start a second reset while one runs.
TEST_F(ResetPasswordPageTest, SubmitWhileAResetRunsIsIgnored)
{
    useReadyDialect(Dialect::legacy);
    // The queued reply reports success in spite of the call's name. What matters is the 300 ms
    // delay, which keeps the first reset open while the second is attempted.
    panel.failNext("POST", legacyPath("/passport/auth/forget"), 1,
                   Reply::json(Json{{"data", true}}).withDelay(300ms));
    ResetPasswordPage page(store);
    page.show();
    page.emailField()->setText(qs(FakePanel::legacyDemoEmail));
    page.emailCodeField()->field()->setText(QStringLiteral("246810"));
    page.passwordField()->setText(QStringLiteral("renewed-1"));
    std::optional<bool> done;
    auto first = flagWhenDone(page.submit(), &done);
    // The flag is already up when the call returns, and that is what the attempts below run into.
    EXPECT_TRUE(page.isSubmitting());
    // Tries both ways in: the signal from the password field, then a direct call. Neither may add
    // a request to the single one counted at the end.
    Q_EMIT page.passwordField()->submitted();
    run(page.submit());
    ASSERT_TRUE(waitUntil([&] { return done.has_value(); }, 10s));
    EXPECT_EQ(panel.requestCount("POST", legacyPath("/passport/auth/forget")), 1u);
}

} // namespace
} // namespace authtest
