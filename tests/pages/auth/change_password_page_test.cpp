/*
 * Drives the change-password page against a fake panel, from the checks on its three fields to the
 * sign-out after a change. Tests that submit first put a signed-in account in place, then fill the
 * fields, run submit() and look at the panel's request log, the stored credentials, the messages
 * and the routes asked for. A change that succeeds has to drop the token and store the new
 * password; a refused one has to leave session and form as they were. The change is made for real
 * on the fake panel's account, so tests that do so put the demo password back.
 */
#include "account_form_fixture.h"
#include "pages/auth/auth_page_kit.h"
#include "pages/auth/change_password_page.h"
#include "providers/theme_state.h"
#include "support_ui/painted_controls.h"

#include <QFile>
#include <QPainter>

namespace authtest {
namespace {

// Adds to the account form fixture a count of cleared subscription profiles, a saved route reset
// handler, and helpers that pick the account and path of the dialect under test.
class ChangePasswordPageTest : public AccountFormTest
{
  protected:
    void SetUp() override
    {
        AccountFormTest::SetUp();
        // accountRouteReset() gives access to a shared handler that the sheet test replaces, so
        // the one found here is kept for TearDown.
        m_savedReset = accountRouteReset();
        // Only counts the calls, so a test can tell that signing out asked for the clearing
        // exactly once.
        panelSessionHooks().clearSubscriptionProfile = [this]() -> QCoro::Task<> {
            ++profilesCleared;
            co_return;
        };
    }
    void TearDown() override
    {
        // Undone in reverse order: the handler goes back before the base fixture is taken down.
        accountRouteReset() = m_savedReset;
        AccountFormTest::TearDown();
    }

