/*
 * Feeds hand-written JSON to the shop's adapters and record readers and compares what comes out,
 * with no panel or session involved. PPanel order rows are reshaped into the legacy form, which
 * the ordinary model readers must then accept, and checkout answers are reduced to a type and a
 * link. The record tests pin what the readers forgive, such as a number written as text, what they
 * refuse with JsonReadError, and the fee and coupon sums worked out from the records. The last
 * test follows floating-point amounts through adapters and readers to whole cents.
 */
#include "api/ppanel_shop_adapters.h"
#include "models/order.h"
#include "models/payment_method.h"
#include "models/plan.h"
#include "models/ppanel_pricing.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

TEST(OrderRowAdapter, ReshapesPpanelRows)
{
    struct Case
    {
        const char *name;
        Json row;
        Json expected; // the keys to compare
    };
    // Where two fields could fill one place, a case gives both to pin which wins: the payment
    // map's id 2 beats the row's payment_id 9, and an amount of "ten" cannot be read, so
    // total_amount "250" is taken as 250. The period is built from type and quantity: type 2 with
    // quantity "3" becomes ppanel_q_3.
    const Case cases[] = {
        {"orderNoTrimmedWhenTradeNoEmpty", Json::parse(R"({"trade_no": "", "order_no": " 123 "})"),
         Json::parse(R"({"trade_no": "123", "callback_no": null})")},
        // The panel knows the order by its number; the gateway's number is only the payment reference.
        {"orderNoKeysAPaidOrder", Json::parse(R"({"trade_no": "pi_3Nx", "order_no": "O1"})"),
         Json::parse(R"({"trade_no": "O1", "callback_no": "pi_3Nx"})")},
        {"tradeNoWithoutOrderNo", Json::parse(R"({"trade_no": "T9"})"),
         Json::parse(R"({"trade_no": "T9", "callback_no": "T9"})")},
        {"totalFromTotalAmount", Json::parse(R"({"total_amount": 500})"),
         Json::parse(R"({"total_amount": 500})")},
        // No amount that can be paid: none, never 0.
        {"totalNone", Json::object(), Json::parse(R"({"total_amount": null, "status": 0, "plan_id": 0})")},
        {"totalBelowZero", Json::parse(R"({"amount": -1000})"), Json::parse(R"({"total_amount": null})")},
        {"totalFractionText", Json::parse(R"({"amount": "12.5"})"), Json::parse(R"({"total_amount": null})")},
        {"totalBoolean", Json::parse(R"({"amount": true})"), Json::parse(R"({"total_amount": null})")},
        {"amountNotANumber", Json::parse(R"({"amount": "ten", "total_amount": "250"})"),
         Json::parse(R"({"total_amount": 250})")},
        {"paymentMapPlatform",
         Json::parse(R"({"payment": {"id": 2, "platform": "stripe"}, "payment_id": 9})"),
         Json::parse(R"({"payment_id": 2, "payment_method": "stripe"})")},
        {"paymentFromRow", Json::parse(R"({"payment_id": "9", "method": "alipay"})"),
         Json::parse(R"({"payment_id": 9, "payment_method": "alipay"})")},
        {"minimalPlan", Json::parse(R"({"plan_id": 4})"),
         Json::parse(R"({"plan_id": 4, "plan": {"id": 4, "group_id": 0, "transfer_enable": 0, "name": "",
                          "show": 1, "renew": 1, "created_at": 0, "updated_at": 0}})")},
        {"periodFromTypeAndQuantity",
         Json::parse(R"({"type": 2, "quantity": "3", "fee_amount": 12, "coupon_discount": 100})"),
         Json::parse(R"({"period": "ppanel_q_3", "handling_amount": 12, "discount_amount": 100})")},
        // Each amount of the panel's order in its own place: the gift balance's part is a balance deduction.
        {"amountsOfAnOrder",
         Json::parse(R"({"price": 3000, "discount": 300, "coupon_discount": 500, "gift_amount": 200,
                         "fee_amount": 60, "amount": 2060})"),
         Json::parse(R"({"original_amount": 3000, "tier_discount_amount": 300, "discount_amount": 500,
                         "balance_amount": 200, "handling_amount": 60, "total_amount": 2060})")},
        {"unitOfThePlan", Json::parse(R"({"subscribe_id": 2, "subscribe": {"id": 2, "unit_time": "Year"}})"),
         Json::parse(R"({"plan_id": 2, "unit_time": "Year"})")},
        {"noUnitWithoutThePlan", Json::parse(R"({"subscribe_id": 2, "subscribe": {"id": 2, "unit_time": " "}})"),
         Json::parse(R"({"unit_time": null})")},
    };
    // `order` is const, and nlohmann's const operator[] needs the key to exist. An expected null
    // therefore stands for a key the adapter writes with null, not for a key it leaves out.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Json order = PpanelShopAdapters::orderRowToLegacyOrderJson(c.row);
        for (const auto &[key, value] : c.expected.items())
            EXPECT_EQ(order[key], value) << key;
        // Both readers must take each reshaped row, even the one made from an empty object, so the
        // adapter has to fill in whatever they require.
        EXPECT_NO_THROW(fromJson<Order>(order));
        EXPECT_NO_THROW(fromJson<OrderDetail>(order));
    }

    // PPanel 1..5 and missing; anything else is unknown, never "waiting for payment".
    const std::pair<Json, qint64> statuses[] = {{1, 0},       {2, 1},   {3, 2},  {4, 2},  {5, 3},
                                                {nullptr, 0}, {"2", 1}, {9, -1}, {0, -1}, {"paid", -1}};
    // A status written as text counts like the number, so "2" gives 1. PPanel's 3 and 4 both
    // become 2, so the mapping cannot be turned back.
    for (const auto &[status, legacy] : statuses)
        EXPECT_EQ(PpanelShopAdapters::legacyOrderStatus(status), legacy) << status.dump();
    // Unknown statuses share one text, whichever number they carry.
    EXPECT_EQ(OrderStatus::text(-1), OrderStatus::text(42));
}

