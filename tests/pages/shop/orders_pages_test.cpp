/*
 * Checks the orders page and the balance top-up page, first with the order and shop operations
 * swapped for recording fakes, then against a fake panel that speaks the legacy and the PPanel
 * dialect. A test fills in what the fakes will answer, opens a page, drives it by method calls or
 * by mouse, wheel and key events, and reads back both the page and what the fakes recorded. The
 * operations sit in service tables shared by the whole process, so each fixture saves them in
 * SetUp and puts them back in TearDown. Loads are coroutines: a test waits for the page to stop
 * loading before it looks at rows, cards or messages.
 */
#include "api/session/session_fixture.h"
#include "common/completer.h"
#include "common/request.h"
#include "l10n/app_localizations.h"
#include "pages/shop/balance_recharge_page.h"
#include "pages/shop/checkout_runner.h"
#include "pages/shop/order_services.h"
#include "pages/shop/orders_page.h"
#include "pages/shop/shop_keys.h"
#include "pages/shop/shop_services.h"
#include "pages/shop/shop_view_kit.h"
#include "providers/account_state.h"
#include "providers/currency_symbol.h"
#include "providers/panel_refresh_signal.h"
#include "providers/status_manager.h"
#include "providers/unsettled_order_hold.h"
#include "support/fake_panel_orders.h"
#include "widgets/base_navigator.h"
#include "widgets/keyboard_focus.h"
#include "widgets/pull_to_refresh.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyleOptionViewItem>
#include <QWheelEvent>
#include <memory>

namespace {

using sessiontest::Dialect;
using testsupport::runUntil;
using namespace std::chrono_literals;

// The limit given to each runUntil. A condition that does not come true within it fails the test
// instead of leaving it hanging.
constexpr auto kOrdersWait = 20s;

// Leaves `status` at its default, which the tests below count as waiting for payment. The number
// is copied into a QString, so a pointer into a temporary, as the pull test passes, is fine.
// Amounts are in cents: 1000 is 10.00.
Order waiting(const char *tradeNo, qint64 amount = 1000)
{
    Order order;
    order.tradeNo = QString::fromLatin1(tradeNo);
    order.totalAmount = amount;
    order.planId = 1;
    order.period = QStringLiteral("month_price");
    order.plan.name = QStringLiteral("Demo plan");
    return order;
}

// Gives a paid time to paid statuses alone, so that `paidAt` follows the status. The card height
// test relies on this, because the paid line makes a card taller.
Order withStatus(const char *tradeNo, qint64 status)
{
    Order order = waiting(tradeNo);
    order.status = status;
    if (OrderStatus::isPaid(status))
        order.paidAt = 1'700'000'000;
    return order;
}

// Swaps the order operations for the test's and records what reaches the outside.
class OrderServicesFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Both tables are copied before the first fake goes in; TearDown writes these copies back.
        m_savedOrders = orderServices();
        m_savedShop = shopServices();
        // No test inherits a hold on new orders from the one before it.
        UnsettledOrderHold::account().release();
        OrderServices &services = orderServices();
        // Builds its answer from `orders` at the moment of the call, so a test can change the list
        // between two loads and the next load sees the change.
        services.fetchOrders = [this]() -> QCoro::Task<OrderResponse> {
            ++fetches;
            co_return OrderResponse{orders};
        };
        // Notes the trade number before it suspends, so a test can see that the call was made
        // while its answer is still open. Nothing after the co_await touches `this`: a lambda's
        // captures live in the lambda and not in the coroutine frame.
        services.cancelOrder = [this](QString tradeNo) -> QCoro::Task<bool> {
            cancelled.append(tradeNo);
            // Waits for the completer that is in place at the time of the call. A test that
            // cancels a second time puts in a new one first, since each answers once.
            bool accepted = co_await cancelAnswer.future();
            co_return accepted;
        };
        // Answers from the same list as fetchOrders. A trade number that is not in it ends in an
        // exception, not in a status.
        services.checkOrderStatus = [this](QString tradeNo) -> QCoro::Task<qint64> {
            for (const Order &order : std::as_const(orders)) {
                if (order.tradeNo == tradeNo)
                    co_return order.status;
            }
            throw std::runtime_error("Order does not exist");
        };
        services.setPendingOrderCount = [this](qint64 count) { pendingCount = count; };
        services.openPayment = [this](QWidget *, store::Store &, PaymentPageArgs args) { payments.append(args); };
        services.copyText = [this](const QString &text) { copied.append(text); };
        // The three lists grow together, so the last entry of each belongs to the same message.
        services.notify = [this](const QString &text, std::chrono::milliseconds duration, MessageTone tone) {
            messages.append(text);
            durations.append(duration);
            tones.append(tone);
        };
        services.fetchUserInfo = [this]() -> QCoro::Task<UserInfo> {
            UserInfo user;
            user.balance = balance;
            co_return user;
        };
        // The order number is made from the amount, so a test can tell which order went on to
        // checkout: 2000 cents gives "T-2000". No checkout comes with the order, which leaves
        // payment to runCheckout below.
        services.createRechargeOrder = [this](qint64 cents, qint64 methodId) -> QCoro::Task<PurchaseResult> {
            created.append({cents, methodId});
            co_return PurchaseResult{.checkout = std::nullopt, .orderNo = QStringLiteral("T-%1").arg(cents)};
        };
        // Records the order number and drops the other arguments. `checkoutPaid` is read at each
        // call, so one test can have a checkout fail and the next one succeed on the same page.
        services.runCheckout = [this](std::optional<CheckoutResult>, QWidget *, qint64,
                                      QString orderNo) -> QCoro::Task<bool> {
            checkouts.append(orderNo);
            co_return checkoutPaid;
        };
        ShopServices &shop = shopServices();
        // The pages under this fixture see a legacy panel; the PPanel side is covered by
        // OrdersPanelTest.
        shop.isPpanel = [] { return false; };
        shop.panelBaseUrl = [] { return QStringLiteral("https://panel.example.test/api/v1"); };
        shop.fetchPaymentMethods = [this]() -> QCoro::Task<QList<PaymentMethod>> { co_return methods; };
        shop.navigateToLogin = [this]() -> QCoro::Task<> {
            ++loginRedirects;
            co_return;
        };
    }
    void TearDown() override
    {
        // The navigator goes first, and its pages with it, while the fakes they call are still in
        // place. Restoring the tables earlier would let a page that is closing reach the real
        // operations.
        navigator.reset();
        UnsettledOrderHold::account().release();
        orderServices() = m_savedOrders;
        shopServices() = m_savedShop;
    }

    // Each orders read waits for the test to answer it: the reads asked for, in turn, in `answers`.
    void answerReadsByHand()
    {
        // Adds a completer for each read and waits on it. The future is taken from the newest
        // entry straight away, so reads added later do not change which answer this one gets.
        orderServices().fetchOrders = [this]() -> QCoro::Task<OrderResponse> {
            answers.append(Completer<OrderResponse>());
            OrderResponse response = co_await answers.last().future();
            co_return response;
        };
    }

    // Shows the page in a navigator of a fixed size, because card rectangles, painting and focus
    // need a shown and laid out list. A second call in the same test replaces the first navigator.
    template <class Page> Page *host(Page *page, int width = 450)
    {
        navigator = std::make_unique<BaseNavigator>();
        navigator->resize(width, 720);
        navigator->setRoot(page);
        navigator->show();
        page->resize(width, 720);
        return page;
    }

    // The payment code is the name in lower case, so "Alipay" gets "alipay". Without `percent` the
    // method carries no percentage fee.
    static PaymentMethod method(qint64 id, const char *name, std::optional<QString> percent = std::nullopt)
    {
        PaymentMethod m;
        m.id = id;
        m.name = QString::fromLatin1(name);
        m.payment = QString::fromLatin1(name).toLower();
        m.handlingFeePercent = std::move(percent);
        return m;
    }

    QList<Order> orders;
    // In the order in which the reads were asked for: `answers[0]` belongs to the page's first
    // load. Filled only after answerReadsByHand().
    QList<Completer<OrderResponse>> answers;
    Completer<bool> cancelAnswer;
    int fetches = 0;
    QStringList cancelled;
    // Empty until a page reports a count, which keeps "nothing reported" apart from a reported 0.
    std::optional<qint64> pendingCount;
    QList<PaymentPageArgs> payments;
    QStringList copied;
    QStringList messages;
    QList<std::chrono::milliseconds> durations;
    QList<MessageTone> tones;
    // In cents, so 123.45.
    qint64 balance = 12'345;
    QList<PaymentMethod> methods;
    // Amount in cents, then the method's id, one pair for each order asked for.
    QList<std::pair<qint64, qint64>> created;
    QStringList checkouts;
    bool checkoutPaid = true;
    int loginRedirects = 0;
    // Pages keep working with this store while they live. It is declared before `navigator`, so it
    // is destroyed after it.
    store::Store store;
    std::unique_ptr<BaseNavigator> navigator;

  private:
    OrderServices m_savedOrders;
    ShopServices m_savedShop;
};

