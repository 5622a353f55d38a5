/*
 * Tests the Turnstile check from its parts up to its widgets: the HTML built around a site key,
 * the gate that lets one token through, the rule for where the view may navigate, then the dialog,
 * the inline widget and the challenge. In the widget cases a token enters through a handler call
 * on FakeTurnstileView::last and comes out as the dialog's result or through a callback. That
 * pointer is shared, so a case that checks whether a view was created clears it first.
 */
#include "auth_fixture.h"
#include "widgets/modal_route.h"

#include <QAbstractButton>
#include <QLabel>
#include <QOpenGLContext>

namespace authtest {
namespace {

TEST(TurnstilePage, SiteKeyIsTrimmedAndCannotLeaveItsAttribute)
{
    const QString origin = QStringLiteral("https://captcha.example");
    const QString page = turnstile::pageHtml(QStringLiteral("  0x4AAA-key  "), origin);
    EXPECT_TRUE(page.startsWith(QStringLiteral("<!DOCTYPE html><html><head>\n")));
    EXPECT_TRUE(page.contains(QStringLiteral("data-sitekey=\"0x4AAA-key\" data-callback=\"onTsOk\"")));
    EXPECT_TRUE(page.contains(QStringLiteral("<script src=\"https://captcha.example/turnstile/v0/api.js\" async defer>")));
    EXPECT_TRUE(page.contains(QStringLiteral("callHandler('cfToken', token)")));
    EXPECT_TRUE(page.endsWith(QStringLiteral("</body></html>\n")));

    // The key tries to close its attribute and open a script. It contains a double quote, both
    // angle brackets, single quotes and an ampersand, and each must come out as an entity.
    const QString hostile = turnstile::pageHtml(QStringLiteral("k\"><script>alert('x')</script>&"), origin);
    EXPECT_TRUE(hostile.contains(
        QStringLiteral("data-sitekey=\"k&quot;&gt;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;\"")));
    // Looks for the call and not for a script tag, because the page has script tags of its own.
    EXPECT_FALSE(hostile.contains(QStringLiteral("alert('x')")));
    // Only the key differs from one page to the next.
    EXPECT_EQ(turnstile::pageHtml(QStringLiteral("a"), origin).size() + 1,
              turnstile::pageHtml(QStringLiteral("ab"), origin).size());
}

TEST(TurnstileBridge, OneBoundedTokenIsAcceptedAndNothingAfterClosing)
{
    turnstile::TokenGate gate;
    // Three refusals that leave the gate open: a different handler name, an empty token, and a
    // token one character over the limit. Only an accepted token or close() shuts it.
    EXPECT_EQ(gate.accept(QStringLiteral("other"), QStringLiteral("t")), std::nullopt);
    EXPECT_EQ(gate.accept(QStringLiteral("cfToken"), QString()), std::nullopt);
    EXPECT_EQ(gate.accept(QStringLiteral("cfToken"), QString(turnstile::maxTokenLength + 1, u'x')), std::nullopt);
    EXPECT_FALSE(gate.isClosed());
    const QString longest(turnstile::maxTokenLength, u'y');
    // A token of exactly maxTokenLength still passes and is returned whole. It uses up the gate,
    // so the well-formed "second" is refused.
    EXPECT_EQ(gate.accept(QStringLiteral("cfToken"), longest), longest);
    EXPECT_EQ(gate.accept(QStringLiteral("cfToken"), QStringLiteral("second")), std::nullopt);

    turnstile::TokenGate closed;
    closed.close();
    EXPECT_EQ(closed.accept(QStringLiteral("cfToken"), QStringLiteral("late")), std::nullopt);
}

TEST(TurnstileBridge, TheViewStaysOnItsPage)
{
    const QString origin = QStringLiteral("https://captcha.example");
    const QUrl page(QStringLiteral("https://panel.example/"));
    struct Case
    {
        const char *url;
        bool mainFrame;
        bool loaded;
        bool allowed;
    };
    // The main frame may open the page or a data: address only until it has loaded; afterwards
    // even the page's own address is refused. Other frames are held to the captcha origin, scheme
    // included and host in any letter case, plus about:blank. The captcha.example.evil.example row
    // begins with the text of the origin, so a plain prefix comparison would wrongly allow it.
    const Case cases[] = {
        {"https://panel.example/", true, false, true},
        {"data:text/html;charset=UTF-8,x", true, false, true},
        {"https://panel.example/", true, true, false},
        {"https://evil.example/", true, false, false},
        {"https://captcha.example/cdn-cgi/challenge", false, true, true},
        {"https://CAPTCHA.example/x", false, true, true},
        {"http://captcha.example/x", false, true, false},
        {"https://captcha.example.evil.example/x", false, true, false},
        {"https://evil.example/frame", false, true, false},
        {"about:blank", false, true, true},
        {"javascript:alert(1)", false, true, false},
        {"file:///etc/passwd", false, true, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(turnstile::navigationAllowed(QUrl(QString::fromLatin1(c.url)), c.mainFrame, c.loaded, page, origin),
                  c.allowed)
            << c.url;
}

class TurnstileDialogTest : public AuthPageTest
{
  protected:
    // Opens the dialog over a window and lets the test act on it; the dialog's result.
    std::optional<QString> runDialog(const QString &siteKey, const std::function<void()> &act)
    {
        QWidget window;
        window.resize(800, 600);
        window.show();
        // The outer optional says whether the dialog has ended, the inner one what it gave. A
        // cancelled dialog is therefore an outer value holding nullopt, which has_value() can tell
        // from one still open.
        std::optional<std::optional<QString>> result;
        // Kept in a named variable because the coroutine goes on using the lambda's captures after
        // it suspends; a temporary lambda would be gone by then.
        auto catching = [&]() -> QCoro::Task<> {
            auto shown = showPpanelTurnstileDialog(&window, siteKey);
            result = co_await std::move(shown);
        };
        auto running = catching();
        // Gives the dialog a chance to appear before the test acts on it.
        QApplication::processEvents();
        if (act)
            act();
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        // Folds the two levels into one. After a timeout this also gives nullopt, but the
        // expectation above has failed by then.
        return result.value_or(std::nullopt);
    }
};

TEST_F(TurnstileDialogTest, ClosesWithTheFirstTokenOfTheHandler)
{
    const auto token = runDialog(QStringLiteral("  site-key "), [&] {
        ASSERT_NE(FakeTurnstileView::last, nullptr);
        FakeTurnstileView *view = FakeTurnstileView::last;
        EXPECT_TRUE(view->html.contains(QStringLiteral("data-sitekey=\"site-key\"")));
        // The dialog cannot be closed by a click outside it.
        ModalRoute *route = ModalRoute::of(view);
        ASSERT_NE(route, nullptr);
        EXPECT_FALSE(route->isDismissible());
        // The call under another name must neither close the dialog nor use up the gate. The two
        // tokens then arrive back to back, and the first one wins.
        view->call(QStringLiteral("other"), QStringLiteral("ignored"));
        view->call(QStringLiteral("cfToken"), QStringLiteral("token-1"));
        view->call(QStringLiteral("cfToken"), QStringLiteral("token-2"));
    });
    EXPECT_EQ(token, QStringLiteral("token-1"));
}

TEST_F(TurnstileDialogTest, CancelOrABlankKeyYieldNothing)
{
    EXPECT_EQ(runDialog(QStringLiteral("key"),
                        [] {
                            ASSERT_NE(FakeTurnstileView::last, nullptr);
                            auto *window = FakeTurnstileView::last->window();
                            auto *cancel =
                                window->findChild<QAbstractButton *>(QStringLiteral("turnstileCancel"));
                            ASSERT_NE(cancel, nullptr);
                            click(cancel);
                        }),
              std::nullopt);

    // Cleared so that the null check proves no view was created for the blank key. No action is
    // passed, as there is no dialog to act on.
    FakeTurnstileView::last = nullptr;
    EXPECT_EQ(runDialog(QStringLiteral("   "), {}), std::nullopt);
    EXPECT_EQ(FakeTurnstileView::last, nullptr);
}

// The dialog is not closed by a click beside it, but Escape cancels it, wherever the focus is inside it.
TEST_F(TurnstileDialogTest, EscapeClosesTheDialogWithNothing)
{
    // Escape has to work from the challenge view as well as from the Cancel button, so it is sent
    // to each in turn.
    for (const bool inView : {true, false}) {
        SCOPED_TRACE(inView ? "in the challenge" : "on Cancel");
        FakeTurnstileView::last = nullptr;
        bool closed = false;
        EXPECT_EQ(runDialog(QStringLiteral("key"),
                            [&] {
                                ASSERT_NE(FakeTurnstileView::last, nullptr);
                                QWidget *target =
                                    inView ? FakeTurnstileView::last
                                           : FakeTurnstileView::last->window()->findChild<QWidget *>(
                                                 QStringLiteral("turnstileCancel"));
                                ASSERT_NE(target, nullptr);
                                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                                QApplication::sendEvent(target, &escape);
                                // Read while the dialog is still there to ask, and kept in a local
                                // for the check after runDialog returns.
                                closed = ModalRoute::of(target)->isPopping();
                            }),
                  std::nullopt);
        EXPECT_TRUE(closed);
    }
}

// A challenge that does not load says so in its place, and a tap on that notice loads it again.
TEST_F(TurnstileDialogTest, AChallengeThatDoesNotLoadSaysSoAndLoadsAgainOnATap)
{
    PpanelTurnstileInline inlineView(
        QStringLiteral("key"), [](const QString &) {}, 72);
    inlineView.resize(320, 72);
    // isVisible() is true only when the parents are shown as well, so the visibility checks below
    // depend on this.
    inlineView.show();
    FakeTurnstileView *view = FakeTurnstileView::last;
    ASSERT_NE(view, nullptr);
    QAbstractButton *notice = inlineView.findChild<QAbstractButton *>(QStringLiteral("turnstileLoadFailed"));
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isVisible());

    // The view and the notice trade places on a failure, and trade back on the tap.
    Q_EMIT view->loadFailed();
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("Failed to load captcha. Tap the image to refresh"));

    // Emptied so that finding the key again proves the page was loaded anew, not left over from
    // the first load.
    view->html.clear();
    click(notice);
    EXPECT_TRUE(view->isVisible());
    EXPECT_FALSE(notice->isVisible());
    EXPECT_TRUE(view->html.contains(QStringLiteral("data-sitekey=\"key\"")));
}

TEST_F(TurnstileDialogTest, InlineViewDeliversOneTokenAndTakesNoSpaceWithoutAKey)
{
    QStringList tokens;
    {
        // A key of one space counts as no key: no view is made and the size hint is zero by zero.
        PpanelTurnstileInline blank(QStringLiteral(" "), [&](const QString &t) { tokens.append(t); });
        EXPECT_EQ(blank.view(), nullptr);
        EXPECT_EQ(blank.sizeHint(), QSize(0, 0));
    }
    PpanelTurnstileInline inlineView(QStringLiteral("key"), [&](const QString &t) { tokens.append(t); }, 72);
    ASSERT_NE(FakeTurnstileView::last, nullptr);
    EXPECT_EQ(inlineView.sizeHint().height(), 72);
    FakeTurnstileView::last->call(QStringLiteral("cfToken"), QStringLiteral("a"));
    FakeTurnstileView::last->call(QStringLiteral("cfToken"), QStringLiteral("b"));
    // The list is shared with the blank widget above, so it also shows that one delivered nothing.
    EXPECT_EQ(tokens, QStringList{QStringLiteral("a")});
}

TEST(TurnstileWebView, WithoutAGraphicsContextTheChallengeSaysItDidNotLoad)
{
    {
        // Scoped so that the probing context is destroyed before the challenge is built.
        QOpenGLContext probe;
        if (probe.create())
            GTEST_SKIP() << "this display has OpenGL; the web engine itself would start";
    }
    // Takes the installed factory away for one construction only. It is put back before the first
    // assertion, so a failing one cannot leave later tests without it.
    const TurnstileView::Factory saved = TurnstileView::setFactory({});
    QWidget window;
    auto *challenge = new TurnstileChallenge(QStringLiteral("key"), &window);
    TurnstileView::setFactory(saved);
    ASSERT_NE(challenge->view(), nullptr);
    // The failure is known as soon as the constructor returns, with no events processed in
    // between.
    EXPECT_TRUE(challenge->hasFailed());
    EXPECT_EQ(challenge->failureNotice()->text(), appLocalizations().captchaLoadFailedRefresh());
    // Nothing is checked afterwards: the call only has to be harmless on a view that never loaded.
    challenge->view()->removeHandler(QString::fromLatin1(turnstile::tokenHandler));
}

} // namespace
} // namespace authtest
