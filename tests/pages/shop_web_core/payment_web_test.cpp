// The in-app payment page in the real web engine against the fake panel's loopback payment page. The
// engine needs a display: under the offscreen platform each test runs itself again under Xvfb.
#include "support/temporary_home.h"

#include "l10n/app_localizations.h"
#include "pages/shop/checkout_runner.h"
#include "pages/shop/payment_checkout_dialog.h"
#include "pages/shop/payment_web_page.h"
#include "pages/support_web_core/web_wait.h"
#include "pages/web/web_surface.h"
#include "support/fake_panel.h"
#include "support/run_task.h"
#include "widgets/base_navigator.h"
#include "widgets/modal_route.h"

#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

static ::testing::Environment *const home = ::testing::AddGlobalTestEnvironment(new testsupport::TemporaryHome);

using testpanel::FakePanel;
using webtest::runsHere;
using webtest::settle;
using webtest::waitUntil;

class RecordingOpener : public PaymentLinkOpener
{
  public:
    bool canOpen(const QUrl &) override { return answer; }
    bool open(const QUrl &url) override
    {
        opened.append(url.toString());
        return answer;
    }

    bool answer = false;
    QStringList opened;
};

class PaymentWebTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
        m_saved = checkoutServices();
        m_savedOpener = setPaymentLinkOpener(&browser);
        checkoutServices().showMessage = [](const QString &, std::chrono::milliseconds, MessageTone) {};
        checkoutServices().checkOrderStatus = [this](QString) -> QCoro::Task<qint64> { co_return status; };
        navigator = std::make_unique<BaseNavigator>();
        navigator->resize(900, 700);
        navigator->setRoot(new QWidget);
        navigator->show();
    }
    void TearDown() override
    {
        navigator.reset();
        setPaymentLinkOpener(m_savedOpener);
        checkoutServices() = m_saved;
    }

    QString page(const QString &query = {}) const
    {
        return panel.origin() + QStringLiteral("/pay/T1") + (query.isEmpty() ? QString() : u'?' + query);
    }
    QString other() const { return QString::fromStdString(testpanel::checkoutOtherOrigin(panel)); }

    PaymentWebPage *open(const QString &url)
    {
        auto *web = new PaymentWebPage(QUrl(url));
        pushed = std::make_unique<QCoro::Task<QVariant>>(navigator->push(web));
        EXPECT_TRUE(waitUntil([&] { return !web->isLoading(); }));
        return web;
    }
    // A left click in the middle of the web view, made by the X server as a user's would be (the engine
    // takes events sent inside the program for no user's).
    static void tap(PaymentWebPage *web)
    {
        QWidget *view = web->surface()->widget();
        const QPoint at = view->mapToGlobal(view->rect().center());
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                                      QString::number(at.y()), QStringLiteral("click"),
                                                      QStringLiteral("1")});
    }
    QWidget *dialog() const
    {
        ModalRoute *route = ModalRoute::topmost(navigator.get());
        return route ? route->content() : nullptr;
    }
    void press(const QString &name)
    {
        ASSERT_TRUE(waitUntil([&] { return dialog() && dialog()->findChild<QPushButton *>(name); }));
        dialog()->findChild<QPushButton *>(name)->click();
    }

    FakePanel panel;
    RecordingOpener browser;
    qint64 status = 0;
    webtest::StatusMessages messages;
    std::unique_ptr<BaseNavigator> navigator;
    std::unique_ptr<QCoro::Task<QVariant>> pushed;

  private:
    CheckoutServices m_saved;
    PaymentLinkOpener *m_savedOpener = nullptr;
};

TEST_F(PaymentWebTest, ThePageStaysOnItsOriginAndSendsOtherOriginsToTheBrowser)
{
    if (!runsHere())
        return;
    PaymentWebPage *web = open(page());
    ASSERT_TRUE(web->hasView());
    EXPECT_DOUBLE_EQ(web->progress(), 1.0);
    EXPECT_FALSE(web->progressBar()->isVisible());
    EXPECT_EQ(web->progressBar()->height(), 3);

    const struct
    {
        const char *go;
        QString browser;
    } cases[] = {
        {"bank", other() + QStringLiteral("/pay/bank?order=T1")},
        // A window the page opens by itself, with no press of the user's, opens nowhere.
        {"wallet", QString()},
        // A local file opens nowhere.
        {"receipt", QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.go);
        browser.opened.clear();
        messages.texts.clear();
        PaymentWebPage *view = open(page(QStringLiteral("go=") + QString::fromLatin1(c.go)));
        if (!c.browser.isEmpty())
            ASSERT_TRUE(waitUntil([&] { return !browser.opened.isEmpty(); }));
        else
            settle(1500);
        EXPECT_EQ(browser.opened, c.browser.isEmpty() ? QStringList() : QStringList{c.browser});
        // The browser here takes nothing: a link it was handed is reported, with the link to copy.
        EXPECT_EQ(messages.texts, c.browser.isEmpty()
                                      ? QStringList()
                                      : QStringList{QStringLiteral("Unable to open link|Copy")});
        EXPECT_EQ(view->surface()->currentUrl().host(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(view->surface()->currentUrl().path(), QStringLiteral("/pay/T1"));
    }
}

// Run by root with no switch of the engine's in the environment, the first web page opens: the engine
// never ends the program.
TEST_F(PaymentWebTest, AsRootThePageOpensWithoutAnySwitchGiven)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root meets the engine's refusal";
    if (!runsHere(false))
        return;
    PaymentWebPage *web = open(page());
    ASSERT_TRUE(web->hasView());
    EXPECT_DOUBLE_EQ(web->progress(), 1.0);
}

TEST_F(PaymentWebTest, AWindowOpenedOnAPressGoesToTheBrowser)
{
    if (!runsHere())
        return;
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) << "xdotool makes the tap";
    PaymentWebPage *web = open(page(QStringLiteral("tap=wallet")));
    ASSERT_TRUE(web->hasView());
    for (int attempt = 0; attempt < 20 && browser.opened.isEmpty(); ++attempt) {
        tap(web);
        waitUntil([&] { return !browser.opened.isEmpty(); }, 3000);
    }
    EXPECT_EQ(browser.opened, QStringList{other() + QStringLiteral("/pay/wallet?order=T1")});
}