// ---- Orders ----

using OrdersPageTest = OrderServicesFixture;

// A left click at `point` of the list's viewport.
void clickList(OrdersPage *page, const QPoint &point)
{
    QWidget *viewport = page->listView()->viewport();
    const QPointF global = viewport->mapToGlobal(QPointF(point));
    // Qt reports in `buttons` what is held after the event: the left button for the press, none
    // for the release. Events sent this way go straight to the viewport and do not move the focus,
    // so a test that needs the list focused sets that itself.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(point), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(point), global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &release);
}

QRect rowRect(OrdersPage *page, int row)
{
    // In viewport coordinates, the same ones that clickList and mouseList take. The list must have
    // been loaded and laid out before this is asked.
    return page->listView()->visualRect(page->model()->index(row));
}

// The current card is outlined only while the keyboard moves the focus: a press or a pull on the list
// makes a card current too, and leaves no outline.
TEST_F(OrdersPageTest, TheCurrentCardIsOutlinedForTheKeyboardOnly)
{
    orders = {waiting("A")};
    OrdersPage *page = host(new OrdersPage(store));
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kOrdersWait));
    QListView *list = page->listView();
    // Focus is given to widgets of the active window, so the window is made active before
    // hasFocus() can be relied on.
    navigator->activateWindow();
    QApplication::setActiveWindow(navigator.get());
    // The first card as the list paints it now.
    const auto painted = [&] { return list->viewport()->grab(rowRect(page, 0)).toImage(); };
    // Taken before the list has the focus or a current card; both later pictures are compared with
    // this one.
    const QImage plain = painted();

    // Current and focused the mouse's way.
    list->setCurrentIndex(page->model()->index(0));
    list->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(runUntil([&] { return list->hasFocus(); }, kOrdersWait));
    EXPECT_EQ(painted(), plain);

    // Away and back with the keyboard: Shift+Tab leaves the list, Tab comes back to it.
    for (const Qt::Key key : {Qt::Key_Backtab, Qt::Key_Tab}) {
        // Shift+Tab reaches Qt as Backtab with the Shift modifier, so the first key is built that
        // way.
        QKeyEvent press(QEvent::KeyPress, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        // The receiver is looked up again for each key. Backtab goes to the list, and Tab then
        // goes to whichever widget Backtab moved the focus to, which brings it back.
        QApplication::sendEvent(QApplication::focusWidget(), &press);
    }
    ASSERT_TRUE(runUntil([&] { return list->hasFocus(); }, kOrdersWait));
    EXPECT_NE(painted(), plain);
}

// A card made current by a click shows no outline, though Tab was pressed in the window before.
TEST_F(OrdersPageTest, ACardMadeCurrentByAClickIsNotOutlinedAfterTab)
{
    orders = {waiting("A"), waiting("B")};
    OrdersPage *page = host(new OrdersPage(store));
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kOrdersWait));
    // A second place for the focus in the same window. It takes the Tab press at first, and at the
    // end it takes the focus off the list.
    auto *elsewhere = new QLineEdit(page->window());
    elsewhere->setGeometry(0, 0, 40, 20);
    elsewhere->show();
    QApplication::setActiveWindow(page->window());
    elsewhere->setFocus(Qt::TabFocusReason);
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(elsewhere, &tab);
    QListView *list = page->listView();
    const QRect second = rowRect(page, 1);
    // The toolkit gives a clicked list the focus before the press reaches it.
    list->setFocus(Qt::MouseFocusReason);
    // The offset from the card's corner lands inside the second card, which the check of the
    // current row below confirms.
    clickList(page, QPoint(second.left() + 40, second.top() + 60));
    ASSERT_TRUE(list->hasFocus());
    ASSERT_EQ(list->currentIndex().row(), 1);
    // This picture is taken with the card current and the list focused. The next one is taken with
    // the focus elsewhere, where no outline is due, so equal pictures mean that the click drew
    // none.
    const QImage clicked = list->viewport()->grab().toImage();
    elsewhere->setFocus(Qt::MouseFocusReason);
    ASSERT_FALSE(list->hasFocus());
    EXPECT_EQ(clicked, list->viewport()->grab().toImage());
}

// After a click on a card, the arrows move the current card, which is then outlined: keys used within
// the list are the keyboard's.
TEST_F(OrdersPageTest, TheArrowsOutlineTheCardTheyMakeCurrent)
{
    orders = {waiting("A"), waiting("B")};
    OrdersPage *page = host(new OrdersPage(store));
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kOrdersWait));
    QListView *list = page->listView();
    QApplication::setActiveWindow(page->window());
    const auto painted = [&] { return list->viewport()->grab(rowRect(page, 1)).toImage(); };
    // The second card before it becomes current. The click goes to the first card, so a later
    // difference here comes from the Down key.
    const QImage plain = painted();
    const QRect first = rowRect(page, 0);
    list->setFocus(Qt::MouseFocusReason);
    clickList(page, QPoint(first.left() + 40, first.top() + 60));
    ASSERT_TRUE(list->hasFocus());
    ASSERT_EQ(list->currentIndex().row(), 0);

    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(list, &down);
    ASSERT_EQ(list->currentIndex().row(), 1);
    EXPECT_NE(painted(), plain);
}

// Checks the count and the card parts against a mix of statuses. A, C and E wait for payment, so 3
// is reported; B, D and F must offer neither Pay nor Cancel.
TEST_F(OrdersPageTest, PendingCountAndActionsOnlyForWaitingOrders)
{
    orders = {waiting("A"), withStatus("B", 3), waiting("C"), withStatus("D", 2), waiting("E"), withStatus("F", 9)};
    OrdersPage *page = host(new OrdersPage(store));
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kOrdersWait));
    EXPECT_EQ(page->body()->currentWidget(), page->listView());
    EXPECT_EQ(pendingCount, 3);
    for (int row = 0; row < page->orders().size(); ++row) {
        const Order &order = page->orders()[row];
        const bool actions = order.status == OrderStatus::waitingPayment;
        SCOPED_TRACE(order.tradeNo.toStdString());
        // partRect gives an empty rectangle for a part the card does not have. Comparing isEmpty()
        // with `!actions` checks both ways: waiting orders have the part and the others lack it.
        EXPECT_EQ(OrderCardDelegate::partRect(rowRect(page, row), order, OrderCardDelegate::Part::cancel).isEmpty(),
                  !actions);
        EXPECT_EQ(OrderCardDelegate::partRect(rowRect(page, row), order, OrderCardDelegate::Part::pay).isEmpty(),
                  !actions);
        // The paid line makes its card taller; the actions too.
        EXPECT_EQ(OrderCardDelegate::cardHeight(order) > OrderCardDelegate::cardHeight(withStatus("x", 2)),
                  actions || order.paidAt.has_value());
    }

    // An empty answer must switch to the empty view and also report 0. Without that report the
    // count would stay at 3 from the load before.
    orders.clear();
    testsupport::run(page->fetchOrders());
    EXPECT_EQ(page->body()->currentWidget()->objectName(), QStringLiteral("ordersEmpty"));
    EXPECT_EQ(pendingCount, 0);
}

