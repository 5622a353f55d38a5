// The PPanel roads from a button to the order the panel makes: paying an order again from the orders
// list.

#include "api/session/session_fixture.h"
#include "l10n/app_localizations.h"
#include "models/ppanel_adapters.h"
#include "pages/shop/checkout_runner.h"
#include "pages/shop/orders_page.h"
#include "pages/shop/payment_checkout_dialog.h"
#include "pages/shop/payment_page.h"
#include "pages/shop/plans_page.h"
#include "pages/shop/shop_panel_fixture.h"
#include "support/fake_panel.h"
#include "widgets/base_navigator.h"
#include "widgets/modal_route.h"

namespace {

using sessiontest::Dialect;
using testsupport::runUntil;

class PpanelPaymentRoadsTest : public ShopPanelFixture
{
  protected:
    void SetUp() override
    {
        ShopPanelFixture::SetUp();
        checkoutServices().showMessage = [this](const QString &text, std::chrono::milliseconds, MessageTone) {
            messages.append(text);
        };
        checkoutServices().refreshPendingOrderCount = [] {};
        signIn(Dialect::ppanel);
    }
    template <class Page> Page *waitForTop()
    {
        Page *page = nullptr;
        EXPECT_TRUE(runUntil([&] { return (page = qobject_cast<Page *>(navigator->topPage())) != nullptr; }, kBound));
        return page;
    }
    // The payment page, once its order (or what is known of it before it exists) and its methods are in.
    PaymentPage *loadedPaymentPage()
    {
        auto *page = waitForTop<PaymentPage>();
        if (page) {
            EXPECT_TRUE(runUntil([&] { return !page->isLoading() && page->orderDetail(); }, kBound));
            EXPECT_FALSE(page->errorMessage().has_value()) << page->errorMessage().value_or(QString()).toStdString();
        }
        return page;
    }
    // Pays the payment page on top with the account balance, until the payment is said to be done.
    void payFromTheBalance()
    {
        PaymentPage *page = loadedPaymentPage();
        ASSERT_NE(page, nullptr);
        page->selectMethod(-1);
        ASSERT_TRUE(page->selectedMethod().has_value());
        page->payButton()->click();
        EXPECT_TRUE(runUntil([&] { return !messages.isEmpty(); }, kBound));
        EXPECT_EQ(messages, QStringList{appLocalizations().paymentSuccess()});
    }
    QStringList messages;
};

// An order opened again from the orders list is paid as the panel stored it: one made with the balance
// offers the balance alone and is paid at once; a PPanel traffic reset (its type 3) is no change of plan and
// asks nothing before its checkout.
TEST_F(PpanelPaymentRoadsTest, OrdersPaidAgainFromTheListKeepTheirOwnTerms)
{
    PpanelAdapters::currentUserSubscribeId = 1002;
    const QString byBalance =
        testsupport::run(api().createPpanelPlanOrderWithPayment(std::nullopt, -1, QStringLiteral("ppanel_q_1"), 1, 1))
            .orderNo;
    const QString reset =
        testsupport::run(api().createPpanelPlanOrderWithPayment(std::nullopt, 1, QStringLiteral("reset_price"), 1,
                                                                std::nullopt))
            .orderNo;
    const auto fromOrders = [&](const QString &orderNo) -> PaymentPage * {
        auto *orders = showAtRoot(new OrdersPage(store));
        EXPECT_TRUE(runUntil([&] { return !orders->isLoading(); }, kBound));
        for (const Order &order : orders->orders()) {
            if (order.tradeNo == orderNo)
                orders->payOrder(order);
        }
        return loadedPaymentPage();
    };

    PaymentPage *page = fromOrders(byBalance);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(methodNames(page), QStringList{"Balance"});
    ASSERT_TRUE(page->selectedMethod().has_value());
    EXPECT_EQ(page->selectedMethod()->id, -1);
    payFromTheBalance();
    EXPECT_EQ(testsupport::run(api().checkOrderStatus(byBalance)), OrderStatus::openingService);

    messages.clear();
    page = fromOrders(reset);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->orderDetail()->type, 3);
    EXPECT_EQ(methodNames(page), QStringList{"Alipay"});
    panel.clearRequests();
    page->payButton()->click();
    const auto topDialog = [&]() -> QWidget * {
        ModalRoute *route = ModalRoute::topmost(navigator.get());
        return route ? route->content() : nullptr;
    };
    ASSERT_TRUE(runUntil([&] { return topDialog() != nullptr; }, kBound));
    EXPECT_NE(qobject_cast<PaymentCheckoutDialog *>(topDialog()), nullptr) << topDialog()->objectName().toStdString();
    EXPECT_EQ(panel.requestCount("POST", "/v1/public/portal/order/checkout"), 1u);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    ModalRoute::topmost(navigator.get())->pop();
}

} // namespace
