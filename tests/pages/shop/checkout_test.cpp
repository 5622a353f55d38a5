/*
 * Checks how an order gets paid, at four levels: the confirmation dialog, the runner that submits
 * a payment and picks what to show next, the payment page that starts a checkout, and the runner
 * and page once more against a fake panel. The first three levels share a fixture that replaces
 * the process-wide service tables with lambdas, which record their calls and take their answers
 * from fixture fields, so a test sets a field, presses a button and reads the records. Checkouts
 * are coroutines held in tasks: a test starts one, turns the event loop until a condition holds,
 * and takes the result once the task is ready. Fixture time comes from a fake clock that moves
 * while a test waits. The replaced tables and the link opener are global, so the fixtures put them
 * back at the end.
 */
#include "api/session/session_fixture.h"
#include "common/clock.h"
#include "l10n/app_localizations.h"
#include "manager/navigation.h"
#include "pages/shop/checkout_runner.h"
#include "pages/shop/payment_checkout_dialog.h"
#include "pages/shop/payment_page.h"
#include "pages/shop/payment_web_page.h"
#include "pages/shop/shop_services.h"
#include "pages/shop/shop_view_kit.h"
#include "providers/panel_refresh_signal.h"
#include "providers/status_manager.h"
#include "support/fake_panel.h"
#include "support_ui/qr_reader.h"
#include "widgets/base_navigator.h"
#include "widgets/dialog.h"
#include "widgets/keyboard_focus.h"
#include "widgets/modal_route.h"
#include "widgets/qr_code_view.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>
#include <algorithm>
#include <memory>

namespace {

using sessiontest::Dialect;
using testsupport::runUntil;
using namespace std::chrono_literals;

// The limit handed to runUntil. It is no measure of the delays under test: those are checked by
// comparing readings of the fake clock, as with the 300 ms and 2000 ms bounds further down.
constexpr auto kWait = 20s;

// Takes the place of the browser. One flag answers both questions, so setting it to false makes
// the runner turn to the page inside the program, while true lets a link count as opened without
// any browser starting.
class RecordingOpener : public PaymentLinkOpener
{
  public:
    bool canOpen(const QUrl &) override { return answer; }
    bool open(const QUrl &url) override
    {
        // Recorded before the answer is given, so an attempt that reports failure leaves its
        // address here too.
        opened.append(url.toString());
        return answer;
    }

    bool answer = true;
    QStringList opened;
};

// The checkout's panel operations and the browser, recorded; a fake clock; a navigator to push on.
class CheckoutFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The assignments copy the tables, which must happen before the first replacement below.
        // Taken later, the copies would hold lambdas bound to this fixture, and TearDown would put
        // those back.
        m_savedShop = shopServices();
        m_savedCheckout = checkoutServices();
        // The call installs the new opener and returns the previous one, so saving and replacing
        // are one step here, unlike the two tables above.
        m_savedOpener = setPaymentLinkOpener(&opener);
        // The lambda captures the fixture and not the value, so a test may set ppanel after SetUp
        // and still be heard. The other lambdas that read fixture fields work the same way.
        shopServices().isPpanel = [this] { return ppanel; };
        shopServices().showsRenewalNotice = [] { return false; };
        shopServices().hasSession = [] { return true; };
        shopServices().panelBaseUrl = [] { return QStringLiteral("https://panel.example.test/api/v1"); };
        shopServices().fetchPaymentMethods = []() -> QCoro::Task<QList<PaymentMethod>> {
            co_return QList<PaymentMethod>{PaymentMethod{.id = 7, .name = QStringLiteral("Alipay")}};
        };
        // Answers for whatever number is asked, with the status, type and surplus the fields hold
        // at that moment. The total is fixed at 1000, the figure the tests pass as finalPrice
        // where the first press must go straight on to the checkout.
        shopServices().fetchOrderDetail = [this](QString orderNo) -> QCoro::Task<OrderDetail> {
            OrderDetail detail;
            detail.tradeNo = orderNo;
            detail.status = orderStatus;
            detail.type = orderType;
            detail.surplusAmount = surplus;
            detail.totalAmount = 1000;
            co_return detail;
        };
        CheckoutServices &services = checkoutServices();
        services.showMessage = [this](const QString &text, std::chrono::milliseconds, MessageTone tone) {
            messages.append(text);
            tones.append(tone);
            // The fake time of each message, at the same index as its text and tone, lets a test
            // check how long after a press something was said.
            messageTimes.append(clock.now());
        };
        services.refreshPendingOrderCount = [this] { ++countRefreshes; };
        // The attempt is recorded before it can fail, as order number, slash and method: "T1/7". A
        // refused submission followed by a good one therefore leaves two entries.
        services.submitPayment = [this](QString orderNo, qint64 method) -> QCoro::Task<CheckoutResult> {
            submitted.append(orderNo + u'/' + QString::number(method));
            if (submitFailure) {
                // The failure is used up by one call, so the next press goes through without the
                // test having to reset anything.
                submitFailure = false;
                // The leading "Exception: " belongs to the check: the expected message is "Payment
                // failed: checkout refused", so the prefix must be cut before the text reaches the
                // user.
                throw std::runtime_error("Exception: checkout refused");
            }
            // A copy: QCoro moves from an lvalue given to co_return.
            co_return CheckoutResult(answer);
        };
        services.checkOrderStatus = [this](QString orderNo) -> QCoro::Task<qint64> {
            checked.append(orderNo);
            // Unlike the submission's failure this one lasts until the test clears the flag, so
            // repeated checks fail alike.
            if (statusFailure)
                throw std::runtime_error("Exception: status down");
            // Queued statuses are handed out first, one per check; with the queue empty the answer
            // is orderStatus, which a test can change while a dialog is open.
            co_return statuses.isEmpty() ? orderStatus : statuses.takeFirst();
        };
        services.cancelOrder = [this](QString orderNo) -> QCoro::Task<bool> {
            // Recorded before the wait below, so a test can see that the request is out while
            // holdCancel still keeps it from finishing.
            cancelled.append(orderNo);
            // The pause runs on the application's clock, so the loop goes round only as a waiting
            // test moves the time on, and the request ends soon after holdCancel is cleared.
            while (holdCancel)
                co_await appClock().delay(16ms);
            // A close the panel took shows in the order's status, read after it.
            if (cancelAnswer)
                orderStatus = OrderStatus::canceled;
            co_return cancelAnswer;
        };
        // Ignores what is ordered and numbers the orders P1, P2 and so on. The counter then tells
        // whether a second press made a second order.
        services.createPpanelPlanOrderWithPayment = [this](std::optional<QString>, qint64, QString, qint64,
                                                           std::optional<qint64>) -> QCoro::Task<QString> {
            const QString number = QStringLiteral("P%1").arg(++created);
            co_return number;
        };
        // The root widget is what remains at depth 0, so tests wait for that depth to learn that
        // the pages above it have gone. The runner tests also start from this widget.
        navigator = std::make_unique<BaseNavigator>();
        navigator->resize(900, 720);
        navigator->setRoot(new QWidget);
        navigator->show();
    }

    void TearDown() override
    {
        // The navigator goes first, taking pages and dialogs a test left open, while the replaced
        // services they may still call are in place. The tables must in turn be restored before
        // the fixture ends, because their lambdas hold a pointer to it.
        navigator.reset();
        setPaymentLinkOpener(m_savedOpener);
        checkoutServices() = m_savedCheckout;
        shopServices() = m_savedShop;
    }

    // Turns the event loop, moving the fake time on a frame at a time, until `done` holds.
    bool waitFor(const std::function<bool()> &done)
    {
        // Time moves before the condition is read, so even a condition that already holds costs
        // one 16 ms step. Tests therefore state delays as lower bounds and not as exact values.
        return runUntil(
            [&] {
                clock.advance(16ms);
                return done();
            },
            kWait);
    }
    // Lets a span of fake time go by with the event loop running. It overshoots by less than one
    // step: for 500 ms, 31 steps give 496 ms, which is too little, and the 32nd ends the wait at
    // 512 ms.
    void pass(std::chrono::milliseconds span)
    {
        const auto until = clock.now() + span;
        waitFor([&] { return clock.now() >= until; });
    }

    // The topmost modal over the navigator, or null with none open. Waiting for null is how the
    // tests learn that a question has closed.
    ModalRoute *route() const { return ModalRoute::topmost(navigator.get()); }
    // Returns null both when no modal is open and when the top one has another type. While the
    // cancel question covers the checkout, checkoutDialog() is null, so waiting for it to be
    // non-null again also waits for the question to go.
    template <class W = QWidget> W *dialog() const
    {
        ModalRoute *top = route();
        return top ? qobject_cast<W *>(top->content()) : nullptr;
    }
    PaymentCheckoutDialog *checkoutDialog() const { return dialog<PaymentCheckoutDialog>(); }
    bool dialogNamed(const QString &name) const { return dialog() && dialog()->objectName() == name; }
    // Waits for the button to appear in the top dialog but does not wait for it to become enabled:
    // a disabled button fails at once. The assertions leave just this helper, so after a failure
    // the calling test runs on to its next line.
    void press(const QString &button)
    {
        ASSERT_TRUE(waitFor([&] { return dialog() && dialog()->findChild<QPushButton *>(button); })) << button.toStdString();
        auto *target = dialog()->findChild<QPushButton *>(button);
        ASSERT_TRUE(target->isEnabled()) << button.toStdString();
        target->click();
    }

    // Opens a page ready to pay: the order has been read and method 7, the one the fixture's
    // fetchPaymentMethods offers, is chosen. The navigator owns the page from the push on, so the
    // returned pointer goes stale once the page is popped.
    PaymentPage *openPaymentPage(PaymentPageArgs args)
    {
        auto *page = new PaymentPage(store, std::move(args));
        // The task that would bring the page's result is dropped here. A test that needs the
        // result has to push the page itself and keep the task, as the one about the 300 ms delay
        // does.
        auto pushed = navigator->push(page);
        Q_UNUSED(pushed);
        EXPECT_TRUE(waitFor([&] { return !page->isLoading() && page->orderDetail(); }));
        page->selectMethod(7);
        return page;
    }

    // Must be declared before the override that refers to it: members are built in this order and
    // destroyed in reverse, so the override ends while the clock still exists.
    FakeClock clock{100'000ms};
    ClockOverride useClock{clock};
    store::Store store;
    std::unique_ptr<BaseNavigator> navigator;
    RecordingOpener opener;
    bool ppanel = false;
    // Read anew by each status check and each order detail, so changing it while a dialog is open
    // plays the part of a payment arriving. A cancel that is accepted overwrites it, which later
    // steps of the same test must reckon with.
    qint64 orderStatus = 0;
    // With type 3 the page asks about the change of plan before it pays; the default of 1 goes to
    // the checkout directly.
    qint64 orderType = 1;
    std::optional<qint64> surplus;
    // What submitPayment returns. The default, type 0 with an address as its data, leads to the QR
    // dialog. It is separate from opener.answer, which decides whether a browser takes a link.
    CheckoutResult answer{.type = 0, .data = QStringLiteral("https://qr.example.test/T1")};
    bool submitFailure = false;
    bool statusFailure = false;
    // False is a cancel that was refused without an exception; orderStatus then stays as it was.
    bool cancelAnswer = true;
    QList<qint64> statuses;
    // The cancel request waits while this is set.
    bool holdCancel = false;
    int created = 0;
    QStringList messages;
    // The tone of each message.
    QList<MessageTone> tones;
    QList<std::chrono::milliseconds> messageTimes;
    QStringList submitted;
    QStringList checked;
    QStringList cancelled;
    // How often the app-wide count of waiting orders was asked to be fetched again.
    int countRefreshes = 0;

  private:
    // Copies of the global tables as SetUp found them, needed in TearDown.
    ShopServices m_savedShop;
    CheckoutServices m_savedCheckout;
    PaymentLinkOpener *m_savedOpener = nullptr;
};