// The first failure comes from a refresh and leaves the old list on show; the second comes from a
// plain fetchOrders() and replaces the list with the error and a retry button.
TEST_F(OrdersPageTest, AFailedVisibleLoadShowsTheErrorAndAFailedSilentOneKeepsTheList)
{
    orders = {waiting("A")};
    OrdersPage *page = host(new OrdersPage(store));
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kOrdersWait));
    // The co_return after the throw is not reached, but it makes the lambda a coroutine. The
    // exception then travels in the task to whoever awaits it, as a failed request would, instead
    // of leaving the call itself.
    orderServices().fetchOrders = []() -> QCoro::Task<OrderResponse> {
        throw std::runtime_error("Exception: Failed to get order data");
        co_return OrderResponse{};
    };
    testsupport::run(page->handleRefresh());
    EXPECT_FALSE(page->errorText().has_value());
    EXPECT_EQ(page->orders().size(), 1);
    EXPECT_EQ(page->body()->currentWidget(), page->listView());

    testsupport::run(page->fetchOrders());
    // The row's own colon is not doubled.
    EXPECT_EQ(page->errorText(), QStringLiteral("Failed to get order info: Failed to get order data"));
    EXPECT_EQ(page->body()->findChild<QLabel *>("ordersError")->text(), *page->errorText());
    EXPECT_NE(page->body()->findChild<ShopBusyButton *>("ordersRetry"), nullptr);
}

// Two loads overlap twice here, and in both rounds the newer one is answered first. The page must
// keep the newer result whether the older one then succeeds or fails.
TEST_F(OrdersPageTest, TheLoadStartedLastWinsWhicheverEndsFirst)
{
    answerReadsByHand();
    OrdersPage *page = host(new OrdersPage(store));
    ASSERT_EQ(answers.size(), 1);
    // The returned task is dropped on purpose: the load has already started, and the test answers
    // it through `answers[1]`.
    page->handleRefresh();
    ASSERT_EQ(answers.size(), 2);

    answers[1].complete(OrderResponse{{waiting("NEW")}});
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kOrdersWait));
    answers[0].complete(OrderResponse{{waiting("OLD1"), waiting("OLD2")}});
    // Gives the late answer its chance to reach the page. Without this the checks below could pass
    // just because it had not been delivered yet.
    QCoreApplication::processEvents();
    ASSERT_EQ(page->orders().size(), 1);
    EXPECT_EQ(page->orders().front().tradeNo, QStringLiteral("NEW"));
    // The count must come from the newer list as well: the dropped one would have made it 2.
    EXPECT_EQ(pendingCount, 1);
    ASSERT_TRUE(runUntil([&] { return !page->isRefreshing(); }, kOrdersWait));

    // An older load's failure is dropped as well.
    page->fetchOrders();
    // The plain load just before asked for `answers[2]` and this one for `answers[3]`, so the
    // failure given to `answers[2]` belongs to the older of the two.
    page->fetchOrders(true);
    answers[3].complete(OrderResponse{{waiting("LATEST")}});
    answers[2].completeError(std::make_exception_ptr(std::runtime_error("late failure")));
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kOrdersWait));
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->errorText().has_value());
    EXPECT_EQ(page->orders().front().tradeNo, QStringLiteral("LATEST"));
}

// The orders read end the hold on new orders only when they were asked for after the answer that was lost:
// a list asked for before may not hold the order that answer was about.
TEST_F(OrdersPageTest, OnlyOrdersAskedForAfterALostAnswerEndTheHoldItMade)
{
    answerReadsByHand();
    OrdersPage *page = host(new OrdersPage(store));
    ASSERT_EQ(answers.size(), 1);
    // The page's first read is already on its way here, so the ticket is younger than that read.
    // The list that arrives next must therefore leave the hold in place.
    UnsettledOrderHold::account().hold(QStringLiteral("outcome unknown"), UnsettledOrderHold::ticketNow());
    answers[0].complete(OrderResponse{{waiting("BEFORE")}});
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kOrdersWait));
    EXPECT_TRUE(UnsettledOrderHold::account().isHeld());

    // This read starts after the ticket was taken, so its answer may end the hold.
    page->fetchOrders();
    ASSERT_EQ(answers.size(), 2);
    answers[1].complete(OrderResponse{{waiting("AFTER")}});
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kOrdersWait));
    EXPECT_FALSE(UnsettledOrderHold::account().isHeld());
}

// Goes through the three ways a cancel can end: accepted, refused, and failed with an exception.
// Only the accepted one loads the orders again.
TEST_F(OrdersPageTest, CancelRunsOncePerOrderAndReportsTheAnswer)
{
    const AppLocalizations &l = appLocalizations();
    orders = {waiting("A"), waiting("B")};
    OrdersPage *page = host(new OrdersPage(store));
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kOrdersWait));
    const int loadsBefore = fetches;

    page->cancelOrder(page->orders()[0]);
    // The first cancel is still waiting for its answer, so this repeat for the same order must not
    // reach the panel; `cancelled` holds "A" once. Order B is not affected.
    page->cancelOrder(page->orders()[0]);
    EXPECT_EQ(cancelled, QStringList{QStringLiteral("A")});
    EXPECT_TRUE(page->isCancelling(QStringLiteral("A")));
    EXPECT_FALSE(page->isCancelling(QStringLiteral("B")));
    // Changed before the answer is given, because an accepted cancel loads the list again and that
    // load must already find A cancelled.
    orders = {withStatus("A", 2), waiting("B")};
    cancelAnswer.complete(true);
    // Waits for the count and the end of loading together. Right after the answer the page may not
    // have begun its reload, and isLoading() alone would then be false too early.
    ASSERT_TRUE(runUntil([&] { return fetches == loadsBefore + 1 && !page->isLoading(); }, kOrdersWait));
    EXPECT_FALSE(page->isCancelling(QStringLiteral("A")));
    EXPECT_EQ(messages.last(), l.orderCancelSuccess());
    EXPECT_EQ(tones.last(), MessageTone::plain);
    EXPECT_EQ(page->orders().front().status, OrderStatus::canceled);
    EXPECT_EQ(pendingCount, 1);

    // The completer before this one has given its answer, so the cancel of order B needs a new
    // one.
    cancelAnswer = Completer<bool>();
    // The cancel must be started before it is answered and awaited after that, so all three steps
    // sit in one coroutine. Its lambda lives until the whole statement ends, which keeps the
    // captured references valid while run() waits.
    testsupport::run([&]() -> QCoro::Task<> {
        auto cancelling = page->cancelOrder(page->orders()[1]);
        cancelAnswer.complete(false);
        co_await std::move(cancelling);
    }());
    EXPECT_EQ(messages.last(), l.orderCancelFailed());
    EXPECT_EQ(tones.last(), MessageTone::plain);

    cancelAnswer = Completer<bool>();
    testsupport::run([&]() -> QCoro::Task<> {
        auto cancelling = page->cancelOrder(page->orders()[1]);
        // The "Exception: " in front is cut off before the text is shown: the message is the
        // refusal text, a colon and "Order is being paid".
        cancelAnswer.completeError(std::make_exception_ptr(std::runtime_error("Exception: Order is being paid")));
        co_await std::move(cancelling);
    }());
    EXPECT_EQ(messages.last(), l.orderCancelFailed() + QStringLiteral(": Order is being paid"));
    EXPECT_EQ(tones.last(), MessageTone::plain);
    EXPECT_FALSE(page->isCancelling(QStringLiteral("B")));
    // Still the one reload from the accepted cancel: the refused and the failed one added none.
    EXPECT_EQ(fetches, loadsBefore + 1);
}

