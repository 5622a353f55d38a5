/*
 * Runs the shop calls of the API service (plans, coupons, previews, orders, payments, gift cards,
 * check-in) against a fake panel that speaks a legacy and a PPanel dialect. A test picks a dialect
 * and usually saves a demo token, scripts replies where the seeded ones do not serve, then awaits
 * a call with run() or takes its failure text with failureOf(). Results are checked three ways: by
 * the value or text the caller gets, by the requests the panel recorded, and by how many were
 * sent. The chosen subscription and the loaded language are shared beyond a single call, so tests
 * set them before the calls that read them.
 */
#include "api/session/session_fixture.h"
#include "common/exception_text.h"
#include "l10n/app_localizations.h"
#include "models/order.h"
#include "models/payment_method.h"
#include "models/plan.h"
#include "models/ppanel_adapters.h"
#include "models/shop_pricing.h"

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace sessiontest {
namespace {

// Adds sign-in to the session fixture. The panel and its seeded accounts come from SessionTest;
// tests here change them through panel.route, panel.failNext and panel.editAccount.
class ShopTest : public SessionTest
{
  protected:
    // Signs in by saving a seeded token rather than by a login request. It sends nothing itself:
    // RequestsThatMustNotBeSent calls it twice and still counts 0 requests.
    void signIn(Dialect dialect)
    {
        // The dialect goes first, so the token is saved for the panel kind it belongs to. Calling
        // signIn again with the other dialect is how one test covers both.
        useDialect(dialect);
        run(api().saveToken(
            qs(dialect == Dialect::legacy ? FakePanel::legacyDemoToken : FakePanel::ppanelDemoToken)));
    }
    static std::string path(Dialect dialect, const std::string &legacy, const std::string &ppanel)
    {
        return dialect == Dialect::legacy ? legacyPath(legacy) : ppanelPath(ppanel);
    }
};

// Tests written with TEST_P on this class run once per dialect and read theirs from GetParam();
// expectations that differ are chosen by it inside the test.
class ShopDialectTest : public ShopTest, public ::testing::WithParamInterface<Dialect>
{
};

INSTANTIATE_TEST_SUITE_P(BothDialects, ShopDialectTest, ::testing::Values(Dialect::legacy, Dialect::ppanel),
                         [](const auto &info) {
                             // The returned text ends the test's name, as in ".../legacy", so a
                             // failure shows its dialect. GoogleTest accepts only letters, digits
                             // and underscores here, and each value needs its own name.
                             return info.param == Dialect::legacy ? "legacy" : "ppanel";
                         });

// Walks one purchase from the plan list to the checkout, then the top-up, gift cards, check-in and
// coupon check. The steps share one panel account, so their order matters: a later expectation may
// rest on what an earlier call changed.
TEST_P(ShopDialectTest, BuysAPlanAndPaysForIt)
{
    const Dialect dialect = GetParam();
    const bool legacy = dialect == Dialect::legacy;
    signIn(dialect);

    const PlanResponse plans = run(api().fetchPlans());
    // ASSERT rather than EXPECT: front() on an empty list is undefined, so the test has to stop
    // here.
    ASSERT_FALSE(plans.data.isEmpty());
    EXPECT_EQ(plans.data.front().name, QStringLiteral("Demo plan"));
    const PlanDetail detail = run(api().fetchPlanDetail(1));
    EXPECT_EQ(detail.id, 1);
    // Prices are whole cents: 1000 is ¥10.00.
    EXPECT_EQ(detail.monthPrice, 1000);
    // Quantity options belong to PPanel plans; a legacy detail must leave the optional empty, not
    // hold an empty list.
    EXPECT_EQ(detail.billingOptions.has_value(), !legacy);

    // The seeded orders cover every status; the pending one is cancelled before buying.
    const OrderResponse orders = run(api().fetchOrders());
    // The size is asserted because front() is used below as the order to cancel.
    ASSERT_EQ(orders.data.size(), 5);
    QList<qint64> statuses;
    for (const Order &order : orders.data)
        statuses.append(order.status);
    // The order of the list counts as well as its content: status 0 comes first, which makes
    // front() the pending order. PPanel's five orders read as only four different values, with 2
    // appearing twice.
    EXPECT_EQ(statuses, legacy ? (QList<qint64>{0, 1, 2, 3, 4}) : (QList<qint64>{0, 1, 2, 2, 3}));
    // cancelOrder reports only success, so the next line asks the panel again to see that the
    // order itself changed.
    EXPECT_TRUE(run(api().cancelOrder(orders.data.front().tradeNo)));
    EXPECT_EQ(run(api().checkOrderStatus(orders.data.front().tradeNo)), OrderStatus::canceled);

    // A PPanel order names its payment method (the panel refuses one without): EPay, which charges no fee.
    // (A legacy account balance would pay the order whole when it is saved.)
    panel.editAccount(Dialect::legacy, FakePanel::legacyDemoEmail,
                      [](testpanel::FakeAccount &account) { account.balance = 0; });
    // Both branches buy three months of plan 1 with the same coupon. Legacy names the period
    // "quarter_price"; PPanel gets no quantity (std::nullopt), so the 3 is taken from
    // "ppanel_q_3".
    const QString orderNo =
        legacy ? run(api().createOrder(1, QStringLiteral("quarter_price"), QStringLiteral(" SAVE5 ").trimmed()))
               : run(api().createPpanelPlanOrderWithPayment(QStringLiteral("SAVE5"), 4, QStringLiteral("ppanel_q_3"),
                                                            1, std::nullopt))
                     .orderNo;
    EXPECT_FALSE(orderNo.isEmpty());
    const OrderDetail created = run(api().fetchOrderDetail(orderNo));
    EXPECT_EQ(created.tradeNo, orderNo);
    // For PPanel: 3 × 1000 = 3000, less the quantity discount of 300 and the coupon's 500, gives
    // 2200, and EPay adds nothing. The legacy quarter with the same coupon has to come to the same
    // total.
    EXPECT_EQ(created.totalAmount, 2200);
    EXPECT_EQ(created.status, OrderStatus::waitingPayment);

    const QList<PaymentMethod> methods = run(api().fetchPaymentMethods());
    // methods[1] is read from here on, so a shorter list must end the test.
    ASSERT_GE(methods.size(), 3);
    EXPECT_EQ(methods[1].handlingFeePercent, legacy ? QStringLiteral("2.5") : QStringLiteral("3"));
    // A percentage part and a fixed part are added. Legacy: 2.5 % of 1000 is 25, plus 30 makes 55.
    // PPanel: 3 % is 30, plus 30 makes 60.
    EXPECT_EQ(calculateHandlingFeeCents(1000, methods[1]), legacy ? 55 : 60);
    // A legacy panel lists no balance method: the balance is taken off when the order is saved, and a
    // checkout naming -1 for an order left to pay names no method it has. PPanel lists its balance, which no
    // top-up uses.
    EXPECT_EQ(rechargeEligiblePaymentMethods(methods).size(), methods.size() - (legacy ? 0 : 1));
    // The refused attempt must leave the order open, because the checkout below pays the same
    // order number.
    if (legacy)
        EXPECT_EQ(failureOf(api().submitPayment(orderNo, -1)),
                  QStringLiteral("Payment method is not available"));

    // The method passed here decides only for legacy. A PPanel checkout request carries no payment
    // field (see RequestShapes): the order was made with EPay, so a link comes back although
    // methods[1] is the card, whose own orders are refused in the app.
    const CheckoutResult checkout = run(api().submitPayment(orderNo, methods[1].id));
    EXPECT_TRUE(isOpenablePaymentLink(checkout.data)) << checkout.data.toStdString();
    EXPECT_FALSE(checkout.isPaid());
    // Getting a payment link is not paying: the order has to go on waiting until the panel is told
    // of the money.
    EXPECT_EQ(run(api().checkOrderStatus(orderNo)), OrderStatus::waitingPayment);

    // The published legacy servers sell no top-up: they refuse the deposit as a period they do not know.
    if (legacy)
        EXPECT_EQ(failureOf(api().createBalanceRechargeOrder(5000, 2)), appLocalizations().lookup(QStringLiteral("balanceRechargeNotOffered")));
    else
        EXPECT_FALSE(run(api().createBalanceRechargeOrder(5000, 2)).isEmpty());
    // Redeeming uses the card up, so the same code succeeds once and is refused with the panel's
    // own words the second time.
    EXPECT_TRUE(run(api().redeemGiftCard(QStringLiteral("GIFT-100"))));
    EXPECT_EQ(failureOf(api().redeemGiftCard(QStringLiteral("GIFT-100"))),
              QStringLiteral("The gift card is invalid or has been used"));
    // Takes another code because GIFT-100 is spent by now; this call has a route of its own on the
    // legacy panel.
    EXPECT_TRUE(run(api().redeemXboardGiftCard(QStringLiteral("GIFT-200"))));
    // The first check-in of the account succeeds and the second is still an answer, not an
    // exception: both texts are returned by run().
    EXPECT_EQ(run(api().checkIn()), QStringLiteral("Checked in: +100 MB"));
    EXPECT_EQ(run(api().checkIn()), QStringLiteral("You have already checked in today"));

    if (!legacy)
        return; // PPanel checks coupons in its order preview (PpanelCouponsAreCheckedInThePreview).
    // The reply is kept as JSON that preserves key order and is read into a Coupon only here. 20 %
    // off 1000 leaves 800.
    const nlohmann::ordered_json coupon = run(api().checkCoupon(QStringLiteral("WELCOME20"), 1));
    EXPECT_EQ(fromJson<Coupon>(coupon).calculateDiscountedPrice(1000), 800);
    // WELCOME20 was good for plan 1 just above, so it is the plan that is refused here, not the
    // code.
    EXPECT_EQ(failureOf(api().checkCoupon(QStringLiteral("WELCOME20"), 2)),
              QStringLiteral("This coupon cannot be used for this plan"));
    EXPECT_EQ(failureOf(api().checkCoupon(QStringLiteral("OLD10"), 1)), QStringLiteral("Coupon has expired"));
}

// The published PPanel server has no coupon check of its own: it checks the coupon in the order preview,
// which takes the discount off and refuses a coupon with the codes 50001 to 50006.
TEST_F(ShopTest, PpanelCouponsAreCheckedInThePreview)
{
    signIn(Dialect::ppanel);
    // One text covers every refusal in the table: wrong plan, expired and unknown coupon are not
    // told apart for the user.
    const QString refused = appLocalizations().checkCouponFailed();
    const struct
    {
        // The fields follow the meaning of the columns below, not the order of
        // previewPpanelOrder's arguments, which takes the quantity before the plan.
        const char *code;
        qint64 plan;
        qint64 quantity;
        // The coupon's discount, or the failure.
        std::variant<qint64, QString> expected;
    } cases[] = {
        // 20 % of 2700, and five off 1000.
        {"WELCOME20", 1, 3, qint64(540)}, {"SAVE5", 1, 1, qint64(500)}, {"WELCOME20", 2, 1, refused},
        {"OLD10", 1, 1, refused},         {"NOPE", 1, 3, refused},
    };
    // One loop serves both outcomes: the type held in expected picks the check, a qint64 for an
    // accepted coupon and a QString for a refused one.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.code) + " on plan " + std::to_string(c.plan));
        // get_if gives a null pointer when the variant holds the text, which sends the case to the
        // else branch; std::get there cannot throw, as only two types are possible.
        if (const auto *discount = std::get_if<qint64>(&c.expected)) {
            const PpanelOrderPre preview = run(api().previewPpanelOrder(qs(c.code), c.quantity, c.plan));
            EXPECT_EQ(preview.couponDiscount, *discount);
            // Ties the four amounts together. For WELCOME20 on three units: price 3000, discount
            // 300, coupon 540, so the amount must be 2160. The coupon's percentage is thus taken
            // after the quantity discount.
            EXPECT_EQ(preview.amount, preview.price - preview.discount - *discount);
        } else {
            EXPECT_EQ(failureOf(api().previewPpanelOrder(qs(c.code), c.quantity, c.plan)),
                      std::get<QString>(c.expected));
        }
    }
    // The coupon-check route the Part names is not there.
    EXPECT_TRUE(failureOf(api().checkCoupon(QStringLiteral("WELCOME20"), 1)).has_value());
}

// A coupon kept from the preview that the order itself refuses (50001 to 50006) reads as the preview's
// refusal does, in the window's language, not in the panel's words.
TEST_F(ShopTest, AKeptCouponTheOrderRefusesReadsInTheWindowsLanguage)
{
    signIn(Dialect::ppanel);
    // Japanese is loaded so that the window's words cannot match the panel's by chance. It has to
    // come before the expected text is read on the next line.
    AppLocalizations::load(AppLocale{QStringLiteral("ja"), {}, {}});
    // Keeps the Japanese text as a value of its own; it is compared again after the language has
    // been switched back.
    const QString refused = appLocalizations().checkCouponFailed();
    const struct
    {
        const char *name;
        // A function rather than a ready task, so that each order starts inside its own loop pass
        // with SCOPED_TRACE already naming it.
        std::function<QCoro::Task<PurchaseResult>()> order;
    } cases[] = {
        {"renewal",
         [] { return api().createPpanelRenewalOrderWithPayment(qs("NOPE"), 2, qs("ppanel_q_1"), 1); }},
        {"purchase",
         [] { return api().createPpanelPlanOrderWithPayment(qs("NOPE"), 2, qs("ppanel_q_1"), 1, 1); }},
    };
    // Renewal and purchase use different routes on the panel, and both have to turn the coupon
    // refusal into the same text.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(c.order()), refused);
    }
    // The loaded language is global, so English has to be put back for whatever runs next. The
    // loop uses EXPECT, which does not leave the test, so a mismatch still reaches this line.
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
    // Without this check the loop would prove nothing if Japanese had not been loaded: both texts
    // would be the same English one.
    EXPECT_NE(refused, appLocalizations().checkCouponFailed());
}

