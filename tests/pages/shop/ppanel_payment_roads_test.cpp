// The PPanel roads from a button to the order the panel makes: renewing the held plan from the subscription
// card, buying from the plans page, and paying an order again from the orders list.

#include "api/session/session_fixture.h"
#include "l10n/app_localizations.h"
#include "models/ppanel_adapters.h"
#include "pages/home/user_subscription_card.h"
#include "pages/home/user_subscription_card_parts.h"
#include "pages/shop/checkout_runner.h"
#include "pages/shop/orders_page.h"
#include "pages/shop/payment_checkout_dialog.h"
#include "pages/shop/payment_page.h"
#include "pages/shop/plan_detail_page.h"
#include "pages/shop/plans_page.h"
#include "pages/shop/shop_panel_fixture.h"
#include "pages/shop/shop_services.h"
#include "providers/account_state.h"
#include "providers/status_manager.h"
#include "support/fake_panel.h"
#include "widgets/base_navigator.h"
#include "widgets/modal_route.h"

#include <QDateTime>
#include <QPushButton>
#include <functional>

namespace {

using sessiontest::Dialect;
using sessiontest::FakePanel;
using sessiontest::Json;
using testsupport::runUntil;

constexpr std::int64_t kDaySeconds = 86400;

// A PPanel order of one month of plan 1 made with the balance and waiting for payment, as the panel's order
// detail names it.
Json waitingBalanceOrder(const std::string &orderNo, std::int64_t amount)
{
    return Json{{"id", 1},
                {"order_no", orderNo},
                {"type", 1},
                {"quantity", 1},
                {"subscribe_id", 1},
                {"amount", amount},
                {"status", 1},
                {"payment", {{"id", -1}, {"name", "Balance"}, {"platform", "balance"}}},
                {"created_at", 1700000000000},
                {"updated_at", 1700000000000}};
}

// One month of plan 1 before its order exists, as the plan page prices it for an account without a gift
// balance: a purchase, or the renewal of the held subscription.
PaymentPageArgs monthOfPlanOne(bool renewal = false)
{
    return {.planId = 1,
            .period = QStringLiteral("ppanel_q_1"),
            .ppanelQuantity = 1,
            .listPrice = 1000,
            .finalPrice = 1000,
            .renewsHeldPlan = renewal};
}

class PpanelPaymentRoadsTest : public ShopPanelFixture
{
  protected:
    void SetUp() override
    {
        ShopPanelFixture::SetUp();
        m_savedCard = subscriptionCardServices();
        checkoutServices().showMessage = [this](const QString &text, std::chrono::milliseconds, MessageTone) {
            messages.append(text);
        };
        checkoutServices().refreshPendingOrderCount = [] {};
        // The card shows the record the test holds; it loads nothing itself.
        subscriptionCardServices().hasSession = [] { return false; };
        subscriptionCardServices().showPlanDetail = [](QWidget *context, store::Store &store,
                                                       const PlanDetail &plan, const PlanDefaultChoice &choice) {
            showPlanDetailPage(context, store, plan, choice);
        };
        signIn(Dialect::ppanel);
    }
    void TearDown() override
    {
        subscriptionCardServices() = m_savedCard;
        ShopPanelFixture::TearDown();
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
    // The held plan's detail as the subscription card's `action` opens it, or plan 1's as Buy on the plans
    // page does (none), with the subscription the panel now holds and nothing recorded yet.
    void openPlanDetailFrom(const std::optional<SubscriptionAction> &action)
    {
        store.notifier(subscribeInfoProvider).setValue(testsupport::run(api().fetchSubscribeInfo(true)).data);
        panel.clearRequests();
        messages.clear();
        if (action) {
            auto *card = showAtRoot(new UserSubscriptionCard(store));
            ASSERT_TRUE(runUntil([&] { return card->actionButton() != nullptr; }, kBound));
            ASSERT_EQ(card->figures().action, *action);
            card->actionButton()->click();
        } else {
            testsupport::run(showPlans()->openPlanDetail(1, std::nullopt, std::nullopt));
        }
    }
    // Buy now on the plan detail page on top, once its default period is chosen and priced; `pick` is
    // chosen first when given.
    void buyOnThePlanDetail(const std::optional<QString> &pick = std::nullopt)
    {
        auto *detail = waitForTop<PlanDetailPage>();
        ASSERT_NE(detail, nullptr);
        ASSERT_TRUE(runUntil(
            [&] { return detail->selectedOption() && detail->previewLoadingQuantities().isEmpty(); }, kBound));
        if (pick) {
            detail->selectOption(*pick);
            ASSERT_EQ(detail->selectedOption()->type, *pick);
        }
        detail->buyButton()->click();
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
    std::optional<std::int64_t> heldExpiry() const
    {
        return panel.account(Dialect::ppanel, FakePanel::ppanelDemoEmail)->expiredAt;
    }

    QStringList messages;

  private:
    SubscriptionCardServices m_savedCard;
};

// Every action of the subscription card on the held plan renews the subscription the user holds (the panel
// extends it from its expiry, or from now once it has passed), "Buy reset package" included: a period
// picked there renews, the package itself resets that subscription. Buying from the plans page stays a
// purchase, which would make a second subscription. All paid from the balance, the panel's method -1.
TEST_F(PpanelPaymentRoadsTest, RenewActionsRenewTheHeldSubscriptionAndThePlansPageBuys)
{
    const std::int64_t now = testpanel::fakePanelNowSeconds();
    const Json renewal{{"user_subscribe_id", 1002}, {"quantity", 1}, {"payment", -1}, {"coupon", ""}};
    const Json purchase{{"subscribe_id", 1}, {"quantity", 1}, {"payment", -1}, {"coupon", ""}};
    const Json reset{{"user_subscribe_id", 1002}, {"payment", -1}};
    constexpr std::int64_t kGb = std::int64_t(1) << 30;
    const struct
    {
        const char *name;
        std::int64_t expiry;
        // The card's action; none: Buy on the plans page.
        std::optional<SubscriptionAction> action;
        std::string path;
        Json body;
        // The payment extends the held subscription by a month (from its expiry, or from the moment of the
        // payment once that has passed); otherwise the expiry stays.
        bool extends;
        // Traffic used of the 100 GB.
        std::int64_t usedGb = 3;
        // Chosen on the plan detail; none keeps the one it chose.
        std::optional<QString> pick{};
    } cases[] = {
        {"Renew Plan", now + 30 * kDaySeconds, SubscriptionAction::renewPlan, "/v1/public/order/renewal", renewal,
         true},
        {"days left", now + 3 * kDaySeconds, SubscriptionAction::remainingDays, "/v1/public/order/renewal", renewal,
         true},
        {"expired", now - 3 * kDaySeconds, SubscriptionAction::alreadyExpired, "/v1/public/order/renewal", renewal, true},
        {"reset package, a period picked", now + 30 * kDaySeconds, SubscriptionAction::buyResetPackage,
         "/v1/public/order/renewal", renewal, true, 85, QStringLiteral("ppanel_q_1")},
        {"reset package", now + 30 * kDaySeconds, SubscriptionAction::buyResetPackage, "/v1/public/order/reset", reset,
         false, 85},
        {"the plans page", now + 30 * kDaySeconds, std::nullopt, "/v1/public/order/purchase", purchase, false},
    };
    // The expiry a payment made at `paidAt` leaves.
    const auto expiryPaidAt = [](const auto &c, std::int64_t paidAt) {
        return c.extends ? QDateTime::fromSecsSinceEpoch(std::max(c.expiry, paidAt), Qt::UTC).addMonths(1).toSecsSinceEpoch()
                         : c.expiry;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(panel.editAccount(Dialect::ppanel, FakePanel::ppanelDemoEmail, [&](testpanel::FakeAccount &account) {
            account.expiredAt = c.expiry;
            account.upload = 0;
            account.download = c.usedGb * kGb;
        }));
        ASSERT_NO_FATAL_FAILURE(openPlanDetailFrom(c.action));
        buyOnThePlanDetail(c.pick);
        // However long the machine takes, the payment falls between these two moments.
        const std::int64_t before = testpanel::fakePanelNowSeconds();
        payFromTheBalance();
        const std::int64_t after = testpanel::fakePanelNowSeconds();
        const auto sent = panel.requestsTo("POST", c.path);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].json(), c.body);
        EXPECT_EQ(panel.requestCount("POST", "/v1/public/order/renewal") +
                      panel.requestCount("POST", "/v1/public/order/purchase") +
                      panel.requestCount("POST", "/v1/public/order/reset"),
                  1u);
        ASSERT_TRUE(heldExpiry().has_value());
        EXPECT_GE(*heldExpiry(), expiryPaidAt(c, before));
        EXPECT_LE(*heldExpiry(), expiryPaidAt(c, after));
    }
}

// One press of Pay whose order or checkout reply the panel cut after 12 of its 59 bytes sends that request
// once: the panel may have made the order, so the page says the outcome is unknown and points to Orders
// instead of saying the payment failed. The message stays with its Orders action, and Pay sends nothing
// again until the orders have been read.
TEST_F(PpanelPaymentRoadsTest, APayWhoseReplyIsCutIsSentOnceAndPointsToTheOrders)
{
    const ShopServices savedShop = shopServices();
    shopServices().showOrders = [this](QWidget *context) { showOrders(context, store); };
    PpanelAdapters::currentUserSubscribeId = 1002;
    const QString period = QStringLiteral("ppanel_q_1");
    const QString held =
        testsupport::run(api().createPpanelPlanOrderWithPayment(std::nullopt, -1, period, 1, 1)).orderNo;
    const std::string checkout = "/v1/public/portal/order/checkout";
    const struct
    {
        const char *name;
        PaymentPageArgs args;
        std::string path;
    } cases[] = {
        {"renewal",
         {.planId = 1,
          .period = period,
          .ppanelQuantity = 1,
          .listPrice = 1000,
          .finalPrice = 1000,
          .renewsHeldPlan = true},
         "/v1/public/order/renewal"},
        {"purchase",
         {.planId = 1, .period = period, .ppanelQuantity = 1, .listPrice = 1000, .finalPrice = 1000},
         "/v1/public/order/purchase"},
        {"checkout", {.tradeNo = held, .planId = 1, .period = period}, checkout},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StatusManager manager;
        panel.clearRequests();
        messages.clear();
        panel.failNext("POST", c.path, 1,
                       testpanel::Reply::generatedBody(12, testpanel::BodyFraming::contentLength, 59));
        PaymentPage *page = showAtRoot(new PaymentPage(store, c.args));
        ASSERT_TRUE(runUntil([&] { return !page->isLoading() && page->orderDetail(); }, kBound));
        page->selectMethod(-1);
        page->payButton()->click();
        ASSERT_TRUE(runUntil([&] { return !manager.shown().isEmpty(); }, kBound));
        const CommonMessage said = manager.shown().last();
        EXPECT_EQ(said.text, appLocalizations().lookup(QStringLiteral("requestOutcomeUnknownOrder")));
        EXPECT_EQ(said.duration, StatusManager::untilDismissed);
        ASSERT_TRUE(said.actionState.has_value());
        EXPECT_EQ(said.actionState->label, appLocalizations().orders());
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
        EXPECT_EQ(panel.requestCount("POST", c.path), 1u);
        EXPECT_EQ(panel.requestCount("POST", checkout), c.path == checkout ? 1u : 0u);

        EXPECT_FALSE(page->payButton()->isEnabled());
        testsupport::run(page->submitPayment());
        EXPECT_EQ(panel.requestCount("POST", c.path), 1u);
        ASSERT_EQ(manager.shown().size(), 1);
        EXPECT_EQ(manager.shown().last().text, said.text);
        manager.pressAction(manager.shown().last().id);
        ASSERT_TRUE(runUntil([&] { return page->payButton()->isEnabled(); }, kBound));
        page->payButton()->click();
        ASSERT_TRUE(runUntil([&] { return !messages.isEmpty(); }, kBound));
        EXPECT_EQ(messages, QStringList{appLocalizations().paymentSuccess()});
        EXPECT_EQ(panel.requestCount("POST", c.path), 2u);
    }
    shopServices() = savedShop;
}

// A plan that one user may hold once: the panel's preview refuses it with 60006 unless it names the held
// subscription, and its renewal has no such check. Renewing it from the card with a coupon, the previews
// name the held subscription, so the coupon is checked and priced; a release that does not read that
// field still refuses them, and then the coupon is kept for the renewal, whose own reply decides, and the
// page claims no deduction for it. Either way the renewal goes with the coupon.
TEST_F(PpanelPaymentRoadsTest, ACouponRenewsAPlanHeldAsOftenAsItsQuotaLets)
{
    const Json renewal{{"user_subscribe_id", 1002}, {"quantity", 1}, {"payment", -1}, {"coupon", "SAVE5"}};
    const auto summaryTexts = [](const PlanDetailPage *detail) {
        QStringList texts;
        for (const QLabel *label : detail->summary()->findChildren<QLabel *>())
            texts.append(label->text());
        return texts.join(u'|');
    };
    const struct
    {
        const char *name;
        bool heldSubscriptionIgnored;
        // The coupon's line under its name; empty: none.
        QString sale;
        // What the summary asks for the selected month.
        QString toPay;
    } cases[] = {
        {"a release that spares the held subscription", false, QStringLiteral("Sale:-¥5.00"), QStringLiteral("¥5.00")},
        {"a release that reads no held subscription", true, QString(), QStringLiteral("¥10.00")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        panel.setPpanelPlanQuota(1, 1, c.heldSubscriptionIgnored);
        store.notifier(subscribeInfoProvider).setValue(testsupport::run(api().fetchSubscribeInfo(true)).data);
        panel.clearRequests();
        messages.clear();
        auto *card = showAtRoot(new UserSubscriptionCard(store));
        ASSERT_TRUE(runUntil([&] { return card->actionButton() != nullptr; }, kBound));
        ASSERT_EQ(card->figures().action, SubscriptionAction::renewPlan);
        card->actionButton()->click();
        auto *detail = waitForTop<PlanDetailPage>();
        ASSERT_NE(detail, nullptr);
        ASSERT_TRUE(runUntil(
            [&] { return detail->selectedOption() && detail->previewLoadingQuantities().isEmpty(); }, kBound));
        detail->couponInput()->setText(QStringLiteral("SAVE5"));
        testsupport::run(detail->checkCoupon());
        EXPECT_EQ(detail->couponError(), std::nullopt);
        ASSERT_TRUE(detail->checkedCoupon().has_value());
        EXPECT_EQ(detail->checkedCoupon()->code, QStringLiteral("SAVE5"));
        for (const auto &sent : panel.requestsTo("POST", "/v1/public/order/pre"))
            EXPECT_EQ(sent.json()->value("user_subscribe_id", Json()), Json(1002)) << sent.json()->dump();
        const QLabel *sale = detail->findChild<QLabel *>(QStringLiteral("couponSale"));
        EXPECT_EQ(sale ? sale->text() : QString(), c.sale);
        const QString summary = summaryTexts(detail);
        EXPECT_TRUE(summary.endsWith(c.toPay)) << summary.toStdString();
        if (c.sale.isEmpty())
            EXPECT_FALSE(summary.contains(u'-')) << summary.toStdString();
        buyOnThePlanDetail();
        if (c.sale.isEmpty()) {
            // The page claimed no deduction, so the order the panel made with the coupon costs less than Pay
            // said: it is shown before anything is paid, and the second press pays it.
            StatusManager manager;
            PaymentPage *page = loadedPaymentPage();
            ASSERT_NE(page, nullptr);
            page->selectMethod(-1);
            page->payButton()->click();
            ASSERT_TRUE(runUntil([&] { return !manager.shown().isEmpty(); }, kBound));
            EXPECT_EQ(panel.requestCount("POST", "/v1/public/portal/order/checkout"), 0u);
            EXPECT_EQ(page->payButton()->label(), appLocalizations().immediatelyPay() + QStringLiteral(" ¥5.00"));
            page->payButton()->click();
            ASSERT_TRUE(runUntil([&] { return !messages.isEmpty(); }, kBound));
            EXPECT_EQ(messages, QStringList{appLocalizations().paymentSuccess()});
        } else {
            payFromTheBalance();
        }
        const auto sent = panel.requestsTo("POST", "/v1/public/order/renewal");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].json(), renewal);
        EXPECT_EQ(panel.requestCount("POST", "/v1/public/order/purchase"), 0u);
    }
}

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