// Clicks the parts of a card at the places where the delegate says they are, so the painted layout
// and the click handling are checked against each other.
TEST_F(OrdersPageTest, PayOpensThePaymentPageAndTheTradeNumberIsCopied)
{
    Order order = waiting("T-9", 1990);
    order.discountAmount = 500;
    order.period = QStringLiteral("year_price");
    order.planId = 4;
    orders = {order};
    OrdersPage *page = host(new OrdersPage(store));
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kOrdersWait));

    const QRect row = rowRect(page, 0);
    const QPoint pay = OrderCardDelegate::partRect(row, order, OrderCardDelegate::Part::pay).center();
    clickList(page, pay);
    ASSERT_EQ(payments.size(), 1);
    EXPECT_EQ(payments[0].tradeNo, QStringLiteral("T-9"));
    EXPECT_EQ(payments[0].planId, 4);
    EXPECT_EQ(payments[0].period, QStringLiteral("year_price"));
    // The price before the discount is worked out from the order: 1990 to pay plus the 500 taken
    // off gives 2490. The final price stays at 1990.
    EXPECT_EQ(payments[0].listPrice, 2490);
    EXPECT_EQ(payments[0].finalPrice, 1990);
    EXPECT_EQ(payments[0].ppanelQuantity, std::nullopt);
    EXPECT_EQ(payments[0].couponCode, std::nullopt);

    const QPoint trade = OrderCardDelegate::partRect(row, order, OrderCardDelegate::Part::tradeNo).center();
    clickList(page, trade);
    EXPECT_EQ(copied, QStringList{QStringLiteral("T-9")});
    EXPECT_EQ(messages.last(), appLocalizations().copyTradeNo());
    // The copy notice is a short one, a single second long.
    EXPECT_EQ(durations.last(), 1000ms);
}

// The keys run what the current card's parts run under the pointer, and only those it has: Space and
// Enter pay and Delete cancels a waiting order; Ctrl+C copies any card's trade number.
TEST_F(OrdersPageTest, TheKeysRunOnlyTheActionsTheCurrentCardHas)
{
    orders = {waiting("W"), withStatus("D", 3)};
    OrdersPage *page = host(new OrdersPage(store));
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kOrdersWait));
    QListView *list = page->listView();
    QApplication::setActiveWindow(list->window());
    list->setFocus(Qt::TabFocusReason);
    // One key press on one card. The last three fields are totals since the start of the test and
    // not what this press adds, so the order of the cases matters.
    struct Case
    {
        int row;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int payments;
        QStringList cancelled;
        QStringList copied;
    };
    // Row 0 waits for payment and row 1 does not. Space and Enter raise the payments to 2 on row 0
    // and must leave them there on row 1, where Delete adds nothing either. Ctrl+C works on both,
    // so "D" joins "W" at the end.
    const Case cases[] = {
        {0, Qt::Key_Space, Qt::NoModifier, 1, {}, {}},
        {0, Qt::Key_Return, Qt::NoModifier, 2, {}, {}},
        {0, Qt::Key_Delete, Qt::NoModifier, 2, {"W"}, {}},
        {0, Qt::Key_C, Qt::ControlModifier, 2, {"W"}, {"W"}},
        {1, Qt::Key_Space, Qt::NoModifier, 2, {"W"}, {"W"}},
        {1, Qt::Key_Return, Qt::NoModifier, 2, {"W"}, {"W"}},
        {1, Qt::Key_Delete, Qt::NoModifier, 2, {"W"}, {"W"}},
        {1, Qt::Key_C, Qt::ControlModifier, 2, {"W"}, {"W", "D"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString() + " on row " +
                     std::to_string(c.row));
        list->setCurrentIndex(page->model()->index(c.row));
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QApplication::sendEvent(list, &press);
        EXPECT_EQ(payments.size(), c.payments);
        EXPECT_EQ(cancelled, c.cancelled);
        EXPECT_EQ(copied, c.copied);
    }
    // The cancel of W has been open since the Delete press. It is answered here so that its
    // coroutine ends before the page goes, and with a refusal, which starts no reload.
    cancelAnswer.complete(false);
}

// A wheel event on the list's viewport: a mouse notch (angle) or touchpad pixels with a phase.
void wheelList(OrdersPage *page, QPoint angle, QPoint pixels = {}, Qt::ScrollPhase phase = Qt::NoScrollPhase)
{
    QWidget *viewport = page->listView()->viewport();
    const QPointF at(100, 100);
    // QWheelEvent takes the pixel distance before the angle, the other way round from this
    // function's parameters. One mouse notch is an angle of 120, and a positive value turns the
    // wheel up.
    QWheelEvent event(at, viewport->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, phase,
                      false);
    QCoreApplication::sendEvent(viewport, &event);
}

// One step of a drag: a press, a move or a release. The test sends them one by one, so it can look
// at the page while the button is still down.
void mouseList(OrdersPage *page, QEvent::Type type, QPoint point)
{
    QWidget *viewport = page->listView()->viewport();
    // A move keeps the left button held but has no button of its own, a press has both, and a
    // release holds nothing any more. A move without a held button would not count as a drag.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(point), viewport->mapToGlobal(QPointF(point)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &event);
}

// The same pull is made with the mouse wheel, the touchpad and a drag, and each must start exactly
// one load: the number of reads goes from 1 to 4. Every read is answered by hand, so the page
// stays loading for as long as the test needs.
TEST_F(OrdersPageTest, PullingTheListDownRunsOneVisibleLoadWhicheverInputPulls)
{
    answerReadsByHand();
    QList<Order> many;
    // Forty cards are far more than a window 720 high can show, which the scrolling part at the
    // end needs.
    for (int i = 0; i < 40; ++i)
        many.append(waiting(QByteArray::number(i).constData()));
    OrdersPage *page = host(new OrdersPage(store));
    ASSERT_EQ(answers.size(), 1);
    answers[0].complete(OrderResponse{many});
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kOrdersWait));
    PullToRefresh *pull = PullToRefresh::of(page->listView());
    ASSERT_NE(pull, nullptr);
    // The pull has its own end, apart from the load's. Each round waits for both, so the next one
    // starts from rest.
    const auto idle = [&] { return pull->mode() == PullToRefresh::Mode::idle; };

    // A mouse wheel turned on up at the top: the indicator comes down and the load runs once released.
    for (int i = 0; i < 8; ++i)
        wheelList(page, QPoint(0, 120));
    EXPECT_EQ(pull->mode(), PullToRefresh::Mode::armed);
    EXPECT_TRUE(pull->indicator()->isVisible());
    ASSERT_TRUE(runUntil([&] { return answers.size() == 2; }, kOrdersWait));
    // A visible load: the spinner replaces the list until it ends.
    EXPECT_TRUE(page->isLoading());
    EXPECT_TRUE(pull->isRefreshing());
    // While it runs, no input starts another.
    answers.last().complete(OrderResponse{many});
    ASSERT_TRUE(runUntil([&] { return !page->isLoading() && idle(); }, kOrdersWait));
    EXPECT_EQ(answers.size(), 2);

    // A touchpad's two-finger pull, ended by lifting the fingers.
    wheelList(page, {}, {}, Qt::ScrollBegin);
    for (int i = 0; i < 10; ++i)
        wheelList(page, QPoint(0, 30), QPoint(0, 25), Qt::ScrollUpdate);
    EXPECT_EQ(pull->mode(), PullToRefresh::Mode::armed);
    wheelList(page, {}, {}, Qt::ScrollEnd);
    ASSERT_TRUE(runUntil([&] { return answers.size() == 3; }, kOrdersWait));
    // The third read is still open here. A wheel pull and a full drag are both tried, and the
    // number of reads must stay at 3.
    for (int i = 0; i < 8; ++i)
        wheelList(page, QPoint(0, 120));
    mouseList(page, QEvent::MouseButtonPress, QPoint(100, 100));
    mouseList(page, QEvent::MouseMove, QPoint(100, 400));
    mouseList(page, QEvent::MouseButtonRelease, QPoint(100, 400));
    QCoreApplication::processEvents();
    EXPECT_EQ(answers.size(), 3);
    answers.last().complete(OrderResponse{many});
    ASSERT_TRUE(runUntil([&] { return !page->isLoading() && idle(); }, kOrdersWait));

    // The mouse dragging the cards down from a Pay button: a pull, not a payment.
    const QPoint pay =
        OrderCardDelegate::partRect(rowRect(page, 0), page->orders().front(), OrderCardDelegate::Part::pay)
            .center();
    mouseList(page, QEvent::MouseButtonPress, pay);
    // Moves in steps of 10 pixels, as a hand would, down to 300. The release then comes far from
    // the button that was pressed, and `payments` must stay empty.
    for (int y = 10; y <= 300; y += 10)
        mouseList(page, QEvent::MouseMove, pay + QPoint(0, y));
    EXPECT_EQ(pull->mode(), PullToRefresh::Mode::armed);
    mouseList(page, QEvent::MouseButtonRelease, pay + QPoint(0, 300));
    ASSERT_TRUE(runUntil([&] { return answers.size() == 4; }, kOrdersWait));
    EXPECT_TRUE(payments.isEmpty());
    answers.last().complete(OrderResponse{many});
    ASSERT_TRUE(runUntil([&] { return !page->isLoading() && idle(); }, kOrdersWait));

    // Scrolled down, the wheel scrolls the cards back up and does not pull.
    QScrollBar *bar = page->listView()->verticalScrollBar();
    // Without anything to scroll, the list would be at its top and the wheel would pull, so the
    // rest of the test would check something else.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    for (int i = 0; i < 3; ++i)
        wheelList(page, QPoint(0, 120));
    EXPECT_LT(bar->value(), bar->maximum());
    EXPECT_EQ(pull->mode(), PullToRefresh::Mode::idle);
    QCoreApplication::processEvents();
    EXPECT_EQ(answers.size(), 4);
}