// ---- Checkout dialog ----

class CheckoutDialogTest : public CheckoutFixture
{
  protected:
    // A dialog shown over the navigator; the callbacks count into the fixture.
    void show(bool isQrCode, std::optional<QString> code = QStringLiteral("https://qr.example.test/T1"))
    {
        CheckoutCallbacks callbacks;
        // The status check is the fixture's service, so presses show up in `checked`. The cancel
        // callback below counts into `cancels` and never reaches the service, so `cancelled` stays
        // empty in these tests.
        callbacks.checkStatus = checkoutServices().checkOrderStatus;
        callbacks.paymentSucceeded = [this] { ++successes; };
        callbacks.cancelOrder = [this]() -> QCoro::Task<bool> {
            ++cancels;
            co_return true;
        };
        // Kept in a member so that a test can ask whether the dialog's coroutine has ended. A
        // second call replaces the task, so the tests that show the dialog repeatedly wait for
        // isReady() before showing it again.
        showing = std::make_unique<QCoro::Task<>>(
            PaymentCheckoutDialog::show(navigator.get(), QStringLiteral("T1"), isQrCode, code, callbacks));
        ASSERT_TRUE(waitFor([&] { return dialog<PaymentCheckoutDialog>() != nullptr; }));
    }
    PaymentCheckoutDialog *checkout() const { return checkoutDialog(); }

    std::unique_ptr<QCoro::Task<>> showing;
    int successes = 0;
    int cancels = 0;
};