    // Puts a signed-in account in place without going through the sign-in page. The dialect is
    // made ready first, then the token is saved through the client, and the credentials go to the
    // secure store beside it.
    void signIn(Dialect dialect)
    {
        useReadyDialect(dialect);
        run(api().saveToken(
            qs(dialect == Dialect::legacy ? FakePanel::legacyDemoToken : FakePanel::ppanelDemoToken)));
        setSecure("email", qs(demoEmail(dialect)));
        setSecure("password", qs(FakePanel::legacyDemoPassword));
    }
    static std::string demoEmail(Dialect dialect)
    {
        return dialect == Dialect::legacy ? FakePanel::legacyDemoEmail : FakePanel::ppanelDemoEmail;
    }
    static std::string changePath(Dialect dialect)
    {
        return dialect == Dialect::legacy ? legacyPath("/user/changePassword")
                                          : ppanelPath("public/user/changePassword");
    }
    static void fill(ChangePasswordPage &page, const QString &current, const QString &next,
                     const QString &confirm)
    {
        page.currentField()->setText(current);
        page.newField()->setText(next);
        page.confirmField()->setText(confirm);
    }
    // Reads the preferences file itself and not the store, so a test sees the form in which the
    // password is written. A file that cannot be opened gives an empty string, which fails the
    // prefix checks below.
    static std::string storedPasswordOnDisk()
    {
        QFile file(preferences().filePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.readAll();
        const Json stored = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
        return stored.value("password", std::string());
    }

    int profilesCleared = 0;

  private:
    std::function<void(const QString &)> m_savedReset;
};

TEST_F(ChangePasswordPageTest, ValidationShowsEveryMessageAndSendsNothing)
{
    signIn(Dialect::legacy);
    ChangePasswordPage page(store);
    page.show();
    // An error of nullopt means that the field shows none. A password of blanks counts as missing,
    // so it gets the message for an empty field and not the one about length.
    const struct
    {
        const char *current, *next, *confirm;
        std::optional<QString> currentError, nextError, confirmError;
    } cases[] = {
        {"", "", "", QStringLiteral("Please input the current password"),
         QStringLiteral("Please input the new password"), QStringLiteral("Confirm new password")},
        {"old", "1234567", "1234567", std::nullopt, QStringLiteral("Password must be at least 8 characters"),
         std::nullopt},
        {"old", "      ", "      ", std::nullopt, QStringLiteral("Please input the new password"),
         QStringLiteral("Confirm new password")},
        {"old", "abcdefgh", "abcdefgi", std::nullopt, std::nullopt,
         QStringLiteral("Two input passwords do not match")},
    };
    // One page serves all rows, so a message left over from the row before shows up where nullopt
    // is expected.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.next) + "|" + c.confirm);
        fill(page, QString::fromUtf8(c.current), QString::fromUtf8(c.next), QString::fromUtf8(c.confirm));
        run(page.submit());
        EXPECT_EQ(page.currentField()->field()->errorText(), c.currentError);
        EXPECT_EQ(page.newField()->field()->errorText(), c.nextError);
        EXPECT_EQ(page.confirmField()->field()->errorText(), c.confirmError);
    }
    // Counted after the last row, so it covers each of the submits above.
    EXPECT_EQ(panel.requestCount("POST", changePath(Dialect::legacy)), 0u);
}

// Each field's eye shows its state: a crossed eye while the password is hidden, an open one while shown.
TEST_F(ChangePasswordPageTest, TheEyeIsCrossedWhileThePasswordIsHidden)
{
    ChangePasswordPage page(store);
    const auto drawn = [](IconName icon) {
        return drawnIcon(icon, 44, style::Theme::current().colors().primary);
    };
    for (AuthPasswordField *field : {page.currentField(), page.newField(), page.confirmField()}) {
        SCOPED_TRACE(field->objectName().toStdString());
        const auto shown = [field] {
            // Images of different pixel formats do not compare equal, so the icon is brought to a
            // fixed one first.
            return field->toggle()->icon().pixmap(44, 44).toImage().convertToFormat(QImage::Format_ARGB32);
        };
        // A field in the wrong state ends the test here and is not mistaken for a wrong drawing.
        ASSERT_TRUE(field->isObscured());
        EXPECT_EQ(shown(), drawn(Icons::visibility_off));
        click(field->toggle());
        ASSERT_FALSE(field->isObscured());
        EXPECT_EQ(shown(), drawn(Icons::visibility));
    }
}

TEST_F(ChangePasswordPageTest, SuccessSignsOutKeepsTheNewPasswordAndStartsAgainAtTheGate)
{
    for (const Dialect dialect : {Dialect::legacy, Dialect::ppanel}) {
        SCOPED_TRACE(dialectName(dialect));
        // Both dialects run through one test body, so messages and counts of the first pass are
        // cleared before the second.
        resetMessages();
        profilesCleared = 0;
        trayUpdates = 0;
        signIn(dialect);
        ChangePasswordPage page(store);
        page.show();
        auto routes = recordRoutes(&page);
        // The new password has blanks at both ends and its confirmation has none. They match only
        // once trimmed, and the trimmed text is what has to be sent and stored.
        fill(page, QStringLiteral("demo-password"), QStringLiteral(" changed-1 "),
             QStringLiteral("changed-1"));
        run(page.submit());
        const auto sent = panel.requestsTo("POST", changePath(dialect));
        ASSERT_EQ(sent.size(), 1u);
        const Json body = sent[0].json().value_or(Json());
        EXPECT_EQ(body.value("old_password", ""), "demo-password");
        EXPECT_EQ(body.value("new_password", ""), "changed-1");
        EXPECT_TRUE(messages.contains(QStringLiteral("Password changed successfully, please log in again")));
        EXPECT_EQ(api()._getToken(), std::nullopt);
        EXPECT_EQ(profilesCleared, 1);
        EXPECT_EQ(trayUpdates, 1);
        EXPECT_EQ(secure("password"), QStringLiteral("changed-1"));
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix: the file holds the encoded form and not the password as typed.
        EXPECT_EQ(storedPasswordOnDisk().rfind("enc1:", 0), 0u);
        EXPECT_EQ(routes->routes, QStringList{QStringLiteral("/")});
        // The start route is asked for as a reset of the stack, not as the replace that follows a
        // sign-in.
        EXPECT_EQ(routes->modes, QList<RoutedPage::RouteMode>{RoutedPage::RouteMode::resetStack});
        // The panel signs the account in with the new password only.
        EXPECT_EQ(panel.account(dialect, demoEmail(dialect))->password, "changed-1");
        panel.editAccount(dialect, demoEmail(dialect),
                          [](testpanel::FakeAccount &a) { a.password = "demo-password"; });
    }
}

TEST_F(ChangePasswordPageTest, WrongCurrentPasswordKeepsTheSessionAndTheForm)
{
    signIn(Dialect::legacy);
    ChangePasswordPage page(store);
    page.show();
    auto routes = recordRoutes(&page);
    fill(page, QStringLiteral("not-it"), QStringLiteral("changed-1"), QStringLiteral("changed-1"));
    run(page.submit());
    EXPECT_TRUE(messages.contains(QStringLiteral("Failed to change password: The old password is wrong")));
    EXPECT_TRUE(api()._getToken().has_value());
    // The stored password may change only after the panel has accepted the new one; written
    // earlier, the working one would be lost here.
    EXPECT_EQ(secure("password"), QStringLiteral("demo-password"));
    EXPECT_TRUE(routes->routes.isEmpty());
    EXPECT_EQ(page.newField()->text(), QStringLiteral("changed-1"));
    EXPECT_FALSE(page.isSubmitting());
}

// The change took effect on the panel: closing the page meanwhile does not keep the old session.
TEST_F(ChangePasswordPageTest, ChangeCompletedAfterThePageClosedStillSignsOut)
{
    signIn(Dialect::ppanel);
    // The reply is held back for 300 ms, which leaves time to destroy the page while its request
    // is under way.
    panel.failNext("POST", changePath(Dialect::ppanel), 1, Reply::envelope(true).withDelay(300ms));
    auto page = std::make_unique<ChangePasswordPage>(store);
    page->show();
    fill(*page, QStringLiteral("demo-password"), QStringLiteral("changed-2"), QStringLiteral("changed-2"));
    std::optional<bool> done;
    // Not awaited here: the submit has begun when this returns, and done gets its value when the
    // task ends.
    auto running = flagWhenDone(page->submit(), &done);
    ASSERT_TRUE(page->isSubmitting());
    // From here on the running task may not touch the page; storing the password and signing out
    // have to work without it.
    page.reset();
    ASSERT_TRUE(waitUntil([&] { return done.has_value(); }, 10s));
    EXPECT_EQ(api()._getToken(), std::nullopt);
    EXPECT_EQ(profilesCleared, 1);
    EXPECT_EQ(secure("password"), QStringLiteral("changed-2"));
    EXPECT_EQ(storedPasswordOnDisk().rfind("enc1:", 0), 0u);
}

// Shown as a sheet, the page is no route: after a change it closes and the frame's reset starts at "/".
TEST_F(ChangePasswordPageTest, SheetClosesAndAsksTheFrameForTheStartRoute)
{
    signIn(Dialect::legacy);
    QStringList resets;
    // The handler writes to a list of this test, so it must not outlive it; TearDown puts the
    // saved one back.
    accountRouteReset() = [&resets](const QString &route) { resets.append(route); };
    QWidget window;
    window.resize(1000, 700);
    window.show();
    // The provider is set by hand to the window's size, and the next line makes sure that this
    // width does not count as mobile before the sheet opens.
    store.notifier(viewSizeProvider).setValue(QSizeF(1000, 700));
    ASSERT_FALSE(store.read(isMobileViewProvider));
    std::optional<bool> closed;
    auto showing = flagWhenDone(showChangePasswordSheet(&window, store), &closed);
    ChangePasswordPage *page = nullptr;
    // The sheet creates the page itself, so the test waits until it turns up below the window.
    ASSERT_TRUE(waitUntil([&] { return (page = window.findChild<ChangePasswordPage *>()) != nullptr; }));
    EXPECT_LE(page->width(), 450);
    fill(*page, QStringLiteral("demo-password"), QStringLiteral("changed-3"), QStringLiteral("changed-3"));
    // The page pointer is not used after this, since the sheet closes and takes the page with it.
    run(page->submit());
    ASSERT_TRUE(waitUntil([&] { return closed.has_value(); }));
    EXPECT_EQ(resets, QStringList{QStringLiteral("/")});
    panel.editAccount(Dialect::legacy, FakePanel::legacyDemoEmail,
                      [](testpanel::FakeAccount &a) { a.password = "demo-password"; });
}

} // namespace
} // namespace authtest