// ---- Balance top-up ----

QCoro::Task<> pushRecording(BaseNavigator &navigator, QWidget *page, QVariant &result, bool &closed)
{
    // `result` and `closed` belong to the caller and must outlive the push, which ends when the
    // page closes. `closed` is set last, so whoever waits for it finds `result` already filled in.
    auto pushing = navigator.push(page);
    result = co_await std::move(pushing);
    closed = true;
}

// The filter shapes what may stand in the field; the parser turns a text into cents, or into
// nothing if it is no usable amount. They are checked apart, because the parser must also cope
// with texts the filter would have cut.
TEST(BalanceRechargeInputTest, FilterAndParse)
{
    // What is kept is the longest beginning that can be an amount: up to nine digits, one point
    // and up to two decimals. So "1..2" stops at "1.", "12abc" at "12", and "-3" or " 5" keep
    // nothing because their first character is already wrong. Full-width digits do not count as
    // digits.
    const struct
    {
        const char *typed;
        const char *kept;
    } filters[] = {
        {"19.99", "19.99"},  {"1.234", "1.23"}, {"abc", ""},   {"12abc", "12"},     {".5", ".5"},
        {"1..2", "1."},      {"-3", ""},        {" 5", ""},    {"1234567890", "123456789"},
        {"123456789.999", "123456789.99"},      {"１２", ""},
    };
    for (const auto &f : filters)
        EXPECT_EQ(filterRechargeAmountInput(QString::fromUtf8(f.typed)), QString::fromUtf8(f.kept)) << f.typed;

    // A third decimal is rounded, so 1.234 gives 123 and 1.235 gives 124. The 0.29 case catches a
    // plain multiplication by 100 in floating point, which falls just below 29 and would be cut to
    // 28. Zero counts as no amount. Leading zeros do not use up the nine digits, while a tenth
    // real digit is refused.
    const struct
    {
        const char *text;
        std::optional<qint64> cents;
    } amounts[] = {
        {"0.99", 99},         {"1", 100},        {"19.99", 1999},    {"0.29", 29},        {"1.234", 123},
        {"1.235", 124},       {"1.", 100},       {".5", 50},         {" 2 ", 200},        {".", std::nullopt},
        {"", std::nullopt},   {"0", std::nullopt}, {"0.00", std::nullopt}, {"abc", std::nullopt},
        {"1e2", std::nullopt}, {"-1", std::nullopt}, {"999999999.99", 99'999'999'999},
        {"000000000123", 12'300}, {"1234567890", std::nullopt},
    };
    for (const auto &a : amounts)
        EXPECT_EQ(parseRechargeAmountCents(QString::fromUtf8(a.text)), a.cents) << a.text;
}

using BalanceRechargeTest = OrderServicesFixture;

// Button and summary depend on the amount alone; a missing method is reported on submit. The
// account's own balance is left out of the methods, so of the two offered here one remains.
TEST_F(BalanceRechargeTest, TheButtonFollowsTheAmountAndTheMethodsExcludeTheBalance)
{
    const AppLocalizations &l = appLocalizations();
    PaymentMethod balanceMethod = method(-1, "Balance");
    balanceMethod.payment = QStringLiteral("balance");
    methods = {method(1, "Alipay"), balanceMethod};
    auto *page = host(new BalanceRechargePage(store));
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kOrdersWait));
    EXPECT_EQ(page->balance(), 12'345);
    ASSERT_EQ(page->paymentMethods().size(), 1);
    // Even a single method is not chosen for the user.
    EXPECT_FALSE(page->selectedMethod().has_value());

    // The limit is 1.00, so 99 cents parse but leave the button off and its label bare. "19.999"
    // gives 1999 and not 2000: the field cuts the third decimal before the parser could round it.
    const struct
    {
        const char *typed;
        std::optional<qint64> cents;
        bool ready;
        QString label;
    } cases[] = {
        {"0.99", 99, false, l.rechargeNow()},
        {"1", 100, true, l.rechargeNow() + QStringLiteral(" ¥1.00")},
        {"19.999", 1999, true, l.rechargeNow() + QStringLiteral(" ¥19.99")},
        {".", std::nullopt, false, l.rechargeNow()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        page->amountField()->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(page->amountCents(), c.cents);
        EXPECT_EQ(page->submitButton()->isEnabled(), c.ready);
        EXPECT_EQ(page->summary()->isVisibleTo(page), c.ready);
        EXPECT_EQ(page->submitButton()->label(), c.label);
    }

    page->amountField()->setText(QStringLiteral("5"));
    testsupport::run(page->submit());
    EXPECT_EQ(messages.last(), l.selectPaymentMethod());
    EXPECT_TRUE(created.isEmpty());
    // No method is chosen yet at this point either, but the message is now about the minimum. The
    // amount is therefore checked before the method.
    page->amountField()->setText(QStringLiteral("0.5"));
    testsupport::run(page->submit());
    EXPECT_EQ(messages.last(), l.rechargeMinAmount(QStringLiteral("¥1.00")));
    EXPECT_TRUE(created.isEmpty());
}

// The method is chosen by the keys alone: Tab reaches the tiles, the arrows move between them, Enter and
// Space choose; the chosen tile keeps the focus, shown.
TEST_F(BalanceRechargeTest, TheKeysAloneChooseTheMethod)
{
    methods = {method(1, "Alipay"), method(2, "Card")};
    auto *page = host(new BalanceRechargePage(store));
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kOrdersWait));
    ASSERT_TRUE(shopkeys::tabTo(page->window(), QStringLiteral("rechargeMethod_1")));
    // The focus starts on the first tile, so Down leads to method 2 and Up back to method 1. Each
    // step uses a different key to choose, and the second one also shows that a choice can be
    // changed.
    const struct
    {
        Qt::Key move;
        Qt::Key choose;
        const char *tile;
        qint64 chosen;
    } steps[] = {
        {Qt::Key_Down, Qt::Key_Return, "rechargeMethod_2", 2},
        {Qt::Key_Up, Qt::Key_Space, "rechargeMethod_1", 1},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.tile);
        shopkeys::press(step.move);
        // Checked before the choosing key is pressed, so a wrong tile is reported as a fault of
        // the arrows and not of Enter or Space.
        ASSERT_EQ(shopkeys::focusName(), QString::fromLatin1(step.tile));
        shopkeys::press(step.choose);
        ASSERT_TRUE(page->selectedMethod().has_value());
        EXPECT_EQ(page->selectedMethod()->id, step.chosen);
        EXPECT_EQ(shopkeys::focusName(), QString::fromLatin1(step.tile));
        EXPECT_TRUE(showsKeyboardFocus(QApplication::focusWidget()));
    }
}