// A new order that asks another amount than Pay showed is not paid on that press: nothing reaches the
// checkout, the page shows the order's own amount and says so, offering to cancel. A second Pay pays the
// order at the amount now shown; the message's Cancel cancels it and leaves.
TEST_F(PpanelPaymentRoadsTest, ANewOrderAtAnotherAmountIsPaidOnlyOnceShown)
{
    const AppLocalizations &l = appLocalizations();
    const QString shown = QStringLiteral("¥10.00");
    const QString created = QStringLiteral("¥1000.00");
    panel.setPpanelOrderSurcharge(99000);
    // Paid last: nothing of a paid page's delayed return home reaches the next case.
    for (const bool pay : {false, true}) {
        SCOPED_TRACE(pay ? "paid" : "cancelled");
        StatusManager manager;
        messages.clear();
        testsupport::run(showPlans()->openPlanDetail(1, std::nullopt, std::nullopt));
        buyOnThePlanDetail();
        PaymentPage *page = loadedPaymentPage();
        ASSERT_NE(page, nullptr);
        page->selectMethod(-1);
        ASSERT_EQ(page->payButton()->label(), l.immediatelyPay() + u' ' + shown);
        panel.clearRequests();
        page->payButton()->click();
        ASSERT_TRUE(runUntil([&] { return !manager.shown().isEmpty() || !messages.isEmpty(); }, kBound));
        EXPECT_EQ(panel.requestCount("POST", "/v1/public/portal/order/checkout"), 0u);
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
        ASSERT_EQ(manager.shown().size(), 1);
        const CommonMessage said = manager.shown().last();
        EXPECT_EQ(said.text, l.orderAmountChanged(created, shown));
        ASSERT_TRUE(said.actionState.has_value());
        EXPECT_EQ(said.actionState->label, l.cancel());
        EXPECT_EQ(page->payButton()->label(), l.immediatelyPay() + u' ' + created);
        EXPECT_TRUE(page->payButton()->isEnabled());
        EXPECT_TRUE(amountRows(page).contains(l.amountToPay() + u':' + u'=' + created))
            << amountRows(page).join(u'|').toStdString();
        const QString orderNo = page->effectiveOrderNo();
        ASSERT_FALSE(orderNo.isEmpty());

        if (pay) {
            page->payButton()->click();
            ASSERT_TRUE(runUntil([&] { return !messages.isEmpty(); }, kBound));
            EXPECT_EQ(messages, QStringList{l.paymentSuccess()});
            EXPECT_EQ(panel.requestCount("POST", "/v1/public/portal/order/checkout"), 1u);
            EXPECT_EQ(testsupport::run(api().checkOrderStatus(orderNo)), OrderStatus::openingService);
        } else {
            manager.pressAction(said.id);
            ASSERT_TRUE(runUntil([&] { return navigator->topPage() != page; }, kBound));
            EXPECT_EQ(messages, QStringList{l.orderCanceled()});
            EXPECT_EQ(panel.requestCount("POST", "/v1/public/portal/order/checkout"), 0u);
            EXPECT_EQ(testsupport::run(api().checkOrderStatus(orderNo)), OrderStatus::canceled);
        }
    }
}

