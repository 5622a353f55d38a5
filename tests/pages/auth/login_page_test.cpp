/*
 * Drives the sign-in page against a fake panel: signing in and its failures, the captcha, saved
 * credentials, layout, language and the retries of a failed configuration load. openPage() hands
 * out a page whose opening tasks are done; fill() and signIn() then work it as a user would.
 * Results are read from the page, the panel's request log, the secure store and the recorded
 * routes. The test owns the page, so it can still be examined after it has asked for the next
 * route. The retry tests replace the clock and move it on by hand.
 */
#include "auth_fixture.h"
#include "common/clock.h"
#include "manager/locale_manager.h"
#include "pages/auth/auth_page_kit.h"
#include "pages/auth/login_page.h"
#include "pages/auth/login_toolbar.h"
#include "providers/current_page_label.h"
#include "providers/panel_refresh_signal.h"
#include "widgets/accessible_alert.h"
#include "widgets/icon_button.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>

namespace authtest {
namespace {

// Opens the page in a settled state and works it through its own controls. The helpers wait for
// what the page reports about itself and not for fixed times.
class LoginPageTest : public AuthPageTest
{
  protected:
    // The page as the frame shows it, after its opening load and the prefill.
    std::unique_ptr<LoginPage> openPage(QSize size = {800, 600})
    {
        auto page = std::make_unique<LoginPage>(store);
        page->resize(size);
        page->show();
        // Both opening tasks are awaited, since a prefill that ended later could still write into
        // a field the test takes to be empty.
        run(page->awaitConfigLoad());
        run(page->awaitPrefill());
        return page;
    }

    static void fill(LoginPage &page, const QString &email, const QString &password)
    {
        page.emailField()->setText(email);
        page.passwordField()->setText(password);
    }

    static void signIn(LoginPage &page)
    {
        // The sign-in goes on after the click has returned, so the helper waits until the page
        // says it is over. A form stopped by its own checks passes the wait as well, as the page
        // is then not signing in.
        click(page.loginButton());
        EXPECT_TRUE(waitUntil([&] { return !page.isSigningIn(); }));
    }

    // Counts the sign-in requests that reached the fake panel, whatever it answered.
    std::size_t legacyLogins() const { return panel.requestCount("POST", legacyPath("/passport/auth/login")); }
    std::size_t ppanelLogins() const { return panel.requestCount("POST", ppanelPath("auth/login")); }