// Method 1 has no fee and method 2 takes 2 percent. On 100.00 the fee is 2.00, so the button goes
// from 100.00 to 102.00.
TEST_F(BalanceRechargeTest, AFeeShowsInTheSummaryAndTheTotalOnTheButton)
{
    const AppLocalizations &l = appLocalizations();
    methods = {method(1, "Alipay"), method(2, "Card", QStringLiteral("2"))};
    auto *page = host(new BalanceRechargePage(store));
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kOrdersWait));
    page->amountField()->setText(QStringLiteral("100"));
    page->selectMethod(1);
    EXPECT_EQ(page->submitButton()->label(), l.rechargeNow() + QStringLiteral(" ¥100.00"));
    // Without a fee the summary holds a single caption and value; the fee and total lines are not
    // there at all.
    EXPECT_EQ(page->summary()->findChildren<QLabel *>().size(), 2);
    page->selectMethod(2);
    EXPECT_EQ(page->submitButton()->label(), l.rechargeNow() + QStringLiteral(" ¥102.00"));
    QStringList texts;
    for (QLabel *label : page->summary()->findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(l.handlingAmount())) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("¥2.00"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(l.amountToPay())) << texts.join(u'|').toStdString();
}

// One page is submitted twice, first with an unpaid checkout and then with a paid one, to show
// that the refresh, the message and the closing depend on the payment and not on the order having
// been made.
TEST_F(BalanceRechargeTest, APaidTopUpRaisesTheRefreshAndClosesWithTrue)
{
    methods = {method(3, "Alipay")};
    QVariant closedWith;
    bool closed = false;
    navigator = std::make_unique<BaseNavigator>();
    navigator->resize(450, 720);
    // The top-up page is pushed over an empty root, because its result is handed to whoever pushed
    // it. As the root itself it would have nobody to close to.
    navigator->setRoot(new QWidget);
    navigator->show();
    auto *page = new BalanceRechargePage(store);
    auto pushed = pushRecording(*navigator, page, closedWith, closed);
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kOrdersWait));
    page->amountField()->setText(QStringLiteral("20"));
    page->selectMethod(3);

    checkoutPaid = false;
    // The signal is a counter, so the test compares with the value before: unchanged after the
    // unpaid checkout and one higher after the paid one.
    const qint64 ticks = store.read(panelRefreshSignalProvider).tick;
    testsupport::run(page->submit());
    EXPECT_EQ(created, (QList<std::pair<qint64, qint64>>{{2000, 3}}));
    EXPECT_EQ(checkouts, QStringList{QStringLiteral("T-2000")});
    EXPECT_FALSE(page->isSubmitting());
    EXPECT_FALSE(closed);
    EXPECT_EQ(store.read(panelRefreshSignalProvider).tick, ticks);
    // The form survives an unpaid checkout, and the second submit below uses it as it stands.
    EXPECT_EQ(page->amountField()->text(), QStringLiteral("20"));

    checkoutPaid = true;
    testsupport::run(page->submit());
    EXPECT_EQ(store.read(panelRefreshSignalProvider).tick, ticks + 1);
    EXPECT_EQ(store.read(panelRefreshSignalProvider).kind, PanelRefreshKind::payment);
    EXPECT_EQ(messages.last(), appLocalizations().paymentSuccess());
    EXPECT_EQ(tones.last(), MessageTone::plain);
    ASSERT_TRUE(runUntil([&] { return closed; }, kOrdersWait));
    EXPECT_EQ(closedWith, QVariant(true));
}

// Two failures with different ends: an order that cannot be made leaves the user on the form with
// the reason, while an expired session found during load() leads to the login.
TEST_F(BalanceRechargeTest, AFailedOrderKeepsTheFormAndAnExpiredSessionSignsOut)
{
    methods = {method(3, "Alipay")};
    auto *page = host(new BalanceRechargePage(store));
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kOrdersWait));
    page->amountField()->setText(QStringLiteral("20"));
    page->selectMethod(3);
    orderServices().createRechargeOrder = [](qint64, qint64) -> QCoro::Task<PurchaseResult> {
        throw std::runtime_error("Exception: No stock");
        co_return PurchaseResult{};
    };
    testsupport::run(page->submit());
    EXPECT_EQ(messages.last(), QStringLiteral("No stock"));
    EXPECT_EQ(tones.last(), MessageTone::plain);
    EXPECT_FALSE(page->isSubmitting());
    // With no order made there is nothing to pay, so the checkout must not have been started.
    EXPECT_TRUE(checkouts.isEmpty());
    EXPECT_EQ(page->selectedMethod()->id, 3);

    shopServices().fetchPaymentMethods = []() -> QCoro::Task<QList<PaymentMethod>> {
        // The load gets an ordinary exception here, so it is the localized text that tells an
        // expired session from other failures.
        throw std::runtime_error(appLocalizations().loginStatusExpired().toStdString());
        co_return QList<PaymentMethod>{};
    };
    testsupport::run(page->load());
    EXPECT_EQ(loginRedirects, 1);
}