// An order whose amount is no whole number of cents at or above zero shows no amount, in the list and on
// the payment page, and cannot be paid there: Pay says why and nothing reaches the checkout.
TEST_F(PpanelPaymentRoadsTest, AnOrderWithoutAReadableAmountShowsNoneAndCannotBePaid)
{
    const AppLocalizations &l = appLocalizations();
    const struct
    {
        Json amount;
        // What the list and Pay show; none: no amount, and Pay refuses.
        std::optional<QString> shown;
    } cases[] = {
        {Json(nullptr), std::nullopt},
        {Json("12.5"), std::nullopt},
        {Json(-1000), std::nullopt},
        {Json(1000), QStringLiteral("¥10.00")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.amount.dump());
        const Json row{{"id", 900},
                       {"order_no", "PPX900"},
                       {"type", 2},
                       {"quantity", 1},
                       {"subscribe_id", 1},
                       {"amount", c.amount},
                       {"status", 1},
                       {"payment", {{"id", -1}, {"name", "Balance"}, {"platform", "balance"}}},
                       {"created_at", 1700000000000},
                       {"updated_at", 1700000000000}};
        panel.route("GET", "/v1/public/order/list", testpanel::Reply::envelope(Json{{"list", {row}}, {"total", 1}}));
        panel.route("GET", "/v1/public/order/detail", testpanel::Reply::envelope(row));
        auto *orders = showAtRoot(new OrdersPage(store));
        ASSERT_TRUE(runUntil([&] { return !orders->isLoading(); }, kBound));
        ASSERT_EQ(orders->orders().size(), 1);
        EXPECT_EQ(OrderCardDelegate::amountText(orders->orders().front()), c.shown.value_or(QString()));
        orders->payOrder(orders->orders().front());
        PaymentPage *page = loadedPaymentPage();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->selectedMethod().has_value());
        panel.clearRequests();
        messages.clear();
        if (c.shown) {
            EXPECT_EQ(page->payButton()->label(), l.immediatelyPay() + u' ' + *c.shown);
            EXPECT_TRUE(page->payButton()->isEnabled());
            continue;
        }
        EXPECT_TRUE(amountRows(page).isEmpty()) << amountRows(page).join(u'|').toStdString();
        EXPECT_EQ(page->payButton()->label(), l.orderAmountUnreadable());
        EXPECT_FALSE(page->payButton()->isEnabled());
        testsupport::run(page->submitPayment());
        EXPECT_EQ(messages, QStringList{l.orderAmountUnreadable()});
        EXPECT_EQ(panel.requestCount("POST", "/v1/public/portal/order/checkout"), 0u);
    }
}

