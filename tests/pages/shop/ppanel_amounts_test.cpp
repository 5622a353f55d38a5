// What the shop asks for a PPanel plan before its order exists: the plans page prices a plan in its own
// billing unit, and the plan detail's period cards, its summary and the payment page ask the same amount for
// the same choice, the gift balance taken as the panel's order will take it.

#include "l10n/app_localizations.h"
#include "pages/shop/checkout_runner.h"
#include "pages/shop/payment_page.h"
#include "pages/shop/plan_detail_page.h"
#include "pages/shop/plans_page.h"
#include "pages/shop/shop_panel_fixture.h"
#include "providers/account_state.h"
#include "providers/status_manager.h"
#include "support/fake_panel.h"
#include "widgets/base_navigator.h"

#include <QLabel>
#include <QPushButton>

namespace {

using sessiontest::Dialect;
using sessiontest::FakePanel;
using sessiontest::Json;
using testsupport::runUntil;

class PpanelAmountsTest : public ShopPanelFixture
{
  protected:
    void SetUp() override
    {
        ShopPanelFixture::SetUp();
        checkoutServices().showMessage = [](const QString &, std::chrono::milliseconds, MessageTone) {};
        checkoutServices().refreshPendingOrderCount = [] {};
        signIn(Dialect::ppanel);
    }
    // The demo account's gift balance, and its subscription to plan 1 with `usedGb` of its 100 GB used and
    // ten days left, known to the pages.
    void holdPlan(std::int64_t gift, std::int64_t usedGb = 10)
    {
        ASSERT_TRUE(panel.editAccount(Dialect::ppanel, FakePanel::ppanelDemoEmail,
                                      [&](testpanel::FakeAccount &account) {
                                          account.giftAmount = gift;
                                          account.transferEnable = 100LL << 30;
                                          account.upload = 0;
                                          account.download = usedGb << 30;
                                          account.expiredAt = testpanel::fakePanelNowSeconds() + 10 * 86400;
                                      }));
        store.notifier(subscribeInfoProvider).setValue(testsupport::run(api().fetchSubscribeInfo(true)).data);
    }
    // Plan 1's detail at the root, once the period it chose has an amount and its reads are answered.
    PlanDetailPage *openPlanDetail(PlanDefaultChoice choice)
    {
        auto *detail = showAtRoot(
            new PlanDetailPage(store, testsupport::run(api().fetchPlanDetail(1)), std::move(choice)));
        EXPECT_TRUE(runUntil(
            [&] {
                const std::optional<PlanDetailOption> &chosen = detail->selectedOption();
                return chosen && chosen->price && !chosen->isPreLoading &&
                       detail->previewLoadingQuantities().isEmpty() && !detail->readsGiftBalance();
            },
            kBound));
        return detail;
    }
    // The payment page Buy now opened on top, loaded.
    PaymentPage *paymentPage()
    {
        PaymentPage *page = nullptr;
        EXPECT_TRUE(runUntil(
            [&] {
                page = qobject_cast<PaymentPage *>(navigator->topPage());
                return page && !page->isLoading() && page->orderDetail();
            },
            kBound));
        return page;
    }
};

// What a period card shows: its price, the struck price beside it and its sale badge ("" where there is
// none).
QStringList cardTexts(const PlanDetailPage *detail, const QString &type)
{
    const auto *card = detail->findChild<QWidget *>(QStringLiteral("priceCard_") + type);
    if (!card)
        return {QStringLiteral("no card")};
    QStringList texts;
    for (const char *name : {"priceValue", "priceStruck", "priceBadge"}) {
        const QLabel *label = card->findChild<QLabel *>(QLatin1String(name));
        texts.append(label ? label->text() : QString());
    }
    return texts;
}

// A plan billed by the day or by the hour is offered on the plans page in its own unit, as its detail sells
// it: the same quantities, each at the price of that many units, never as a month, a quarter or a year.
TEST_F(PpanelAmountsTest, PlansBilledByTheDayOrTheHourAreOfferedInTheirOwnUnit)
{
    const struct
    {
        qint64 planId;
        QStringList periods;
        // The price with its suffix, which carries one slash.
        QStringList prices;
    } cases[] = {
        {4, {"1 / Days", "7 / Days", "30 / Days"}, {"¥1.00 / Day", "¥6.30 / 7 Days", "¥24.00 / 30 Days"}},
        {5, {"1 / Hours", "24 / Hours"}, {"¥0.10 / Hour", "¥1.80 / 24 Hours"}},
    };
    PlansPage *plans = showPlans();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.planId);
        PlanCard *card = nullptr;
        for (PlanCard *periodic : plans->cards(PlansPage::Filter::periodic)) {
            if (periodic->planId() == c.planId)
                card = periodic;
        }
        ASSERT_NE(card, nullptr);
        QStringList chips;
        for (const QPushButton *chip : card->findChildren<QPushButton *>(QStringLiteral("planChip")))
            chips.append(chip->text());
        EXPECT_EQ(chips, c.periods);
        for (int i = 0; i < c.periods.size(); ++i) {
            card->selectOption(i);
            EXPECT_EQ(card->findChild<QLabel *>(QStringLiteral("planPrice"))->text() + u' ' +
                          card->findChild<QLabel *>(QStringLiteral("planSuffix"))->text(),
                      c.prices.at(i));
        }
        const std::optional<PlanPriceOption> last = card->selectedOption();
        ASSERT_TRUE(last.has_value());
        testsupport::run(plans->openPlanDetail(c.planId, last->priceKey, last->months));
        auto *detail = qobject_cast<PlanDetailPage *>(navigator->topPage());
        ASSERT_NE(detail, nullptr);
        QStringList sold;
        for (const PlanDetailOption &option : detail->options())
            sold.append(option.period);
        EXPECT_EQ(sold, c.periods);
        // (Every request of the page answered: none is left running when the test's panel stops.)
        ASSERT_TRUE(runUntil(
            [&] {
                return detail->selectedOption() && detail->previewLoadingQuantities().isEmpty() &&
                       !detail->readsGiftBalance();
            },
            kBound));
        EXPECT_EQ(detail->selectedOption()->period, c.periods.last());
        navigator->pop();
    }
}