TEST_F(CheckoutDialogTest, TheCountdownRunsOnceFromTheFirstPress)
{
    // Status 0 is an unpaid order: the dialog stays open after a check, and that is the case in
    // which the countdown starts.
    orderStatus = 0;
    show(true);
    EXPECT_EQ(checkout()->titleText(), QStringLiteral("Scan code to pay"));
    EXPECT_EQ(checkout()->confirmButton()->text(), QStringLiteral("I have paid"));
    EXPECT_EQ(checkout()->countdown(), 0);
    pass(5s);
    EXPECT_TRUE(checked.isEmpty()) << "the dialog never asks on its own";

    press(QStringLiteral("checkoutConfirm"));
    // The check is a coroutine, so text, countdown and button state are settled only after
    // isChecking() has turned false.
    ASSERT_TRUE(waitFor([&] { return !checkout()->isChecking(); }));
    EXPECT_EQ(checkout()->statusLineText(), QStringLiteral("Order to be paid"));
    EXPECT_EQ(checkout()->confirmButton()->text(), QStringLiteral("I have paid (10s)"));
    EXPECT_FALSE(checkout()->confirmButton()->isEnabled());
    // Starts with the value right after the check, 10, and adds one reading per second: ten steps
    // give eleven entries, 10 down to 0. The readings follow clock.advance() with no turn of the
    // event loop between, so countdown() has to follow the clock directly.
    QList<int> seen{checkout()->countdown()};
    for (int second = 0; second < 10; ++second) {
        clock.advance(1s);
        seen.append(checkout()->countdown());
    }
    EXPECT_EQ(seen, (QList<int>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(checkout()->confirmButton()->text(), QStringLiteral("I have paid"));

    // Later presses never start it again.
    for (int press_ = 0; press_ < 2; ++press_) {
        press(QStringLiteral("checkoutConfirm"));
        ASSERT_TRUE(waitFor([&] { return !checkout()->isChecking(); }));
        EXPECT_EQ(checkout()->countdown(), 0);
        EXPECT_TRUE(checkout()->confirmButton()->isEnabled());
    }
    // One check from the first press and two from the loop. The five seconds of waiting at the
    // start added none.
    EXPECT_EQ(checked.size(), 3);
    EXPECT_EQ(successes + cancels, 0);
}

// The same press against each kind of status. Unpaid keeps the dialog, both paid statuses (1 and
// 3) close it and report success, a cancelled order closes it without success, and 4 or an unknown
// number such as -1 says a message and leaves the hint as it was.
TEST_F(CheckoutDialogTest, StatusAfterIHavePaid)
{
    const struct
    {
        qint64 status;
        bool closes;
        int successes;
        QString message;
        QString statusLine;
    } cases[] = {
        {0, false, 0, {}, QStringLiteral("Order to be paid")},
        {1, true, 1, {}, {}},
        {3, true, 1, {}, {}},
        {2, true, 0, QStringLiteral("Order canceled"), {}},
        {4, false, 0, QStringLiteral("Order deduction"), QStringLiteral("After scanning the QR code, click \"I have paid\"")},
        {-1, false, 0, QStringLiteral("Order status updated"), QStringLiteral("After scanning the QR code, click \"I have paid\"")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        successes = cancels = 0;
        messages.clear();
        orderStatus = c.status;
        show(true);
        // A status that closes the dialog deletes it, so the pointer must notice. The wait below
        // accepts either end: the dialog gone, or still there and no longer checking.
        QPointer<PaymentCheckoutDialog> shown = checkout();
        press(QStringLiteral("checkoutConfirm"));
        ASSERT_TRUE(waitFor([&] { return !shown || !shown->isChecking(); }));
        if (c.closes) {
            EXPECT_TRUE(waitFor([&] { return showing->isReady(); }));
        } else {
            EXPECT_EQ(shown->statusLineText(), c.statusLine);
        }
        EXPECT_EQ(successes, c.successes);
        // Holds for status 2 as well: learning that the order is already cancelled must not send
        // another cancel.
        EXPECT_EQ(cancels, 0);
        EXPECT_EQ(messages, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        if (!c.closes) {
            // A dialog that stayed open is closed by hand, and its task awaited, so the next round
            // starts with no modal on the navigator.
            ModalRoute::of(shown)->pop();
            ASSERT_TRUE(waitFor([&] { return showing->isReady(); }));
        }
    }
}

TEST_F(CheckoutDialogTest, AFailedCheckSaysWhyAndKeepsTheDialog)
{
    // With isQrCode false the dialog has no code view, even though show() passes it a code by
    // default.
    statusFailure = true;
    show(false);
    EXPECT_EQ(checkout()->titleText(), QStringLiteral("Payment confirmation"));
    EXPECT_EQ(checkout()->codeView(), nullptr);
    EXPECT_EQ(checkout()->statusLineText(), QString());
    press(QStringLiteral("checkoutConfirm"));
    ASSERT_TRUE(waitFor([&] { return !messages.isEmpty(); }));
    // The reason is given without the "Exception: " the service put before it.
    EXPECT_EQ(messages, QStringList{"Failed to check order status: status down"});
    EXPECT_NE(checkout(), nullptr);
    EXPECT_TRUE(checkout()->thinkAgainButton()->isEnabled());
}

// "Think again" asks the panel first. A paid order ends in success with no question; an unpaid or
// unreadable one leads to the cancel question, and confirming that is what runs the cancel
// callback.
TEST_F(CheckoutDialogTest, ThinkAgainOnAPaidOrderSucceedsElseOffersToCancel)
{
    orderStatus = 3;
    show(true);
    press(QStringLiteral("checkoutThinkAgain"));
    ASSERT_TRUE(waitFor([&] { return showing->isReady(); }));
    EXPECT_EQ(successes, 1);
    EXPECT_FALSE(dialogNamed(QStringLiteral("cancelOrderQuestion")));

    // A failed check asks as for an unpaid order; "Return" leaves the checkout as it was.
    statusFailure = true;
    show(true);
    press(QStringLiteral("checkoutThinkAgain"));
    ASSERT_TRUE(waitFor([&] { return dialogNamed(QStringLiteral("cancelOrderQuestion")); }));
    EXPECT_TRUE(messages.isEmpty());
    press(QStringLiteral("cancelOrderQuestionCancel"));
    ASSERT_TRUE(waitFor([&] { return checkout() != nullptr; }));
    EXPECT_EQ(cancels, 0);

    statusFailure = false;
    orderStatus = 0;
    press(QStringLiteral("checkoutThinkAgain"));
    ASSERT_TRUE(waitFor([&] { return dialogNamed(QStringLiteral("cancelOrderQuestion")); }));
    press(QStringLiteral("cancelOrderQuestionConfirm"));
    ASSERT_TRUE(waitFor([&] { return showing->isReady(); }));
    EXPECT_EQ(cancels, 1);
    // Still the one success from the paid order at the start: neither the failed check nor the
    // cancelled order may add to it.
    EXPECT_EQ(successes, 1);
}

// The question over the checkout closes back onto the checkout with the keyboard where it was, whether the
// question is answered by keys or by a click.
TEST_F(CheckoutDialogTest, ReturningFromTheCancelQuestionGivesTheFocusBackToTheCheckout)
{
    // Focus is granted within the active window, so without these two calls
    // QApplication::focusWidget() could stay null and the waits below would run out.
    navigator->activateWindow();
    QApplication::setActiveWindow(navigator.get());
    orderStatus = 0;
    for (const bool byKeys : {true, false}) {
        SCOPED_TRACE(byKeys ? "keys" : "click");
        show(true);
        QPointer<PaymentCheckoutDialog> shown = checkout();
        QPushButton *thinkAgain = shown->thinkAgainButton();
        // The dialog must have taken the focus itself before the test moves it. Otherwise its
        // initial focus could arrive later and undo the setFocus() below.
        ASSERT_TRUE(waitFor([&] { return shown->isAncestorOf(QApplication::focusWidget()); }));
        thinkAgain->setFocus(Qt::TabFocusReason);
        // A push button answers the space bar on release, so both events are needed. Return, used
        // on the question's button further down, acts on the press alone.
        QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(thinkAgain, &space);
        QKeyEvent spaceUp(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(thinkAgain, &spaceUp);
        ASSERT_TRUE(waitFor([&] { return dialogNamed(QStringLiteral("cancelOrderQuestion")); }));
        auto *back = dialog()->findChild<QPushButton *>(QStringLiteral("cancelOrderQuestionCancel"));
        ASSERT_NE(back, nullptr);
        if (byKeys) {
            ASSERT_TRUE(waitFor([&] { return dialog()->isAncestorOf(QApplication::focusWidget()); }));
            back->setFocus(Qt::TabFocusReason);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(back, &enter);
        } else {
            back->click();
        }
        // It has to be the very dialog that was open before, not a new one, or the focus check on
        // its button would mean nothing.
        ASSERT_TRUE(waitFor([&] { return checkout() == shown; }));
        EXPECT_EQ(QApplication::focusWidget(), thinkAgain);
        ModalRoute::of(shown)->pop();
        ASSERT_TRUE(waitFor([&] { return showing->isReady(); }));
    }
}

TEST_F(CheckoutDialogTest, NeitherEscapeNorAClickOutsideCloseIt)
{
    show(false);
    ModalRoute *top = route();
    // Asks the route to dismiss itself in place of a real key or click. Half a second then passes,
    // so that a closing which takes some time would have finished before the dialog is looked for.
    top->maybeDismiss();
    pass(500ms);
    EXPECT_NE(checkout(), nullptr);
    EXPECT_FALSE(showing->isReady());
}

TEST_F(CheckoutDialogTest, TheCodeCarriesTheCheckoutDataAndBlankDataShowsTheHint)
{
    show(true, QStringLiteral("https://qr.example.test/pay?order=T1&sum=10.00"));
    ASSERT_NE(checkout()->codeView(), nullptr);
    EXPECT_EQ(checkout()->codeView()->text(), QStringLiteral("https://qr.example.test/pay?order=T1&sum=10.00"));
    EXPECT_TRUE(checkout()->codeView()->hasCode());
    EXPECT_LE(checkout()->maximumWidth(), 360);
    ModalRoute::of(checkout())->pop();
    ASSERT_TRUE(waitFor([&] { return showing->isReady(); }));

    // Still a QR checkout but with no data to encode: there is no code view, and the status line
    // shows the hint instead of the dialog failing.
    show(true, std::nullopt);
    EXPECT_EQ(checkout()->codeView(), nullptr);
    EXPECT_EQ(checkout()->statusLineText(), QStringLiteral("After scanning the QR code, click \"I have paid\""));
}

TEST_F(CheckoutDialogTest, TheCodeScansInLightAndDarkThemes)
{
    // A copy, not a reference: setData() below replaces the shared theme, and the saved values
    // have to outlive that to be put back at the end.
    const style::ThemeData saved = style::Theme::current().data();
    const QString data = QStringLiteral("https://qr.example.test/pay?order=T1&sum=10.00");
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        const bool dark = brightness == Brightness::dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        style::ThemeData theme = saved;
        theme.colors = colorSchemeFromSeed(fallbackSeedColor, SchemeVariant::content, brightness);
        style::Theme::current().setData(theme);
        show(true, data);
        auto *box = checkout()->findChild<QWidget *>(QStringLiteral("checkoutQrBox"));
        ASSERT_NE(box, nullptr);
        const QImage shown = box->grab().toImage();
        // Reads the code from the painted picture, so wrong contrast or a cropped edge would show
        // here even though the text given to the view is right.
        EXPECT_EQ(decodedQrCodes(shown), QStringList{data});
        // The QR standard's quiet zone: four modules of white on every side.
        EXPECT_GE(qrQuietModules(shown, encodeQrCode(data)->size), 3.9);
        // Dark modules on a white quiet zone; the frame around it follows the theme.
        const int middle = shown.width() / 2;
        // Four pixels in from the frame the ground must be plain white in both themes, because a
        // themed background there would eat into the quiet zone.
        EXPECT_EQ(shown.pixelColor(middle, PaymentCheckoutDialog::qrFrame + 4), QColor(Qt::white));
        // Row 3 lies within the frame, which does follow the theme: its lightness is below 128 in
        // dark and at least 128 in light.
        EXPECT_EQ(shown.pixelColor(middle, 3).lightness() < 128, dark);
        ModalRoute::of(checkout())->pop();
        ASSERT_TRUE(waitFor([&] { return showing->isReady(); }));
    }
    style::Theme::current().setData(saved);
}

// The hint under the code quotes the button to press: its name stays on one line at the dialog's width and
// at any narrower one, in every language, and a hint that fits the dialog is not wrapped at all.
TEST_F(CheckoutDialogTest, TheQrHintNeverBreaksInsideTheButtonItNames)
{
    struct Case
    {
        const char *locale;
        const char *quotedName;
        bool oneLine;
    };
    // The name is written as it should read on screen, with ordinary blanks. oneLine marks the
    // languages whose hint fits the dialog unwrapped; for the others just the name has to stay
    // whole.
    const Case cases[] = {
        {"en", "I have paid", false},       {"zh_CN", "我已支付", true},  {"zh_TW", "我已支付", true},
        {"ja", "支払い済", false},          {"ko", "결제 완료", false},   {"ru", "Я оплатил", false},
        {"vi", "Tôi đã thanh toán", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        // Loaded before the dialog is shown, so that its texts are made in this language.
        AppLocalizations::load(AppLocale{QString::fromLatin1(c.locale), {}, {}});
        show(true);
        auto *hint = checkout()->findChild<QLabel *>(QStringLiteral("checkoutQrHintText"));
        ASSERT_NE(hint, nullptr);
        const QString name = QString::fromUtf8(c.quotedName);
        // The lines of the hint at `width`, as the label wraps them, with the joining marks read as the
        // letters and blanks they join.
        const auto linesAt = [hint](int width) {
            // Lays the text out again with the label's own font and word wrapping, because a
            // QLabel does not tell where its lines break.
            QTextLayout layout(hint->text(), hint->font());
            QTextOption option;
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            QStringList lines;
            layout.beginLayout();
            // createLine() returns an invalid line once the text is used up, which ends the loop.
            // The width must be set before the line's length is read, since the width decides
            // where the line breaks.
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                QString text = hint->text().mid(line.textStart(), line.textLength());
                // The hint holds word joiners (U+2060) and no-break spaces to keep the name
                // together. Dropping the first and turning the second into blanks lets the line be
                // compared with the plain name.
                text.remove(QChar(0x2060));
                text.replace(QChar(QChar::Nbsp), QLatin1Char(' '));
                lines.append(text);
            }
            layout.endLayout();
            return lines;
        };
        const int shown = hint->contentsRect().width();
        if (c.oneLine)
            EXPECT_EQ(linesAt(shown).size(), 1) << linesAt(shown).join(u'|').toStdString();
        // The narrowest width tried: the name's own width and 12 pixels to spare. Below it the
        // name could not fit on any line, and a break inside it would prove nothing.
        const int nameWidth = int(QFontMetricsF(hint->font()).horizontalAdvance(name)) + 12;
        // Narrows in steps of 4 pixels, so the line breaks move through the whole hint and a break
        // inside the name would come up at some width.
        for (int width = shown; width >= nameWidth; width -= 4) {
            const QStringList lines = linesAt(width);
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString &line) { return line.contains(name); }))
                << "at " << width << ": " << lines.join(u'|').toStdString();
        }
        ModalRoute::of(checkout())->pop();
        ASSERT_TRUE(waitFor([&] { return showing->isReady(); }));
    }
    // Other tests compare English texts, and the loaded language is shared by the whole process.
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
}

// A focused button of the payment dialogs shows, in dark, the focus look of the program's other buttons
// (the focus layer and the ring inside its rounded outline) and nothing else: not the style's square block
// inside the outline. Enter and Return press it.
TEST_F(CheckoutDialogTest, FocusedButtonsOfThePaymentDialogsShowTheProgramsFocusLook)
{
    const style::ThemeData saved = style::Theme::current().data();
    style::ThemeData dark = saved;
    dark.colors = colorSchemeFromSeed(fallbackSeedColor, SchemeVariant::content, Brightness::dark);
    style::Theme::current().setData(dark);
    // Taken after the dark theme is set, because the expected colours in the table below are read
    // through it.
    const ColorScheme &colors = style::Theme::current().colors();
    struct Button
    {
        const char *name;
        QColor content;
        qreal radius;
    };
    struct Dialog
    {
        const char *name;
        std::function<QCoro::Task<>()> open;
        std::vector<Button> buttons;
    };
    // Turns questions with different result types into a plain Task<>, so that they fit the table.
    // The question comes in by value and so lives in the coroutine's frame, and the lambda
    // captures nothing that could be gone when the coroutine resumes.
    const auto asked = [](auto asking) -> QCoro::Task<> { co_await std::move(asking); };
    const Dialog dialogs[] = {
        {"checkout",
         [this] {
             show(true);
             // show() leaves its task in the fixture; moving it out gives this row the same shape
             // as the other two, so one loop can wait for them all.
             return std::move(*showing);
         },
         {{"checkoutThinkAgain", colors.primary, 12}, {"checkoutConfirm", colors.onPrimary, 12}}},
        {"cancel question", [&] { return asked(askCancelOrder(navigator.get())); },
         {{"cancelOrderQuestionCancel", colors.onSurfaceVariant, 12}, {"cancelOrderQuestionConfirm", Qt::white, 12}}},
        {"leave question", [&] { return asked(askPaymentLeave(navigator.get())); },
         {{"paymentLeavePaid", colors.onPrimary, 12},
          {"paymentLeaveGiveUp", colors.error, 12},
          {"paymentLeaveContinue", colors.primary, 20}}},
    };
    navigator->activateWindow();
    QApplication::setActiveWindow(navigator.get());
    for (const Dialog &d : dialogs) {
        SCOPED_TRACE(d.name);
        QCoro::Task<> open = d.open();
        ASSERT_TRUE(waitFor([&] { return dialog() != nullptr; }));
        for (const Button &b : d.buttons) {
            SCOPED_TRACE(b.name);
            auto *button = dialog()->findChild<QPushButton *>(QString::fromLatin1(b.name));
            ASSERT_NE(button, nullptr);
            ASSERT_TRUE(button->isEnabled());
            button->clearFocus();
            // The expected picture is the button without focus with the shared focus look painted
            // over it. Comparing whole images then catches anything else the style adds. Both
            // sides are converted to one format, so that the comparison is about pixels and not
            // about how they are stored.
            QImage expected = button->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            {
                // The block ends the painter before the image is compared; a painter must not be
                // active on an image that is put to other use.
                QPainter painter(&expected);
                paintFocusLook(painter, QRectF(button->rect()), b.radius, b.content);
            }
            button->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(button->hasFocus());
            EXPECT_EQ(button->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
        }
        // Closes the dialog without an answer and waits for its task, so that dialog() in the next
        // round cannot find the old one.
        ModalRoute::of(dialog())->pop();
        ASSERT_TRUE(waitFor([&] { return open.isReady(); }));
    }
    style::Theme::current().setData(saved);

    // Needs no window: the key events are sent to the button directly. One click per key, from the
    // press alone, makes the expected two.
    ShopButton button(QStringLiteral("Pay"));
    int presses = 0;
    QObject::connect(&button, &QPushButton::clicked, [&presses] { ++presses; });
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&button, &press);
    }
    EXPECT_EQ(presses, 2);
}