// An order that the gift balance pays whole is made and paid with the balance, whatever tile the user picks:
// the published servers complete an order of 0 through the balance method alone, and a gateway asked for 0
// refuses it. The order takes the gift it applies.
TEST_F(PpanelPaymentRoadsTest, AnOrderTheGiftPaysWholeIsMadeWithTheBalance)
{
    const struct
    {
        const char *name;
        // The card's action; none: Buy on the plans page.
        std::optional<SubscriptionAction> action;
        std::string path;
    } cases[] = {
        {"renewal", SubscriptionAction::renewPlan, "/v1/public/order/renewal"},
        {"purchase", std::nullopt, "/v1/public/order/purchase"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(panel.editAccount(
            Dialect::ppanel, FakePanel::ppanelDemoEmail, [](testpanel::FakeAccount &account) {
                account.expiredAt = testpanel::fakePanelNowSeconds() + 30 * kDaySeconds;
                account.giftAmount = 1000;
            }));
        ASSERT_NO_FATAL_FAILURE(openPlanDetailFrom(c.action));
        buyOnThePlanDetail();
        PaymentPage *page = loadedPaymentPage();
        ASSERT_NE(page, nullptr);
        // The card, as a user would pick it.
        page->selectMethod(2);
        EXPECT_EQ(methodNames(page), QStringList{"Balance"});
        ASSERT_TRUE(page->selectedMethod().has_value());
        EXPECT_EQ(page->selectedMethod()->id, -1);
        EXPECT_EQ(page->payButton()->label(), appLocalizations().immediatelyPay() + QStringLiteral(" ¥0.00"));
        page->payButton()->click();
        ASSERT_TRUE(runUntil([&] { return !messages.isEmpty(); }, kBound));
        EXPECT_EQ(messages, QStringList{appLocalizations().paymentSuccess()});
        const auto made = panel.requestsTo("POST", c.path);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].json().value_or(Json()).value("payment", Json()), Json(-1)) << made[0].body;
        const auto checkouts = panel.requestsTo("POST", "/v1/public/portal/order/checkout");
        ASSERT_EQ(checkouts.size(), 1u);
        EXPECT_EQ(panel.account(Dialect::ppanel, FakePanel::ppanelDemoEmail)->giftAmount, 0);
    }
}

