// What the shop says and sends when an answer about an order was lost: a cancel is told from the order as
// the panel holds it, never from the close's answer alone, and the hold on new orders stays with the
// account that lost the answer.

#include "common/secure_preferences.h"
#include "l10n/app_localizations.h"
#include "pages/shop/checkout_runner.h"
#include "pages/shop/order_services.h"
#include "pages/shop/orders_page.h"
#include "pages/shop/payment_page.h"
#include "pages/shop/plan_detail_page.h"
#include "pages/shop/shop_panel_fixture.h"
#include "pages/shop/shop_services.h"
#include "providers/status_manager.h"
#include "support/fake_panel.h"

#include <QPushButton>

namespace {

using sessiontest::Dialect;
using testsupport::runUntil;

// The requests the panel saw, as "METHOD path" without the API root.
QStringList requestLine(const testpanel::FakePanel &panel)
{
    QStringList line;
    for (const testpanel::RecordedRequest &request : panel.requests()) {
        QString path = QString::fromStdString(request.path);
        path.remove(QRegularExpression(QStringLiteral("^/(api/)?v1/")));
        line.append(QString::fromStdString(request.method) + u' ' + path);
    }
    return line;
}

class UnsettledOrderTest : public ShopPanelFixture
{
  protected:
    void SetUp() override
    {
        ShopPanelFixture::SetUp();
        m_savedOrders = orderServices();
        checkoutServices().showMessage = [this](const QString &text, std::chrono::milliseconds, MessageTone) {
            messages.append(text);
        };
        checkoutServices().refreshPendingOrderCount = [] {};
        orderServices().notify = [this](const QString &text, std::chrono::milliseconds, MessageTone) {
            messages.append(text);
        };
        orderServices().setPendingOrderCount = [](qint64) {};
    }
    void TearDown() override
    {
        orderServices() = m_savedOrders;
        ShopPanelFixture::TearDown();
    }

    // Signed in to the PPanel demo account, without the unpaid order it starts with.
    void signInWithoutWaitingOrders()
    {
        signIn(Dialect::ppanel);
        for (const Order &order : testsupport::run(api().fetchOrders()).data) {
            if (order.status == OrderStatus::waitingPayment)
                testsupport::run(api().cancelOrder(order.tradeNo));
        }
    }

    // A new order of plan 1 paid from the balance, as the payment page makes and pays it: its checkout is
    // done at the panel, and the answer is lost on the way back.
    PaymentPage *payWithTheAnswerLost()
    {
        navigator = std::make_unique<BaseNavigator>();
        navigator->resize(900, 720);
        navigator->setRoot(new QWidget);
        navigator->show();
        auto *payment = new PaymentPage(store, PaymentPageArgs{.planId = 1,
                                                               .period = QStringLiteral("ppanel_q_1"),
                                                               .ppanelQuantity = 1,
                                                               .listPrice = 1000,
                                                               .finalPrice = 1000});
        navigator->push(payment);
        EXPECT_TRUE(runUntil([&] { return !payment->isLoading() && !payment->awaitsOrderDetail(); }, kBound));
        payment->selectMethod(-1);
        panel.failNext("POST", "/v1/public/portal/order/checkout", 1, testpanel::Reply::drop().afterTheRoute());
        testsupport::run(payment->submitPayment());
        return payment;
    }

    QStringList messages;