// The reset package and a renewal whose preview the panel refused (a plan held as often as its quota lets,
// on a release that does not spare the held subscription) take the gift balance as their orders will: the
// period card, the summary and the payment page ask the same amount, and the order is made at it (the page
// goes on to its checkout only with an order at the amount it showed).
TEST_F(PpanelAmountsTest, TheGiftBalanceIsTakenBeforeTheOrderAsTheOrderTakesIt)
{
    // What happens after the checkout is not the matter here (nor a paid page's return home afterwards).
    QStringList checkedOut;
    checkoutServices().submitPayment = [&checkedOut](QString orderNo, qint64) -> QCoro::Task<CheckoutResult> {
        checkedOut.append(orderNo);
        throw std::runtime_error("not paid here");
        co_return CheckoutResult{};
    };
    const struct
    {
        const char *name;
        std::int64_t gift;
        PlanDefaultChoice choice;
        QString type;
        std::string path;
        // The period card's price: the gift balance is never taken off there.
        QString card;
        QStringList rows;
        QString toPay;
        std::int64_t cents;
    } cases[] = {
        {"the reset package",
         300,
         {.preferResetPackage = true, .renewsHeldPlan = true},
         "reset_price",
         "/v1/public/order/reset",
         "¥5.00",
         {"Original price:=¥5.00", "Balance deduction:=-¥3.00", "Amount to pay:=¥2.00"},
         "¥2.00",
         200},
        {"a renewal whose preview was refused",
         2000,
         {.renewsHeldPlan = true},
         "ppanel_q_1",
         "/v1/public/order/renewal",
         "¥10.00",
         {"Original price:=¥10.00", "Balance deduction:=-¥10.00", "Amount to pay:=¥0.00"},
         "¥0.00",
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        checkedOut.clear();
        panel.clearRequests();
        panel.setPpanelPlanQuota(1, c.type == QLatin1String("ppanel_q_1") ? 1 : 0, true);
        holdPlan(c.gift, 90);
        PlanDetailPage *detail = openPlanDetail(c.choice);
        ASSERT_EQ(detail->selectedOption()->type, c.type);
        EXPECT_EQ(cardTexts(detail, c.type), (QStringList{c.card, QString(), QString()}));
        EXPECT_EQ(amountRows(detail->summary()), c.rows);

        detail->buyButton()->click();
        PaymentPage *page = paymentPage();
        ASSERT_NE(page, nullptr);
        page->selectMethod(-1);
        ASSERT_EQ(page->payButton()->label(), appLocalizations().immediatelyPay() + u' ' + c.toPay);
        EXPECT_EQ(amountRows(page).last(), QStringLiteral("Amount to pay:=") + c.toPay);
        page->payButton()->click();
        ASSERT_TRUE(runUntil([&] { return !checkedOut.isEmpty(); }, kBound));
        EXPECT_EQ(panel.requestCount("POST", c.path), 1u);
        EXPECT_EQ(testsupport::run(api().fetchOrderDetail(checkedOut.first())).totalAmount, c.cents);
    }
}

// A period card tells the plan's price after its tier discount and the coupon, the price before them struck
// beside it and the badge of the tier's discount (or, where the tier takes nothing, the coupon's) alone,
// never the gift balance: that lowers the amount to pay, which the summary sums, but it is no price of the
// plan.
TEST_F(PpanelAmountsTest, APeriodCardsSaleLeavesTheGiftBalanceOut)
{
    holdPlan(300);
    const struct
    {
        std::optional<QString> coupon;
        QString type;
        QStringList texts;
    } cases[] = {
        {std::nullopt, "ppanel_q_1", {"¥10.00", "", ""}},
        {std::nullopt, "ppanel_q_3", {"¥27.00", "¥30.00", "-10% Sale"}},
        {std::nullopt, "ppanel_q_12", {"¥96.00", "¥120.00", "-20% Sale"}},
        {"SAVE5", "ppanel_q_1", {"¥5.00", "¥10.00", "-50% Sale"}},
        {"SAVE5", "ppanel_q_3", {"¥22.00", "¥30.00", "-10% Sale"}},
    };
    PlanDetailPage *detail = openPlanDetail({});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.coupon.value_or("no coupon").toStdString() + " " + c.type.toStdString());
        if (c.coupon && !detail->checkedCoupon()) {
            detail->couponInput()->setText(*c.coupon);
            testsupport::run(detail->checkCoupon());
            ASSERT_TRUE(detail->checkedCoupon().has_value());
        }
        EXPECT_EQ(cardTexts(detail, c.type), c.texts);
    }
}