// An unpaid order of 0 made with a gateway's method cannot be completed, here or on the panel's site: nothing
// reaches the checkout, and the message that stays says it cannot be paid and offers to cancel it (then a new
// order), which gives the gift it holds back.
TEST_F(PpanelPaymentRoadsTest, AnUnpaidOrderOfNothingMadeWithACardCannotBeCompletedHere)
{
    ASSERT_TRUE(panel.editAccount(Dialect::ppanel, FakePanel::ppanelDemoEmail,
                                  [](testpanel::FakeAccount &account) { account.giftAmount = 2000; }));
    const QString orderNo = testsupport::run(api().createPpanelPlanOrderWithPayment(
                                                 std::nullopt, 2, QStringLiteral("ppanel_q_1"), 1, 1))
                                .orderNo;
    const auto gift = [this] {
        return panel.account(Dialect::ppanel, FakePanel::ppanelDemoEmail)->giftAmount;
    };
    EXPECT_EQ(gift(), 2000 - 1060);
    StatusManager manager;
    showAtRoot(new QWidget);
    auto *page =
        new PaymentPage(store, {.tradeNo = orderNo, .planId = 1, .period = QStringLiteral("ppanel_q_1")});
    navigator->push(page);
    ASSERT_TRUE(runUntil([&] { return !page->isLoading() && page->orderDetail(); }, kBound));
    EXPECT_EQ(methodNames(page), QStringList{"Card"});
    panel.clearRequests();
    page->payButton()->click();
    ASSERT_TRUE(runUntil([&] { return !manager.shown().isEmpty() || !messages.isEmpty(); }, kBound));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    EXPECT_EQ(panel.requestCount("POST", "/v1/public/portal/order/checkout"), 0u);
    ASSERT_FALSE(manager.shown().isEmpty());
    const CommonMessage said = manager.shown().last();
    EXPECT_EQ(said.text, shopFailureText(appLocalizations().paymentFailed(),
                                         appLocalizations().orderOfNothingCannotBePaid()));
    ASSERT_TRUE(said.actionState.has_value());
    EXPECT_EQ(said.actionState->label, appLocalizations().cancel());
    // Cancel leaves the page by its own question, and the order is closed.
    manager.pressAction(said.id);
    ASSERT_TRUE(runUntil([&] { return cancelOrderQuestion() != nullptr; }, kBound));
    cancelOrderQuestion()->findChild<QPushButton *>(QStringLiteral("cancelOrderQuestionConfirm"))->click();
    ASSERT_TRUE(runUntil([&] { return navigator->depth() == 0; }, kBound));
    EXPECT_EQ(panel.requestCount("POST", "/v1/public/order/close"), 1u);
    EXPECT_EQ(gift(), 2000);
}