    // A PPanel site that asks for the captcha at sign-in.
    void requireLoginCaptcha(const std::string &siteKey)
    {
        // Changes two keys of the site's present configuration and writes the whole back, so the
        // rest stays as it was. Tests call this before openPage(), because the page loads the
        // configuration as it opens.
        Json site = panel.ppanelSiteConfig();
        site["verify"]["turnstile_site_key"] = siteKey;
        site["verify"]["enable_login_verify"] = true;
        panel.setPpanelSiteConfig(site);
    }
};

TEST_F(LoginPageTest, EmptyFieldsShowTheirMessagesAndSendNothing)
{
    useReadyDialect(Dialect::legacy);
    auto page = openPage();
    signIn(*page);
    EXPECT_EQ(page->emailField()->errorText(), QStringLiteral("Please input email address"));
    EXPECT_EQ(page->passwordField()->field()->errorText(), QStringLiteral("Please input password"));

    page->emailField()->setText(QStringLiteral("someone@morvane.test"));
    signIn(*page);
    // The second attempt has to clear the message of the field that is now filled and keep the
    // other one.
    EXPECT_EQ(page->emailField()->errorText(), std::nullopt);
    EXPECT_EQ(page->passwordField()->field()->errorText(), QStringLiteral("Please input password"));
    EXPECT_EQ(legacyLogins(), 0u);
    // Messages at the fields are not a page error, so the banner has nothing to show.
    EXPECT_FALSE(page->errorMessage());
}

TEST_F(LoginPageTest, SignInStoresTheSessionAndHandsOverToTheHomeFrame)
{
    useReadyDialect(Dialect::legacy);
    int userFetches = 0;
    panelLoginHooks().fetchUserInfo = [&userFetches]() -> QCoro::Task<> {
        ++userFetches;
        co_return;
    };
    // Starts from another label, so the dashboard found at the end shows that the sign-in set it.
    store.notifier(currentPageLabelProvider).setValue(PageLabel::plans);
    auto page = openPage();
    const auto routes = recordRoutes(page.get());
    fill(*page, QString::fromLatin1(FakePanel::legacyDemoEmail), QString::fromLatin1(FakePanel::legacyDemoPassword));

    signIn(*page);
    EXPECT_EQ(page->errorMessage(), std::nullopt);
    EXPECT_EQ(routes->routes, QStringList{QStringLiteral("/home")});
    EXPECT_EQ(routes->modes, QList<RoutedPage::RouteMode>{RoutedPage::RouteMode::replace});
    EXPECT_EQ(legacyLogins(), 1u);

    // The token has to be in both places: in the client for the requests of this run, and in the
    // secure store, where the gate finds it at the next start.
    EXPECT_EQ(api()._getToken(), QString::fromLatin1(FakePanel::legacyDemoToken));
    EXPECT_EQ(secure(SecureKeys::authToken), QString::fromLatin1(FakePanel::legacyDemoToken));
    EXPECT_EQ(secure(SecureKeys::email), QString::fromLatin1(FakePanel::legacyDemoEmail));
    EXPECT_EQ(secure(SecureKeys::password), QString::fromLatin1(FakePanel::legacyDemoPassword));

    const PanelRefreshValue signal = store.read(panelRefreshSignalProvider);
    EXPECT_EQ(signal.kind, PanelRefreshKind::login);
    // The tick counts the signals raised, so 1 means that the sign-in raised its signal once and
    // not twice.
    EXPECT_EQ(signal.tick, 1);
    EXPECT_EQ(store.read(currentPageLabelProvider), PageLabel::dashboard);
    EXPECT_EQ(markerResets, 1);
    EXPECT_EQ(trayUpdates, 1);
    EXPECT_EQ(userFetches, 1);
}

TEST_F(LoginPageTest, FailuresShowInTheBannerAndKeepTheForm)
{
    struct Case
    {
        const char *name;
        // When false, the row runs without a configuration or a base URL, so the sign-in has no
        // host to go to and the panel counts no request.
        bool panelKnown;
        std::function<void(FakePanel &)> script;
        QString email;
        QString password;
        // Empty: the text the panel client itself gives for the same reply.
        QString shown;
        std::size_t requests;
    };
    const QString demo = QString::fromLatin1(FakePanel::legacyDemoEmail);
    const Case cases[] = {
        {"wrong password", true, {}, demo, QStringLiteral("not-the-password"),
         QStringLiteral("Incorrect email or password"), 1},
        {"unknown account", true, {}, QStringLiteral("nobody@morvane.test"), QStringLiteral("whatever-1"),
         QStringLiteral("Incorrect email or password"), 1},
        {"session refused", true,
         [](FakePanel &panel) {
             // More failures are lined up than the page uses, because the same request is sent
             // once more below to learn the expected text.
             panel.failNext("POST", "/api/v1/passport/auth/login", 10,
                            Reply::json(401, Json{{"message", "Unauthenticated."}}));
         },
         demo, QString::fromLatin1(FakePanel::legacyDemoPassword), QString(), 1},
        {"panel unreachable", false, {}, demo, QString::fromLatin1(FakePanel::legacyDemoPassword),
         QStringLiteral("Cannot connect to API, all hosts are unavailable"), 0},
    };
    // What a screen reader is told as it appears.
    QStringList announced;
    // The callback writes to a list of this test, so it is taken out again on the last line.
    watchAlerts([&announced](QWidget *widget) {
        announced.append(QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name));
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        announced.clear();
        panel.clearRequests();
        // Each row starts without the configuration and base URL of the row before; otherwise the
        // unreachable panel would still have a host.
        remoteConfigSource().setCurrent(std::nullopt);
        api().updateBaseUrl(std::nullopt);
        if (c.panelKnown)
            useReadyDialect(Dialect::legacy);
        if (c.script)
            c.script(panel);
        auto page = openPage();
        const auto routes = recordRoutes(page.get());
        fill(*page, c.email, c.password);
        signIn(*page);
        EXPECT_EQ(legacyLogins(), c.requests);

        QString expected = c.shown;
        if (expected.isEmpty()) {
            try {
                // Asks the client directly and words its error as the page does. This comes after
                // the page's requests were counted, so the extra one does not disturb the count.
                run(api().login(c.email, c.password));
            } catch (const std::exception &e) {
                expected = formatPanelError(QString::fromUtf8(e.what()));
            }
        }
        ASSERT_TRUE(page->errorMessage());
        EXPECT_EQ(*page->errorMessage(), expected);
        EXPECT_FALSE(expected.isEmpty());
        EXPECT_TRUE(page->errorBanner()->isVisible());
        EXPECT_EQ(page->errorBanner()->message(), expected);
        // Comparing the whole list also rules out that the same alert is announced twice.
        EXPECT_EQ(announced, QStringList{expected});
        EXPECT_EQ(QAccessible::queryAccessibleInterface(page->errorBanner())->role(),
                  QAccessible::AlertMessage);
        EXPECT_TRUE(routes->routes.isEmpty());
        EXPECT_EQ(page->emailField()->text(), c.email);
        EXPECT_EQ(page->passwordField()->text(), c.password);
        EXPECT_EQ(page->buttonForm(), QStringLiteral("action"));
        // Credentials are stored after a success only; a refused password kept here would be
        // filled in at the next opening.
        EXPECT_EQ(secure(SecureKeys::password), std::nullopt);
    }
    watchAlerts(nullptr);
}

// Every control the keyboard reaches on the sign-in page has a name in the window's language; the sign-in
// button is named by its painted label, also while it signs in, when it is busy rather than disabled.
TEST_F(LoginPageTest, EveryControlOfTheSignInPageIsNamed)
{
    // The platform's languages are given as a fixed list, so "system" means English here whatever
    // the machine is set to.
    LocaleManager language(store, [] { return QList<AppLocale>{AppLocale{"en", {}, "US"}}; });
    useReadyDialect(Dialect::legacy);
    auto page = openPage();
    // Lists the visible widgets that Tab can reach and whose accessible name is blank, by class
    // and object name so that a failure says which. A widget with a focus proxy is passed over,
    // since the focus lands on the proxy instead.
    const auto unnamed = [&page] {
        QStringList found;
        for (QWidget *widget : page->findChildren<QWidget *>()) {
            if (!widget->isVisible() || !(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy())
                continue;
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
            if (face->text(QAccessible::Name).trimmed().isEmpty())
                found.append(QString::fromLatin1(widget->metaObject()->className()) + u' ' +
                             widget->objectName());
        }
        return found;
    };
    const auto nameOf = [](QWidget *widget) {
        return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
    };
    EXPECT_EQ(unnamed(), QStringList());
    EXPECT_EQ(nameOf(page->loginButton()), QStringLiteral("Login"));
    EXPECT_EQ(nameOf(page->passwordField()->toggle()), QStringLiteral("Show password"));
    EXPECT_EQ(nameOf(page->toolbar()->languageButton()), QStringLiteral("Language"));
    EXPECT_EQ(nameOf(page->toolbar()->themeButton()), QStringLiteral("Theme mode"));

    // The same page is read again after the switch, so names set once at construction would be
    // found out here.
    page->toolbar()->chooseLanguage(QStringLiteral("zh_CN"));
    EXPECT_EQ(unnamed(), QStringList());
    EXPECT_EQ(nameOf(page->loginButton()), QStringLiteral("登录"));
    EXPECT_EQ(nameOf(page->passwordField()->toggle()), QStringLiteral("显示密码"));
    page->toolbar()->chooseLanguage(QStringLiteral("system"));

    // Signing in: the button keeps the focus and its name, and says it is busy; refused, the focus is
    // still there.
    QApplication::setActiveWindow(page.get());
    // The refusal is held back for 1.5 seconds, which leaves time to look at the button while the
    // request is under way.
    panel.failNext("POST", "/api/v1/passport/auth/login", 1,
                   Reply::json(400, Json{{"message", "Incorrect email or password"}}).withDelay(1500ms));
    fill(*page, QString::fromLatin1(FakePanel::legacyDemoEmail), QStringLiteral("not-the-password"));
    page->loginButton()->setFocus(Qt::TabFocusReason);
    // A Qt button goes down when Space is pressed and clicks when it is released, so both events
    // are sent.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(page->loginButton(), &space);
    QKeyEvent spaceUp(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(page->loginButton(), &spaceUp);
    ASSERT_TRUE(waitUntil([&] { return page->isSigningIn(); }));
    QAccessibleInterface *button = QAccessible::queryAccessibleInterface(page->loginButton());
    EXPECT_TRUE(button->state().busy);
    // Qt moves the focus away from a widget that gets disabled, so the button has to stay enabled
    // and report that it is busy.
    EXPECT_FALSE(button->state().disabled);
    EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("Login"));
    EXPECT_TRUE(page->loginButton()->hasFocus());
    ASSERT_TRUE(waitUntil([&] { return !page->isSigningIn(); }));
    EXPECT_TRUE(page->errorMessage().has_value());
    EXPECT_FALSE(button->state().busy);
    EXPECT_TRUE(page->loginButton()->hasFocus());
}

TEST_F(LoginPageTest, RepeatedPressesSendOneRequest)
{
    useReadyDialect(Dialect::legacy);
    // Answers with a success after 300 ms, so the repeated presses below fall into the time of the
    // first request.
    panel.route("POST", "/api/v1/passport/auth/login", [](const testpanel::RecordedRequest &) {
        return Reply::json(Json{{"data", {{"token", "sub"}, {"is_admin", 0}, {"auth_data", "slow-token"}}}})
            .withDelay(300ms);
    });
    auto page = openPage();
    const auto routes = recordRoutes(page.get());
    fill(*page, QString::fromLatin1(FakePanel::legacyDemoEmail), QStringLiteral("demo-password"));
    click(page->loginButton());
    // This has to hold as soon as the click returns; a state set later would let the next press
    // through.
    EXPECT_TRUE(page->isSigningIn());
    EXPECT_EQ(page->buttonForm(), QStringLiteral("signingIn"));
    // Tries the three ways in while the first request is open: the button, Return in the password
    // editor and a direct call of login(). Each has to be turned away by the page itself, as the
    // panel would answer them all.
    click(page->loginButton());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(page->passwordField()->field()->editor(), &enter);
    auto again = page->login();
    ASSERT_TRUE(waitUntil([&] { return !page->isSigningIn(); }));
    EXPECT_EQ(legacyLogins(), 1u);
    EXPECT_EQ(routes->routes, QStringList{QStringLiteral("/home")});
}

TEST_F(LoginPageTest, PpanelCaptchaGuardsTheSignIn)
{
    useReadyDialect(Dialect::ppanel);
    // The key has blanks around it, and the check on the captcha's markup below expects it without
    // them.
    requireLoginCaptcha("  login-site-key ");
    auto page = openPage();
    const auto routes = recordRoutes(page.get());
    fill(*page, QString::fromLatin1(FakePanel::ppanelDemoEmail), QString::fromLatin1(FakePanel::ppanelDemoPassword));

    // Closed without a token: no sign-in request at all.
    click(page->loginButton());
    ASSERT_TRUE(waitUntil([] { return FakeTurnstileView::last != nullptr; }));
    EXPECT_TRUE(FakeTurnstileView::last->html.contains(QStringLiteral("data-sitekey=\"login-site-key\"")));
    // The button is looked up by its name from the window that holds the captcha view.
    auto *cancel =
        FakeTurnstileView::last->window()->findChild<QAbstractButton *>(QStringLiteral("turnstileCancel"));
    ASSERT_NE(cancel, nullptr);
    click(cancel);
    ASSERT_TRUE(waitUntil([&] { return !page->isSigningIn(); }));
    EXPECT_EQ(page->errorMessage(), QStringLiteral("Please complete security verification"));
    EXPECT_EQ(ppanelLogins(), 0u);
    EXPECT_TRUE(routes->routes.isEmpty());

    // With a token: it travels with the sign-in.
    FakeTurnstileView::last = nullptr;
    click(page->loginButton());
    // The pointer was cleared before the click, so this waits for the view of the second attempt
    // and not for the one already closed.
    ASSERT_TRUE(waitUntil([] { return FakeTurnstileView::last != nullptr; }));
    // Plays the part of the captcha reporting its token, which lets the waiting sign-in go on.
    FakeTurnstileView::last->call(QStringLiteral("cfToken"), QStringLiteral("human-proof"));
    ASSERT_TRUE(waitUntil([&] { return !page->isSigningIn(); }));
    EXPECT_EQ(page->errorMessage(), std::nullopt);
    const auto logins = panel.requestsTo("POST", ppanelPath("auth/login"));
    // One request over both attempts: the cancelled one sent none.
    ASSERT_EQ(logins.size(), 1u);
    ASSERT_TRUE(logins[0].json());
    EXPECT_EQ(logins[0].json()->value("cf_token", ""), "human-proof");
    EXPECT_EQ(routes->routes, QStringList{QStringLiteral("/home")});
}

TEST_F(LoginPageTest, PpanelWithoutASiteKeySignsInWithoutCaptcha)
{
    useReadyDialect(Dialect::ppanel);
    // The captcha is switched on but its key is blank once trimmed. There is nothing to show
    // without a key, so the page has to sign in directly and not wait for a token.
    requireLoginCaptcha("   ");
    auto page = openPage();
    fill(*page, QString::fromLatin1(FakePanel::ppanelDemoEmail), QString::fromLatin1(FakePanel::ppanelDemoPassword));
    signIn(*page);
    EXPECT_EQ(FakeTurnstileView::last, nullptr);
    EXPECT_EQ(ppanelLogins(), 1u);
    EXPECT_EQ(page->errorMessage(), std::nullopt);
}

TEST_F(LoginPageTest, SavedCredentialsFillOnlyEmptyFields)
{
    // The saved address has blanks around it, and the prefill has to put it into the field
    // trimmed.
    setSecure(SecureKeys::email, QStringLiteral("  saved@morvane.test "));
    setSecure(SecureKeys::password, QStringLiteral("saved-password"));
    {
        auto page = openPage();
        EXPECT_EQ(page->emailField()->text(), QStringLiteral("saved@morvane.test"));
        EXPECT_EQ(page->passwordField()->text(), QStringLiteral("saved-password"));
        EXPECT_TRUE(page->passwordField()->isObscured());
    }
    // An address typed before the saved one arrives stays, and the saved password, which goes only
    // beside its own address, stays out.
    LoginPage page(store);
    // The page is built by hand here, because openPage() would finish the prefill before anything
    // could be typed.
    page.emailField()->setText(QStringLiteral("typed@morvane.test"));
    run(page.awaitPrefill());
    EXPECT_EQ(page.emailField()->text(), QStringLiteral("typed@morvane.test"));
    EXPECT_EQ(page.passwordField()->text(), QString());

    // Back from a password reset of another address: that address, and no password of the saved one.
    auto reset = openPage();
    // openPage() has already filled in the saved account, so this call has to replace the address
    // and also empty the password, which belongs to the old one.
    reset->showResetAccount(QStringLiteral("reset@morvane.test"));
    EXPECT_EQ(reset->emailField()->text(), QStringLiteral("reset@morvane.test"));
    EXPECT_EQ(reset->passwordField()->text(), QString());
}

TEST_F(LoginPageTest, LinksAskForTheirRoutesAndKeepThePage)
{
    auto page = openPage();
    const auto routes = recordRoutes(page.get());
    // Both routes are pushed and not replaced, so the page stays in use and the second click can
    // come from it too.
    click(page->registerLink());
    click(page->forgotLink());
    EXPECT_EQ(routes->routes, (QStringList{QStringLiteral("/register"), QStringLiteral("/reset_password")}));
    EXPECT_EQ(routes->modes, (QList<RoutedPage::RouteMode>{RoutedPage::RouteMode::push, RoutedPage::RouteMode::push}));
}

TEST_F(LoginPageTest, LayoutFollowsTheWidthAndKeepsWhatWasTyped)
{
    auto page = openPage({800, 600});
    EXPECT_FALSE(page->isMobileLayout());
    page->emailField()->setText(QStringLiteral("kept@morvane.test"));
    page->resize(420, 700);
    EXPECT_TRUE(page->isMobileLayout());
    EXPECT_EQ(page->emailField()->text(), QStringLiteral("kept@morvane.test"));
    // 420 counts as narrow and 601 as wide, so the switch lies between them. The way back is
    // tested too: the field has to be on show again after the second change.
    page->resize(601, 700);
    EXPECT_FALSE(page->isMobileLayout());
    EXPECT_TRUE(page->emailField()->isVisible());
}

TEST_F(LoginPageTest, ChoosingALanguageRetextsTheOpenPageAtOnce)
{
    LocaleManager language(store, [] { return QList<AppLocale>{AppLocale{"en", {}, "US"}}; });
    useReadyDialect(Dialect::legacy);
    auto page = openPage();
    // Both fields show their messages.
    signIn(*page);
    LoginPageToolbar *toolbar = page->toolbar();
    AuthToolbarButton *languageButton = toolbar->languageButton();
    // Looks for a visible label with exactly this text, so a translated label that is hidden does
    // not count.
    const auto titleShown = [&page](const QString &text) {
        for (const QLabel *label : page->findChildren<QLabel *>()) {
            if (label->isVisible() && label->text() == text)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(titleShown(QStringLiteral("Login")));

    toolbar->chooseLanguage(QStringLiteral("zh_CN"));
    // No turn of the event loop in between.
    EXPECT_TRUE(titleShown(QStringLiteral("登录")));
    EXPECT_TRUE(titleShown(QStringLiteral("欢迎回来，请登录您的账户")));
    EXPECT_EQ(page->registerLink()->text(), QStringLiteral("注册账户"));
    EXPECT_EQ(page->forgotLink()->text(), QStringLiteral("忘记密码"));
    EXPECT_EQ(page->emailField()->accessibleName(), QStringLiteral("邮箱"));
    EXPECT_EQ(page->passwordField()->field()->accessibleName(), QStringLiteral("密码"));
    // Messages already on show have to change too, which they would not if the field kept only the
    // English text.
    EXPECT_EQ(page->emailField()->errorText(), QStringLiteral("请输入邮箱地址"));
    EXPECT_EQ(page->passwordField()->field()->errorText(), QStringLiteral("请输入密码"));
    EXPECT_EQ(languageButton->label(), QStringLiteral("中文简体"));
    EXPECT_EQ(languageButton->toolTip(), QStringLiteral("语言"));
    EXPECT_EQ(toolbar->themeButton()->toolTip(), QStringLiteral("主题模式"));
    EXPECT_EQ(toolbar->languageEntries().front().title, QStringLiteral("默认"));
    // The whole name fits on the button.
    EXPECT_GE(languageButton->width(), languageButton->sizeHint().width());
    // The toolbar has to grow with its button, or the longer name would be cut off.
    EXPECT_GE(toolbar->width(), toolbar->sizeHint().width());

    // Back to the platform's language.
    toolbar->chooseLanguage(QStringLiteral("system"));
    EXPECT_TRUE(titleShown(QStringLiteral("Login")));
    EXPECT_EQ(page->registerLink()->text(), QStringLiteral("Register account"));
    EXPECT_EQ(page->emailField()->errorText(), QStringLiteral("Please input email address"));
    // The platform's language has no name on the button, though the page's texts are the same
    // English as after choosing "en" below.
    EXPECT_EQ(languageButton->label(), QString());

    // Choosing the language already in force still names it on the button, in full.
    toolbar->chooseLanguage(QStringLiteral("en"));
    EXPECT_EQ(languageButton->label(), QStringLiteral("English"));
    EXPECT_GE(languageButton->width(), languageButton->sizeHint().width());
}

// The retry cycle runs on the program's clock; without configuration sources every load fails at once
// with "Cannot get config, please check your network".
class LoginRetryTest : public LoginPageTest
{
  protected:
    // Moves the clock on in steps of at most 250 ms and lets events run after each, so timers that
    // fall due on the way fire in turn and can start the next one. One second takes four steps; a
    // shorter rest is a step of its own, so the total is exact.
    void advance(std::chrono::milliseconds by)
    {
        while (by > 0ms) {
            const auto step = std::min<std::chrono::milliseconds>(by, 250ms);
            clock.advance(step);
            by -= step;
            QApplication::processEvents();
        }
    }

    // The clock is declared before the override that refers to it. Members are destroyed in
    // reverse order, so the override ends while the clock still exists, and both are in place
    // before a test creates its page.
    FakeClock clock;
    ClockOverride use{clock};
};

TEST_F(LoginRetryTest, SilentFailureShowsOnlyTheRetryButton)
{
    auto page = openPage();
    EXPECT_TRUE(page->isConfigFailed());
    EXPECT_FALSE(page->errorMessage());
    EXPECT_FALSE(page->errorBanner()->isVisible());
    EXPECT_TRUE(page->configCluster()->isVisible());
    EXPECT_TRUE(page->retryButton()->isVisible());
    EXPECT_FALSE(page->countdownPill()->isVisible());
    EXPECT_EQ(page->retryButton()->toolTip(), QStringLiteral("Try again to get config"));
    EXPECT_EQ(page->buttonForm(), QStringLiteral("action"));
    // A missing configuration does not lock the form; signing in can still be tried.
    EXPECT_TRUE(page->loginButton()->isEnabled());
    // Nothing retries by itself after a silent failure.
    advance(70s);
    // 70 seconds is longer than all automatic waits together, 2 + 4 + 8 + 16 + 32 = 62, so a cycle
    // started by mistake would show in the count.
    EXPECT_EQ(page->retryCount(), 0);
}

TEST_F(LoginRetryTest, ManualRetryThenFiveAutomaticRetriesWithGrowingWaits)
{
    auto page = openPage();
    const QString failed = QStringLiteral("Cannot get config, please check your network");
    page->retryNow();
    // The load started by hand fails at once and opens the cycle, so the loop below begins with
    // the count at 1.
    run(page->awaitConfigLoad());
    // Each pass begins with a load that has just failed and a countdown that is running. It ends
    // by letting the countdown run out and awaiting the load that follows.
    for (int attempt = 1; attempt <= LoginPage::retryLimit; ++attempt) {
        SCOPED_TRACE(attempt);
        // The waits for attempts 1 to 5 are 2, 4, 8, 16 and 32 seconds.
        const int wait = 1 << attempt;
        EXPECT_EQ(page->retryCount(), attempt);
        EXPECT_TRUE(page->isAutoRetryActive());
        EXPECT_EQ(page->countdown(), wait);
        EXPECT_EQ(page->errorMessage(), failed);
        EXPECT_TRUE(page->countdownPill()->isVisible());
        // The wait goes in first and the attempt second, so the first pass expects "Please wait 2
        // seconds" and "Retry (1/5)".
        EXPECT_EQ(page->countdownText(), QStringLiteral("Please wait %1 seconds before refreshing · Retry (%2/5)")
                                             .arg(wait)
                                             .arg(attempt));
        EXPECT_EQ(page->retryButton()->toolTip(), QStringLiteral("Cancel auto retry and retry now"));
        // Stops one second short of the end, for attempt 3 after 7 of 8 seconds, to show that the
        // load does not start early.
        advance(std::chrono::seconds(wait - 1));
        EXPECT_EQ(page->countdown(), 1);
        advance(1s);
        run(page->awaitConfigLoad());
    }
    // The load after the fifth wait has failed as well, and with the limit reached no new
    // countdown may start.
    EXPECT_FALSE(page->isAutoRetryActive());
    EXPECT_EQ(page->countdown(), std::nullopt);
    EXPECT_FALSE(page->countdownPill()->isVisible());
    EXPECT_EQ(page->errorMessage(), failed + QStringLiteral("\nMaximum retries reached, please retry manually"));
    EXPECT_EQ(page->retryButton()->toolTip(), QStringLiteral("Try again to get config"));
    advance(70s);
    // The count stays at the limit over 70 more seconds, so the cycle has really ended and waits
    // for the user.
    EXPECT_EQ(page->retryCount(), LoginPage::retryLimit);
}

TEST_F(LoginRetryTest, RetryDuringTheCountdownStartsOverAtOnce)
{
    auto page = openPage();
    page->retryNow();
    run(page->awaitConfigLoad());
    // One of the two seconds has passed, so the next retry interrupts a running countdown.
    advance(1s);
    page->retryNow();
    run(page->awaitConfigLoad());
    advance(1s);
    page->retryNow();
    run(page->awaitConfigLoad());
    // Three retries by hand still give a count of 1 and the first wait of 2 seconds: each one
    // starts the cycle over and does not add to it. A countdown left running from before would
    // show a smaller number.
    EXPECT_EQ(page->retryCount(), 1);
    EXPECT_EQ(page->countdown(), 2);
}

TEST(LoginRetryWaits, DoubleFromTwoUpToThirtyTwoSeconds)
{
    // The argument is one less than the attempt number used above. The wait is 2 to the power of n
    // + 1, so 0 gives 2 and 4 gives 32; 9 would give 1024 and is held at 32.
    EXPECT_EQ(LoginPage::retryWaitSeconds(0), 2);
    EXPECT_EQ(LoginPage::retryWaitSeconds(1), 4);
    EXPECT_EQ(LoginPage::retryWaitSeconds(4), 32);
    EXPECT_EQ(LoginPage::retryWaitSeconds(9), 32);
}

} // namespace
} // namespace authtest

namespace authtest {
namespace {

TEST_F(LoginPageTest, UnreachableHostsOfferTheLastHostErrorInTheBanner)
{
    Json remote = panel.remoteConfigFor(Dialect::legacy);
    // The configuration itself can be loaded, but its only host is a local address other than the
    // fake panel's, so the check of the hosts is what fails.
    remote["hosts"] = Json::array({"http://127.0.0.1:9/api/v1"});
    remoteConfigSource().setCurrent(fromJson<RemoteConfig>(remote));
    auto page = openPage();
    // The opening load fails without a message, so a retry by hand is needed to get one into the
    // banner.
    page->retryNow();
    run(page->awaitConfigLoad());

    ASSERT_EQ(configService().availabilityStatus(), QStringLiteral("API_HOST_ERROR"));
    const std::optional<QString> last = configService().lastHostError();
    // The last host error is read from the service, as its wording comes from the network layer;
    // the checks below need it to be there.
    ASSERT_TRUE(last && !last->isEmpty());
    ASSERT_TRUE(page->errorMessage());
    // The message carries the detail trimmed and in full-width parentheses, while the banner's
    // hostDetail() gives it as the service holds it.
    EXPECT_EQ(*page->errorMessage(), QStringLiteral("Cannot connect to API, all hosts are unavailable（") +
                                         last->trimmed() + QStringLiteral("）"));
    EXPECT_EQ(page->errorBanner()->icon(), Icons::cloud_off);
    EXPECT_EQ(page->errorBanner()->hostDetail(), last);
    EXPECT_TRUE(page->errorBanner()->detailButton()->isVisible());

    // A banner that does not offer the detail never shows it.
    AuthFormErrorBanner plain;
    plain.setMessage(QStringLiteral("x"));
    plain.show();
    // The service still holds the host error from above, so the missing detail comes from the
    // banner's own setting and not from a lack of anything to show.
    EXPECT_EQ(plain.hostDetail(), std::nullopt);
    EXPECT_FALSE(plain.detailButton()->isVisible());
}

} // namespace
} // namespace authtest