// The fee a method's tile names is the one the panel charges: a PPanel method charges only what its
// "fee_mode" names, whatever fee values it stores, and its percentage cut to the cent (3 % of ¥10.50 is
// ¥0.31); a legacy one rounds it (1.5 % of ¥10.50 is ¥0.16).
TEST_P(ShopDialectTest, HandlingFeesAreThoseThePanelCharges)
{
    const bool legacy = GetParam() == Dialect::legacy;
    signIn(GetParam());
    // What one method must show and charge. The label is fixed per method, while the two amounts
    // show how fractions of a cent are treated.
    struct Fee
    {
        QString label;
        qint64 feeOn1000;
        // 1050 brings the fractions out. Legacy Card: 2.5 % is 26.25, rounded to 26, plus 30 is
        // 56. PPanel Card: 3 % is 31.5, cut to 31, plus 30 is 61.
        qint64 feeOn1050;
    };
    const QString none = QStringLiteral("Handling amount:Not available");
    // Keyed by name, so the order in which the panel lists its methods does not matter. A method
    // without a fee has a label of its own and costs 0.
    const std::map<QString, Fee> expected =
        legacy ? std::map<QString, Fee>{{"Alipay", {"Handling amount:1.5%", 15, 16}},
                                        {"Card", {"Handling amount:2.5% + ¥0.30", 55, 56}},
                                        {"Bank transfer", {"Handling amount:¥1.00", 100, 100}},
                                        {"WeChat Pay", {"Handling amount:0.6%", 6, 6}},
                                        {"USDT", {none, 0, 0}}}
               : std::map<QString, Fee>{{"Alipay", {"Handling amount:2%", 20, 21}},
                                        {"Card", {"Handling amount:3% + ¥0.30", 60, 61}},
                                        {"Balance", {none, 0, 0}},
                                        {"EPay", {none, 0, 0}}};
    const QList<PaymentMethod> methods = run(api().fetchPaymentMethods());
    // With at() below refusing unknown names, equal sizes mean that no listed method is left over
    // and none is absent, as long as names do not repeat. The cast is there because QList counts
    // with a signed type.
    ASSERT_EQ(std::size_t(methods.size()), expected.size());
    for (const PaymentMethod &method : methods) {
        SCOPED_TRACE(method.name.toStdString());
        // at() throws std::out_of_range for a name the table lacks, so an unexpected method fails
        // the test instead of being compared with an empty Fee.
        const Fee &fee = expected.at(method.name);
        EXPECT_EQ(formatPaymentHandlingFeeLabel(method, formatShopCents), fee.label);
        EXPECT_EQ(calculateHandlingFeeCents(1000, method), fee.feeOn1000);
        EXPECT_EQ(calculateHandlingFeeCents(1050, method), fee.feeOn1050);
        // The yes-or-no answer must agree with the amount charged, so a page cannot announce a fee
        // of nothing or keep quiet about a real one.
        EXPECT_EQ(paymentMethodHasHandlingFee(method), fee.feeOn1000 > 0);
    }
}

// Only a method without "fee_mode" is a legacy one; a PPanel mode that is no whole number cannot be priced,
// and the method is refused rather than charged both fees or a mode rounded out of it.
// An id names one method: a list that names one twice keeps the first, so one tile is chosen and its fee
// is the one charged.
TEST_P(ShopDialectTest, AMethodIdListedTwiceNamesTheFirstMethod)
{
    const Dialect dialect = GetParam();
    signIn(dialect);
    // Ids 7, 8, 7: the repeated id is not next to its twin, and the two carry different fees (50
    // and 300), so the fee shows which one was kept. The rows have no "fee_mode", so both dialects
    // read the legacy fee fields.
    const Json rows = Json::array({
        {{"id", 7}, {"name", "First"}, {"payment", "epay"}, {"handling_fee_fixed", "50"}},
        {{"id", 8}, {"name", "Other"}, {"payment", "epay"}},
        {{"id", 7}, {"name", "Second"}, {"payment", "epay"}, {"handling_fee_fixed", "300"}},
    });
    // The same rows are wrapped differently: legacy puts the list directly under "data", PPanel
    // puts it under "list" inside the envelope's data.
    if (dialect == Dialect::legacy)
        panel.route("GET", legacyPath("/user/order/getPaymentMethod"), Reply::json(Json{{"data", rows}}));
    else
        panel.route("GET", ppanelPath("public/portal/payment-method"), Reply::envelope(Json{{"list", rows}}));
    const QList<PaymentMethod> methods = run(api().fetchPaymentMethods());
    QStringList names;
    for (const PaymentMethod &method : methods)
        names.append(method.name);
    // The second row with id 7 is gone, and the remaining ones keep the panel's order.
    EXPECT_EQ(names, (QStringList{"First", "Other"}));
    // 50 is the fee of "First"; 300 here would mean that the later row had replaced its values.
    EXPECT_EQ(calculateHandlingFeeCents(1000, methods.front()), 50);
}

// Sends one and the same method with a different "fee_mode" each time and checks that the fee, the
// refusal and the label agree. A mode is accepted as a whole number or as text holding one.
TEST_F(ShopTest, PpanelFeeModesThatCannotBeReadRefuseTheMethod)
{
    signIn(Dialect::ppanel);
    const QString refused = QStringLiteral("Handling amount out of range: this method cannot be used");
    const struct
    {
        // std::nullopt leaves the key out of the row, while Json(nullptr) sends an explicit null.
        // They differ: without the key both fee parts are charged, with null the method is
        // refused.
        std::optional<Json> mode;
        // The fee on ¥10.00 of 2 % and ¥0.50, or none when the method is refused.
        std::optional<qint64> fee;
        // A refused method shows a text saying so, never a fee label that could be taken for "no
        // fee".
        QString label;
    } cases[] = {
        {std::nullopt, 70, "Handling amount:2% + ¥0.50"},
        {Json(1), 20, "Handling amount:2%"},
        {Json("2"), 50, "Handling amount:¥0.50"},
        {Json(nullptr), std::nullopt, refused},
        {Json("x"), std::nullopt, refused},
        {Json(2.5), std::nullopt, refused},
        {Json(true), std::nullopt, refused},
        {Json::array({3}), std::nullopt, refused},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode ? c.mode->dump() : "absent");
        // The base row has both parts, 2 % and 50. On 1000 the percentage alone is 20 (mode 1),
        // the fixed part alone 50 (mode 2), and both together 70, so each result shows which parts
        // were counted.
        Json row{{"id", 9}, {"name", "Gateway"}, {"platform", "epay"}, {"fee_percent", 2}, {"fee_amount", 50}};
        if (c.mode)
            row["fee_mode"] = *c.mode;
        // The route is set again on each pass, and the fetch after it has to ask the panel anew; a
        // list remembered from the previous pass would fail the next case.
        panel.route("GET", "/v1/public/portal/payment-method", Reply::envelope(Json{{"list", Json::array({row})}}));
        const QList<PaymentMethod> methods = run(api().fetchPaymentMethods());
        // A method that cannot be priced is still listed. It stays visible with its refusal label
        // instead of vanishing from the page.
        ASSERT_EQ(methods.size(), 1);
        // Both sides are optionals: an empty one means "no price" and is not equal to a fee of 0.
        EXPECT_EQ(calculateHandlingFeeCents(1000, methods[0]), c.fee);
        EXPECT_EQ(paymentMethodIsRefused(methods[0], 1000), !c.fee.has_value());
        EXPECT_EQ(formatPaymentHandlingFeeLabel(methods[0], formatShopCents), c.label);
    }
}