// A new order whose own amount the page could not read is never paid: not on that press, nor on a second
// one, nor while a refresh that reads it runs. Once the refresh has read it, Pay shows its own amount and
// pays that.
TEST_F(PpanelPaymentRoadsTest, ACreatedOrderIsPaidOnlyOnceItsOwnAmountIsRead)
{
    const AppLocalizations &l = appLocalizations();
    const std::string checkout = "/v1/public/portal/order/checkout";
    panel.setPpanelOrderSurcharge(99000);
    const struct
    {
        const char *name;
        // The answer to the first read of the order.
        testpanel::Reply firstRead;
    } cases[] = {
        {"the read fails", testpanel::Reply::envelope(nullptr, 500, "Database query error")},
        {"the read names another order",
         testpanel::Reply::envelope(waitingBalanceOrder("PP0000000001", 1000))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        PaymentPage *page = showAtRoot(new PaymentPage(store, monthOfPlanOne()));
        ASSERT_TRUE(runUntil([&] { return !page->isLoading() && page->orderDetail(); }, kBound));
        page->selectMethod(-1);
        ASSERT_EQ(page->payButton()->label(), l.immediatelyPay() + QStringLiteral(" ¥10.00"));
        panel.clearRequests();
        panel.failNext("GET", "/v1/public/order/detail", 1, c.firstRead);
        page->payButton()->click();
        ASSERT_TRUE(runUntil(
            [&] {
                return panel.requestCount("GET", "/v1/public/order/detail") == 1u && !page->isSubmitting();
            },
            kBound));
        EXPECT_EQ(panel.requestCount("POST", checkout), 0u);
        testsupport::run(page->submitPayment());
        EXPECT_EQ(panel.requestCount("POST", checkout), 0u);
        auto refreshing = page->refreshData();
        testsupport::run(page->submitPayment());
        testsupport::run(std::move(refreshing));
        EXPECT_EQ(panel.requestCount("POST", checkout), 0u);
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
        ASSERT_EQ(page->payButton()->label(), l.immediatelyPay() + QStringLiteral(" ¥1000.00"));
        messages.clear();
        page->payButton()->click();
        ASSERT_TRUE(runUntil([&] { return !messages.isEmpty(); }, kBound));
        EXPECT_EQ(messages, QStringList{l.paymentSuccess()});
        EXPECT_EQ(panel.requestCount("POST", checkout), 1u);
        EXPECT_EQ(panel.requestCount("POST", "/v1/public/order/purchase"), 1u);
    }
}

// Each checkout is preceded by a read of the order: an order that asks another amount on the second press
// than the page showed is not paid on it either; the page shows the new amount and says so.
TEST_F(PpanelPaymentRoadsTest, EveryPressReadsTheOrderBeforeItsCheckout)
{
    const AppLocalizations &l = appLocalizations();
    const std::string checkout = "/v1/public/portal/order/checkout";
    panel.setPpanelOrderSurcharge(99000);
    StatusManager manager;
    PaymentPage *page = showAtRoot(new PaymentPage(store, monthOfPlanOne()));
    ASSERT_TRUE(runUntil([&] { return !page->isLoading() && page->orderDetail(); }, kBound));
    page->selectMethod(-1);
    page->payButton()->click();
    ASSERT_TRUE(runUntil([&] { return !manager.shown().isEmpty(); }, kBound));
    ASSERT_EQ(page->payButton()->label(), l.immediatelyPay() + QStringLiteral(" ¥1000.00"));
    panel.failNext(
        "GET", "/v1/public/order/detail", 1,
        testpanel::Reply::envelope(waitingBalanceOrder(page->effectiveOrderNo().toStdString(), 500000)));
    manager.cancelMessage(manager.shown().last().id);
    page->payButton()->click();
    ASSERT_TRUE(runUntil([&] { return !manager.shown().isEmpty(); }, kBound));
    EXPECT_EQ(panel.requestCount("POST", checkout), 0u);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    EXPECT_EQ(manager.shown().last().text,
              l.orderAmountChanged(QStringLiteral("¥5000.00"), QStringLiteral("¥1000.00")));
    EXPECT_EQ(page->payButton()->label(), l.immediatelyPay() + QStringLiteral(" ¥5000.00"));
}

// The held subscription is named by its id, a whole number above 0: a row whose id is anything else names no
// subscription to renew, so nothing is sent to renew one.
TEST_F(PpanelPaymentRoadsTest, ARenewalNamesOnlyASubscriptionIdAboveZero)
{
    for (const Json &id : {Json(0), Json(-5), Json(1002.9), Json("-5")}) {
        SCOPED_TRACE(id.dump());
        const Json row{
            {"id", id},
            {"user_id", 2},
            {"subscribe_id", 1},
            {"subscribe", {{"id", 1}, {"name", "Demo plan"}, {"unit_price", 1000}, {"unit_time", "Month"}}},
            {"expire_time", (testpanel::fakePanelNowSeconds() + 30 * kDaySeconds) * 1000},
            {"token", "held-token"},
            {"status", 1}};
        panel.route("GET", "/v1/public/user/subscribe",
                    testpanel::Reply::envelope(Json{{"list", {row}}, {"total", 1}}));
        testsupport::run(api().fetchSubscribeInfo(true));
        panel.clearRequests();
        messages.clear();
        PaymentPage *page = showAtRoot(new PaymentPage(store, monthOfPlanOne(true)));
        ASSERT_TRUE(runUntil([&] { return !page->isLoading() && page->orderDetail(); }, kBound));
        page->selectMethod(-1);
        page->payButton()->click();
        ASSERT_TRUE(runUntil([&] { return !messages.isEmpty(); }, kBound));
        EXPECT_EQ(messages, QStringList{shopFailureText(appLocalizations().paymentFailed(),
                                                        appLocalizations().createOrderFailed())});
        EXPECT_EQ(panel.requestCount("POST", "/v1/public/order/renewal"), 0u);
    }
}

} // namespace