// ---- Checkout runner ----

class CheckoutRunnerTest : public CheckoutFixture
{
  protected:
    // Starts a checkout of order T1 with method 7. Given a held answer the runner uses it in place
    // of a submission; with none it calls submitPayment.
    std::unique_ptr<QCoro::Task<bool>> start(std::optional<CheckoutResult> held = std::nullopt)
    {
        return std::make_unique<QCoro::Task<bool>>(
            PaymentCheckoutRunner::run(navigator->root(), QStringLiteral("T1"), 7, held));
    }
};

// The data is looked at before the type: "success", "true" or "1", in exactly that case, means
// paid whatever the type. So type -1 with "true" is paid, while type 0 with "True" becomes a QR
// code and type 1 with "True" a link. Links that are no web address are refused.
TEST_F(CheckoutRunnerTest, CheckoutAnswers)
{
    const struct
    {
        const char *name;
        CheckoutResult answer;
        // What follows: "paid", "qr", "link" (the browser and the confirmation), "refused".
        const char *outcome;
    } cases[] = {
        {"data success beats type 0", {0, "success"}, "paid"},
        {"data true", {-1, "true"}, "paid"},
        {"data 1", {1, "1"}, "paid"},
        {"capital True is no success", {0, "True"}, "qr"},
        {"type 0", {0, "weixin://wxpay/T1"}, "qr"},
        {"type 1", {1, "https://pay.example.test/T1"}, "link"},
        {"type 2 is a link too", {2, "https://pay.example.test/T1"}, "link"},
        {"empty data as a link", {1, ""}, "refused"},
        {"capital True as a link", {1, "True"}, "refused"},
        {"file link", {1, "file:///etc/passwd"}, "refused"},
        {"script link", {1, "javascript:alert(1)"}, "refused"},
        {"data link", {1, "data:text/html,<b>pay</b>"}, "refused"},
        {"relative link", {1, "/pay/T1"}, "refused"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        answer = c.answer;
        messages.clear();
        tones.clear();
        opener.opened.clear();
        countRefreshes = 0;
        auto running = start();
        const std::string outcome = c.outcome;
        if (outcome == "paid" || outcome == "refused") {
            ASSERT_TRUE(waitFor([&] { return running->isReady(); }));
            // Moving the task out hands over its result, after which `running` holds nothing of
            // use; the next round makes a new one.
            EXPECT_EQ(testsupport::run(std::move(*running)), outcome == "paid");
            EXPECT_EQ(dialog(), nullptr);
            EXPECT_TRUE(opener.opened.isEmpty());
            EXPECT_EQ(messages, outcome == "paid" ? QStringList()
                                                  : QStringList{"Failed to open payment page: " + c.answer.data});
            EXPECT_EQ(tones,
                      outcome == "paid" ? QList<MessageTone>() : QList<MessageTone>{MessageTone::plain});
            // A payment made at once changes the number of waiting orders, a refused link does
            // not, so just the first asks for a new count.
            EXPECT_EQ(countRefreshes, outcome == "paid" ? 1 : 0);
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return checkoutDialog() != nullptr; }));
        EXPECT_EQ(checkoutDialog()->isQrCode(), outcome == "qr");
        if (outcome == "qr") {
            EXPECT_EQ(checkoutDialog()->codeView()->text(), c.answer.data);
            EXPECT_TRUE(opener.opened.isEmpty());
        } else {
            EXPECT_EQ(opener.opened, QStringList{c.answer.data});
            EXPECT_EQ(messages, QStringList{"Redirecting to payment page, please complete the payment in the browser"});
        }
        // Set after the dialog is open, as if the payment came in meanwhile. The press then finds
        // a paid order and the runner ends with true.
        orderStatus = 1;
        press(QStringLiteral("checkoutConfirm"));
        ASSERT_TRUE(waitFor([&] { return running->isReady(); }));
        EXPECT_TRUE(testsupport::run(std::move(*running)));
        EXPECT_EQ(countRefreshes, 1);
        // Back to unpaid for the next row, because the field is shared by the whole loop.
        orderStatus = 0;
    }
}

