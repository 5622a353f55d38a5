#include "account_form_fixture.h"
#include "pages/auth/auth_page_kit.h"
#include "pages/auth/register_page.h"
#include "widgets/outlined_text_field.h"

#include <QGuiApplication>
#include <QOpenGLContext>

namespace authtest {
namespace {

// The real web view against the fake panel's loopback Turnstile provider. It needs a display with OpenGL
// (the web engine will not start offscreen), so it runs only when the tests are started on one:
//     QT_QPA_PLATFORM=xcb xvfb-run -a build/bin/pages_auth_tests --gtest_filter='RealTurnstile*'
// (as root also QTWEBENGINE_DISABLE_SANDBOX=1); elsewhere it is skipped.
class RealTurnstileTest : public AccountFormTest
{
  protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() == QStringLiteral("offscreen"))
            GTEST_SKIP() << "needs a display with OpenGL";
        {
            QOpenGLContext probe;
            if (!probe.create())
                GTEST_SKIP() << "needs a display with OpenGL";
        }
        AccountFormTest::SetUp();
        m_fake = TurnstileView::setFactory({});
        m_origin = qgetenv("MORVANE_TURNSTILE_ORIGIN");
        qputenv("MORVANE_TURNSTILE_ORIGIN", panel.origin().toUtf8());
    }
    void TearDown() override
    {
        if (m_origin.isEmpty())
            qunsetenv("MORVANE_TURNSTILE_ORIGIN");
        else
            qputenv("MORVANE_TURNSTILE_ORIGIN", m_origin);
        TurnstileView::setFactory(m_fake);
        AccountFormTest::TearDown();
    }

    TurnstileView::Factory m_fake;
    QByteArray m_origin;
};

TEST_F(RealTurnstileTest, TokenReachesThePanelAsCfTokenAndLeavingTakesTheViewAlong)
{
    testpanel::RegistrationOptions options;
    options.turnstile = true;
    testpanel::setRegistrationOptions(panel, Dialect::legacy, options);
    useReadyDialect(Dialect::legacy);
    auto page = std::make_unique<RegisterPage>(store);
    page->resize(900, 720);
    page->show();
    run(page->awaitSettings());
    ASSERT_NE(page->turnstileInline(), nullptr);
    QPointer<QWidget> view = page->turnstileInline()->view();
    ASSERT_NE(view, nullptr);
    // The provider's script came from the panel, and the challenge answered through the bridge.
    ASSERT_TRUE(waitUntil([&] { return page->turnstileToken().has_value(); }, 60s));
    EXPECT_EQ(page->turnstileToken(), qs(testpanel::turnstileToken));
    EXPECT_GE(panel.requestCount("GET", "/turnstile/v0/api.js"), 1u);

    page->emailField()->setText(QStringLiteral("webview@morvane.test"));
    page->passwordField()->setText(QStringLiteral("password-1"));
    run(page->submit());
    const auto sent = panel.requestsTo("POST", legacyPath("/passport/auth/register"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].formField("cf_token"), testpanel::turnstileToken);
    EXPECT_EQ(page->errorMessage(), std::nullopt);

    // Leaving the page takes the web view, its page and its bridge with it.
    page.reset();
    QApplication::processEvents();
    EXPECT_TRUE(view.isNull());
}

// The web view is drawn above every widget of the window: while the dialog asks for the check, the inline
// check's view steps aside (it would hide the dialog and its Cancel), and it comes back afterwards.
TEST_F(RealTurnstileTest, TheInlineViewStepsAsideWhileTheDialogIsOpen)
{
    qputenv("MORVANE_TURNSTILE_ORIGIN", (panel.origin() + QStringLiteral("/silent")).toUtf8());
    testpanel::RegistrationOptions options;
    options.turnstile = true;
    testpanel::setRegistrationOptions(panel, Dialect::legacy, options);
    useReadyDialect(Dialect::legacy);
    RegisterPage page(store);
    page.resize(900, 720);
    page.show();
    run(page.awaitSettings());
    ASSERT_NE(page.turnstileInline(), nullptr);
    const auto engineViews = [](QWidget *in) {
        QList<QWidget *> views;
        for (QWidget *widget : in->findChildren<QWidget *>())
            if (widget->inherits("QWebEngineView"))
                views.append(widget);
        return views;
    };
    const QList<QWidget *> inlineViews = engineViews(page.turnstileInline());
    ASSERT_EQ(inlineViews.size(), 1);
    EXPECT_TRUE(inlineViews[0]->isVisible());

    page.emailField()->setText(QStringLiteral("aside@morvane.test"));
    page.passwordField()->setText(QStringLiteral("password-1"));
    std::optional<bool> done;
    auto registering = flagWhenDone(page.submit(), &done);
    ASSERT_TRUE(waitUntil([&] { return page.findChild<PpanelTurnstileDialog *>() != nullptr; }));
    auto *dialog = page.window()->findChild<PpanelTurnstileDialog *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(inlineViews[0]->isVisible());
    EXPECT_EQ(engineViews(dialog).size(), 1);
    EXPECT_TRUE(engineViews(dialog).value(0) && engineViews(dialog)[0]->isVisible());
    click(dialog->cancelButton());
    ASSERT_TRUE(waitUntil([&] { return done.has_value() && inlineViews[0]->isVisible(); }));
    EXPECT_EQ(page.errorMessage(), QStringLiteral("Please complete security verification"));
}

// A provider whose script does not come leaves an empty page: the challenge says so in its place.
TEST_F(RealTurnstileTest, AProviderThatDoesNotAnswerIsReportedInPlaceOfTheChallenge)
{
    qputenv("MORVANE_TURNSTILE_ORIGIN", (panel.origin() + QStringLiteral("/missing")).toUtf8());
    PpanelTurnstileInline inlineView(
        QStringLiteral("key"), [](const QString &) {}, 72);
    inlineView.resize(320, 72);
    inlineView.show();
    ASSERT_NE(inlineView.challenge(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return inlineView.challenge()->hasFailed(); }, 60s));
    EXPECT_TRUE(inlineView.challenge()->failureNotice()->isVisible());
}

} // namespace
} // namespace authtest
