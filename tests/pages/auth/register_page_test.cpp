/*
 * Drives a RegisterPage against a fake panel and checks both ends: what the page shows and which
 * requests the panel received. The usual path is to set the site's registration options, renew the
 * config service, open the page, wait for its settings, fill the fields, run sendEmailCode() or
 * submit(), then compare requests, error text and stored credentials. The Turnstile widget is
 * replaced by a fake whose newest instance is held in the static FakeTurnstileView::last. That
 * pointer is shared by all pages, so tests remember or reset it to tell the inline check from the
 * one in the dialog.
 */
#include "account_form_fixture.h"
#include "pages/auth/auth_page_kit.h"
#include "pages/auth/auth_verification.h"
#include "pages/auth/register_page.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>

namespace authtest {
namespace {

using testpanel::RegistrationOptions;

class RegisterPageTest : public AccountFormTest
{
  protected:
    // Returns a shown page whose settings have arrived. The order matters: options first, then a
    // renewed service, then the page, or the page could read settings cached for an earlier one.
    // The captcha picture may still be loading on return, so tests that need its id call
    // awaitCaptcha() afterwards.
    std::unique_ptr<RegisterPage> openRegister(Dialect dialect, const RegistrationOptions &options)
    {
        testpanel::setRegistrationOptions(panel, dialect, options);
        // The settings are read once per service; each page here reads the ones just written.
        renewConfigService();
        useReadyDialect(dialect);
        auto page = std::make_unique<RegisterPage>(store);
        // A width of 900 gives the desktop layout; the layout tests shrink the page to 400 for the
        // mobile one.
        page->resize(900, 720);
        page->show();
        run(page->awaitSettings());
        return page;
    }

    // Waits for the captcha the page asks for once its settings are in.
    static void awaitCaptcha(RegisterPage &page, const QString &id)
    {
        // On a timeout the message names the id the page holds, or "none". As an EXPECT it lets
        // the calling test carry on.
        EXPECT_TRUE(waitUntil([&] { return page.captchaId() == id; }))
            << page.captchaId().value_or("none").toStdString();
    }