// A top-up whose order or checkout lost its answer may have been made or paid: the account makes no new
// order, a top-up or any other, until its orders have been read.
TEST_F(BalanceRechargeTest, ATopUpOfUnknownOutcomeHoldsNewOrdersUntilTheOrdersAreRead)
{
    // SetUp has already run, so this holds the fixture's fakes and not the program's operations.
    // Each case puts it back when it ends.
    const OrderServices real = orderServices();
    // The fixture does not keep the checkout table, so this test saves and restores it on its own.
    const CheckoutServices savedCheckout = checkoutServices();
    const OutcomeUnknownError lost(QStringLiteral("outcome unknown"), QStringLiteral("cut"));
    const struct
    {
        const char *name;
        // The top-up's order is lost; otherwise its checkout.
        bool orderLost;
    } cases[] = {{"the order", true}, {"the checkout", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Collects the notices shown in this case. The refused second submit is announced here,
        // with an action, and not through the fixture's `messages`.
        StatusManager manager;
        // The checks below count the orders of one case: 1 after the lost answer, still 1 while
        // held, 2 once the hold has ended.
        created.clear();
        if (c.orderLost) {
            orderServices().createRechargeOrder = [&](qint64 cents,
                                                      qint64 methodId) -> QCoro::Task<PurchaseResult> {
                // Recorded before the throw, since the panel may well have made the order whose
                // answer was lost. Only the first call fails, so the submit after the hold can go
                // through.
                created.append({cents, methodId});
                if (created.size() == 1)
                    throw lost;
                co_return PurchaseResult{.checkout = std::nullopt,
                                         .orderNo = QStringLiteral("T-%1").arg(cents)};
            };
        } else {
            // The program's own checkout, whose submission loses its answer.
            orderServices().runCheckout = [](std::optional<CheckoutResult> checkout, QWidget *context,
                                             qint64 methodId, QString orderNo) -> QCoro::Task<bool> {
                auto running =
                    PaymentCheckoutRunner::run(context, std::move(orderNo), methodId, std::move(checkout));
                co_return co_await std::move(running);
            };
            // The real runner reports through the checkout table. Sending its messages to the same
            // list lets both cases share the check of the last message.
            checkoutServices().showMessage = [this](const QString &text, std::chrono::milliseconds,
                                                    MessageTone) { messages.append(text); };
            // Loses the answer on every call, so the last submit of this case leaves a hold behind
            // again. TearDown releases it.
            checkoutServices().submitPayment = [&](QString, qint64) -> QCoro::Task<CheckoutResult> {
                throw lost;
                co_return CheckoutResult{};
            };
        }
        // (The fake hands its methods over to the page that reads them.)
        methods = {method(3, "Alipay")};
        auto *page = host(new BalanceRechargePage(store));
        ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kOrdersWait));
        page->amountField()->setText(QStringLiteral("20"));
        page->selectMethod(3);
        testsupport::run(page->submit());
        ASSERT_EQ(created.size(), 1);
        EXPECT_EQ(messages.last(), QStringLiteral("outcome unknown"));

        // The form is unchanged and would be accepted, but the hold stops it before an order is
        // asked for.
        testsupport::run(page->submit());
        EXPECT_EQ(created.size(), 1);
        ASSERT_FALSE(manager.shown().isEmpty());
        EXPECT_EQ(manager.shown().last().text, QStringLiteral("outcome unknown"));
        ASSERT_TRUE(manager.shown().last().actionState.has_value());
        EXPECT_EQ(manager.shown().last().actionState->label, appLocalizations().orders());

        // This local name hides the fixture's `orders`, which is empty in this test: the hold ends
        // because the orders were read, whatever they contain. The page is in no navigator, so the
        // test deletes it itself.
        auto *orders = new OrdersPage(store);
        orders->show();
        ASSERT_TRUE(runUntil([&] { return !orders->isLoading(); }, kOrdersWait));
        delete orders;
        testsupport::run(page->submit());
        EXPECT_EQ(created.size(), 2);
        // Put back within the loop and not after it, because the second case needs the fixture's
        // own createRechargeOrder again.
        orderServices() = real;
        checkoutServices() = savedCheckout;
    }
}

// ---- Against the fake panel ----

class OrdersPanelTest : public sessiontest::SessionTest, public ::testing::WithParamInterface<Dialect>
{
  protected:
    void SetUp() override
    {
        sessiontest::SessionTest::SetUp();
        // Only the messages and the pending count are caught here. Reads, cancels, top-ups and
        // copying run as in the program and reach the fake panel or the clipboard.
        m_saved = orderServices();
        orderServices().notify = [this](const QString &text, std::chrono::milliseconds, MessageTone tone) {
            messages.append(text);
            tones.append(tone);
        };
        orderServices().setPendingOrderCount = [this](qint64 count) { pendingCount = count; };
        testpanel::serveOrderList(panel);
        useDialect(GetParam());
        // Each dialect has a demo token of its own. It is saved before a page opens, so the first
        // request is already made as the demo user.
        testsupport::run(api().saveToken(QString::fromStdString(GetParam() == Dialect::legacy
                                                                    ? testpanel::FakePanel::legacyDemoToken
                                                                    : testpanel::FakePanel::ppanelDemoToken)));
    }
    void TearDown() override
    {
        // As in the other fixture, the pages go before the operations are put back, and before the
        // base class takes its session down.
        navigator.reset();
        orderServices() = m_saved;
        sessiontest::SessionTest::TearDown();
    }

    // The orders page, shown, once its first load has ended without a failure.
    OrdersPage *openOrders()
    {
        navigator = std::make_unique<BaseNavigator>();
        navigator->resize(450, 720);
        auto *page = new OrdersPage(store);
        navigator->setRoot(page);
        navigator->show();
        // EXPECT and not ASSERT, because a fatal check returns without a value and cannot stand in
        // a function that returns one. After a failure the test goes on with the page as it is.
        EXPECT_TRUE(runUntil([&] { return !page->isLoading(); }, kOrdersWait));
        EXPECT_FALSE(page->errorText().has_value()) << page->errorText().value_or(QString()).toStdString();
        return page;
    }

    QStringList messages;
    QList<MessageTone> tones;
    std::optional<qint64> pendingCount;
    store::Store store;
    std::unique_ptr<BaseNavigator> navigator;

  private:
    OrderServices m_saved;
};

// The second argument names the runs, so a failure reads "legacy" or "ppanel" instead of an index.
INSTANTIATE_TEST_SUITE_P(BothDialects, OrdersPanelTest, ::testing::Values(Dialect::legacy, Dialect::ppanel),
                         [](const auto &info) { return info.param == Dialect::legacy ? "legacy" : "ppanel"; });

// Runs the page's real operations against the panel: the orders are read with their statuses, then
// one cancel is refused and one accepted.
TEST_P(OrdersPanelTest, EveryStatusAndARefusedCancel)
{
    const bool legacy = GetParam() == Dialect::legacy;
    OrdersPage *page = openOrders();
    QList<qint64> statuses;
    for (const Order &order : page->orders())
        statuses.append(order.status);
    // Both dialects are brought to one set of numbers. The lists differ in the last order alone,
    // which is a 4 on the legacy panel and a 2, cancelled, on PPanel.
    EXPECT_EQ(statuses, legacy ? (QList<qint64>{0, 0, 1, 2, 3, 4}) : (QList<qint64>{0, 0, 1, 2, 3, 2}));
    EXPECT_EQ(pendingCount, 2);
    EXPECT_EQ(page->model()->isPpanel(), !legacy);

    // The refusal comes first: it changes nothing, so the order cancelled next is still at index 0
    // and still waiting.
    testsupport::run(page->cancelOrder(page->orders()[1]));
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.last().startsWith(appLocalizations().orderCancelFailed() + QStringLiteral(": ")))
        << messages.last().toStdString();
    // The panel's own reason must follow the colon. Matching a fragment leaves the rest of its
    // wording free.
    EXPECT_TRUE(messages.last().contains(QStringLiteral("cannot be c"))) << messages.last().toStdString();

    testsupport::run(page->cancelOrder(page->orders()[0]));
    EXPECT_EQ(messages.last(), appLocalizations().orderCancelSuccess());
    EXPECT_EQ(tones.last(), MessageTone::plain);
    // The success message is out before the list has been read again, so the status and the count
    // wait for that load.
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kOrdersWait));
    EXPECT_EQ(page->orders()[0].status, OrderStatus::canceled);
    EXPECT_EQ(pendingCount, 1);
}