TEST_F(CheckoutRunnerTest, AHeldAnswerIsNotSubmittedAgainAndFailuresSayPaymentFailed)
{
    // An answer already in hand must not be submitted again, so the list of submissions stays
    // empty although the checkout ends as paid.
    auto held = start(CheckoutResult{.type = 0, .data = QStringLiteral("success")});
    ASSERT_TRUE(waitFor([&] { return held->isReady(); }));
    EXPECT_TRUE(testsupport::run(std::move(*held)));
    EXPECT_TRUE(submitted.isEmpty());

    submitFailure = true;
    auto failing = start();
    ASSERT_TRUE(waitFor([&] { return failing->isReady(); }));
    // The exception from the submission stays within the runner: it becomes a message and an
    // unpaid result.
    EXPECT_FALSE(testsupport::run(std::move(*failing)));
    EXPECT_EQ(submitted, QStringList{"T1/7"});
    EXPECT_EQ(messages, QStringList{"Payment failed: checkout refused"});
    EXPECT_EQ(tones, QList<MessageTone>{MessageTone::plain});
}

TEST_F(CheckoutRunnerTest, CancellingInTheDialogEndsUnpaidWithTheCancelMessage)
{
    answer = {0, "weixin://wxpay/T1"};
    const struct
    {
        bool answer;
        QString message;
    } cases[] = {{true, "Order canceled"}, {false, "Order cancel failed, please try again later"}};
    for (const auto &c : cases) {
        // The first round's cancel leaves orderStatus cancelled, and the second round still gets
        // the question, since "think again" skips it for paid orders and not for cancelled ones.
        cancelAnswer = c.answer;
        messages.clear();
        tones.clear();
        auto running = start();
        press(QStringLiteral("checkoutThinkAgain"));
        ASSERT_TRUE(waitFor([&] { return dialogNamed(QStringLiteral("cancelOrderQuestion")); }));
        press(QStringLiteral("cancelOrderQuestionConfirm"));
        // Waits for the result and the message together, so the check does not depend on which of
        // the two comes first.
        ASSERT_TRUE(waitFor([&] { return running->isReady() && !messages.isEmpty(); }));
        EXPECT_FALSE(testsupport::run(std::move(*running)));
        EXPECT_EQ(messages, QStringList{c.message});
        EXPECT_EQ(tones, QList<MessageTone>{MessageTone::plain});
    }
    // Both attempts reached the service, the refused one included.
    EXPECT_EQ(cancelled, (QStringList{"T1", "T1"}));
    // Only the cancel the panel took changes the count of waiting orders.
    EXPECT_EQ(countRefreshes, 1);
}

TEST_F(CheckoutRunnerTest, WithoutABrowserTheInAppPageTakesTheLinkAndItsWordIsChecked)
{
    // No browser takes the link, so the runner says so and pushes its own web page, which lies on
    // the navigator as a page and not as a modal. The rows then differ in what the user says on
    // leaving and in what the panel reports.
    opener.answer = false;
    answer = {1, "https://pay.example.test/T1"};
    const struct
    {
        PaymentWebPage::LeaveAction leave;
        qint64 status;
        bool paidAtOnce;
    } cases[] = {
        {PaymentWebPage::LeaveAction::paid, 1, true},
        // The user says paid, the panel does not: the checkout dialog asks again.
        {PaymentWebPage::LeaveAction::paid, 0, false},
        {PaymentWebPage::LeaveAction::leave, 0, false},
    };
    for (const auto &c : cases) {
        messages.clear();
        checked.clear();
        // Set before the page is left: the user's word "paid" is checked with the panel right
        // away, and this is what that check reads.
        orderStatus = c.status;
        auto running = start();
        ASSERT_TRUE(waitFor([&] { return qobject_cast<PaymentWebPage *>(navigator->topPage()) != nullptr; }))
            << messages.join(u'|').toStdString();
        EXPECT_EQ(messages, QStringList{"Unable to open external browser, opening in built-in browser"});
        auto *page = qobject_cast<PaymentWebPage *>(navigator->topPage());
        EXPECT_EQ(page->url(), QUrl(QStringLiteral("https://pay.example.test/T1")));
        // Leaving the page is not immediate; Back brings up the question whose buttons give the
        // three possible answers.
        navigator->back();
        ASSERT_TRUE(waitFor([&] { return dialogNamed(QStringLiteral("paymentLeaveDialog")); }));
        press(c.leave == PaymentWebPage::LeaveAction::paid ? QStringLiteral("paymentLeavePaid")
                                                           : QStringLiteral("paymentLeaveGiveUp"));
        if (c.paidAtOnce) {
            ASSERT_TRUE(waitFor([&] { return running->isReady(); }));
            EXPECT_TRUE(testsupport::run(std::move(*running)));
            // Exactly one check: the panel is asked after the user says paid, and a paid answer
            // ends the checkout without a dialog.
            EXPECT_EQ(checked, QStringList{"T1"});
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return checkoutDialog() != nullptr; }));
        EXPECT_FALSE(checkoutDialog()->isQrCode());
        // The dialog that follows an unconfirmed or abandoned web page is still a way to finish: a
        // paid status on its next check makes the result true.
        orderStatus = 3;
        press(QStringLiteral("checkoutConfirm"));
        ASSERT_TRUE(waitFor([&] { return running->isReady(); }));
        EXPECT_TRUE(testsupport::run(std::move(*running)));
    }
}

TEST_F(CheckoutRunnerTest, TheLeaveQuestionContinueStaysOnThePage)
{
    opener.answer = false;
    answer = {1, "https://pay.example.test/T1"};
    auto running = start();
    ASSERT_TRUE(waitFor([&] { return qobject_cast<PaymentWebPage *>(navigator->topPage()) != nullptr; }));
    QPointer<QWidget> page = navigator->topPage();
    navigator->back();
    press(QStringLiteral("paymentLeaveContinue"));
    // The question has closed, and the page must be the same one as before, with the checkout
    // still running. A reloaded page would lose whatever the user had typed into it.
    ASSERT_TRUE(waitFor([&] { return route() == nullptr; }));
    EXPECT_EQ(navigator->topPage(), page.data());
    EXPECT_FALSE(running->isReady());
    navigator->back();
    press(QStringLiteral("paymentLeaveGiveUp"));
    ASSERT_TRUE(waitFor([&] { return checkoutDialog() != nullptr; }));
    // Closed through its route and not by a button, so the dialog brings neither success nor
    // cancel, and the runner has to end as unpaid.
    ModalRoute::of(checkoutDialog())->pop();
    ASSERT_TRUE(waitFor([&] { return running->isReady(); }));
    EXPECT_FALSE(testsupport::run(std::move(*running)));
}

// ---- Payment page ----

class PaymentCheckoutTest : public CheckoutFixture
{
  protected:
    void SetUp() override
    {
        CheckoutFixture::SetUp();
        // Counts how often the refresh signal changes. The subscription is kept in a member of
        // this class, so it is destroyed before the base fixture's store it listens to.
        m_refresh = store.listen(panelRefreshSignalProvider, [this](const auto *, const auto &) { ++refreshes; });
    }

    // Whether the page is still on the navigator.
    bool onTop(PaymentPage *page) const { return navigator->topPage() == page; }

    int refreshes = 0;

  private:
    store::Subscription m_refresh;
};

// Paid at once (from the balance): the payment's success is said at once; a second later every page above
// the first goes and the finished purchase is said in green.
TEST_F(PaymentCheckoutTest, ADirectSuccessClosesThePagesAfterASecondAndSaysThePurchaseInGreen)
{
    answer = {0, "success"};
    PaymentPage *page = openPaymentPage({.tradeNo = QStringLiteral("T1"), .finalPrice = 1000});
    QPointer<PaymentPage> alive(page);
    // Read before the click, so the measured spans include the payment itself and can only be
    // longer than the page's own delays.
    const auto pressed = clock.now();
    page->payButton()->click();
    ASSERT_TRUE(waitFor([&] { return !messages.isEmpty(); }));
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(countRefreshes, 1);
    EXPECT_EQ(dialog(), nullptr);
    ASSERT_TRUE(waitFor([&] { return navigator->depth() == 0; }));
    EXPECT_GE(clock.now() - pressed, 1000ms);
    // Time for stray messages to arrive, so the comparison below shows that two messages are the
    // whole list and not just the first two.
    pass(3s);
    EXPECT_EQ(messages, (QStringList{"Payment successful, please wait for the subscription to be updated",
                                     "Buy successful, please wait for the subscription to be updated"}));
    EXPECT_EQ(tones, (QList<MessageTone>{MessageTone::plain, MessageTone::success}));
    // Half a second after the pages went.
    EXPECT_GE(messageTimes.last() - pressed, 1500ms);
}