// A purchase whose gift balance the page could not read when it opened is not priced on what the preview took
// of it: the balance is read before the payment is priced, which then asks what the panel's order will (with
// the card's fee, a ¥20.00 balance pays the whole ¥10.60).
TEST_F(PpanelAmountsTest, AGiftBalanceNotReadYetIsReadBeforeThePaymentIsPriced)
{
    holdPlan(2000);
    panel.failNext("GET", "/v1/public/user/info", 1, testpanel::Reply::json(500, Json{{"message", "busy"}}));
    PlanDetailPage *detail = openPlanDetail({});
    ASSERT_TRUE(runUntil([&] { return !detail->readsGiftBalance(); }, kBound));
    ASSERT_EQ(panel.pendingScripted("GET", "/v1/public/user/info"), 0);
    ASSERT_FALSE(store.read(userInfoProvider).has_value());
    detail->buyButton()->click();
    PaymentPage *page = paymentPage();
    ASSERT_NE(page, nullptr);
    page->selectMethod(2);
    const qint64 charged = testsupport::run(api().previewPpanelOrder(std::nullopt, 1, 1, 2)).amount;
    EXPECT_EQ(page->payButton()->label(),
              appLocalizations().immediatelyPay() + u' ' + formatShopCents(charged));
    EXPECT_EQ(charged, 0);
}

} // namespace