// A preview whose amount to pay is no price (unreadable, missing, a fraction of a cent or below zero) is no
// preview: it never offers the plan for nothing.
TEST_F(ShopTest, APpanelPreviewWithoutAnAmountToPayPricesNothing)
{
    signIn(Dialect::ppanel);
    // The general text for a reply the server got wrong: the user is told that the order failed,
    // not that an amount was bad.
    const QString abnormal = appLocalizations().createOrderFailedServerError();
    const struct
    {
        // As in the fee modes, std::nullopt means the key is left out and Json(nullptr) means it
        // is sent as null; both are refused here.
        std::optional<Json> amount;
        // Empty when the preview must fail. A sent 0 is a real price, so Json(0) gives 0, whereas
        // an unreadable amount must not turn into 0.
        std::optional<qint64> expected;
    } cases[] = {
        {Json(10200), 10200}, {Json("10200"), 10200}, {Json(0), 0},
        {Json(nullptr), std::nullopt}, {std::nullopt, std::nullopt}, {Json("abc"), std::nullopt},
        {Json("NaN"), std::nullopt}, {Json(-1000), std::nullopt}, {Json(12.5), std::nullopt},
        {Json(true), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.amount ? c.amount->dump() : "absent");
        // All other fields are valid, so only "amount" can decide the case. They also do not add
        // up to it: 12000 with no deductions against 10200, which shows that the amount is taken
        // as sent and not worked out from the price.
        Json data{{"price", 12000}, {"discount", 0}, {"coupon_discount", 0}, {"fee_amount", 0}};
        if (c.amount)
            data["amount"] = *c.amount;
        panel.route("POST", "/v1/public/order/pre", Reply::envelope(data));
        if (c.expected)
            EXPECT_EQ(run(api().previewPpanelOrder(std::nullopt, 1, 1)).amount, *c.expected);
        else
            EXPECT_EQ(failureOf(api().previewPpanelOrder(std::nullopt, 1, 1)), abnormal);
    }
}

// A PPanel plan is sold at the price the panel charges for each quantity: the card and the plan detail
// show the panel's own preview amount before the preview has come.
TEST_F(ShopTest, PpanelTierPricesAreThePanels)
{
    signIn(Dialect::ppanel);
    // Plan 3 is not in the public list and is opened by its id; its prices have to agree with the
    // panel's too.
    for (const qint64 planId : {1, 2, 3}) {
        SCOPED_TRACE(planId);
        const PlanDetail detail = run(api().fetchPlanDetail(planId));
        // The options are dereferenced on the next line, which is undefined for an empty optional.
        ASSERT_TRUE(detail.billingOptions.has_value());
        for (const PlanBillingOption &option : *detail.billingOptions) {
            // Asked without a coupon and without a payment method, so that the only deduction left
            // is the quantity's own discount.
            const PpanelOrderPre preview =
                run(api().previewPpanelOrder(std::nullopt, option.quantity, planId));
            EXPECT_EQ(option.price, preview.amount) << option.quantity;
            // An option without a discount has no list price to strike through; its plain price
            // then has to equal the panel's price before deductions.
            EXPECT_EQ(option.listPrice.value_or(option.price), preview.price) << option.quantity;
        }
    }
    // Quantity 6 takes the lower discount of quantity 3 (85 rather than its own 90), and every amount is cut
    // to the cent, not rounded: 3009 × 0.85 is 2557.65.
    const PlanDetail internal = run(api().fetchPlanDetail(3));
    // Pairs of quantity and price, compared as a whole so that an extra, absent or reordered
    // option fails too.
    QList<std::pair<qint64, qint64>> prices;
    for (const PlanBillingOption &option : *internal.billingOptions)
        prices.append({option.quantity, option.price});
    // The unit price is 1003. Three units are 3009, and 85 % of that is 2557.65, cut to 2557. Six
    // units are 6018, and 85 % is 5115.3, cut to 5115.
    EXPECT_EQ(prices, (QList<std::pair<qint64, qint64>>{{1, 1003}, {3, 2557}, {6, 5115}}));
}

// Calls the shop operations with no token saved. Each must fail with the sign-in text of its own
// operation, before anything is sent.
TEST_P(ShopDialectTest, EveryOperationNeedsASignIn)
{
    // useDialect and not signIn: the dialect is chosen but there is no token.
    useDialect(GetParam());
    const AppLocalizations &l = appLocalizations();
    // The calls run while this list is being built; each pair holds the failure that came back and
    // the text expected. A call that succeeded leaves the first part empty, which is unequal to
    // any text.
    const std::vector<std::pair<std::optional<QString>, QString>> cases = {
        {failureOf(api().fetchPlans()), l.notLoggedInCannotGetData()},
        {failureOf(api().fetchPlanDetail(1)), l.notLoggedInCannotGetData()},
        {failureOf(api().fetchOrders()), l.notLoggedInCannotGetOrder()},
        {failureOf(api().cancelOrder(QStringLiteral("1"))), l.notLoggedInCannotCancelOrder()},
        {failureOf(api().checkOrderStatus(QStringLiteral("1"))), l.notLoggedInCannotCheckOrderStatus()},
        {failureOf(api().fetchOrderDetail(QStringLiteral("1"))), l.notLoggedInCannotGetOrderDetail()},
        {failureOf(api().createOrder(1, QStringLiteral("month_price"), std::nullopt)),
         l.notLoggedInCannotCreateOrder()},
        {failureOf(
             api().createPpanelPlanOrderWithPayment(std::nullopt, 1, QStringLiteral("ppanel_q_1"), 1, 1)),
         l.notLoggedInCannotCreateOrder()},
        {failureOf(api().checkCoupon(QStringLiteral("X"), 1)), l.notLoggedInCannotCheckCoupon()},
        {failureOf(api().fetchPaymentMethods()), l.notLoggedInCannotGetPaymentMethod()},
        {failureOf(api().submitPayment(QStringLiteral("1"), 1)), l.notLoggedInCannotSubmitPayment()},
        {failureOf(api().createBalanceRechargeOrder(100, 1)), l.notLoggedInCannotCreateOrder()},
        {failureOf(api().createPpanelBalanceRechargeOrder(100, 1)), l.notLoggedInCannotCreateOrder()},
        {failureOf(api().redeemGiftCard(QStringLiteral("G"))), l.notLoggedInCannotRedeemGiftCard()},
        {failureOf(api().redeemXboardGiftCard(QStringLiteral("G"))), l.notLoggedInCannotRedeemGiftCard()},
        {failureOf(api().checkIn()), l.pleaseLogin()},
    };
    // The index is printed because the pairs carry no name; it counts from 0 in the order of the
    // list above.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].first, cases[i].second) << i;
    // The right texts alone could also follow a refusal by the panel; a count of 0 shows that the
    // client stopped by itself.
    EXPECT_EQ(panel.requestCount(), 0u);
}

// Counts the requests to the plan list to tell answers from memory from fresh ones. The expected
// counts add up through the whole test, so a call put in between shifts the later numbers.
TEST_F(ShopTest, PpanelCatalogueIsCachedAndHiddenPlansOpenById)
{
    signIn(Dialect::ppanel);
    const std::string list = ppanelPath("public/subscribe/list");
    const PlanResponse plans = run(api().fetchPlans());
    // Asserted because plans.data[1] and plans.data[2] are read below.
    ASSERT_EQ(plans.data.size(), 4);
    // Billed by the year: one year at the unit price, two with their tier; no month is sold.
    EXPECT_EQ(plans.data[1].monthPrice, std::nullopt);
    EXPECT_EQ(plans.data[1].yearPrice, 10000);
    // Two years at 10000 are 20000; the two-year price of 17000 is that less 15 %.
    EXPECT_EQ(plans.data[1].twoYearPrice, 17000);
    // Billed by the day: no period of months, its quantities of days (1, 7 and 30) only.
    EXPECT_EQ(plans.data[2].monthPrice, std::nullopt);
    // The unit is kept as the panel names it, since a plan sold by days fits none of the month or
    // year price fields.
    EXPECT_EQ(plans.data[2].unitTime, QStringLiteral("Day"));
    ASSERT_TRUE(plans.data[2].billingOptions.has_value());
    EXPECT_EQ(plans.data[2].billingOptions->size(), 3);
    // Repeats the fetch only for the count below; the result is not needed.
    run(api().fetchPlans());
    EXPECT_EQ(run(api().fetchPlanDetail(2)).billingOptions->size(), 2);
    // Two list fetches and the detail of a listed plan have cost one request in all: the detail is
    // answered from the remembered list.
    EXPECT_EQ(panel.requestCount("GET", list), 1u);

    // Plan 3 is not among the listed ones, so its detail cannot come from memory. It still opens,
    // whereas id 99, which the panel does not have, is reported as a plan that does not exist.
    EXPECT_EQ(run(api().fetchPlanDetail(3)).name, QStringLiteral("Internal test"));
    EXPECT_EQ(failureOf(api().fetchPlanDetail(99)), appLocalizations().subscriptionPlanNotExist());
    // The two lookups outside the remembered list brought the count from 1 to 3.
    EXPECT_EQ(panel.requestCount("GET", list), 3u);
    ppanelHttp().clearCaches();
    run(api().fetchPlans());
    // Clearing the caches makes the same fetchPlans call go to the panel again, which is the
    // fourth request.
    EXPECT_EQ(panel.requestCount("GET", list), 4u);
}

// The rows of a summary that name an amount, as "label=value" ("~" for a struck one).
QStringList amountRows(const QList<ShopSummaryRow> &rows)
{
    QStringList texts;
    for (const ShopSummaryRow &row : rows) {
        // The yen sign is what marks a row as an amount; rows with other text are passed over, so
        // a change to those does not disturb the comparison.
        if (row.value.contains(u'¥'))
            texts.append(row.label + u'=' + row.value + (row.strike ? "~" : ""));
    }
    return texts;
}