TEST_F(PaymentCheckoutTest, AChangeOfPlanAsksFirstWithTheDeductedOrReplacedText)
{
    orderType = 3;
    const struct
    {
        std::optional<qint64> surplus;
        QString text;
    } cases[] = {
        {std::nullopt, QStringLiteral("replaced by the new plan")},
        {0, QStringLiteral("replaced by the new plan")},
        {500, QStringLiteral("automatically deducted")},
    };
    for (const auto &c : cases) {
        surplus = c.surplus;
        PaymentPage *page = openPaymentPage({.tradeNo = QStringLiteral("T1")});
        page->payButton()->click();
        ASSERT_TRUE(waitFor([&] { return dialogNamed(QStringLiteral("changePlanQuestion")); }));
        QStringList texts;
        for (QLabel *label : dialog()->findChildren<QLabel *>())
            texts.append(label->text());
        EXPECT_TRUE(texts.join(u'|').contains(c.text)) << texts.join(u'|').toStdString();
        press(QStringLiteral("changePlanQuestionCancel"));
        ASSERT_TRUE(waitFor([&] { return route() == nullptr; }));
        // Declining the question must leave the order unpaid and untouched, so nothing may have
        // been submitted in any round.
        EXPECT_TRUE(submitted.isEmpty());
        // pop() takes the page away directly, while back() would ask about cancelling the waiting
        // order.
        navigator->pop();
        waitFor([&] { return navigator->depth() == 0; });
    }
}

TEST_F(PaymentCheckoutTest, APpanelOrderIsCreatedOnceAndPaidAgainAfterAFailedCheckout)
{
    ppanel = true;
    submitFailure = true;
    // Priced as the order the panel makes, so the first press goes on to its checkout.
    PaymentPage *page = openPaymentPage(
        {.planId = 3, .period = QStringLiteral("ppanel_q_1"), .ppanelQuantity = 1, .listPrice = 1000, .finalPrice = 1000});
    page->payButton()->click();
    ASSERT_TRUE(waitFor([&] { return !messages.isEmpty(); }));
    EXPECT_EQ(messages, QStringList{"Payment failed: checkout refused"});
    // The order survives the failed payment: the page holds on to the number it was given and is
    // no longer submitting, so Pay can be pressed again.
    EXPECT_EQ(page->effectiveOrderNo(), QStringLiteral("P1"));
    EXPECT_FALSE(page->isSubmitting());

    page->payButton()->click();
    ASSERT_TRUE(waitFor([&] { return checkoutDialog() != nullptr; }));
    // The second press goes straight to the checkout of P1. Making another order here would leave
    // the user with two waiting ones.
    EXPECT_EQ(created, 1);
    EXPECT_EQ(submitted, (QStringList{"P1/7", "P1/7"}));
}

TEST_F(PaymentCheckoutTest, BackWithoutAnOrderNumberLeavesAtOnce)
{
    // The page was opened for a plan and no order has been made yet, so there is nothing to cancel
    // and no reason to ask.
    ppanel = true;
    openPaymentPage({.planId = 3, .period = QStringLiteral("ppanel_q_1")});
    navigator->back();
    ASSERT_TRUE(waitFor([&] { return navigator->depth() == 0; }));
    EXPECT_FALSE(dialogNamed(QStringLiteral("cancelOrderQuestion")));
    EXPECT_TRUE(cancelled.isEmpty());
}

TEST_F(PaymentCheckoutTest, BackOnAWaitingOrderAsksAndADoublePressSendsOneCancel)
{
    PaymentPage *page = openPaymentPage({.tradeNo = QStringLiteral("T1")});
    navigator->back();
    press(QStringLiteral("cancelOrderQuestionCancel"));
    ASSERT_TRUE(waitFor([&] { return route() == nullptr; }));
    EXPECT_TRUE(onTop(page));
    EXPECT_TRUE(cancelled.isEmpty());

    // Keeps the request open after it has been recorded, which gives the test time for a second
    // Back while the first cancel is on its way.
    holdCancel = true;
    navigator->back();
    press(QStringLiteral("cancelOrderQuestionConfirm"));
    ASSERT_TRUE(waitFor([&] { return cancelled.size() == 1; }));
    // The cancel is still out: another back press changes nothing.
    navigator->back();
    // Long enough for a second question to show up if the page were to ask again.
    pass(300ms);
    EXPECT_FALSE(dialogNamed(QStringLiteral("cancelOrderQuestion")));
    holdCancel = false;
    ASSERT_TRUE(waitFor([&] { return navigator->depth() == 0; }));
    EXPECT_EQ(cancelled, QStringList{"T1"});
    EXPECT_EQ(messages, QStringList{"Order canceled"});
    EXPECT_EQ(countRefreshes, 1);
}

TEST_F(PaymentCheckoutTest, ARefusedCancelKeepsThePageAndAPaidOrderLeavesWithoutAQuestion)
{
    // A refused cancel leaves the order waiting, so the page stays and the count of waiting orders
    // is not fetched again.
    cancelAnswer = false;
    PaymentPage *page = openPaymentPage({.tradeNo = QStringLiteral("T1")});
    navigator->back();
    press(QStringLiteral("cancelOrderQuestionConfirm"));
    ASSERT_TRUE(waitFor([&] { return !messages.isEmpty(); }));
    EXPECT_EQ(messages, QStringList{"Order cancel failed, please try again later"});
    EXPECT_TRUE(onTop(page));
    EXPECT_EQ(countRefreshes, 0);

    orderStatus = 1;
    // Opened on top of the first page, so Back returns to that one. `cancelled` must still hold
    // just T1: a paid order is neither asked about nor cancelled.
    PaymentPage *paid = openPaymentPage({.tradeNo = QStringLiteral("T2")});
    navigator->back();
    ASSERT_TRUE(waitFor([&] { return !onTop(paid); }));
    EXPECT_EQ(cancelled, QStringList{"T1"});
}

TEST_F(PaymentCheckoutTest, CancellingFromTheDialogLeavesWithFalseAfter300Ms)
{
    auto *page = new PaymentPage(store, {.tradeNo = QStringLiteral("T1")});
    // Pushed by hand to keep the task, which carries the value the page is left with. That value
    // is checked at the end and must be false for a cancelled order.
    auto pushed = std::make_unique<QCoro::Task<QVariant>>(navigator->push(page));
    ASSERT_TRUE(waitFor([&] { return !page->isLoading(); }));
    page->selectMethod(7);
    page->payButton()->click();
    press(QStringLiteral("checkoutThinkAgain"));
    press(QStringLiteral("cancelOrderQuestionConfirm"));
    ASSERT_TRUE(waitFor([&] { return !messages.isEmpty(); }));
    const auto cancelledAt = messageTimes.front();
    EXPECT_EQ(messages, QStringList{"Order canceled"});
    ASSERT_TRUE(waitFor([&] { return pushed->isReady(); }));
    // Measured from the message and not from the press, so the bound covers the pause between
    // saying "Order canceled" and leaving the page.
    EXPECT_GE(clock.now() - cancelledAt, 300ms);
    const QVariant result = testsupport::run(std::move(*pushed));
    EXPECT_EQ(result, QVariant(false));
    EXPECT_EQ(countRefreshes, 1);
}

TEST_F(PaymentCheckoutTest, APaidStatusCheckedByThePageReturnsHomeAfterTwoSeconds)
{
    PaymentPage *page = openPaymentPage({.tradeNo = QStringLiteral("T1")});
    orderStatus = 3;
    const auto asked = clock.now();
    // A blank number falls back to the page's own order: two spaces are given and T1 is asked for.
    // The paid status then starts the way home on its own, after the method has returned.
    EXPECT_EQ(testsupport::run(page->checkOrderStatus(QStringLiteral("  "))), 3);
    EXPECT_EQ(checked, QStringList{"T1"});
    EXPECT_EQ(messages, QStringList{"Order completed, service opened"});
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(countRefreshes, 1);
    ASSERT_TRUE(waitFor([&] { return navigator->depth() == 0; }));
    EXPECT_GE(clock.now() - asked, 2000ms);
    ASSERT_TRUE(waitFor([&] { return messages.size() == 2; }));
    EXPECT_EQ(messages.last(), QStringLiteral("Success! Subscription configuration updated"));
    // The status on the plain card, the word of the finished purchase on green.
    EXPECT_EQ(tones, (QList<MessageTone>{MessageTone::plain, MessageTone::success}));
}

TEST_F(PaymentCheckoutTest, TheDialogsStatusCheckIsQuietAndHeldOffWhileSubmitting)
{
    ppanel = true;
    // Without an order of its own or a number given, the method answers -1 and asks no one. The
    // second argument marks a call from the dialog and silences the message; the status is the
    // same either way.
    PaymentPage *page = openPaymentPage({.planId = 3});
    // No order yet and none given: nothing to ask, and from the dialog nothing said.
    EXPECT_EQ(testsupport::run(page->checkOrderStatus(QString(), true)), -1);
    EXPECT_EQ(testsupport::run(page->checkOrderStatus(QString(), false)), -1);
    EXPECT_EQ(messages, QStringList{"Failed to check order status"});
    statusFailure = true;
    messages.clear();
    EXPECT_EQ(testsupport::run(page->checkOrderStatus(QStringLiteral("T9"), true)), -1);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(testsupport::run(page->checkOrderStatus(QStringLiteral("T9"), false)), -1);
    EXPECT_EQ(messages, QStringList{"Failed to check order status: status down"});
}

TEST_F(PaymentCheckoutTest, APaymentConfirmedAfterThePageHasGoneStillRefreshes)
{
    // The QR dialog stays over the window while the page below it goes.
    PaymentPage *page = openPaymentPage({.tradeNo = QStringLiteral("T1")});
    page->payButton()->click();
    ASSERT_TRUE(waitFor([&] { return checkoutDialog() != nullptr; }));
    // Tells when the page is really deleted and not merely taken off the stack, which is the state
    // this test is about.
    QPointer<PaymentPage> alive(page);
    navigator->pop();
    ASSERT_TRUE(waitFor([&] { return !alive; }));
    orderStatus = 1;
    press(QStringLiteral("checkoutConfirm"));
    // The refresh must come from a checkout whose page no longer exists, so what runs after the
    // dialog closes may not depend on the page.
    ASSERT_TRUE(waitFor([&] { return refreshes == 1; }));
    EXPECT_EQ(countRefreshes, 1);
}