TEST(CheckoutAdapter, CandidatesAndTypes)
{
    struct Case
    {
        const char *body;
        // The type, 1 for a link to open and 0 for a code to show, with the content beside it;
        // nullopt when the answer holds nothing to pay with.
        std::optional<std::pair<qint64, QString>> expected;
    };
    const Case cases[] = {
        {R"({"code": 200, "data": {"type": "url", "checkout_url": "https://pay.test/x"}})",
         {{1, "https://pay.test/x"}}},
        {R"({"code": 200, "data": {"type": "qr", "checkout_url": "https://pay.test/x"}})",
         {{0, "https://pay.test/x"}}},
        {R"({"code": 200, "data": "TRUE"})", {{1, "TRUE"}}},
        {R"({"code": 200, "data": "alipays://platformapi"})", {{0, "alipays://platformapi"}}},
        {R"({"code": 200, "data": "https://pay.test/qr/1"})", {{0, "https://pay.test/qr/1"}}},
        {R"({"code": 200, "data": "https://pay.test/1"})", {{1, "https://pay.test/1"}}},
        {R"({"code": 200, "type": 2, "data": "weixin://x"})", {{1, "weixin://x"}}},
        {R"({"code": 200, "type": -1, "data": "x"})", {{1, "x"}}},
        {R"({"code": 200, "type": " QRCODE ", "data": "https://pay.test/1"})", {{0, "https://pay.test/1"}}},
        {R"({"code": 200, "data": {"checkout_url": "", "url": "https://pay.test/u"}})", std::nullopt},
        {R"({"code": 200, "data": {"checkout_url": "", "stripe": {"url": "https://stripe.test/s"}}})",
         {{1, "https://stripe.test/s"}}},
        {R"({"code": 500, "data": null})", std::nullopt},
        {R"({"code": 200, "data": null, "msg": "nothing"})", std::nullopt},
        {R"({"code": 200, "data": "null"})", std::nullopt},
        {R"("text")", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(PpanelShopAdapters::checkoutResultFromEnvelope(Json::parse(c.body)), c.expected);
    }
    // Caught by hand rather than with EXPECT_THROW because the text matters: the panel's msg must
    // come through unchanged. The refusal in the table above has no msg and gives nullopt instead
    // of throwing.
    try {
        PpanelShopAdapters::checkoutResultFromEnvelope(
            Json::parse(R"({"code": 500, "msg": "busy", "data": null})"));
        FAIL() << "a refused envelope must fail";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "busy");
    }
}

TEST(CheckoutAdapter, ReturnLinkAndLinkSafety)
{
    // A base without a scheme gets https, and its path is dropped. The order number is trimmed,
    // set in double quotes and percent-encoded, so " A1 " ends up as %22A1%22.
    EXPECT_EQ(PpanelShopAdapters::checkoutReturnUrl(QStringLiteral("panel.test/v1/"), QStringLiteral(" A1 ")),
              QStringLiteral("https://panel.test/#/payment?order_no=%22A1%22"));
    // A port of its own stays in the link, and a space inside the order number is kept as %20;
    // trimming touches the ends alone.
    EXPECT_EQ(PpanelShopAdapters::checkoutReturnUrl(QStringLiteral("https://panel.test:8443/api/v1/"),
                                                    QStringLiteral("a b")),
              QStringLiteral("https://panel.test:8443/#/payment?order_no=%22a%20b%22"));
    // 443 is the default port of https, so it is left out of the origin.
    EXPECT_EQ(PpanelShopAdapters::portalOriginFromApiBase(QStringLiteral("https://panel.test:443/v1/")),
              QStringLiteral("https://panel.test"));
    // A blank order number or an empty base gives no link at all, rather than one that leads to no
    // order.
    EXPECT_EQ(
        PpanelShopAdapters::checkoutReturnUrl(QStringLiteral("https://panel.test"), QStringLiteral("  ")),
        std::nullopt);
    EXPECT_EQ(PpanelShopAdapters::checkoutReturnUrl(QString(), QStringLiteral("A1")), std::nullopt);

    struct LinkCase
    {
        const char *link;
        bool openable;
    };
    const LinkCase links[] = {
        {"https://pay.test/a", true},    {"http://pay.test/a", true},   {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},   {"alipays://x", false},        {"https://", false},
        {"True", false},
    };
    for (const LinkCase &c : links)
        EXPECT_EQ(isOpenablePaymentLink(QString::fromUtf8(c.link)), c.openable) << c.link;
}

TEST(ShopRecords, LenientAndStrictReaders)
{
    // Ids are read from text and cut to whole numbers, so 12.9 gives 12. A price in fractional
    // text is dropped, while a price of 0 stays 0 and is not taken for a missing one. The flag
    // differs: `show` as the text "1" reads as 0.
    const Plan plan = fromJson<Plan>(Json::parse(
        R"({"id": "12", "group_id": 12.9, "name": "P", "show": "1", "renew": 2, "month_price": "19.99",
            "quarter_price": "1999", "year_price": 0, "capacity_limit": -3})"));
    EXPECT_EQ(plan.id, 12);
    EXPECT_EQ(plan.groupId, 12);
    EXPECT_EQ(plan.show, 0);
    EXPECT_EQ(plan.renew, 2);
    EXPECT_EQ(plan.monthPrice, std::nullopt);
    EXPECT_EQ(plan.quarterPrice, 1999);
    EXPECT_EQ(plan.yearPrice, 0);
    // Writing a plan turns the flag into 0 or 1, so a renew of 2 comes back as 1 after a round
    // trip.
    EXPECT_EQ(fromJson<Plan>(toJson(plan)).renew, 1);
    // The name is required, and a content of the wrong type is refused rather than dropped, unlike
    // the prices above.
    EXPECT_THROW(fromJson<Plan>(Json::parse(R"({"id": 1})")), JsonReadError);
    EXPECT_THROW(fromJson<Plan>(Json::parse(R"({"name": "x", "content": 3})")), JsonReadError);

    // One bad row is dropped, the rest kept; the strict reader fails as a whole.
    const Json plans =
        Json::parse(R"({"data": [{"id": 1, "name": "a"}, {"id": 2}, {"id": 3, "name": "c"}]})");
    EXPECT_THROW(fromJson<PlanResponse>(plans), JsonReadError);
    EXPECT_EQ(readPlanResponseDroppingBadRows(plans).data.size(), 2);
    const Json orders = Json::parse(
        R"({"data": [{"trade_no": "a", "total_amount": 100}, {"trade_no": "b", "total_amount": "12.5"}, {"trade_no": 3}]})");
    EXPECT_THROW(fromJson<OrderResponse>(orders), JsonReadError);
    const Order readable = fromJson<Order>(orders["data"][0]);
    // A row without a plan still gets one, with id 0 and a name that is not empty, so a list has
    // something to show.
    EXPECT_EQ(readable.plan.id, 0);
    EXPECT_FALSE(readable.plan.name.isEmpty());

    // Bad parts cost only themselves here: the list of ids loses null and "x" and cuts 3.7 to 3,
    // and a plan without its required name becomes no plan. A period of null passes, but the
    // number 12 at the end of this test fails the whole record.
    const OrderDetail detail = fromJson<OrderDetail>(Json::parse(
        R"({"id": "12", "handling_amount": true, "surplus_order_ids": [1, "2", null, "x", 3.7],
            "plan": {"id": 1}, "status": 7, "period": null})"));
    EXPECT_EQ(detail.id, 12);
    EXPECT_EQ(detail.handlingAmount, std::nullopt);
    EXPECT_EQ(detail.surplusOrderIds, (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(detail.plan, std::nullopt);
    EXPECT_EQ(detail.statusText(), OrderStatus::text(-1));
    EXPECT_THROW(fromJson<OrderDetail>(Json::parse(R"({"period": 12})")), JsonReadError);

    const PaymentMethod method = fromJson<PaymentMethod>(
        Json::parse(R"({"id": "4", "name": "Card", "payment": "Stripe", "handling_fee_fixed": 30,
                        "handling_fee_percent": "2.5"})"));
    EXPECT_EQ(method.handlingFeeFixed, QStringLiteral("30"));
    // 2.5 percent of 1000 is 25, and the fixed 30 makes 55.
    EXPECT_EQ(calculateHandlingFeeCents(1000, method), 55);
    // 1 percent of 250 is 2.5 cents, which goes up to 3.
    EXPECT_EQ(calculateHandlingFeeCents(250, PaymentMethod{.handlingFeePercent = QStringLiteral("1")}), 3);
    EXPECT_FALSE(paymentMethodHasHandlingFee(PaymentMethod{.handlingFeeFixed = QStringLiteral("100"),
                                                           .handlingFeePercent = QStringLiteral("0.00")}));
    // Only the card is left: the entry with id -1 and the one that pays from the balance cannot
    // fund a recharge.
    EXPECT_EQ(rechargeEligiblePaymentMethods(
                  {method, PaymentMethod{.id = -1}, PaymentMethod{.payment = QStringLiteral("Balance")}})
                  .size(),
              1);

    // Type 2 takes a percentage off and type 1 a fixed amount in cents. The price left over is
    // what gets rounded: 1999 less 20 percent is 1599.2 and gives 1599, and half of 1 cent is 0.5
    // and gives 1.
    const Coupon percent{.type = 2, .value = 20};
    EXPECT_EQ(percent.calculateDiscountedPrice(1999), 1599);
    const Coupon half{.type = 2, .value = 50};
    EXPECT_EQ(half.calculateDiscountedPrice(1), 1);
    const Coupon fiveOff{.type = 1, .value = 500};
    // A coupon worth more than the price stops at 0 and never makes the price negative.
    EXPECT_EQ(fiveOff.calculateDiscountedPrice(300), 0);
    // The Chinese form names the share still to be paid, in tenths: 20 percent off leaves 8, and
    // 15 percent off leaves 8.5.
    EXPECT_EQ(percent.getDiscountDescription(QStringLiteral("¥")), QStringLiteral("8折"));
    const Coupon fifteen{.type = 2, .value = 15};
    EXPECT_EQ(fifteen.getDiscountDescription(QStringLiteral("¥")), QStringLiteral("8.5折"));
    EXPECT_EQ(fiveOff.getDiscountDescription(QStringLiteral("¥")), QStringLiteral("-¥5.00"));
    EXPECT_THROW(fromJson<Coupon>(Json::parse(R"({"limit_plan_ids": 3})")), JsonReadError);

    // Billing options must be a list; an object in their place is dropped and the rest of the plan
    // still reads.
    const PlanDetail broken =
        fromJson<PlanDetail>(Json::parse(R"({"id": 5, "name": "x", "billing_options": {"a": 1}})"));
    EXPECT_EQ(broken.billingOptions, std::nullopt);
    // The unreadable percentage is worked out from the two prices instead: 800 against a list
    // price of 1000 is 20 percent off. The missing type falls back to ppanel_q_1.
    const PlanBillingOption option = fromJson<PlanBillingOption>(
        Json::parse(R"({"price": 800, "list_price": 1000, "tier_discount_off_percent": "abc"})"));
    EXPECT_EQ(option.type, QStringLiteral("ppanel_q_1"));
    EXPECT_EQ(option.tierDiscountOffPercent, 20.0);
}

TEST(ShopRecords, AmountsInFloatingPointRoundToTheNearestCent)
{
    // Panels compute prices in floating point: 998.9999999999999 means 999, never 998.
    const std::vector<std::pair<Json, std::optional<qint64>>> cents{
        {998.9999999999999, 999},
        {1000.5, 1001},
        {-0.5, -1},
        {12, 12},
        {" 300 ", 300},
        {"12.5", std::nullopt},
        {1e300, std::nullopt},
        {nullptr, std::nullopt},
    };
    // Halves round away from zero, so 1000.5 gives 1001 and -0.5 gives -1. Text must hold a whole
    // number, and 1e300 does not fit a qint64, so both "12.5" and 1e300 give no amount rather than
    // a wrong one.
    for (const auto &[value, expected] : cents)
        EXPECT_EQ(ShopJson::cents(value), expected) << value.dump();

    const Json plan = PpanelPricing::subscribeRowToLegacyPlanJson(
        Json{{"unit_price", 998.9999999999999}, {"unit_time", "Month"}, {"replacement", 149.99999999999997}});
    EXPECT_EQ(plan["month_price"], 999);
    EXPECT_EQ(plan["reset_price"], 150);
    // The model reader rounds by itself too, since a legacy row reaches it without passing an
    // adapter.
    EXPECT_EQ(fromJson<Plan>(Json{{"name", "P"}, {"month_price", 1999.9999999999998}}).monthPrice, 2000);

    const Json row = PpanelShopAdapters::orderRowToLegacyOrderJson(
        Json{{"order_no", "N"}, {"amount", 2699.9999999999995}, {"fee_amount", 54.99999999999999}});
    EXPECT_EQ(row["total_amount"], 2700);
    EXPECT_EQ(row["handling_amount"], 55);
    EXPECT_EQ(fromJson<Order>(Json{{"total_amount", 2699.9999999999995}}).totalAmount, 2700);
    EXPECT_EQ(PpanelOrderPre::fromData(Json{{"amount", 2199.9999999999995}})->amount, 2200);

    const PaymentMethod card = fromJson<PaymentMethod>(Json{
        {"id", 2}, {"name", "Card"}, {"payment", "stripe"}, {"handling_fee_fixed", "29.999999999999996"}});
    // The fixed fee is text, yet its fraction is read and rounded to 30, unlike the text prices
    // above. No percentage is given, so the amount of 1000 adds nothing.
    EXPECT_EQ(calculateHandlingFeeCents(1000, card), 30);
    EXPECT_TRUE(paymentMethodHasHandlingFee(card));
}

} // namespace