// The published PPanel server prices a purchase's handling fee on its amount before the gift balance's part
// (none on an amount of 0) and then lets the gift pay what it can of the whole. What the payment page asks
// before the order exists,
// reckoned from the panel's preview, is what the order is then made at; and the order's own fields give
// rows that name each deduction once and add up to that amount.
TEST_F(ShopTest, APpanelOrderCostsWhatItsPreviewPricedAndItsRowsAddUpToIt)
{
    signIn(Dialect::ppanel);
    // Fetched once for all cases: the gift balance changes from case to case, the methods and
    // their fees do not.
    const QList<PaymentMethod> methods = run(api().fetchPaymentMethods());
    // The fee is taken after discount and coupon but before the gift. In "every deduction": 3000 −
    // 300 − 500 = 2200, 2 % of it is 44, together 2244, and a gift of 300 leaves 1944. In the case
    // with a gift of 2000 the whole is 1000 + 60, so the gift pays 1060 and 0 is left.
    const struct
    {
        const char *name;
        std::optional<QString> coupon;
        qint64 plan;
        qint64 quantity;
        QString method;
        // The account's gift balance in cents before the order, which may be more than the order
        // can use.
        qint64 gift;
        // The rows expected both before and after the order exists, in the order the page shows
        // them.
        QStringList rows;
    } cases[] = {
        {"a coupon", QStringLiteral("SAVE5"), 1, 1, "Card", 0,
         {"Original price=¥10.00~", "Coupon deduction=-¥5.00", "Handling amount=+¥0.45", "Amount to pay:=¥5.45"}},
        {"a quantity's tier", std::nullopt, 1, 3, "Card", 0,
         {"Original price=¥30.00~", "Discount amount=-¥3.00", "Handling amount=+¥1.11", "Amount to pay:=¥28.11"}},
        {"part paid by the gift balance", std::nullopt, 1, 1, "Card", 300,
         {"Original price=¥10.00~", "Balance deduction=-¥3.00", "Handling amount=+¥0.60", "Amount to pay:=¥7.60"}},
        {"every deduction", QStringLiteral("SAVE5"), 1, 3, "Alipay", 300,
         {"Original price=¥30.00~", "Discount amount=-¥3.00", "Coupon deduction=-¥5.00", "Balance deduction=-¥3.00",
          "Handling amount=+¥0.44", "Amount to pay:=¥19.44"}},
        {"a gift that pays the whole price and the fee", std::nullopt, 1, 1, "Card", 2000,
         {"Original price=¥10.00~", "Balance deduction=-¥10.60", "Handling amount=+¥0.60", "Amount to pay:=¥0.00"}},
        {"a method without a fee", std::nullopt, 2, 1, "EPay", 0, {"Original price=¥100.00", "Amount to pay:=¥100.00"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the preview, because the preview already reports what the gift would pay.
        // Setting it again in each pass also means that an earlier order's use of it has no effect
        // here.
        panel.editAccount(Dialect::ppanel, FakePanel::ppanelDemoEmail,
                          [&c](testpanel::FakeAccount &account) { account.giftAmount = c.gift; });
        std::optional<PaymentMethod> method;
        // The table names methods by name, so the id that the order needs is looked up in the
        // panel's list.
        for (const PaymentMethod &candidate : methods) {
            if (candidate.name == c.method)
                method = candidate;
        }
        // The id is read through the optional below; a misspelt name has to stop the test here.
        ASSERT_TRUE(method.has_value());
        // As the plan detail opens the payment page.
        const PpanelOrderPre preview = run(api().previewPpanelOrder(c.coupon, c.quantity, c.plan));
        // The period text carries the quantity, for example "ppanel_q_3" for three units.
        const QString period = QStringLiteral("ppanel_q_%1").arg(c.quantity);
        // finalPrice is the preview's amount, for which no method was named, so the fee is not in
        // it yet; giftAmount is the part the gift would pay of that amount. The gift balance is
        // passed as well, because a larger gift can go on to pay the fee.
        const PaymentPageArgs beforeOrder{.planId = c.plan,
                                          .period = period,
                                          .ppanelQuantity = c.quantity,
                                          .couponCode = c.coupon,
                                          .listPrice = preview.price,
                                          .finalPrice = preview.amount,
                                          .giftAmount = preview.giftAmount,
                                          .giftBalance = c.gift};
        // There is no order yet, so a pending detail is made up from the page's own arguments. The
        // result is the amount the page would ask at this moment.
        const std::optional<qint64> asked =
            finalPayAmount(beforeOrder, pendingPpanelOrderDetail(beforeOrder, 0), method, true);

        // The order is made by the panel with the same coupon, method, period and quantity, so its
        // total is worked out independently of the page.
        const QString orderNo =
            run(api().createPpanelPlanOrderWithPayment(c.coupon, method->id, period, c.plan, c.quantity)).orderNo;
        const OrderDetail detail = run(api().fetchOrderDetail(orderNo));
        // The central check: what was asked before equals what the order costs. An empty result of
        // finalPayAmount would fail too, since an empty optional equals no number.
        EXPECT_EQ(asked, detail.totalAmount);
        EXPECT_EQ(amountRows(paymentOrderSummary(beforeOrder, orderNo, detail, method, true)), c.rows);
        // From the orders the page knows only the order; its detail tells the same.
        const PaymentPageArgs fromOrders{.tradeNo = orderNo, .planId = c.plan, .period = period};
        // Here the arguments hold neither preview prices nor a coupon, so the rows can only come
        // from the order's own fields and must still be the same.
        EXPECT_EQ(amountRows(paymentOrderSummary(fromOrders, orderNo, detail, method, true)), c.rows);
        // The order's total already holds the fee and the gift's part; taking either into account
        // a second time would show up here.
        EXPECT_EQ(finalPayAmount(fromOrders, detail, method, true), detail.totalAmount);
    }
}

// An order's quantity counts units of its plan's billing unit: a yearly plan's order of one unit reads
// "1Yearly" where the plan is known (named in the order's row, or among the plans already fetched); the month
// text stays otherwise.
TEST_F(ShopTest, PpanelOrderPeriodsNameTheirPlansUnit)
{
    signIn(Dialect::ppanel);
    // Builds an order row that names its plan only by id, leaving the unit unknown until the plan
    // is found elsewhere.
    const auto row = [](qint64 id, qint64 plan, qint64 quantity) {
        return Json{{"id", id},          {"order_no", "PP" + std::to_string(id)}, {"type", 1}, {"quantity", quantity},
                    {"amount", 10000},   {"status", 1},  {"subscribe_id", plan},  {"created_at", 1700000000000},
                    {"updated_at", 1700000000000}};
    };
    // The one row that brings its plan along, so its unit "Year" is known without the plan list.
    Json named = row(3, 2, 2);
    named["subscribe"] = Json{{"id", 2}, {"name", "Yearly"}, {"unit_price", 10000}, {"unit_time", "Year"}};
    // Four situations: a yearly plan known only by id, a monthly one, a plan named in the row, and
    // plan 9, which the panel's list does not have.
    const Json rows = Json::array({row(1, 2, 1), row(2, 1, 3), named, row(4, 9, 1)});
    panel.route("GET", ppanelPath("public/order/list"),
                testpanel::Reply::envelope(Json{{"list", rows}, {"total", rows.size()}}));
    // Fetches the orders anew on each call, so the second use sees what has been learned from the
    // plans in between.
    const auto periods = [this] {
        QStringList texts;
        for (const Order &order : run(api().fetchOrders()).data)
            texts.append(orderPeriodText(order));
        return texts;
    };
    // Rows 1 and 4 fall back to the month text because their plans are unknown; row 3 already
    // reads "2 Years".
    EXPECT_EQ(periods(), (QStringList{"Monthly", "3 Months", "2 Years", "Monthly"}));
    // The list is not fetched for the orders.
    EXPECT_EQ(panel.requestCount("GET", ppanelPath("public/subscribe/list")), 0u);
    // Called only for its side effect: the fetched plans are remembered and give the unit of plan
    // 2.
    run(api().fetchPlans());
    // Only the first row changes. Plan 9 is still unknown after the fetch, so the last row keeps
    // the month text.
    EXPECT_EQ(periods(), (QStringList{"Yearly", "3 Months", "2 Years", "Monthly"}));
}

// First calls that do not fit the dialect or the period and have to stop inside the client, then
// PPanel calls that do go out, with what they send.
TEST_F(ShopTest, RequestsThatMustNotBeSent)
{
    signIn(Dialect::ppanel);
    // A one-time purchase has no PPanel quantity to send. It fails as an ordinary order failure
    // that the user can read.
    EXPECT_EQ(failureOf(api().createPpanelPlanOrderWithPayment(
                  std::nullopt, 1, QStringLiteral("onetime_price"), 1, std::nullopt)),
              appLocalizations().createOrderFailed());
    signIn(Dialect::legacy);
    // Calling a PPanel operation in a legacy session is a mistake in the program, not something
    // the user did, hence std::logic_error rather than a text.
    EXPECT_THROW(run(api().previewPpanelOrder(std::nullopt, 1, 1)), std::logic_error);
    EXPECT_THROW(run(api().createPpanelRenewalOrderWithPayment(std::nullopt, 2, QStringLiteral("ppanel_q_1"), 1)),
                 std::logic_error);
    // Covers the refused calls of both dialects at once, so it has to stay before the first call
    // that is sent.
    EXPECT_EQ(panel.requestCount(), 0u);

    // With a chosen subscription the reset order names it and the payment method, both as numbers.
    signIn(Dialect::ppanel);
    // Shared state, not an argument: the order call below takes no subscription id, so the reset
    // request gets it from here.
    PpanelAdapters::currentUserSubscribeId = 1002;
    EXPECT_FALSE(run(api().createPpanelPlanOrderWithPayment(std::nullopt, 2, QStringLiteral("reset_price"), 1,
                                                            std::nullopt))
                     .orderNo.isEmpty());
    const auto reset = panel.requestsTo("POST", ppanelPath("public/order/reset"));
    // reset[0] is read next, so an absent request must end the test.
    ASSERT_EQ(reset.size(), 1u);
    // Compares the whole body, so an additional field fails it, and numbers sent as text would not
    // be equal. The plan id given to the call is not sent for a reset.
    EXPECT_EQ(*reset[0].json(), (Json{{"user_subscribe_id", 1002}, {"payment", 2}}));
    const PurchaseResult topUp = run(api().createPpanelBalanceRechargeOrder(800, 2));
    EXPECT_FALSE(topUp.orderNo.isEmpty());
    // A top-up only creates the order here; paying it needs a separate submitPayment call.
    EXPECT_EQ(topUp.checkout, std::nullopt);
    const PpanelOrderPre preview = run(api().previewPpanelOrder(QStringLiteral("SAVE5"), 3, 1));
    // The fields not named keep their defaults and are compared too. 3000 − 300 − 500 = 2200.
    EXPECT_EQ(preview,
              (PpanelOrderPre{.price = 3000, .amount = 2200, .discount = 300, .couponDiscount = 500}));
}

// A redirect of a checkout to another origin must not be followed, and the user must read the
// checkout's own failure text.
TEST_F(ShopTest, ACheckoutRedirectedToAnotherOriginFailsWithTheOperationsText)
{
    // A second panel with its own address and its own request count, so a followed redirect would
    // be seen there.
    FakePanel elsewhere;
    for (const Dialect dialect : {Dialect::legacy, Dialect::ppanel}) {
        SCOPED_TRACE(dialect == Dialect::legacy ? "legacy" : "ppanel");
        signIn(dialect);
        const std::string path = dialect == Dialect::legacy ? legacyPath("/user/order/checkout")
                                                            : ppanelPath("public/portal/order/checkout");
        // Status 307 keeps the method and the body, so a client that followed it would post the
        // payment request to the other origin. The path is valid there too, so only the origin is
        // different.
        panel.route("POST", path,
                    Reply::text(307, "").withHeader("Location", elsewhere.url(qs(path)).toString().toStdString()));
        // Never the network layer's own name of the refusal ("InsecureRedirectError").
        EXPECT_EQ(failureOf(api().submitPayment(QStringLiteral("T1"), 1)), appLocalizations().submitPaymentFailed());
    }
    // Checked once after both dialects; the failure text alone would not show whether the request
    // had been passed on first.
    EXPECT_EQ(elsewhere.requestCount(), 0u);
}

// The three ways a PPanel checkout can end: paid at once, refused because the app has no card
// form, or a link to open.
TEST_F(ShopTest, PpanelCheckoutsFromTheBalanceArePaidCardFormsAreRefusedClearlyAndGatewaysAreLinks)
{
    signIn(Dialect::ppanel);
    // Method -1 is the account balance, and it is named when the order is made, not only at the
    // checkout.
    const PurchaseResult byBalance = run(api().createPpanelPlanOrderWithPayment(
        std::nullopt, -1, QStringLiteral("ppanel_q_1"), 1, std::nullopt));
    const CheckoutResult paid = run(api().submitPayment(byBalance.orderNo, -1));
    // A balance reply is read as type 1 with "true" as its data (ppanelCheckoutBalance in
    // RepliesAndResults). A link has type 1 as well, so callers need isPaid() and not the type.
    EXPECT_TRUE(paid.isPaid());
    // The panel moves the order on within the checkout itself, so no later payment notice is
    // needed.
    EXPECT_EQ(run(api().checkOrderStatus(byBalance.orderNo)), OrderStatus::openingService);

    const PurchaseResult byCard = run(api().createPpanelPlanOrderWithPayment(
        std::nullopt, 2, QStringLiteral("ppanel_q_1"), 1, std::nullopt));
    // The order exists by now; only its checkout is refused, with a text that blames the method
    // and not the order.
    EXPECT_EQ(failureOf(api().submitPayment(byCard.orderNo, 2)),
              appLocalizations().paymentMethodNotSupportedInApp());

    // A gateway answers with its payment page, which is opened as a link and leaves the order waiting.
    const PurchaseResult byGateway = run(api().createPpanelPlanOrderWithPayment(
        std::nullopt, 4, QStringLiteral("ppanel_q_1"), 1, std::nullopt));
    const CheckoutResult link = run(api().submitPayment(byGateway.orderNo, 4));
    // Compares the whole result: type 1 and a page on the panel's own origin that ends in the
    // order number.
    EXPECT_EQ(link, (CheckoutResult{.type = 1, .data = panel.origin() + QStringLiteral("/pay/") + byGateway.orderNo}));
    EXPECT_FALSE(link.isQrCode() || link.isPaid());
    EXPECT_EQ(run(api().checkOrderStatus(byGateway.orderNo)), OrderStatus::waitingPayment);
}

// What each operation sends.
struct Shape
{
    Dialect dialect;
    // The calls wrap their task in failureOf and drop its text: many name orders or codes the
    // panel does not know, and it is the request that counts, not the answer.
    std::function<void(ApiService &)> call;
    std::string method;
    // Written out in full with its prefix instead of being built by legacyPath or ppanelPath, so
    // the prefix is checked as well.
    std::string path;
    // Form fields (legacy POST), JSON fields (PPanel POST) or query values (GET), as their text.
    std::vector<std::pair<std::string, std::string>> fields;
    // Empty means that the content type is not checked.
    std::string contentType = "";
};

// Gives a sent field as text so that one table can cover query, JSON and form values. "<absent>"
// keeps a field that was not sent apart from one sent empty.
std::string fieldText(const testpanel::RecordedRequest &request, const std::string &name)
{
    if (request.method == "GET")
        return request.queryParam(name).value_or("<absent>");
    // JSON is tried before the form, as legacy calls use both kinds of body. The gift card calls,
    // for example, send JSON, which the quotes in their expected values show.
    if (const auto json = request.json()) {
        if (!json->contains(name))
            return "<absent>";
        const Json &value = (*json)[name];
        // Texts keep their quotes and numbers have none: 2 and "2" read differently, so a number
        // sent as text is noticed.
        return value.is_string() ? "\"" + value.get<std::string>() + "\"" : value.dump();
    }
    return request.formField(name).value_or("<absent>");
}

// Some values hold characters that break a badly encoded request. "1 2&x=3" must arrive as one
// trade_no with no field x, and the plus of "C+1" would become a space if it were not escaped in
// the form.
TEST_F(ShopTest, RequestShapes)
{
    using testpanel::Dialect;
    const std::vector<Shape> shapes = {
        {Dialect::legacy,
         [](ApiService &a) { failureOf(a.fetchPlanDetail(7)); },
         "GET",
         "/api/v1/user/plan/fetch",
         {{"id", "7"}}},
        {Dialect::legacy,
         [](ApiService &a) { failureOf(a.cancelOrder(QStringLiteral("A&B"))); },
         "POST",
         "/api/v1/user/order/cancel",
         {{"trade_no", "A&B"}},
         "application/x-www-form-urlencoded"},
        {Dialect::legacy,
         [](ApiService &a) { failureOf(a.checkOrderStatus(QStringLiteral("1 2&x=3"))); },
         "GET",
         "/api/v1/user/order/check",
         {{"trade_no", "1 2&x=3"}, {"x", "<absent>"}}},
        {Dialect::legacy,
         [](ApiService &a) { failureOf(a.fetchOrderDetail(QStringLiteral("T1"))); },
         "GET",
         "/api/v1/user/order/detail",
         {{"trade_no", "T1"}}},
        {Dialect::legacy,
         [](ApiService &a) { failureOf(a.createOrder(3, QStringLiteral("year_price"), std::nullopt)); },
         "POST",
         "/api/v1/user/order/save",
         {{"period", "year_price"}, {"plan_id", "3"}, {"coupon_code", ""}}},
        {Dialect::legacy,
         [](ApiService &a) { failureOf(a.createBalanceRechargeOrder(1234, 2)); },
         "POST",
         "/api/v1/user/order/save",
         {{"period", "deposit"}, {"deposit_amount", "1234"}, {"plan_id", "0"}}},
        {Dialect::legacy,
         [](ApiService &a) { failureOf(a.checkCoupon(QStringLiteral("C+1"), 2)); },
         "POST",
         "/api/v1/user/coupon/check",
         {{"code", "C+1"}, {"plan_id", "2"}}},
        {Dialect::legacy,
         [](ApiService &a) { failureOf(a.submitPayment(QStringLiteral("T1"), 2)); },
         "POST",
         "/api/v1/user/order/checkout",
         {{"trade_no", "T1"}, {"method", "2"}}},
        {Dialect::legacy,
         [](ApiService &a) { failureOf(a.redeemGiftCard(QStringLiteral("G1"))); },
         "POST",
         "/api/v1/user/redeemgiftcard",
         {{"giftcard", "\"G1\""}}},
        {Dialect::legacy,
         [](ApiService &a) { failureOf(a.redeemXboardGiftCard(QStringLiteral("G1"))); },
         "POST",
         "/api/v1/user/gift-card/redeem",
         {{"code", "\"G1\""}}},
        {Dialect::ppanel,
         [](ApiService &a) { failureOf(a.fetchOrders()); },
         "GET",
         "/v1/public/order/list",
         {{"page", "1"}, {"size", "10"}}},
        {Dialect::ppanel,
         [](ApiService &a) { failureOf(a.fetchPlans()); },
         "GET",
         "/v1/public/subscribe/list",
         // The language of the moment the request goes out (the catalogue loads with the first sign-in).
         {{"language", "<current language>"}}},
        {Dialect::ppanel,
         [](ApiService &a) { failureOf(a.cancelOrder(QStringLiteral("P1"))); },
         "POST",
         "/v1/public/order/close",
         {{"orderNo", "\"P1\""}}},
        {Dialect::ppanel,
         [](ApiService &a) { failureOf(a.checkOrderStatus(QStringLiteral("P1"))); },
         "GET",
         "/v1/public/order/detail",
         {{"order_no", "P1"}}},
        {Dialect::ppanel,
         [](ApiService &a) {
             // A named period is turned into months, so "half_year_price" gives quantity 6. A
             // coupon of spaces only counts as none, and this call then leaves the field out.
             failureOf(a.createOrder(2, QStringLiteral("half_year_price"), QStringLiteral("  ")));
         },
         "POST",
         "/v1/public/order/purchase",
         // Numbers: the server binds them to integers and reads a text as id 0.
         {{"subscribe_id", "2"}, {"quantity", "6"}, {"coupon", "<absent>"}}},
        {Dialect::ppanel,
         [](ApiService &a) {
             // The quantity argument of 0 gives way to the 4 in "ppanel_q_4". Without a coupon
             // this call sends an empty text, unlike createOrder, which leaves the field out.
             failureOf(
                 a.createPpanelPlanOrderWithPayment(std::nullopt, -1, QStringLiteral("ppanel_q_4"), 2, 0));
         },
         "POST",
         "/v1/public/order/purchase",
         // The balance is the panel's method -1, sent as it is.
         {{"subscribe_id", "2"}, {"quantity", "4"}, {"payment", "-1"}, {"coupon", "\"\""}}},
        {Dialect::ppanel,
         [](ApiService &a) { failureOf(a.previewPpanelOrder(QStringLiteral(" C "), 3, 1)); },
         "POST",
         "/v1/public/order/pre",
         // No payment method chosen yet: 0, which the server previews without a fee.
         {{"subscribe_id", "1"}, {"quantity", "3"}, {"payment", "0"}, {"coupon", "\"C\""}}},
        {Dialect::ppanel,
         [](ApiService &a) { failureOf(a.previewPpanelOrder(std::nullopt, 1, 1, 4)); },
         "POST",
         "/v1/public/order/pre",
         {{"subscribe_id", "1"}, {"quantity", "1"}, {"payment", "4"}, {"coupon", "\"\""}}},
        {Dialect::ppanel,
         [](ApiService &a) { failureOf(a.checkCoupon(QStringLiteral("C"), 2)); },
         "POST",
         "/v1/public/user/coupon/check",
         {{"code", "\"C\""}, {"plan_id", "2"}}},
        {Dialect::ppanel,
         [](ApiService &a) { failureOf(a.createPpanelBalanceRechargeOrder(1500, 2)); },
         "POST",
         "/v1/public/order/recharge",
         {{"amount", "1500"}, {"payment", "2"}}},
        {Dialect::ppanel,
         [](ApiService &a) { failureOf(a.submitPayment(QStringLiteral("P 1"), 2)); },
         "POST",
         "/v1/public/portal/order/checkout",
         {{"orderNo", "\"P 1\""}, {"payment", "<absent>"}}},
        {Dialect::ppanel,
         [](ApiService &a) { failureOf(a.redeemGiftCard(QStringLiteral("G1"))); },
         "POST",
         "/v1/public/user/redeemgiftcard",
         {{"giftcard", "\"G1\""}}},
        {Dialect::ppanel,
         [](ApiService &a) { failureOf(a.checkIn()); },
         "GET",
         "/v1/public/user/checkin",
         {}},
    };
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const Shape &shape = shapes[i];
        SCOPED_TRACE(std::to_string(i) + " " + shape.path);
        // Each shape signs in anew because neighbouring entries may differ in dialect.
        signIn(shape.dialect);
        // After the sign-in and before the call, so that only the call's own requests are counted.
        // Several shapes share a path, such as order/save, and would otherwise see each other's
        // requests.
        panel.clearRequests();
        shape.call(api());
        const auto sent = panel.requestsTo(shape.method, shape.path);
        // Exactly one: no request means a wrong path or method, two mean that it was repeated.
        ASSERT_EQ(sent.size(), 1u);
        // Both dialects send the saved token as it is, with nothing put in front of it.
        EXPECT_EQ(sent[0].header("Authorization"),
                  shape.dialect == Dialect::legacy ? FakePanel::legacyDemoToken : FakePanel::ppanelDemoToken);
        if (!shape.contentType.empty()) {
            EXPECT_EQ(sent[0].contentType, shape.contentType);
        }
        for (const auto &[name, value] : shape.fields) {
            // The language is worked out at this point and not when the table is built, so it is
            // the one in use at the time of the request.
            const std::string expected = value == "<current language>"
                                             ? PpanelAdapters::resolvePpanelLanguage().toStdString()
                                             : value;
            EXPECT_EQ(fieldText(sent[0], name), expected) << name;
        }
    }

    // The PPanel checkout returns to the portal; the legacy checkout names the panel's origin.
    signIn(Dialect::ppanel);
    panel.clearRequests();
    failureOf(api().submitPayment(QStringLiteral("P1"), 2));
    const auto ppanelCheckout = panel.requestsTo("POST", "/v1/public/portal/order/checkout");
    ASSERT_EQ(ppanelCheckout.size(), 1u);
    // The order number stands in the address as a JSON text, so its quotes appear encoded as %22
    // on both sides.
    EXPECT_EQ(fieldText(ppanelCheckout[0], "returnUrl"),
              "\"" + panel.origin().toStdString() + "/#/payment?order_no=%22P1%22\"");
    // No further clearing is needed: the recorded requests were cleared before the PPanel
    // checkout, and that one went to another path.
    signIn(Dialect::legacy);
    failureOf(api().submitPayment(QStringLiteral("T1"), 2));
    const auto legacyCheckout = panel.requestsTo("POST", "/api/v1/user/order/checkout");
    ASSERT_EQ(legacyCheckout.size(), 1u);
    EXPECT_EQ(legacyCheckout[0].header("Origin"), panel.origin().toStdString());
    // The referer is the origin with a closing slash, while the Origin header has none.
    EXPECT_EQ(legacyCheckout[0].header("Referer"), panel.origin().toStdString() + "/");
}

// Scripted replies and what the caller gets: a result text or a failure text.
struct ReplyCase
{
    const char *name;
    Dialect dialect;
    std::string method;
    std::string path;
    Reply reply;
    // Must use the route scripted in the same case. A call that asks elsewhere would get the
    // panel's usual answer and test nothing of the reply.
    std::function<QString(ApiService &)> call;
    // Failures start with "fail: ", so a result text can never pass for a failure with the same
    // words.
    QString expected;
};

// The prefix also keeps an empty failure text apart from success: the first gives "fail: " and the
// second "ok".
QString failed(const std::optional<QString> &failure)
{
    return failure ? QStringLiteral("fail: ") + *failure : QStringLiteral("ok");
}

// Paid orders that read well, about 60 bytes each.
Json longOrderRows(int count)
{
    Json rows = Json::array();
    // 8000 of these rows make roughly 400,000 bytes, well past the 256 KiB from which the list is
    // decoded on a worker.
    for (int i = 0; i < count; ++i)
        rows.push_back(Json{{"trade_no", "T" + std::to_string(i)}, {"total_amount", i}, {"status", 3}});
    return rows;
}

// Feeds scripted replies, many of them odd, to the shop calls. In general the panel's own message
// is shown when it has one, and the app's text for that operation when it is blank or absent.
TEST_F(ShopTest, RepliesAndResults)
{
    // The table takes its texts from here while it is being built, so the language must not change
    // before the loop has finished.
    const AppLocalizations &l = appLocalizations();
    // Only tells "ok" from the failure text. A blank message of one space counts as no message, so
    // createBlank gives the app's text.
    const auto orderNo = [](ApiService &a) {
        return failed(failureOf(a.createOrder(1, QStringLiteral("month_price"), std::nullopt)));
    };
    // Returns the order number itself. The panel may send it as a number: 42 becomes "42".
    const auto legacyOrderNo = [](ApiService &a) {
        return run(a.createOrder(1, QStringLiteral("month_price"), std::nullopt));
    };
    // Tells a false answer from an exception: "TRUE" as text counts as true, 0 and an empty object
    // as false. An exception is not caught here, so refused cancels use failureOf in their own
    // entries.
    const auto cancel = [](ApiService &a) {
        return run(a.cancelOrder(QStringLiteral("T"))) ? QStringLiteral("true") : QStringLiteral("false");
    };
    // Gives the status as a number. "3" sent as text is read as 3 and legacy words that are no
    // number become 0, while a PPanel status the client does not know becomes -1.
    const auto status = [](ApiService &a) {
        return QString::number(run(a.checkOrderStatus(QStringLiteral("T"))));
    };
    // Shows type and data together. The type may arrive as text ("0" is 0); when it is absent or a
    // boolean it counts as 1, a link.
    const auto checkout = [](ApiService &a) {
        try {
            const CheckoutResult r = run(a.submitPayment(QStringLiteral("T"), 1));
            return QString::number(r.type) + u' ' + r.data;
        } catch (const std::exception &e) {
            return QStringLiteral("fail: ") + QString::fromUtf8(e.what());
        }
    };
    // Uses the top-up, so these cases script order/recharge. An order number of 77 becomes "77",
    // but a reply of status 201 is a failure even though it holds one.
    const auto ppanelOrderNo = [](ApiService &a) {
        try {
            return run(a.createPpanelBalanceRechargeOrder(500, 1)).orderNo;
        } catch (const std::exception &e) {
            return QStringLiteral("fail: ") + QString::fromUtf8(e.what());
        }
    };
    // An empty message is treated differently by dialect: legacy falls back to the app's text,
    // while PPanel passes the empty text on, so the expected result is "fail: " alone.
    const auto checkIn = [](ApiService &a) {
        try {
            return run(a.checkIn());
        } catch (const std::exception &e) {
            return QStringLiteral("fail: ") + QString::fromUtf8(e.what());
        }
    };
    // Counts the methods. An empty list is a valid answer of 0, an object in its place is a
    // failure. When the PPanel route answers 404, the four seeded methods still arrive, so they
    // are fetched another way.
    const auto methods = [](ApiService &a) {
        try {
            return QString::number(run(a.fetchPaymentMethods()).size());
        } catch (const std::exception &e) {
            return QStringLiteral("fail: ") + QString::fromUtf8(e.what());
        }
    };
    // The panel's message is trimmed, so "  Used  " reads "Used". On PPanel a data value of 1 is
    // not taken for true, and the call fails.
    const auto gift = [](ApiService &a) { return failed(failureOf(a.redeemGiftCard(QStringLiteral("G")))); };
    // Shows the coupon as JSON text. A bare true in place of the coupon's data is a failure for
    // legacy, but an empty object for PPanel.
    const auto coupon = [](ApiService &a) {
        try {
            return QString::fromStdString(run(a.checkCoupon(QStringLiteral("C"), 1)).dump());
        } catch (const std::exception &e) {
            return QStringLiteral("fail: ") + QString::fromUtf8(e.what());
        }
    };
    const auto detail = [](ApiService &a) { return failed(failureOf(a.fetchPlanDetail(1))); };
    // Shows the coupon's discount. A refusal code counts as the coupon's also when it is sent as
    // text ("50004"); 50007 lies outside the range and keeps the panel's words.
    const auto preview = [](ApiService &a) {
        try {
            return QString::number(run(a.previewPpanelOrder(QStringLiteral("C"), 1, 1)).couponDiscount);
        } catch (const std::exception &e) {
            return QStringLiteral("fail: ") + QString::fromUtf8(e.what());
        }
    };
    // Counts the orders read, which shows whether rows were passed over: legacy fails on a bad
    // row, PPanel skips an entry that is no object and keeps the others.
    const auto orders = [](ApiService &a) {
        try {
            return QString::number(run(a.fetchOrders()).data.size());
        } catch (const std::exception &e) {
            return QStringLiteral("fail: ") + QString::fromUtf8(e.what());
        }
    };
    const auto L = Dialect::legacy;
    const auto P = Dialect::ppanel;
    const std::vector<ReplyCase> cases = {
        {"createNumeric", L, "POST", "/api/v1/user/order/save",
         Reply::json(Json{{"data", 42}, {"message", "ok"}}), legacyOrderNo, "42"},
        {"create422", L, "POST", "/api/v1/user/order/save",
         Reply::json(422, Json{{"message", "No stock"}, {"data", nullptr}}), orderNo, "fail: No stock"},
        {"create500", L, "POST", "/api/v1/user/order/save",
         Reply::json(500, Json{{"message", "Busy"}, {"data", 1}}), orderNo, "fail: Busy"},
        {"createBlank", L, "POST", "/api/v1/user/order/save",
         Reply::json(Json{{"message", " "}, {"data", nullptr}}), orderNo, "fail: " + l.createOrderFailed()},
        {"cancelTRUE", L, "POST", "/api/v1/user/order/cancel", Reply::json(Json{{"data", "TRUE"}}), cancel,
         "true"},
        {"cancelZero", L, "POST", "/api/v1/user/order/cancel", Reply::json(Json{{"data", 0}}), cancel,
         "false"},
        {"cancelMap", L, "POST", "/api/v1/user/order/cancel", Reply::json(Json{{"data", Json::object()}}),
         cancel, "false"},
        // A refusal that means the sign-in has ended says so in the window's language, not in the panel's.
        {"cancelSignedOut", L, "POST", "/api/v1/user/order/cancel", FakePanel::notLoggedIn(L),
         [](ApiService &a) { return failed(failureOf(a.cancelOrder(QStringLiteral("T")))); },
         "fail: " + l.loginStatusExpired()},
        {"ppanelCancelRefused", P, "POST", "/v1/public/order/close",
         Reply::envelope(nullptr, 500, "Cannot close"),
         [](ApiService &a) { return failed(failureOf(a.cancelOrder(QStringLiteral("T")))); },
         "fail: Cannot close"},
        {"statusText", L, "GET", "/api/v1/user/order/check", Reply::json(Json{{"data", "3"}}), status, "3"},
        {"statusJunk", L, "GET", "/api/v1/user/order/check", Reply::json(Json{{"data", "paid"}}), status,
         "0"},
        {"ppanelStatusUnknown", P, "GET", "/v1/public/order/detail",
         Reply::envelope(Json{{"order_no", "T"}, {"status", 8}}), status, "-1"},
        {"ordersMessage", L, "GET", "/api/v1/user/order/fetch",
         Reply::json(Json{{"message", "Try later"}, {"data", nullptr}}), orders, "fail: Try later"},
        // One order that does not read fails the whole list rather than hiding an unpaid order.
        {"ordersBadRowFailsTheList", L, "GET", "/api/v1/user/order/fetch",
         Reply::json(Json::parse(
             R"({"data": [{"trade_no": "a", "total_amount": "x"}, {"trade_no": "b", "total_amount": 5}, 7]})")),
         orders, "fail: " + l.getOrderDataFailed()},
        {"ordersNumericTextFailsTheList", L, "GET", "/api/v1/user/order/fetch",
         Reply::json(Json::parse(R"({"data": [{"trade_no": "a", "total_amount": 5}, {"trade_no": "b", "status": "0"}]})")),
         orders, "fail: " + l.getOrderDataFailed()},
        {"ordersEmptyList", L, "GET", "/api/v1/user/order/fetch", Reply::json(Json{{"data", Json::array()}}),
         orders, "0"},
        // Only the top-level "data" list holds the orders.
        {"ordersOtherDataListsIgnored", L, "GET", "/api/v1/user/order/fetch",
         Reply::json(Json::parse(R"({"extra": {"data": [7]}, "data": [{"trade_no": "a", "total_amount": 5}]})")),
         orders, "1"},
        // A long history (over 256 KiB) is decoded on a worker: all of it is read, and a bad last row fails it.
        {"ordersLongList", L, "GET", "/api/v1/user/order/fetch", Reply::json(Json{{"data", longOrderRows(8000)}}),
         orders, "8000"},
        {"ordersLongListBadLastRow", L, "GET", "/api/v1/user/order/fetch", [] {
             // Built by a lambda called on the spot, since the spoiled row has to be added to the
             // long list first.
             Json rows = longOrderRows(8000);
             // A status sent as text makes the row unreadable. It stands last, so reading that
             // stopped early or reported partial results would give a count instead of the
             // failure.
             rows.push_back(Json{{"trade_no", "last"}, {"status", "0"}});
             return Reply::json(Json{{"data", std::move(rows)}});
         }(),
         orders, "fail: " + l.getOrderDataFailed()},
        {"ordersFloatAmountRead", L, "GET", "/api/v1/user/order/fetch",
         Reply::json(Json::parse(R"({"data": [{"trade_no": "a", "total_amount": 1990.0, "plan": null}]})")),
         orders, "1"},
        // PPanel rows are converted leniently first; what is not a row at all is passed over.
        // The published server answers an account without orders with a null list, or none.
        {"ppanelOrdersNullList", P, "GET", "/v1/public/order/list",
         Reply::envelope(Json{{"list", nullptr}, {"total", 0}}), orders, "0"},
        {"ppanelOrdersWithoutList", P, "GET", "/v1/public/order/list", Reply::envelope(Json{{"total", 0}}), orders,
         "0"},
        {"ppanelOrdersJunkRowSkipped", P, "GET", "/v1/public/order/list",
         Reply::envelope(Json::parse(
             R"({"list": [{"order_no": "a", "amount": "abc"}, "junk", {"order_no": "b", "trade_no": 5}]})")),
         orders, "2"},
        {"planDetailText", L, "GET", "/api/v1/user/plan/fetch", Reply::json(Json{{"data", "x"}}),
         [](ApiService &a) {
             // A "data" that is a text and no object does not fail the call: the detail comes back
             // with an empty name and id 0, which gives "#0".
             const PlanDetail d = run(a.fetchPlanDetail(1));
             return d.name + u'#' + QString::number(d.id);
         },
         "#0"},
        {"planDetail404Missing", L, "GET", "/api/v1/user/plan/fetch",
         Reply::json(404, Json{{"message", "订阅计划不存在"}}), detail,
         "fail: " + l.subscriptionPlanNotExist()},
        {"planDetail404Other", L, "GET", "/api/v1/user/plan/fetch",
         Reply::json(404, Json{{"message", "gone"}}), detail, "fail: " + l.getPlanDetailFailed() + ": 404"},
        // The real legacy panel refuses with HTTP 500 and its text, and a bad session with 403.
        {"planDetail500Missing", L, "GET", "/api/v1/user/plan/fetch",
         FakePanel::legacyRefusal("订阅计划不存在"), detail, QStringLiteral("fail: 订阅计划不存在")},
        {"planDetail500Text", L, "GET", "/api/v1/user/plan/fetch", FakePanel::legacyRefusal("Plan sold out"),
         detail, QStringLiteral("fail: Plan sold out")},
        {"planDetail500Bare", L, "GET", "/api/v1/user/plan/fetch", Reply::text(500, "Server Error"), detail,
         "fail: " + l.getPlanDetailFailed() + ": HTTP 500"},
        {"planDetail403", L, "GET", "/api/v1/user/plan/fetch", FakePanel::notLoggedIn(L), detail,
         "fail: " + l.loginStatusExpired()},
        {"plans500", L, "GET", "/api/v1/user/plan/fetch", FakePanel::legacyRefusal("Shop closed"),
         [](ApiService &a) { return failed(failureOf(a.fetchPlans())); },
         QStringLiteral("fail: Shop closed")},
        {"checkoutQrText", L, "POST", "/api/v1/user/order/checkout",
         Reply::json(Json{{"type", "0"}, {"data", "weixin://qr"}}), checkout, "0 weixin://qr"},
        {"checkoutNoType", L, "POST", "/api/v1/user/order/checkout",
         Reply::json(Json{{"data", "https://pay.test/1"}}), checkout, "1 https://pay.test/1"},
        {"checkoutBoolType", L, "POST", "/api/v1/user/order/checkout",
         Reply::json(Json{{"type", true}, {"data", "https://pay.test/1"}}), checkout, "1 https://pay.test/1"},
        {"checkoutPaid", L, "POST", "/api/v1/user/order/checkout",
         Reply::json(Json{{"type", -1}, {"data", true}}), checkout, "-1 true"},
        {"checkoutMessage", L, "POST", "/api/v1/user/order/checkout",
         Reply::json(Json{{"message", "Closed"}, {"data", nullptr}}), checkout, "fail: Closed"},
        // A link that is no web address comes back as sent: the checkout refuses to open it, saying which.
        {"checkoutUnsafeLink", L, "POST", "/api/v1/user/order/checkout",
         Reply::json(Json{{"type", 1}, {"data", "javascript:alert(1)"}}), checkout, "1 javascript:alert(1)"},
        {"ppanelCheckoutUnsafeLink", P, "POST", "/v1/public/portal/order/checkout",
         Reply::envelope(Json{{"type", "url"}, {"checkout_url", "file:///etc/passwd"}}), checkout,
         "1 file:///etc/passwd"},
        // As the real panel answers: paid from the balance without a link, and a card form without one.
        {"ppanelCheckoutBalance", P, "POST", "/v1/public/portal/order/checkout",
         Reply::envelope(Json{{"type", "balance"}}, 200, "success"), checkout, "1 true"},
        {"ppanelCheckoutStripe", P, "POST", "/v1/public/portal/order/checkout",
         Reply::envelope(
             Json{{"type", "stripe"}, {"stripe", {{"publishable_key", "pk"}, {"client_secret", "cs"}}}}, 200,
             "success"),
         checkout, "fail: " + l.paymentMethodNotSupportedInApp()},
        {"ppanelCheckoutOkWithMsg", P, "POST", "/v1/public/portal/order/checkout",
         Reply::envelope(nullptr, 200, "Nothing to pay"), checkout, "fail: Nothing to pay"},
        {"ppanelCheckoutEmpty", P, "POST", "/v1/public/portal/order/checkout", Reply::envelope(nullptr, 500),
         checkout, "fail: " + l.submitPaymentFailedServerError()},
        {"orderNoEmptyMessageHidesMsg", P, "POST", "/v1/public/order/recharge",
         Reply::json(Json{{"message", ""}, {"msg", "x"}, {"data", nullptr}}), ppanelOrderNo,
         "fail: " + l.createOrderFailedServerError()},
        {"orderNoMsgDataFalse", P, "POST", "/v1/public/order/recharge",
         Reply::json(Json{{"msg", "Too small"}, {"data", false}}), ppanelOrderNo, "fail: Too small"},
        {"orderNoNumber", P, "POST", "/v1/public/order/recharge",
         Reply::json(Json{{"data", {{"order_no", 77}}}}), ppanelOrderNo, "77"},
        {"orderNoObjectWithout", P, "POST", "/v1/public/order/recharge",
         Reply::json(Json{{"data", {{"id", 1}}}}), ppanelOrderNo,
         "fail: " + l.createOrderFailedServerError()},
        {"orderNoStatus201", P, "POST", "/v1/public/order/recharge", Reply::json(201, Json{{"data", "N1"}}),
         ppanelOrderNo, "fail: " + l.createOrderFailedServerError()},
        {"checkinEmptyMessage", L, "GET", "/api/v1/user/checkin",
         Reply::json(Json{{"message", ""}, {"data", false}}), checkIn, "fail: " + l.checkinFailed()},
        {"checkinDataTrue", L, "GET", "/api/v1/user/checkin", Reply::json(Json{{"data", true}}), checkIn,
         l.checkinSuccess()},
        {"ppanelCheckinEmptyMessage", P, "GET", "/v1/public/user/checkin",
         Reply::json(Json{{"message", ""}, {"data", false}}), checkIn, "fail: "},
        {"methodsEmpty", L, "GET", "/api/v1/user/order/getPaymentMethod",
         Reply::json(Json{{"data", Json::array()}}), methods, "0"},
        {"methodsMap", L, "GET", "/api/v1/user/order/getPaymentMethod",
         Reply::json(Json{{"data", Json::object()}}), methods,
         "fail: " + l.getPaymentMethodFailedServerError()},
        {"methods400", L, "GET", "/api/v1/user/order/getPaymentMethod",
         Reply::json(400, Json{{"message", "No"}, {"data", Json::array()}}), methods, "fail: No"},
        {"ppanelMethodsFallback", P, "GET", "/v1/public/portal/payment-method", Reply::text(404, ""), methods,
         "4"},
        {"giftDataFalse", L, "POST", "/api/v1/user/redeemgiftcard",
         Reply::json(Json{{"data", false}, {"message", "  Used  "}}), gift, "fail: Used"},
        {"ppanelGiftDataOne", P, "POST", "/v1/public/user/redeemgiftcard", Reply::json(Json{{"data", 1}}),
         gift, "fail: " + l.redeemGiftCardFailed()},
        {"couponDataTrue", L, "POST", "/api/v1/user/coupon/check", Reply::json(Json{{"data", true}}), coupon,
         "fail: " + l.checkCouponFailedServerError()},
        {"couponHtml", L, "POST", "/api/v1/user/coupon/check", Reply::text(200, "<html></html>", "text/html"),
         coupon, "fail: " + l.checkCouponFailedServerError()},
        {"ppanelCouponDataTrue", P, "POST", "/v1/public/user/coupon/check",
         Reply::json(Json{{"code", 200}, {"data", true}}), coupon, "{}"},
        {"ppanelCouponRefused", P, "POST", "/v1/public/user/coupon/check",
         Reply::envelope(nullptr, 400, "bad"), coupon, "fail: " + l.checkCouponFailedServerError()},
        // The preview's coupon refusals read as the coupon's failure; its other refusals keep their text.
        {"ppanelPreviewCouponMissing", P, "POST", "/v1/public/order/pre",
         Reply::envelope(nullptr, 50001, "Coupon does not exist"), preview, "fail: " + l.checkCouponFailed()},
        {"ppanelPreviewCouponUsedUp", P, "POST", "/v1/public/order/pre",
         Reply::envelope(nullptr, 50006, "Coupon used up"), preview, "fail: " + l.checkCouponFailed()},
        {"ppanelPreviewCouponCodeAsText", P, "POST", "/v1/public/order/pre",
         Reply::json(Json{{"code", "50004"}, {"msg", "Coupon limit"}}), preview,
         "fail: " + l.checkCouponFailed()},
        {"ppanelPreviewOtherRefusal", P, "POST", "/v1/public/order/pre",
         Reply::envelope(nullptr, 50007, "Subscribe sold out"), preview, "fail: Subscribe sold out"},
        {"ppanelPreviewCouponTaken", P, "POST", "/v1/public/order/pre",
         Reply::envelope(Json{{"price", 1000}, {"amount", 800}, {"coupon", "C"}, {"coupon_discount", 200}}),
         preview, "200"},
    };
    for (const ReplyCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Comes before the route is scripted, and sets the dialect that decides which paths the
        // call will use.
        signIn(c.dialect);
        // A later route for the same method and path has to replace the earlier one, as many cases
        // script the same path one after another.
        panel.route(c.method, c.path, c.reply);
        EXPECT_EQ(c.call(api()), c.expected);
    }
}

// Turns a task of any result type into one without a result, so that operations returning orders,
// checkouts or texts fit into one table. An exception of the inner task passes through the
// co_await unchanged.
template <typename T> QCoro::Task<> dropResult(QCoro::Task<T> task)
{
    // QCoro tasks can be moved but not copied. The parameter is taken by value, so the coroutine
    // owns the task while it is suspended.
    co_await std::move(task);
}

// Keeps the exception itself where failureOf gives only its text, because isOutcomeUnknown has to
// look at what was thrown.
std::exception_ptr failureFrom(QCoro::Task<> task)
{
    try {
        run(std::move(task));
    } catch (...) {
        // Catches everything, so an unexpected kind of exception is reported by the checks of the
        // caller instead of ending the test here.
        return std::current_exception();
    }
    // A null pointer means that the operation succeeded, which for a lost reply is itself an error
    // the caller has to report.
    return nullptr;
}

// Orders, payments and account changes whose reply the panel cut after 12 of its 59 bytes (or, for those
// sent by GET, whose connection it closed before the reply began; for orders, whose accepted reply cannot
// be read, or is longer than the client reads) are not sent again in either dialect: the panel may have
// done what it was asked, so each fails with a text that says the outcome is unknown and where to look
// (the orders for an order).
TEST_F(ShopTest, OrdersAndAccountChangesWhoseReplyIsCutAreSentOnce)
{
    // Two texts for the same situation: this one sends the user to the orders, the other is for
    // changes that no order records.
    const QString order = appLocalizations().lookup(QStringLiteral("requestOutcomeUnknownOrder"));
    const QString change = appLocalizations().lookup(QStringLiteral("requestOutcomeUnknown"));
    const struct
    {
        const char *name;
        Dialect dialect;
        std::string method;
        std::string path;
        // Makes a new task on each call, as a task runs only once and each case is repeated for
        // every kind of loss.
        std::function<QCoro::Task<>()> operation;
        // Also decides which losses are tried: cases that expect the order text get three more
        // below.
        QString failure;
    } cases[] = {
        {"renewal", Dialect::ppanel, "POST", "public/order/renewal",
         [] {
             return dropResult(api().createPpanelRenewalOrderWithPayment(std::nullopt, -1,
                                                                         QStringLiteral("ppanel_q_1"), 1));
         },
         order},
        {"purchase", Dialect::ppanel, "POST", "public/order/purchase",
         [] {
             return dropResult(api().createPpanelPlanOrderWithPayment(std::nullopt, -1,
                                                                      QStringLiteral("ppanel_q_1"), 1, 1));
         },
         order},
        {"checkout", Dialect::ppanel, "POST", "public/portal/order/checkout",
         [] { return dropResult(api().submitPayment(QStringLiteral("T1"), 1)); }, order},
        {"top-up", Dialect::ppanel, "POST", "public/order/recharge",
         [] { return dropResult(api().createPpanelBalanceRechargeOrder(1000, 1)); }, order},
        {"ticket reply", Dialect::ppanel, "POST", "public/ticket/follow",
         [] { return dropResult(api().replyTicket(1, QStringLiteral("hello"))); }, change},
        {"commission transfer", Dialect::ppanel, "POST", "public/user/commission_withdraw",
         [] { return dropResult(api().transferCommission(100)); }, change},
        {"check-in", Dialect::ppanel, "GET", "public/user/checkin",
         [] { return dropResult(api().checkIn()); }, change},
        {"legacy check-in", Dialect::legacy, "GET", "/user/checkin",
         [] { return dropResult(api().checkIn()); }, change},
        {"invite code", Dialect::legacy, "GET", "/user/invite/save",
         [] { return dropResult(api().createInviteCode()); }, change},
        {"order", Dialect::legacy, "POST", "/user/order/save",
         [] { return dropResult(api().createOrder(1, QStringLiteral("month_price"), std::nullopt)); }, order},
        {"legacy checkout", Dialect::legacy, "POST", "/user/order/checkout",
         [] { return dropResult(api().submitPayment(QStringLiteral("T1"), 1)); }, order},
        {"password change", Dialect::legacy, "POST", "/user/changePassword",
         [] {
             return dropResult(api().changePassword(QString::fromLatin1(FakePanel::legacyDemoPassword),
                                                    QStringLiteral("another-password")));
         },
         change},
        {"new ticket", Dialect::legacy, "POST", "/user/ticket/save",
         [] {
             return dropResult(api().createTicket(QStringLiteral("subject"), 1, QStringLiteral("message")));
         },
         change},
    };
    // The renewal's arguments name no subscription, so one has to be chosen before the operations
    // run.
    PpanelAdapters::currentUserSubscribeId = 1002;
    for (const auto &c : cases) {
        // The network layer itself sends a GET again when the connection closes before its reply began.
        std::vector<std::pair<const char *, Reply>> losses{
            {"cut", Reply::generatedBody(12, testpanel::BodyFraming::contentLength, 59)}};
        // Only for GET, where a second request could come from below the client's own code. A POST
        // case has the cut reply as its loss, and the orders add theirs next.
        if (c.method == "GET")
            losses.emplace_back("closed before the reply", Reply::drop());
        // As a proxy that cut the reply sends it, framed to the length it kept.
        if (c.failure == order) {
            // Complete by its declared length, but the JSON ends in the middle of a key. The
            // status says 200, so the panel accepted the order although its number cannot be read.
            losses.emplace_back(
                "unreadable reply of status 200",
                Reply::text(200, R"({"code":200,"msg":"","data":{"order_)", "application/json"));
            // No order reply is a list: this one says nothing of the order either.
            losses.emplace_back("a list of status 200", Reply::json(Json::array({1, 2})));
            // More than the client reads of any reply: it arrived, so the order may have been made.
            losses.emplace_back("a reply over the size limit", Reply::generatedBody(11 * 1024 * 1024));
        }
        // An order case has four losses, a change sent by GET two and a change sent by POST one: 6
        // × 4 + 3 × 2 + 4 × 1 = 34 passes in all.
        for (const auto &[loss, reply] : losses) {
            SCOPED_TRACE(std::string(c.name) + ", " + loss);
            // Repeated on each pass, because the table mixes dialects.
            signIn(c.dialect);
            const std::string path = c.dialect == Dialect::legacy ? legacyPath(c.path) : ppanelPath(c.path);
            // The count at the end has to start from 0 for each loss, as the same path is used
            // several times in a row.
            panel.clearRequests();
            // Only the next request gets the lost reply. A client that sent it again would be
            // answered normally, so a resend shows up as an absent failure or as a count of 2.
            panel.failNext(c.method, path, 1, reply);
            const std::exception_ptr failure = failureFrom(c.operation());
            // Checks the kind of failure and not just its words, and prints the message it got, or
            // "none" when the operation succeeded.
            EXPECT_TRUE(isOutcomeUnknown(failure))
                << (failure ? exceptionMessage(failure).toStdString() : "none");
            // There is no message to read from a null pointer; that case has already been reported
            // by the check above.
            if (failure)
                EXPECT_EQ(exceptionMessage(failure), c.failure);
            // The rule of the whole test: one order or change asked for means one request,
            // whatever became of the reply.
            EXPECT_EQ(panel.requestCount(c.method, path), 1u);
        }
    }
}

} // namespace
} // namespace sessiontest