// ---- The shop's questions ----

class ShopQuestionTest : public CheckoutFixture
{
  protected:
    // The width of the question `name` that `asking` shows, answered with `answer` afterwards.
    template <class Asking> int widthOf(Asking asking, const QString &name, const QString &answer)
    {
        // Stays -1 if the question never appears, which the checks for a positive width turn into
        // a failure. The task is taken by value, so it lives until the question has been answered.
        int width = -1;
        if (!waitFor([&] { return dialogNamed(name); }))
            return width;
        width = dialog()->width();
        press(answer);
        waitFor([&] { return asking.isReady(); });
        return width;
    }
};

// Wrapped labels alone ask for a narrow card, one word a line: the leave question of the in-app payment
// page must be as wide as the other questions of the window.
TEST_F(ShopQuestionTest, TheLeaveQuestionIsAsWideAsTheOthersWithItsTitleOnOneLine)
{
    // Wide enough that the questions are held to their own width and not to the window's.
    navigator->resize(1100, 720);
    auto leaving = askPaymentLeave(navigator.get());
    ASSERT_TRUE(waitFor([&] { return dialogNamed(QStringLiteral("paymentLeaveDialog")); }));
    QLabel *title = nullptr;
    for (QLabel *label : dialog()->findChildren<QLabel *>())
        if (label->text() == QStringLiteral("Payment confirmation"))
            title = label;
    ASSERT_NE(title, nullptr);
    // A title on one line needs less height than two lines do; one more line would reach the
    // bound.
    EXPECT_LT(title->heightForWidth(title->width()), 2 * title->fontMetrics().lineSpacing());
    // Placed at the width it takes, so centred.
    const QRect placed = dialog()->geometry();
    // One pixel of tolerance, since QRect::center() rounds to whole pixels and the two widths may
    // differ in parity.
    EXPECT_LE(std::abs(placed.center().x() - route()->rect().center().x()), 1) << placed.x();
    // The question is already open, so widthOf() finds it at once, measures it and answers it,
    // leaving the navigator free for the next one.
    const int leaveWidth = widthOf(std::move(leaving), QStringLiteral("paymentLeaveDialog"),
                                   QStringLiteral("paymentLeaveContinue"));

    const int cancelWidth = widthOf(askCancelOrder(navigator.get()), QStringLiteral("cancelOrderQuestion"),
                                    QStringLiteral("cancelOrderQuestionCancel"));
    // An ordinary dialog with wrapped text, built here as a measure. Its button has to close the
    // route itself, because nothing else would end the task widthOf() waits for.
    auto *message = new QLabel(QStringLiteral("Delete this profile? Its rules go with it."));
    message->setWordWrap(true);
    auto *yes = new QPushButton(QStringLiteral("Confirm"));
    yes->setObjectName(QStringLiteral("commonConfirm"));
    auto *frame = new CommonDialog(QStringLiteral("Delete profile"), message, {yes});
    frame->setObjectName(QStringLiteral("commonQuestion"));
    QObject::connect(yes, &QPushButton::clicked, frame, [frame] { ModalRoute::of(frame)->pop(QVariant(true)); });
    const int commonWidth = widthOf(showCommonDialog(navigator.get(), frame), QStringLiteral("commonQuestion"),
                                    QStringLiteral("commonConfirm"));

    ASSERT_GT(cancelWidth, 0);
    ASSERT_GT(commonWidth, 0);
    EXPECT_GE(leaveWidth, cancelWidth);
    EXPECT_GE(leaveWidth, commonWidth);
}

// ---- Against the fake panel ----

class CheckoutPanelTest : public sessiontest::SessionTest
{
  protected:
    void SetUp() override
    {
        sessiontest::SessionTest::SetUp();
        // Only showMessage is replaced below. Submitting, checking and cancelling keep the
        // services that were installed, so these calls reach the fake panel.
        m_saved = checkoutServices();
        m_savedOpener = setPaymentLinkOpener(&opener);
        checkoutServices().showMessage = [this](const QString &text, std::chrono::milliseconds, MessageTone tone) {
            messages.append(text);
            tones.append(tone);
        };
        useDialect(Dialect::legacy);
        testsupport::run(api().saveToken(QString::fromStdString(testpanel::FakePanel::legacyDemoToken)));
        // The demo account starts with an unpaid order, which would refuse a new one.
        const OrderResponse orders = testsupport::run(api().fetchOrders());
        for (const Order &order : orders.data) {
            if (order.status == OrderStatus::waitingPayment)
                testsupport::run(api().cancelOrder(order.tradeNo));
        }
        // A fresh unpaid order for the test. The PPanel tests replace this number with one made
        // under their own dialect and token.
        tradeNo = testsupport::run(api().createOrder(1, QStringLiteral("month_price"), std::nullopt));
        navigator = std::make_unique<BaseNavigator>();
        navigator->resize(900, 720);
        navigator->setRoot(new QWidget);
        navigator->show();
    }
    void TearDown() override
    {
        // The navigator and its pages go while the panel is still running; the base class is torn
        // down last.
        navigator.reset();
        setPaymentLinkOpener(m_savedOpener);
        checkoutServices() = m_saved;
        sessiontest::SessionTest::TearDown();
    }

    std::unique_ptr<QCoro::Task<bool>> start()
    {
        return std::make_unique<QCoro::Task<bool>>(PaymentCheckoutRunner::run(navigator->root(), tradeNo, 7));
    }
    PaymentCheckoutDialog *checkoutDialog() const
    {
        ModalRoute *route = ModalRoute::topmost(navigator.get());
        return route ? qobject_cast<PaymentCheckoutDialog *>(route->content()) : nullptr;
    }
    // Unlike the press() of the other fixture this one waits for the button to be enabled as well,
    // so it can follow a countdown or a check that is still running.
    void press(const QString &name)
    {
        ASSERT_TRUE(runUntil(
            [&] {
                ModalRoute *route = ModalRoute::topmost(navigator.get());
                auto *button = route ? route->content()->findChild<QPushButton *>(name) : nullptr;
                return button && button->isEnabled();
            },
            kWait))
            << name.toStdString();
        ModalRoute::topmost(navigator.get())->content()->findChild<QPushButton *>(name)->click();
    }

    RecordingOpener opener;
    QStringList messages;
    QList<MessageTone> tones;
    QString tradeNo;
    std::unique_ptr<BaseNavigator> navigator;

  private:
    CheckoutServices m_saved;
    PaymentLinkOpener *m_savedOpener = nullptr;
};

TEST_F(CheckoutPanelTest, EveryCheckoutAnswer)
{
    for (const testpanel::CheckoutAnswerCase &c : testpanel::checkoutAnswerCases(panel)) {
        SCOPED_TRACE(c.name);
        messages.clear();
        tones.clear();
        opener.opened.clear();
        testpanel::scriptCheckoutAnswer(panel, c.reply);
        auto running = start();
        // The reply may have no data, or data that is no string; the expected text is then empty
        // and not an error from the JSON library.
        const QString data = c.reply.contains("data") && c.reply["data"].is_string()
                                 ? QString::fromStdString(c.reply["data"].get<std::string>())
                                 : QString();
        switch (c.outcome) {
        case testpanel::CheckoutOutcome::paid:
        case testpanel::CheckoutOutcome::refused:
            ASSERT_TRUE(runUntil([&] { return running->isReady(); }, kWait));
            EXPECT_EQ(testsupport::run(std::move(*running)), c.outcome == testpanel::CheckoutOutcome::paid);
            EXPECT_EQ(checkoutDialog(), nullptr);
            EXPECT_TRUE(opener.opened.isEmpty());
            // A link that is no web address opens nothing and says which it was.
            if (c.outcome == testpanel::CheckoutOutcome::refused) {
                EXPECT_EQ(messages, QStringList{appLocalizations().openPaymentPageFailed() + u' ' + data});
                EXPECT_EQ(tones, QList<MessageTone>{MessageTone::plain});
            }
            // Goes on to the next case of the loop, past the dialog checks after the switch; a
            // break would leave just the switch and wait for a dialog that never comes.
            continue;
        case testpanel::CheckoutOutcome::qrCode:
        case testpanel::CheckoutOutcome::link:
            break;
        }
        ASSERT_TRUE(runUntil([&] { return checkoutDialog() != nullptr; }, kWait));
        const bool qr = c.outcome == testpanel::CheckoutOutcome::qrCode;
        EXPECT_EQ(checkoutDialog()->isQrCode(), qr);
        if (qr) {
            ASSERT_NE(checkoutDialog()->codeView(), nullptr);
            EXPECT_EQ(checkoutDialog()->codeView()->text(), data);
            EXPECT_TRUE(opener.opened.isEmpty());
        } else {
            EXPECT_EQ(opener.opened, QStringList{data});
        }
        ModalRoute::of(checkoutDialog())->pop();
        ASSERT_TRUE(runUntil([&] { return running->isReady(); }, kWait));
        // The dialog was closed without an answer, which counts as unpaid for a QR code and for a
        // link.
        EXPECT_FALSE(testsupport::run(std::move(*running)));
    }
}