  private:
    OrderServices m_savedOrders;
};

// The panel paid the order and the checkout's answer was lost. Back reads the order first: it is paid, so
// the page says so and asks nothing, and no close goes to a panel that would answer it with success.
TEST_F(UnsettledOrderTest, BackAfterALostCheckoutSaysTheOrderIsPaidAndClosesNothing)
{
    signInWithoutWaitingOrders();
    StatusManager manager;
    panel.clearRequests();
    PaymentPage *payment = payWithTheAnswerLost();
    ASSERT_FALSE(manager.shown().isEmpty());
    EXPECT_TRUE(manager.shown().last().text.endsWith(
        appLocalizations().lookup(QStringLiteral("requestOutcomeUnknownOrder"))));
    messages.clear();
    const QString orderNo = payment->effectiveOrderNo();
    panel.clearRequests();

    navigator->back();
    ASSERT_TRUE(runUntil([&] { return cancelOrderQuestion() || !messages.isEmpty(); }, kBound));
    if (QWidget *question = cancelOrderQuestion()) {
        question->findChild<QPushButton *>(QStringLiteral("cancelOrderQuestionConfirm"))->click();
        ASSERT_TRUE(runUntil([&] { return !messages.isEmpty(); }, kBound));
    }
    EXPECT_EQ(requestLine(panel).value(0), QStringLiteral("GET public/order/detail"));
    EXPECT_EQ(panel.requestCount("POST", "/v1/public/order/close"), 0u);
    EXPECT_EQ(messages, QStringList{appLocalizations().orderPaidSuccess()});
    EXPECT_TRUE(OrderStatus::isPaid(testsupport::run(api().checkOrderStatus(orderNo))));
}

// A checkout whose answer was lost holds new orders of its account: not of another account signed in after
// it, but of the same account signed in again, and across a restart of the program (the hold is on disk as
// it is made, under a key that does not name the e-mail). Plan and payment pages opened then say why Buy
// and Pay wait and make no order, until the account's orders are read; then one press buys and pays.
TEST_F(UnsettledOrderTest, TheHoldStaysWithItsAccountAcrossASignInAgainAndARestart)
{
    const QString email = sessiontest::qs(testpanel::FakePanel::ppanelDemoEmail);
    signInWithoutWaitingOrders();
    // The sign-in page keeps the account's e-mail beside its token, for the next start.
    setSecure(SecureKeys::email, email);
    StatusManager manager;
    payWithTheAnswerLost();
    navigator.reset();
    ASSERT_TRUE(UnsettledOrderHold::account().isHeld());
    // Written as it is made, on the preferences' own thread.
    const std::string key = UnsettledOrderHold::storeKey(email)->toStdString();
    EXPECT_TRUE(runUntil([&] { return preferencesFile().contains(key); }, kBound));
    EXPECT_EQ(preferencesFile().dump().find(testpanel::FakePanel::ppanelDemoEmail), std::string::npos);

    const testpanel::FakeAccount other{
        .dialect = Dialect::ppanel, .email = "other@morvane.test", .token = "other-token", .userId = 7};
    panel.addAccount(other);
    const struct
    {
        const char *name;
        std::function<void()> then;
        bool held;
    } steps[] = {
        {"another account",
         [&] {
             testsupport::run(clearLocalPanelSession());
             testsupport::run(api().saveToken(sessiontest::qs(other.token), sessiontest::qs(other.email)));
         },
         false},
        {"the account again",
         [&] {
             testsupport::run(clearLocalPanelSession());
             signIn(Dialect::ppanel);
         },
         true},
        // The token and the e-mail as the next start reads them back.
        {"restarted", [&] { testsupport::run(api().loadSavedToken()); }, true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        step.then();
        EXPECT_EQ(UnsettledOrderHold::account().isHeld(), step.held);
    }

    const ShopServices saved = shopServices();
    shopServices().showOrders = [this](QWidget *context) { showOrders(context, store); };
    panel.clearRequests();
    messages.clear();
    auto *detail = showAtRoot(new PlanDetailPage(store, testsupport::run(api().fetchPlanDetail(1)), {}));
    ASSERT_TRUE(runUntil([&] { return detail->selectedOption() && !manager.shown().isEmpty(); }, kBound));
    EXPECT_FALSE(detail->buyButton()->isEnabled());
    const CommonMessage said = manager.shown().last();
    EXPECT_EQ(said.text, appLocalizations().lookup(QStringLiteral("requestOutcomeUnknownOrder")));
    ASSERT_TRUE(said.actionState.has_value());
    EXPECT_EQ(said.actionState->label, appLocalizations().orders());
    testsupport::run(detail->buyNow());
    EXPECT_EQ(navigator->depth(), 0);

    ASSERT_FALSE(manager.shown().isEmpty());
    manager.pressAction(manager.shown().last().id);
    ASSERT_TRUE(runUntil([&] { return detail->buyButton()->isEnabled(); }, kBound));
    if (ModalRoute *sheet = ModalRoute::topmost(navigator.get()))
        sheet->pop();
    ASSERT_TRUE(runUntil([&] { return !ModalRoute::topmost(navigator.get()); }, kBound));
    testsupport::run(detail->buyNow());
    auto *payment = qobject_cast<PaymentPage *>(navigator->topPage());
    ASSERT_NE(payment, nullptr);
    ASSERT_TRUE(runUntil([&] { return !payment->isLoading() && !payment->awaitsOrderDetail(); }, kBound));
    payment->selectMethod(-1);
    testsupport::run(payment->submitPayment());
    EXPECT_EQ(messages, QStringList{appLocalizations().paymentSuccess()});
    EXPECT_EQ(panel.requestCount("POST", "/v1/public/order/purchase"), 1u);
    EXPECT_EQ(panel.requestCount("POST", "/v1/public/portal/order/checkout"), 1u);
    // The orders were read before the new order was made.
    const QStringList line = requestLine(panel);
    EXPECT_GE(line.indexOf(QStringLiteral("GET public/order/list")), 0);
    EXPECT_LT(line.indexOf(QStringLiteral("GET public/order/list")), line.indexOf(QStringLiteral("POST public/order/purchase")));
    navigator.reset();
    shopServices() = saved;
}

// The user confirms the cancel while the order is paid elsewhere: the panel answers the close with
// success, and the order read after it says what holds. The page says it is paid.
TEST_F(UnsettledOrderTest, ACloseAnsweredWithSuccessIsReadBackBeforeItIsSaidDone)
{
    signInWithoutWaitingOrders();
    checkoutServices().refreshPendingOrderCount = [] {};
    const QString orderNo =
        testsupport::run(api().createPpanelPlanOrderWithPayment(std::nullopt, -1, "ppanel_q_1", 1, 1)).orderNo;
    navigator = std::make_unique<BaseNavigator>();
    navigator->resize(900, 720);
    navigator->setRoot(new QWidget);
    navigator->show();
    auto *payment = new PaymentPage(store, PaymentPageArgs{.tradeNo = orderNo, .planId = 1});
    navigator->push(payment);
    ASSERT_TRUE(runUntil([&] { return !payment->isLoading() && !payment->awaitsOrderDetail(); }, kBound));

    navigator->back();
    ASSERT_TRUE(runUntil([&] { return cancelOrderQuestion() != nullptr; }, kBound));
    ASSERT_TRUE(testsupport::run(api().submitPayment(orderNo, -1)).isPaid());
    panel.clearRequests();
    cancelOrderQuestion()->findChild<QPushButton *>(QStringLiteral("cancelOrderQuestionConfirm"))->click();
    ASSERT_TRUE(runUntil([&] { return !messages.isEmpty(); }, kBound));
    // (The paid order is news for the account's figures, which are read again after.)
    EXPECT_EQ(requestLine(panel).mid(0, 2), (QStringList{"POST public/order/close", "GET public/order/detail"}));
    EXPECT_EQ(messages, QStringList{appLocalizations().orderPaidNotCanceled()});
}

// The orders list's Cancel reads the order first and closes only one still waiting; a close the panel
// answers for a number it does not know is not taken as done either.
TEST_F(UnsettledOrderTest, TheOrdersListCancelsOnlyWhatThePanelHoldsWaiting)
{
    signInWithoutWaitingOrders();
    const QString orderNo =
        testsupport::run(api().createPpanelPlanOrderWithPayment(std::nullopt, -1, "ppanel_q_1", 1, 1)).orderNo;
    const std::string list = "/v1/public/order/list";
    const struct
    {
        const char *name;
        // The card the list shows; the order paid elsewhere once it shows.
        QString shown;
        bool paidElsewhere;
        QStringList requests;
        QString said;
    } cases[] = {
        {"paid elsewhere", orderNo, true, {"GET public/order/detail", "GET public/order/list"},
         appLocalizations().orderPaidNotCanceled()},
        {"a number the panel does not know", QStringLiteral("PP2026999999"), false,
         {"GET public/order/detail", "POST public/order/close", "GET public/order/detail"},
         appLocalizations().checkOrderStatusFailed() + QStringLiteral(": Order does not exist")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        panel.failNext("GET", list, 1,
                       testpanel::Reply::envelope(Json{{"list", Json::array({{{"order_no", c.shown.toStdString()},
                                                                               {"status", 1},
                                                                               {"amount", 1000},
                                                                               {"subscribe_id", 1},
                                                                               {"quantity", 1},
                                                                               {"type", 1}}})},
                                                       {"total", 1}}));
        auto *orders = showAtRoot(new OrdersPage(store));
        ASSERT_TRUE(runUntil([&] { return !orders->isLoading(); }, kBound));
        ASSERT_EQ(orders->orders().size(), 1);
        if (c.paidElsewhere)
            ASSERT_TRUE(testsupport::run(api().submitPayment(orderNo, -1)).isPaid());
        panel.clearRequests();
        messages.clear();
        testsupport::run(orders->cancelOrder(orders->orders().front()));
        ASSERT_TRUE(runUntil([&] { return !orders->isLoading(); }, kBound));
        EXPECT_EQ(requestLine(panel), c.requests);
        EXPECT_EQ(messages, QStringList{c.said});
    }
}

} // namespace