TEST_F(PaymentWebTest, BackWalksThePagesOwnHistoryBeforeAskingToLeave)
{
    if (!runsHere())
        return;
    // The engine skips history entries no user input made, so the step to the next page is a real tap.
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) << "xdotool makes the tap";
    PaymentWebPage *web = open(page(QStringLiteral("tap=next")));
    ASSERT_TRUE(web->hasView());
    const auto path = [web] { return web->surface()->currentUrl().path(); };
    // The first taps may come before the page takes input: tapped again until it follows the link.
    bool followed = false;
    for (int attempt = 0; attempt < 20 && !followed; ++attempt) {
        tap(web);
        followed = waitUntil([&] { return path() == QStringLiteral("/pay/T1/confirm"); }, 3000);
    }
    ASSERT_TRUE(followed);

    navigator->back();
    ASSERT_TRUE(waitUntil([&] { return path() == QStringLiteral("/pay/T1"); }));
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(navigator->topPage(), web);

    // At the first page: the question, and "Continue payment" stays on it.
    navigator->back();
    press(QStringLiteral("paymentLeaveContinue"));
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    EXPECT_EQ(navigator->topPage(), web);
    EXPECT_EQ(path(), QStringLiteral("/pay/T1"));
    EXPECT_EQ(browser.opened, QStringList());
}

// Escape where the keyboard is inside the web page leaves the page as on any other (the question whether
// the payment was made), never going to the web page alone. The key is the X server's, as a user's.
TEST_F(PaymentWebTest, EscapeInsideTheWebPageAsksToLeaveIt)
{
    if (!runsHere())
        return;
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) << "xdotool makes the key";
    PaymentWebPage *web = open(page());
    ASSERT_TRUE(web->hasView());
    // A tap puts the keyboard into the page (the first may come before the page takes input).
    bool asked = false;
    for (int attempt = 0; attempt < 20 && !asked; ++attempt) {
        tap(web);
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        asked = waitUntil([&] { return dialog() != nullptr; }, 3000);
    }
    ASSERT_TRUE(asked);
    press(QStringLiteral("paymentLeaveContinue"));
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    EXPECT_EQ(navigator->topPage(), web);
}

TEST_F(PaymentWebTest, PaymentCompletedIsCheckedWithThePanel)
{
    if (!runsHere())
        return;
    for (const qint64 reported : {qint64(0), qint64(1)}) {
        SCOPED_TRACE(reported);
        status = reported;
        auto running = std::make_unique<QCoro::Task<bool>>(PaymentCheckoutRunner::run(
            navigator->root(), QStringLiteral("T1"), 7, CheckoutResult{.type = 1, .data = page()}));
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<PaymentWebPage *>(navigator->topPage()) != nullptr; }));
        auto *web = qobject_cast<PaymentWebPage *>(navigator->topPage());
        ASSERT_TRUE(waitUntil([&] { return !web->isLoading(); }));
        navigator->back();
        press(QStringLiteral("paymentLeavePaid"));
        if (reported == 1) {
            ASSERT_TRUE(waitUntil([&] { return running->isReady(); }));
            EXPECT_TRUE(testsupport::run(std::move(*running)));
            continue;
        }
        // Not paid as far as the panel knows: the checkout dialog asks again.
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<PaymentCheckoutDialog *>(dialog()) != nullptr; }));
        EXPECT_FALSE(running->isReady());
        status = 1;
        press(QStringLiteral("checkoutConfirm"));
        ASSERT_TRUE(waitUntil([&] { return running->isReady(); }));
        EXPECT_TRUE(testsupport::run(std::move(*running)));
    }
    EXPECT_EQ(browser.opened, QStringList()) << "the browser was asked but could not open";
}

} // namespace