// A waiting order by keys alone: Tab brings the keyboard to the list's first card, Ctrl+C copies its
// trade number and Delete cancels it at the panel, once. To the bus each card is a list item named by its
// title, status, period, amount and trade number, described by its times, with Pay, Cancel and Copy
// on a waiting order (Copy alone on the others) and the keys that run them.
TEST_P(OrdersPanelTest, TheKeysAloneCopyATradeNumberAndCancelAWaitingOrder)
{
    const bool legacy = GetParam() == Dialect::legacy;
    OrdersPage *page = openOrders();
    QListView *list = page->listView();
    QApplication::setActiveWindow(list->window());
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(runUntil([&] { return list->hasFocus(); }, kOrdersWait));
    // A copy, because the reload after the cancel replaces the page's orders while the number is
    // still needed for comparison.
    const Order first = page->orders()[0];
    ASSERT_EQ(first.status, OrderStatus::waitingPayment);

    QAccessibleInterface *cards = QAccessible::queryAccessibleInterface(list);
    EXPECT_EQ(cards->role(), QAccessible::List);
    EXPECT_EQ(cards->text(QAccessible::Name), "Orders");
    ASSERT_EQ(cards->childCount(), page->orders().size());
    QAccessibleInterface *card = cards->child(0);
    EXPECT_EQ(card->role(), QAccessible::ListItem);
    EXPECT_EQ(card->text(QAccessible::Name),
              QStringList({orderTitle(first, !legacy), "Waiting payment", orderPeriodText(first),
                           OrderCardDelegate::amountText(first), "Trade number: " + first.tradeNo})
                  .join(", "));
    EXPECT_TRUE(card->text(QAccessible::Description).startsWith(appLocalizations().createTime()));
    // The test has made no card current itself: coming to the list with Tab was enough to put the
    // first card in focus.
    EXPECT_TRUE(card->state().focused);
    EXPECT_EQ(cards->focusChild(), card);
    EXPECT_EQ(card->actionInterface()->actionNames(), (QStringList{"Pay", "Cancel", "Copy"}));
    EXPECT_EQ(card->actionInterface()->keyBindingsForAction("Cancel"),
              QStringList{QKeySequence(Qt::Key_Delete).toString()});
    EXPECT_EQ(card->actionInterface()->keyBindingsForAction("Copy"),
              QStringList{QKeySequence(QKeySequence::Copy).toString()});
    ASSERT_NE(page->orders()[2].status, OrderStatus::waitingPayment);
    EXPECT_EQ(cards->child(2)->actionInterface()->actionNames(), QStringList{"Copy"});

    // Emptied first, so a trade number left there by something else cannot pass for this copy.
    QGuiApplication::clipboard()->clear();
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
    QApplication::sendEvent(list, &copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), first.tradeNo);
    EXPECT_EQ(messages.last(), appLocalizations().copyTradeNo());

    const std::string cancelPath =
        legacy ? legacyPath("/user/order/cancel") : ppanelPath("public/order/close");
    // Counted before the key press, so that exactly one more request can be expected.
    const std::size_t cancels = panel.requestCount("POST", cancelPath);
    QKeyEvent remove(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(list, &remove);
    // The copy above has already left a message, so last() has something to return from the first
    // poll on.
    ASSERT_TRUE(
        runUntil([&] { return messages.last() == appLocalizations().orderCancelSuccess(); }, kOrdersWait));
    EXPECT_EQ(panel.requestCount("POST", cancelPath), cancels + 1);
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kOrdersWait));
    EXPECT_EQ(page->orders()[0].status, OrderStatus::canceled);
}

// A history longer than the panel's page shows whole, each order under the number the panel knows it by
// (PPanel: the order number, never the payment gateway's).
TEST_P(OrdersPanelTest, AHistoryOfSeveralPagesShowsWhole)
{
    const bool legacy = GetParam() == Dialect::legacy;
    testpanel::serveOrderList(panel, 25);
    OrdersPage *page = openOrders();
    // The 25 added orders come on top of the six that the status test sees. The model must have a
    // row for each of them, not just for the first page.
    EXPECT_EQ(page->orders().size(), 31);
    EXPECT_EQ(page->model()->rowCount(), 31);
    // The prefix marks PPanel's own order numbers, and the check covers orders from later pages
    // too. The whole list took PPanel four reads.
    for (const Order &order : page->orders()) {
        if (!legacy)
            EXPECT_TRUE(order.tradeNo.startsWith(QStringLiteral("PP"))) << order.tradeNo.toStdString();
    }
    if (!legacy)
        EXPECT_EQ(panel.requestsTo("GET", "/v1/public/order/list").size(), 4u);
}

// The published legacy servers sell no top-up: the amount and the method are kept, and the page says the
// panel offers none. A PPanel panel takes the order and the checkout follows.
TEST_P(OrdersPanelTest, ATopUpGoesToCheckoutOrSaysThePanelOffersNone)
{
    const bool legacy = GetParam() == Dialect::legacy;
    QStringList checkouts;
    orderServices().runCheckout = [&checkouts](std::optional<CheckoutResult>, QWidget *, qint64,
                                               QString orderNo) -> QCoro::Task<bool> {
        checkouts.append(orderNo);
        // Reports the checkout as unpaid, so the page stays open and can still be looked at after
        // the submit.
        co_return false;
    };
    navigator = std::make_unique<BaseNavigator>();
    navigator->resize(450, 720);
    auto *page = new BalanceRechargePage(store);
    navigator->setRoot(page);
    navigator->show();
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kOrdersWait));
    ASSERT_FALSE(page->paymentMethods().isEmpty());
    // The id is taken from what the panel offered, since the two dialects need not number their
    // methods alike.
    const qint64 method = page->paymentMethods().front().id;
    page->amountField()->setText(QStringLiteral("20"));
    page->selectMethod(method);
    testsupport::run(page->submit());
    EXPECT_FALSE(page->isSubmitting());
    if (legacy) {
        EXPECT_TRUE(checkouts.isEmpty());
        // Compares the whole list, so the user is told once and nothing else is shown.
        EXPECT_EQ(messages, QStringList{appLocalizations().lookup(QStringLiteral("balanceRechargeNotOffered"))});
        EXPECT_EQ(tones, QList<MessageTone>{MessageTone::plain});
        EXPECT_EQ(page->amountField()->text(), QStringLiteral("20"));
        ASSERT_TRUE(page->selectedMethod().has_value());
        EXPECT_EQ(page->selectedMethod()->id, method);
    } else {
        EXPECT_EQ(checkouts.size(), 1);
        // A checkout that ends unpaid adds no message of the page's own.
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    }
}

// Calls the operation without a page, to check how each kind of panel answer becomes a result or
// an error, and what was sent for it.
TEST_P(OrdersPanelTest, TopUpOrderAnswers)
{
    const bool legacy = GetParam() == Dialect::legacy;
    // A checkout sent along with the order is passed on for PPanel and left out for legacy. An
    // answer without an order number fails for PPanel alone; the legacy call still returns one.
    const struct
    {
        testpanel::RechargeAnswer answer;
        std::optional<QString> failure;
        bool checkout;
    } cases[] = {
        {testpanel::RechargeAnswer::orderNumber, std::nullopt, false},
        {testpanel::RechargeAnswer::orderNumberWithCheckout, std::nullopt, !legacy},
        // A PPanel answer without an order number is refused rather than turned into one.
        {testpanel::RechargeAnswer::withoutOrderNumber,
         legacy ? std::nullopt : std::optional<QString>(appLocalizations().createOrderFailedServerError()), false},
    };
    for (const auto &c : cases) {
        testpanel::serveRechargeAnswer(panel, c.answer);
        // Either ending is checked against the case. A call that succeeds although a failure is
        // due trips the first check, and an unexpected exception does not equal the empty
        // `failure`.
        try {
            const PurchaseResult result = testsupport::run(orderServices().createRechargeOrder(1500, 2));
            EXPECT_FALSE(c.failure.has_value());
            EXPECT_FALSE(result.orderNo.isEmpty());
            EXPECT_EQ(result.checkout.has_value(), c.checkout);
            if (result.checkout) {
                // The checkout's data must be a link that the program would agree to open, not
                // just any text.
                EXPECT_TRUE(isOpenablePaymentLink(result.checkout->data)) << result.checkout->data.toStdString();
            }
        } catch (const std::exception &error) {
            EXPECT_EQ(c.failure, QString::fromUtf8(error.what()));
        }
    }
    // Looks at the first request sent for the cases above. A legacy top-up is an ordinary order
    // whose period is "deposit", sent as form text; PPanel has a path of its own and takes the
    // amount as a JSON number. Both carry cents, so 15.00 is 1500.
    const auto sent = panel.requestsTo("POST", legacy ? "/api/v1/user/order/save" : "/v1/public/order/recharge");
    ASSERT_FALSE(sent.empty());
    if (legacy) {
        EXPECT_EQ(sent.front().formField("period"), std::optional<std::string>("deposit"));
        EXPECT_EQ(sent.front().formField("deposit_amount"), std::optional<std::string>("1500"));
    } else {
        // The default of 0 turns a missing amount into a failed comparison.
        EXPECT_EQ(sent.front().json()->value("amount", 0), 1500);
    }
}

} // namespace