TEST_F(CheckoutPanelTest, AnOrderPaidAfterTwoChecks)
{
    FakeClock clock{100'000ms};
    ClockOverride useClock{clock};
    testpanel::scriptCheckoutAnswer(panel, Json{{"type", 0}, {"data", "weixin://wxpay/" + tradeNo.toStdString()}});
    // Two checks still find the order unpaid and the third finds it paid, hence three rounds below
    // and three requests at the end.
    testpanel::scriptOrderPaidAfter(panel, 2);
    auto running = start();
    for (int check = 0; check < 3; ++check) {
        press(QStringLiteral("checkoutConfirm"));
        // The countdown of the first press runs out before the next one.
        runUntil([&] { return checkoutDialog() == nullptr || !checkoutDialog()->isChecking(); }, kWait);
        // One second more than the countdown of 10 s. The clock stands still during the waits
        // here, so without this step the button would stay disabled and the next press would time
        // out.
        clock.advance(11s);
    }
    ASSERT_TRUE(runUntil([&] { return running->isReady(); }, kWait));
    EXPECT_TRUE(testsupport::run(std::move(*running)));
    EXPECT_EQ(panel.requestCount("GET", "/api/v1/user/order/check"), 3u);
}

// The PPanel payment check asks for the order by its number in the query; "I have paid" then confirms an
// order the panel reports paid.
TEST_F(CheckoutPanelTest, APpanelOrderPaidIsConfirmedInTheDialog)
{
    FakeClock clock{100'000ms};
    ClockOverride useClock{clock};
    // The session was set up for the other dialect, so switching needs a token of the new kind and
    // then an order of its own.
    useDialect(Dialect::ppanel);
    testsupport::run(api().saveToken(QString::fromStdString(testpanel::FakePanel::ppanelDemoToken)));
    tradeNo = testsupport::run(
                  api().createPpanelPlanOrderWithPayment(std::nullopt, 1, QStringLiteral("ppanel_q_1"), 1, 1))
                  .orderNo;
    auto running = start();
    ASSERT_TRUE(runUntil([&] { return checkoutDialog() != nullptr; }, kWait));
    // Paid meanwhile, as the panel's payment notice would mark it.
    panel.route("GET", "/v1/public/order/detail",
                [order = tradeNo.toStdString()](const testpanel::RecordedRequest &request) {
                    // A request without the right number in its query gets the panel's "required"
                    // refusal, so the dialog cannot confirm unless the number was sent that way.
                    if (request.queryParam("order_no") != order)
                        return testpanel::ppanelRequiredField("order_no");
                    // The 2 is in the panel's own numbering and means paid here. In the dialog's
                    // table above 2 is a cancelled order, so the status has to be translated on
                    // the way in.
                    return testpanel::Reply::envelope(testpanel::Json{{"id", 1},
                                                                      {"order_no", order},
                                                                      {"type", 1},
                                                                      {"quantity", 1},
                                                                      {"amount", 1000},
                                                                      {"status", 2},
                                                                      {"subscribe_id", 1},
                                                                      {"created_at", 1700000000000}});
                });
    press(QStringLiteral("checkoutConfirm"));
    ASSERT_TRUE(runUntil([&] { return running->isReady(); }, kWait));
    EXPECT_TRUE(testsupport::run(std::move(*running)));
}

// A PPanel order is paid with the method it was made with, and a card form cannot be run here: choosing
// another method would lead back to the same one. Pay says that the order can be paid on the website or
// cancelled and made again, and the message's Cancel asks, as Back does, before it cancels the order.
TEST_F(CheckoutPanelTest, APpanelOrderWhoseMethodCannotBeFinishedHereOffersTheWebsiteOrACancel)
{
    // Shows the messages that carry an action. Those do not go through showMessage, which is why
    // `messages` has to stay empty until the cancel reports its result.
    StatusManager manager;
    useDialect(Dialect::ppanel);
    testsupport::run(api().saveToken(QString::fromStdString(testpanel::FakePanel::ppanelDemoToken)));
    // Made with the card.
    tradeNo = testsupport::run(
                  api().createPpanelPlanOrderWithPayment(std::nullopt, 2, QStringLiteral("ppanel_q_1"), 1, 1))
                  .orderNo;
    store::Store store;
    auto *page = new PaymentPage(store, {.tradeNo = tradeNo, .planId = 1, .period = QStringLiteral("ppanel_q_1")});
    auto pushed = navigator->push(page);
    Q_UNUSED(pushed);
    ASSERT_TRUE(runUntil([&] { return !page->isLoading() && page->orderDetail(); }, kWait));
    ASSERT_TRUE(page->payButton()->isEnabled());
    page->payButton()->click();
    // Waits for either kind of message, so a plain error text ends the wait and is printed below
    // instead of hiding behind a timeout.
    ASSERT_TRUE(runUntil([&] { return !manager.shown().isEmpty() || !messages.isEmpty(); }, kWait));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    ASSERT_EQ(manager.shown().size(), 1);
    const CommonMessage shown = manager.shown().last();
    const AppLocalizations &l = appLocalizations();
    EXPECT_EQ(shown.text, l.paymentFailed() + QStringLiteral(": ") + l.paymentMethodNotSupportedForOrder());
    ASSERT_TRUE(shown.actionState.has_value());
    EXPECT_EQ(shown.actionState->label, l.cancel());

    // Cancel on the message does not cancel by itself: the question comes first, and its confirm
    // button sends the request.
    manager.pressAction(shown.id);
    press(QStringLiteral("cancelOrderQuestionConfirm"));
    ASSERT_TRUE(runUntil([&] { return navigator->topPage() != page; }, kWait));
    EXPECT_EQ(messages, QStringList{l.orderCanceled()});
    // Read back from the panel, so it is the order that is cancelled there and not just the page
    // that was closed.
    EXPECT_EQ(testsupport::run(api().fetchOrderDetail(tradeNo)).status, OrderStatus::canceled);
}

TEST_F(CheckoutPanelTest, ARefusedCancelSaysSoAndEndsUnpaid)
{
    testpanel::scriptRefusedCancel(panel);
    testpanel::scriptCheckoutAnswer(panel, Json{{"type", 0}, {"data", "weixin://wxpay/" + tradeNo.toStdString()}});
    auto running = start();
    press(QStringLiteral("checkoutThinkAgain"));
    press(QStringLiteral("cancelOrderQuestionConfirm"));
    ASSERT_TRUE(runUntil([&] { return running->isReady() && !messages.isEmpty(); }, kWait));
    EXPECT_FALSE(testsupport::run(std::move(*running)));
    // The panel's own reason is shown. A cancel that merely returns false, as in the fixture tests
    // above, gets the general text "Order cancel failed, please try again later".
    EXPECT_EQ(messages, QStringList{"Failed to cancel order: You can only cancel pending orders"});
    EXPECT_EQ(tones, QList<MessageTone>{MessageTone::plain});
}

// The panel refuses the token as the payment page reads its order: the page takes the road of every
// request, to the sign-in page, and asks nothing more with that token.
TEST_F(CheckoutPanelTest, AnExpiredSessionFoundByThePaymentPageLeadsToSignIn)
{
    int loginPageShown = 0;
    panelSessionHooks().showLoginPage = [&loginPageShown] { ++loginPageShown; };
    struct Case
    {
        const char *name;
        Dialect dialect;
        std::string path;
        testpanel::Reply refusal;
    };
    const Case cases[] = {
        {"legacy", Dialect::legacy, "/api/v1/user/order/detail",
         testpanel::FakePanel::notLoggedIn(Dialect::legacy)},
        {"PPanel", Dialect::ppanel, "/v1/public/order/detail",
         testpanel::FakePanel::ppanelSessionEnded(40004)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        loginPageShown = 0;
        useDialect(c.dialect);
        testsupport::run(api().saveToken(
            QString::fromStdString(c.dialect == Dialect::legacy ? testpanel::FakePanel::legacyDemoToken
                                                                : testpanel::FakePanel::ppanelDemoToken)));
        // The legacy row uses the order SetUp made. The other dialect does not know that number
        // and needs an order made with its own token.
        if (c.dialect == Dialect::ppanel)
            tradeNo = testsupport::run(api().createPpanelPlanOrderWithPayment(
                                           std::nullopt, 2, QStringLiteral("ppanel_q_1"), 1, 1))
                          .orderNo;
        // Refuses one request and would let a second one through, so the count of exactly 1 below
        // shows that the page did not try again.
        panel.failNext("GET", c.path, 1, c.refusal);
        store::Store store;
        auto *page = new PaymentPage(store, {.tradeNo = tradeNo, .planId = 1});
        auto pushed = navigator->push(page);
        Q_UNUSED(pushed);
        ASSERT_TRUE(runUntil([&] { return loginPageShown == 1 && !page->isLoading(); }, kWait));
        // The refused token must be gone, or later requests would go out with it once more.
        EXPECT_FALSE(api()._getToken());
        EXPECT_EQ(panel.requestCount("GET", c.path), 1u);
        // Takes the page away before the next row, which changes the dialect and pushes a page of
        // its own.
        navigator->popToRoot();
    }
}

} // namespace