    // Reads a value exactly as it lies in the preferences file, whereas secure() gives the plain
    // text. An unreadable file, broken JSON, a missing key and a value that is not a string all
    // give an empty string.
    static std::string secureOnDisk(const char *key)
    {
        QFile file(preferences().filePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.readAll();
        // With exceptions switched off, malformed text yields a discarded value. is_object() is
        // false for it, so the function returns an empty string instead of throwing.
        const Json stored = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
        return stored.is_object() && stored.contains(key) && stored[key].is_string()
                   ? stored[key].get<std::string>()
                   : std::string();
    }
};

TEST_F(RegisterPageTest, RowsFollowTheSettingsAndTheChallengeViewIsMadeOnlyWhenShown)
{
    {
        // The inner block destroys this page before the second one opens. With every option off,
        // the optional widgets are hidden or null, no challenge view has been created and no
        // captcha has been requested.
        auto page = openRegister(Dialect::legacy, RegistrationOptions{});
        EXPECT_FALSE(page->isLoading());
        // isVisibleTo() asks whether the row would show if the page did, so the result does not
        // depend on the state of the window itself.
        EXPECT_FALSE(page->captchaRow()->isVisibleTo(page.get()));
        EXPECT_FALSE(page->emailCodeField()->isVisibleTo(page.get()));
        EXPECT_TRUE(page->emailField()->isVisibleTo(page.get()));
        EXPECT_EQ(page->whitelistEmailField(), nullptr);
        EXPECT_EQ(page->turnstileInline(), nullptr);
        EXPECT_EQ(FakeTurnstileView::last, nullptr);
        EXPECT_EQ(panel.requestCount("POST", captchaPath(Dialect::legacy)), 0u);
    }
    auto page = openRegister(Dialect::legacy, testpanel::allRegistrationOptions(Dialect::legacy));
    EXPECT_TRUE(page->captchaRow()->isVisibleTo(page.get()));
    EXPECT_TRUE(page->emailCodeField()->isVisibleTo(page.get()));
    ASSERT_NE(page->whitelistEmailField(), nullptr);
    // The whitelist field takes the place of the plain address field; the two are not shown
    // together.
    EXPECT_FALSE(page->emailField()->isVisibleTo(page.get()));
    // null and "" are dropped, the order stays and the first is chosen.
    EXPECT_EQ(page->whitelistEmailField()->suffixes(),
              (QStringList{QStringLiteral("@morvane.test"), QStringLiteral("@mail.example.org")}));
    EXPECT_EQ(page->whitelistEmailField()->selectedSuffix(), QStringLiteral("@morvane.test"));
    ASSERT_NE(page->turnstileInline(), nullptr);
    ASSERT_NE(FakeTurnstileView::last, nullptr);
    EXPECT_TRUE(
        FakeTurnstileView::last->html.contains(QStringLiteral("data-sitekey=\"0x4AAAAAAA-loopback\"")));
    EXPECT_EQ(page->turnstileInline()->height(), 72);
    awaitCaptcha(*page, QStringLiteral("captcha-1"));
    EXPECT_TRUE(page->captchaTile()->hasImage());
    EXPECT_EQ(page->inviteField()->isLabelFloating(), true);
}

// The request of each dialect, field by field, and the hand-off after it.
TEST_F(RegisterPageTest, RegistersWithEveryOptionInEitherDialect)
{
    // Both passes share one panel and one store. Each therefore starts by clearing the recorded
    // requests and ends by clearing the saved token, so the second dialect is not tested with the
    // first one's session or counts.
    for (const Dialect dialect : {Dialect::legacy, Dialect::ppanel}) {
        SCOPED_TRACE(dialectName(dialect));
        panel.clearRequests();
        // Reset so that the non-null check further down proves this pass created its own challenge
        // view.
        FakeTurnstileView::last = nullptr;
        auto page = openRegister(dialect, testpanel::allRegistrationOptions(dialect));
        auto routes = recordRoutes(page.get());
        const bool legacy = dialect == Dialect::legacy;
        if (legacy)
            awaitCaptcha(*page, QStringLiteral("captcha-1"));
        // The dialect name in the address gives each pass an account of its own.
        const std::string email = std::string(dialectName(dialect)) + ".alice@mail.example.org";
        AuthWhitelistEmailField *emailField = page->whitelistEmailField();
        ASSERT_NE(emailField, nullptr);
        // Typed with blanks on both sides: the page must trim the local part before joining it to
        // the chosen suffix, as resolvedEmail() shows. The password below is trimmed as well and
        // is sent and stored as "secret-pass".
        emailField->setText(QStringLiteral(" ") + qs(dialectName(dialect)) + QStringLiteral(".alice "));
        emailField->selectSuffix(QStringLiteral("@mail.example.org"));
        EXPECT_EQ(page->resolvedEmail(), qs(email));
        page->passwordField()->setText(QStringLiteral("  secret-pass  "));
        page->inviteField()->setText(QStringLiteral("INV-1"));

        // The code is requested before the challenge is answered. The token handed over afterwards
        // is thus still unspent when submit() needs it.
        run(page->sendEmailCode());
        EXPECT_TRUE(page->countdown()->isActive());
        ASSERT_EQ(panel.emailCodesSentTo(email).size(), 1u);
        page->emailCodeField()->field()->setText(qs(FakePanel::emailCode));
        if (legacy)
            page->captchaField()->setText(QStringLiteral(" 7x4k "));
        ASSERT_NE(FakeTurnstileView::last, nullptr);
        FakeTurnstileView::last->call(QStringLiteral("cfToken"), qs(testpanel::turnstileToken));
        EXPECT_EQ(page->turnstileToken(), qs(testpanel::turnstileToken));

        run(page->submit());
        EXPECT_EQ(page->errorMessage(), std::nullopt);
        const auto sent = panel.requestsTo("POST", registerPath(dialect));
        ASSERT_EQ(sent.size(), 1u);
        if (legacy) {
            // The whole list is compared, so an extra field, a missing one or a changed order
            // fails. The captcha answer typed as " 7x4k " arrives trimmed, and the one token is
            // sent under two names.
            EXPECT_EQ(fields(sent[0]), (std::vector<std::pair<std::string, std::string>>{
                                           {"email", email},
                                           {"password", "secret-pass"},
                                           {"invite_code", "INV-1"},
                                           {"email_code", FakePanel::emailCode},
                                           {"captcha_id", "captcha-1"},
                                           {"captcha", "7x4k"},
                                           {"cf_token", testpanel::turnstileToken},
                                           {"turnstile_token", testpanel::turnstileToken}}));
        } else {
            const Json body = sent[0].json().value_or(Json());
            // This dialect says "invite" and "code" where the legacy form says "invite_code" and
            // "email_code", and it carries the token once.
            EXPECT_EQ(keys(sent[0]),
                      (std::vector<std::string>{"email", "password", "invite", "code", "cf_token"}));
            EXPECT_EQ(body.value("email", ""), email);
            EXPECT_EQ(body.value("password", ""), "secret-pass");
            EXPECT_EQ(body.value("invite", ""), "INV-1");
            EXPECT_EQ(body.value("code", ""), FakePanel::emailCode);
            EXPECT_EQ(body.value("cf_token", ""), testpanel::turnstileToken);
            // The published server's site (a site key, no captcha type) has no picture captcha to ask for.
            EXPECT_FALSE(page->captchaRow()->isVisibleTo(page.get()));
            EXPECT_EQ(panel.requestCount("POST", captchaPath(dialect)), 0u);
        }
        // Stored encrypted, then signed in; the home frame becomes the only route.
        EXPECT_EQ(secure("email"), qs(email));
        EXPECT_EQ(secure("password"), QStringLiteral("secret-pass"));
        // rfind() with position 0 can match only at the very start, so this tests for the prefix.
        // An empty string from secureOnDisk() would give npos and fail.
        EXPECT_EQ(secureOnDisk("password").rfind("enc1:", 0), 0u);
        EXPECT_EQ(secureOnDisk("email").find("alice"), std::string::npos);
        EXPECT_TRUE(panel.account(dialect, email).has_value());
        EXPECT_EQ(routes->routes, QStringList{QStringLiteral("/home")});
        EXPECT_EQ(routes->modes, QList<RoutedPage::RouteMode>{RoutedPage::RouteMode::resetStack});
        run(api().clearSavedToken());
    }
}

// With only the captcha switched on, the keys for invitation, email code and Turnstile token must
// be absent, not merely empty. The typed answer "7x4k" goes out as both "captcha" and
// "captcha_code".
TEST_F(RegisterPageTest, PpanelSendsTheCaptchaAnswerTwiceAndLeavesOutWhatIsOff)
{
    RegistrationOptions options;
    options.captcha = true;
    auto page = openRegister(Dialect::ppanel, options);
    awaitCaptcha(*page, QStringLiteral("captcha-1"));
    page->emailField()->setText(QStringLiteral("bob@morvane.test"));
    page->passwordField()->setText(QStringLiteral("password-1"));
    page->captchaField()->setText(QStringLiteral("7x4k"));
    run(page->submit());
    const auto sent = panel.requestsTo("POST", ppanelPath("auth/register"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(keys(sent[0]),
              (std::vector<std::string>{"email", "password", "captcha_id", "captcha", "captcha_code"}));
    const Json body = sent[0].json().value_or(Json());
    EXPECT_EQ(body.value("captcha_code", ""), "7x4k");
    EXPECT_EQ(body.value("captcha_id", ""), "captcha-1");
    EXPECT_EQ(page->errorMessage(), std::nullopt);
}

// A refusal reloads the captcha, forgets the spent Turnstile token and keeps what was typed; the next
// attempt then asks for a token in the dialog, and a cancelled dialog sends nothing.
TEST_F(RegisterPageTest, RefusalReloadsTheCaptchaAndDropsTheToken)
{
    auto page = openRegister(Dialect::legacy, testpanel::allRegistrationOptions(Dialect::legacy));
    awaitCaptcha(*page, QStringLiteral("captcha-1"));
    // Kept so that the dialog's view can later be recognised as a different instance.
    FakeTurnstileView *inlineView = FakeTurnstileView::last;
    page->whitelistEmailField()->setText(QStringLiteral("dave"));
    page->passwordField()->setText(QStringLiteral("password-1"));
    page->inviteField()->setText(QStringLiteral("   "));
    // Sent before the token is supplied, which leaves the token for the registration that is about
    // to be refused.
    run(page->sendEmailCode());
    page->emailCodeField()->field()->setText(qs(FakePanel::emailCode));
    page->captchaField()->setText(QStringLiteral("wrong"));
    inlineView->call(QStringLiteral("cfToken"), qs(testpanel::turnstileToken));

    run(page->submit());
    EXPECT_EQ(page->errorMessage(), QStringLiteral("Incorrect captcha"));
    EXPECT_TRUE(page->errorBanner()->isVisibleTo(page.get()));
    EXPECT_EQ(page->captchaId(), QStringLiteral("captcha-2"));
    // One request when the page opened and one after the refusal, which is why the id has moved
    // from "captcha-1" to "captcha-2".
    EXPECT_EQ(panel.requestCount("POST", captchaPath(Dialect::legacy)), 2u);
    EXPECT_EQ(page->captchaField()->text(), QStringLiteral("wrong"));
    EXPECT_EQ(page->whitelistEmailField()->text(), QStringLiteral("dave"));
    EXPECT_EQ(page->passwordField()->text(), QStringLiteral("password-1"));
    EXPECT_EQ(page->turnstileToken(), std::nullopt);
    EXPECT_FALSE(page->isSubmitting());
    // Blanks count as an invitation code and are sent as typed.
    const auto first = panel.requestsTo("POST", registerPath(Dialect::legacy));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].formField("invite_code"), "   ");

    std::optional<bool> done;
    // submit() stays pending while the dialog is open, so running it to its end here would block
    // the test. It is only started, and done receives a value once it has finished.
    auto submitting = flagWhenDone(page->submit(), &done);
    ASSERT_TRUE(waitUntil([&] { return FakeTurnstileView::last != inlineView && FakeTurnstileView::last; }));
    // The dialog belongs to the page's window, not to the page, so its button is searched for by
    // object name from the window down.
    auto *cancel = page->window()->findChild<QAbstractButton *>(QStringLiteral("turnstileCancel"));
    ASSERT_NE(cancel, nullptr);
    click(cancel);
    ASSERT_TRUE(waitUntil([&] { return done.has_value(); }));
    EXPECT_EQ(page->errorMessage(), QStringLiteral("Please complete security verification"));
    // The count is still the one from the refused attempt: cancelling added no request.
    EXPECT_EQ(panel.requestCount("POST", registerPath(Dialect::legacy)), 1u);
    EXPECT_FALSE(page->isSubmitting());
}

// An Xboard site whose own check is Turnstile refuses code requests and registrations without its answer
// as "turnstile_token". An answer serves one request: the inline check's goes with the code, and the
// registration asks again in the dialog.
TEST_F(RegisterPageTest, AnXboardTurnstileSiteGetsAnAnswerWithTheCodeAndWithTheRegistration)
{
    RegistrationOptions options;
    options.emailVerify = true;
    options.captchaType = "turnstile";
    auto page = openRegister(Dialect::legacy, options);
    EXPECT_EQ(page->errorMessage(), std::nullopt);
    ASSERT_NE(page->turnstileInline(), nullptr);
    FakeTurnstileView *inlineView = FakeTurnstileView::last;
    ASSERT_NE(inlineView, nullptr);
    // Here the token is supplied before the code is requested, so the code request uses it up. The
    // page must hold none afterwards, which forces submit() to ask again.
    inlineView->call(QStringLiteral("cfToken"), qs(testpanel::turnstileToken));
    const std::string email = "xavier@morvane.test";
    page->emailField()->setText(qs(email));
    page->passwordField()->setText(QStringLiteral("password-1"));

    run(page->sendEmailCode());
    EXPECT_EQ(page->errorMessage(), std::nullopt);
    EXPECT_TRUE(page->countdown()->isActive());
    const auto codes = panel.requestsTo("POST", sendCodePath(Dialect::legacy));
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(fields(codes[0]), (std::vector<std::pair<std::string, std::string>>{
                                    {"email", email},
                                    {"recaptcha_data", ""},
                                    {"cf_token", testpanel::turnstileToken},
                                    {"turnstile_token", testpanel::turnstileToken}}));
    EXPECT_EQ(page->turnstileToken(), std::nullopt);
    page->emailCodeField()->field()->setText(qs(FakePanel::emailCode));

    std::optional<bool> done;
    auto registering = flagWhenDone(page->submit(), &done);
    // Waiting for either outcome makes a registration that skips the dialog fail at once with a
    // clear message, instead of running into the timeout.
    ASSERT_TRUE(waitUntil([&] { return FakeTurnstileView::last != inlineView || done.has_value(); }));
    ASSERT_FALSE(done.has_value()) << "registered without asking for a new answer";
    FakeTurnstileView::last->call(QStringLiteral("cfToken"), qs(testpanel::turnstileToken));
    ASSERT_TRUE(waitUntil([&] { return done.has_value(); }));
    EXPECT_EQ(page->errorMessage(), std::nullopt);
    const auto sent = panel.requestsTo("POST", registerPath(Dialect::legacy));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].formField("cf_token"), testpanel::turnstileToken);
    EXPECT_EQ(sent[0].formField("turnstile_token"), testpanel::turnstileToken);
    EXPECT_TRUE(panel.account(Dialect::legacy, email).has_value());
}

// A site that asks for a reCAPTCHA refuses every code request and registration from the program: the page
// says so when it opens, and its buttons send nothing.
TEST_F(RegisterPageTest, ASiteAskingForAReCaptchaSaysSoAndSendsNothing)
{
    const QString notice = appLocalizations().captchaUnsupportedUseWebsite();
    // A site can ask for a reCAPTCHA through the separate flag or through its captcha type, with
    // two type names covered. All three must lead to the same notice.
    const struct
    {
        const char *name;
        const char *captchaType;
        bool recaptcha;
    } cases[] = {{"v2board", "", true}, {"xboard", "recaptcha", false}, {"xboard v3", "recaptcha-v3", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        panel.clearRequests();
        RegistrationOptions options;
        options.emailVerify = true;
        options.captchaType = c.captchaType;
        options.recaptcha = c.recaptcha;
        auto page = openRegister(Dialect::legacy, options);
        EXPECT_EQ(page->errorMessage(), notice);
        EXPECT_TRUE(page->errorBanner()->isVisibleTo(page.get()));
        // Address, password and code are all filled in, so an empty field cannot be the reason
        // that nothing is sent.
        page->emailField()->setText(QStringLiteral("rita@morvane.test"));
        page->passwordField()->setText(QStringLiteral("password-1"));
        page->emailCodeField()->field()->setText(QStringLiteral("123456"));
        run(page->sendEmailCode());
        EXPECT_EQ(page->errorMessage(), notice);
        run(page->submit());
        EXPECT_EQ(page->errorMessage(), notice);
        EXPECT_EQ(panel.requestCount("POST", sendCodePath(Dialect::legacy)), 0u);
        EXPECT_EQ(panel.requestCount("POST", registerPath(Dialect::legacy)), 0u);
        EXPECT_FALSE(page->isSubmitting());
    }
}

TEST_F(RegisterPageTest, WithoutACaptchaIdRegisterAsksForATapOnTheImage)
{
    // Exactly one failure is queued. The page's own first load uses it up, and the load started by
    // the tap further down succeeds.
    panel.failNext("POST", captchaPath(Dialect::legacy), 1, Reply::json(500, Json::object()));
    RegistrationOptions options;
    options.captcha = true;
    auto page = openRegister(Dialect::legacy, options);
    // Both conditions are needed: the panel may have counted the request before the page has
    // handled the reply and set its error.
    ASSERT_TRUE(waitUntil([&] {
        return panel.requestCount("POST", captchaPath(Dialect::legacy)) == 1 && page->errorMessage();
    }));
    EXPECT_FALSE(page->captchaTile()->hasImage());
    page->emailField()->setText(QStringLiteral("erin@morvane.test"));
    page->passwordField()->setText(QStringLiteral("password-1"));
    // With an answer typed, the missing captcha id is the only thing that can stop submit().
    page->captchaField()->setText(QStringLiteral("7x4k"));
    run(page->submit());
    EXPECT_EQ(page->errorMessage(), QStringLiteral("Failed to load captcha. Tap the image to refresh"));
    EXPECT_EQ(panel.requestCount("POST", registerPath(Dialect::legacy)), 0u);

    click(page->captchaTile());
    // The failed request handed out no id, so the first successful one is still "captcha-1". The
    // answer typed earlier survives the reload.
    awaitCaptcha(*page, QStringLiteral("captcha-1"));
    EXPECT_TRUE(page->captchaTile()->hasImage());
    EXPECT_EQ(page->captchaField()->text(), QStringLiteral("7x4k"));
}

// A reply whose data is null counts as a failed fetch. The page must still leave its loading
// state, show the reason, fall back to default-constructed settings and keep the register button
// usable, so that the user is not locked out.
TEST_F(RegisterPageTest, SettingsThatFailStillShowTheFormWithEveryOptionOff)
{
    panel.route("GET", legacyPath("/guest/comm/config"), Reply::json(Json{{"data", nullptr}}));
    useReadyDialect(Dialect::legacy);
    RegisterPage page(store);
    page.show();
    run(page.awaitSettings());
    EXPECT_FALSE(page.isLoading());
    EXPECT_EQ(page.errorMessage(),
              QStringLiteral("Failed to fetch email whitelist config: response data is empty"));
    EXPECT_EQ(page.settings(), RegistrationSettings{});
    EXPECT_TRUE(page.emailField()->isVisibleTo(&page));
    EXPECT_TRUE(page.registerButton()->isEnabled());
}

// The count-down starts only once the panel has accepted the request; a failure leaves the button
// ready for an immediate retry.
TEST_F(RegisterPageTest, CodeCountdownStartsOnlyAfterTheCodeWasSent)
{
    // The fake clock is in place before the page opens, so the count-down runs on it. Declared in
    // this order, the page is destroyed first, then the override, then the clock they depend on.
    FakeClock clock;
    ClockOverride use{clock};
    RegistrationOptions options;
    options.emailVerify = true;
    auto page = openRegister(Dialect::legacy, options);
    EmailCountdownSendButton *send = page->emailCodeField()->sendButton();

    // With an empty address the page stops by itself, before any request.
    run(page->sendEmailCode());
    EXPECT_EQ(page->errorMessage(), QStringLiteral("Please input email"));
    EXPECT_EQ(panel.requestCount("POST", sendCodePath(Dialect::legacy)), 0u);

    // Two kinds of failure: a refusal shows the panel's own message, a server error shows a
    // general text with the status. Neither may start the count-down.
    for (const auto &[email, text] : std::vector<std::pair<const char *, QString>>{
             {testpanel::codeRefusedEmail, qs(testpanel::codeRefusedMessage)},
             {testpanel::codeServerErrorEmail, QStringLiteral("Server error (500)")}}) {
        page->emailField()->setText(qs(email));
        run(page->sendEmailCode());
        EXPECT_EQ(page->errorMessage(), text);
        EXPECT_FALSE(page->countdown()->isActive());
        EXPECT_TRUE(send->isEnabled());
        EXPECT_EQ(send->label(), QStringLiteral("Send"));
    }

    page->emailField()->setText(QStringLiteral("frank@morvane.test"));
    run(page->sendEmailCode());
    EXPECT_EQ(page->errorMessage(), std::nullopt);
    EXPECT_EQ(send->label(), QStringLiteral("60s"));
    EXPECT_FALSE(send->isEnabled());
    EXPECT_TRUE(messages.contains(QStringLiteral("Email code sent successfully, please check your email")));
    // One second takes the label from 60s to 59s; the further 59 seconds below complete the minute
    // and enable the button again.
    clock.advance(1s);
    EXPECT_EQ(send->label(), QStringLiteral("59s"));
    // A press during the count-down sends nothing.
    run(page->sendEmailCode());
    EXPECT_EQ(panel.emailCodesSentTo("frank@morvane.test").size(), 1u);
    clock.advance(59s);
    EXPECT_TRUE(send->isEnabled());
}

TEST_F(RegisterPageTest, InviteCodeFromACopiedLinkFillsOnlyAnEmptyField)
{
    FakeClock clock;
    ClockOverride use{clock};
    // A code is taken from a link, whether the parameter is "code" or "invite", whether it stands
    // in the fragment or the plain query, and with blanks around it. A bare "AB12" is not a link
    // and is ignored. A null typed value leaves the field untouched.
    const struct
    {
        const char *copied;
        const char *typed;
        QString expected;
        bool snack;
    } cases[] = {
        {"https://panel.test/#/register?code=AB12", nullptr, QStringLiteral("AB12"), true},
        {"  https://panel.test/register?invite=CD34  ", nullptr, QStringLiteral("CD34"), true},
        {"AB12", nullptr, QString(), false},
        {"https://panel.test/#/register?code=AB12", "MINE", QStringLiteral("MINE"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.copied);
        // Messages from an earlier case would otherwise satisfy the check below, since the same
        // text can occur again.
        resetMessages();
        QGuiApplication::clipboard()->setText(QString::fromUtf8(c.copied));
        auto page = openRegister(Dialect::legacy, RegistrationOptions{});
        // The fill is due 500 ms after opening: at 499 ms the field must still be empty, and one
        // more millisecond triggers it. Typing inside that gap shows that the field is examined
        // when the fill happens, not when the page opens.
        clock.advance(499ms);
        EXPECT_EQ(page->inviteField()->text(), QString());
        if (c.typed)
            page->inviteField()->setText(QString::fromUtf8(c.typed));
        clock.advance(1ms);
        EXPECT_EQ(page->inviteField()->text(), c.expected);
        EXPECT_EQ(messages.contains(QStringLiteral("Invite code auto-filled: ") + c.expected), c.snack)
            << messages.join(u'|').toStdString();
        // On the primary colour, for 2 seconds.
        if (c.snack) {
            ASSERT_FALSE(status->shown().isEmpty());
            const CommonMessage shown = status->shown().last();
            EXPECT_EQ(shown.text, QStringLiteral("Invite code auto-filled: ") + c.expected);
            EXPECT_EQ(shown.tone, MessageTone::themePrimary);
            EXPECT_EQ(shown.duration, 2s);
        }
    }
}

// The layout follows the width; what was typed moves along with the form.
TEST_F(RegisterPageTest, NarrowWindowUsesTheMobileLayoutAndKeepsTheForm)
{
    auto page = openRegister(Dialect::legacy, testpanel::allRegistrationOptions(Dialect::legacy));
    EXPECT_FALSE(page->isMobileLayout());
    page->whitelistEmailField()->setText(QStringLiteral("gina"));
    page->inviteField()->setText(QStringLiteral("INV-2"));
    page->resize(400, 720);
    // Lets queued events run, so that layout work left over from the resize is done before the
    // checks.
    QApplication::processEvents();
    EXPECT_TRUE(page->isMobileLayout());
    EXPECT_EQ(page->whitelistEmailField()->text(), QStringLiteral("gina"));
    EXPECT_EQ(page->inviteField()->text(), QStringLiteral("INV-2"));
    EXPECT_TRUE(page->registerButton()->isVisible());
    page->resize(900, 720);
    QApplication::processEvents();
    EXPECT_FALSE(page->isMobileLayout());
    EXPECT_EQ(page->inviteField()->text(), QStringLiteral("INV-2"));
}

// The label above the challenge shows in both layouts (on the narrow card the challenge would otherwise
// be an unlabelled gap), also when the settings came in while the window was narrow.
TEST_F(RegisterPageTest, ChallengeIsLabelledInEitherLayout)
{
    // Set up by hand instead of through openRegister(), which would open the page at 900. Here it
    // must already be 400 wide when the settings arrive.
    testpanel::setRegistrationOptions(panel, Dialect::ppanel, testpanel::allRegistrationOptions(Dialect::ppanel));
    renewConfigService();
    useReadyDialect(Dialect::ppanel);
    RegisterPage page(store);
    page.resize(400, 720);
    page.show();
    run(page.awaitSettings());
    // Finds the label by its localized text and searches afresh on each call, so a label replaced
    // during a layout change is still found. No match counts as not shown.
    const auto labelShown = [&page] {
        for (const QLabel *label : page.findChildren<QLabel *>()) {
            if (label->text() == appLocalizations().securityVerification())
                return label->isVisibleTo(&page);
        }
        return false;
    };
    ASSERT_NE(page.turnstileInline(), nullptr);
    EXPECT_TRUE(labelShown());
    // Crosses between the layouts in both directions, and 400 to 380 adds a resize from one narrow
    // width to another. The width is printed with a failure to tell the steps apart.
    for (const int width : {900, 400, 380, 900}) {
        page.resize(width, 720);
        QApplication::processEvents();
        EXPECT_TRUE(labelShown()) << width;
        EXPECT_TRUE(page.turnstileInline()->isVisibleTo(&page)) << width;
    }
}

} // namespace
} // namespace authtest
