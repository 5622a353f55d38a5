// The shop of the fake panel, in both dialects: plans with billing options, orders in every status,
// payment methods with fees, coupons, gift cards, balance top-up and the daily check-in. Orders created
// through the routes are kept per account for the panel's lifetime.

#include "fake_panel.h"
#include "fake_panel_orders.h"

#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>

namespace testpanel {

namespace {

using Json = nlohmann::ordered_json;

// Legacy plans (prices in cents; a null price is not sold).
Json legacyPlans()
{
    return Json::parse(R"([
        {"id": 1, "group_id": 1, "transfer_enable": 100, "device_limit": 3, "name": "Demo plan", "speed_limit": null,
         "show": true, "sort": 1, "renew": true, "content": "<p>100 GB every month, three devices.</p>",
         "month_price": 1000, "quarter_price": 2700, "half_year_price": 5100, "year_price": 9600,
         "two_year_price": null, "three_year_price": null, "onetime_price": null, "reset_price": 500,
         "reset_traffic_method": null, "capacity_limit": null, "created_at": 1700000000, "updated_at": 1700000000},
        {"id": 2, "group_id": 1, "transfer_enable": 500, "device_limit": 10, "name": "Family", "speed_limit": null,
         "show": true, "sort": 2, "renew": true, "content": "## Family\n- 500 GB\n- 10 devices",
         "month_price": 3000, "quarter_price": null, "half_year_price": null, "year_price": 30000,
         "two_year_price": 54000, "three_year_price": 75000, "onetime_price": null, "reset_price": 1500,
         "reset_traffic_method": 0, "capacity_limit": 5, "created_at": 1700000000, "updated_at": 1700000000},
        {"id": 3, "group_id": 2, "transfer_enable": 50, "device_limit": null, "name": "Traffic pack", "speed_limit": null,
         "show": true, "sort": 3, "renew": false, "content": "One-off 50 GB.",
         "month_price": null, "quarter_price": null, "half_year_price": null, "year_price": null,
         "two_year_price": null, "three_year_price": null, "onetime_price": 1800, "reset_price": null,
         "reset_traffic_method": null, "capacity_limit": 0, "created_at": 1700000000, "updated_at": 1700000000},
        {"id": 4, "group_id": 1, "transfer_enable": 200, "device_limit": 5, "name": "Premium", "speed_limit": null,
         "show": true, "sort": 4, "renew": true,
         "content": "<h3>Premium</h3><p onclick=\"steal()\">Streaming <b>ready</b> &amp; fast</p><script>alert(1)</script><img src=\"file:///etc/passwd\"><ul><li>200 GB</li><li>Five devices</li></ul><a href=\"javascript:alert(2)\">Details</a>",
         "month_price": 2000, "quarter_price": 5400, "half_year_price": null, "year_price": 19200,
         "two_year_price": null, "three_year_price": null, "onetime_price": null, "reset_price": null,
         "reset_traffic_method": null, "capacity_limit": 12, "created_at": 1700000000, "updated_at": 1700000000},
        {"id": 5, "group_id": 1, "transfer_enable": 30, "device_limit": 1, "name": "Starter", "speed_limit": null,
         "show": true, "sort": 5, "renew": true,
         "content": "{\"description\": \"Everything to get going\", \"features\": [{\"feature\": \"30 GB every month\"}, {\"label\": \"One device\"}, {\"feature\": \"Mail support\"}]}",
         "month_price": 500, "quarter_price": 1400, "half_year_price": 2700, "year_price": 5000,
         "two_year_price": 9000, "three_year_price": 12000, "onetime_price": 3000, "reset_price": 200,
         "reset_traffic_method": null, "capacity_limit": null, "created_at": 1700000000, "updated_at": 1700000000}
    ])");
}

// PPanel subscribe rows: a unit price per billing unit ("Month", "Year", "Day", "Hour") and discount tiers.
Json ppanelSubscribeRows()
{
    return Json::parse(R"([
        {"id": 1, "name": "Demo plan", "description": "100 GB every month, three devices.", "unit_price": 1000,
         "unit_time": "Month", "discount": [{"quantity": 3, "discount": 90}, {"quantity": 12, "discount": 80}],
         "replacement": 500, "inventory": -1, "traffic": 107374182400, "speed_limit": 0, "device_limit": 3,
         "quota": 0, "node_group_id": 1, "show": true, "sell": true, "sort": 1,
         "created_at": 1700000000000, "updated_at": 1700000000000},
        {"id": 2, "name": "Yearly", "description": "Billed by the year.", "unit_price": 10000, "unit_time": "Year",
         "discount": [{"quantity": 2, "discount": 85}], "replacement": 0, "inventory": 20,
         "traffic": 536870912000, "speed_limit": 0, "device_limit": 10, "node_group_id": 1, "show": true,
         "sell": true, "sort": 2, "created_at": 1700000000000, "updated_at": 1700000000000},
        {"id": 3, "name": "Internal test", "description": "Not listed.", "unit_price": 1003, "unit_time": "Month",
         "discount": [{"quantity": 3, "discount": 85}, {"quantity": 6, "discount": 90}], "inventory": 0, "traffic": 1073741824, "device_limit": 1, "node_group_id": 2,
         "show": false, "sell": true, "sort": 0, "created_at": 1700000000000, "updated_at": 1700000000000},
        {"id": 4, "name": "Daily", "description": "A day pass, 10 GB.", "unit_price": 100, "unit_time": "Day",
         "discount": [{"quantity": 7, "discount": 90}, {"quantity": 30, "discount": 80}], "replacement": 0,
         "inventory": -1, "traffic": 10737418240, "speed_limit": 0, "device_limit": 2, "quota": 0, "node_group_id": 1,
         "show": true, "sell": true, "sort": 3, "created_at": 1700000000000, "updated_at": 1700000000000},
        {"id": 5, "name": "Hourly", "description": "Pay by the hour, 1 GB.", "unit_price": 10, "unit_time": "Hour",
         "discount": [{"quantity": 24, "discount": 75}], "replacement": 0, "inventory": -1, "traffic": 1073741824,
         "speed_limit": 0, "device_limit": 1, "quota": 0, "node_group_id": 1, "show": true, "sell": true, "sort": 4,
         "created_at": 1700000000000, "updated_at": 1700000000000}
    ])");
}

// Payment methods: a fixed fee, a percentage fee, both and (PPanel) the account balance and a gateway whose
// checkout is a payment link. PPanel methods keep both fee values whatever their "fee_mode" (0 none,
// 1 the percentage, 2 the fixed amount, 3 both) charges, and a whole-number percentage, as the published
// server stores them; its balance is the server's default method, id -1. A legacy server lists no balance
// method: it takes the balance off an order when the order is saved.
Json paymentMethods(bool ppanel)
{
    if (!ppanel)
        return Json::parse(R"([
            {"id": 1, "name": "Alipay", "payment": "AlipayF2F", "icon": "/assets/alipay.png",
             "handling_fee_fixed": null, "handling_fee_percent": "1.5"},
            {"id": 2, "name": "Card", "payment": "Stripe", "icon": "https://pay.example.test/card.png",
             "handling_fee_fixed": 30, "handling_fee_percent": "2.5"},
            {"id": 3, "name": "Bank transfer", "payment": "Manual", "icon": null,
             "handling_fee_fixed": "100", "handling_fee_percent": null},
            {"id": 4, "name": "WeChat Pay", "payment": "WechatPay",
             "icon": "data:image/svg+xml;base64,PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciIHZpZXdCb3g9IjAgMCAzMiAzMiI+PGNpcmNsZSBjeD0iMTYiIGN5PSIxNiIgcj0iMTQiIGZpbGw9IiMwN0MxNjAiLz48L3N2Zz4=",
             "handling_fee_fixed": "0", "handling_fee_percent": "0.6"},
            {"id": 5, "name": "USDT", "payment": "Crypto", "icon": "assets/missing-usdt.png",
             "handling_fee_fixed": "0", "handling_fee_percent": "0"}
        ])");
    return Json::parse(R"([
        {"id": 1, "name": "Alipay", "platform": "alipay_f2f", "icon": "", "fee_mode": 1, "fee_percent": 2,
         "fee_amount": 50},
        {"id": 2, "name": "Card", "platform": "stripe", "icon": "https://pay.example.test/card.png", "fee_mode": 3,
         "fee_percent": 3, "fee_amount": 30},
        {"id": -1, "name": "Balance", "platform": "balance", "icon": "  ", "fee_mode": 0, "fee_percent": 0,
         "fee_amount": 0},
        {"id": 4, "name": "EPay", "platform": "epay", "icon": "", "fee_mode": 0, "fee_percent": 5, "fee_amount": 100}
    ])");
}

struct Coupon
{
    Json data;
    std::int64_t endsAt;
    std::set<std::int64_t> plans;
};

std::map<std::string, Coupon> coupons()
{
    const std::int64_t now = fakePanelNowSeconds();
    return {
        {"SAVE5",
         {Json{{"id", 1},
               {"name", "Five off"},
               {"code", "SAVE5"},
               {"type", 1},
               {"value", 500},
               {"limit_plan_ids", nullptr}},
          now + 30 * 86400,
          {}}},
        {"WELCOME20",
         {Json{{"id", 2},
               {"name", "Welcome"},
               {"code", "WELCOME20"},
               {"type", 2},
               {"value", 20},
               {"limit_plan_ids", Json::array({"1"})}},
          now + 30 * 86400,
          {1}}},
        {"OLD10",
         {Json{{"id", 3},
               {"name", "Expired"},
               {"code", "OLD10"},
               {"type", 2},
               {"value", 10},
               {"limit_plan_ids", nullptr}},
          now - 86400,
          {}}},
        // A kind the published servers do not price (newer panels add kinds of their own): it takes nothing
        // off.
        {"TRIAL7",
         {Json{{"id", 4},
               {"name", "Seven days on us"},
               {"code", "TRIAL7"},
               {"type", 3},
               {"value", 7},
               {"limit_plan_ids", nullptr}},
          now + 30 * 86400,
          {}}},
    };
}

// Per account: its orders (legacy shape or PPanel rows), whether it checked in today and the cards it
// redeemed.
struct ShopAccount
{
    std::vector<Json> orders;
    bool checkedIn = false;
};

struct ShopState
{
    std::mutex mutex;
    std::map<std::string, ShopAccount> accounts;
    std::set<std::string> redeemedCards;
    std::int64_t nextOrder = 1;

    std::string newTradeNo() { return "2026" + std::to_string(100000000 + nextOrder++); }
};

std::string key(Dialect dialect, const std::string &email)
{
    return (dialect == Dialect::legacy ? "legacy:" : "ppanel:") + email;
}

Json findLegacyPlan(std::int64_t id)
{
    for (const Json &plan : legacyPlans()) {
        if (plan["id"] == id)
            return plan;
    }
    return nullptr;
}

Json findPpanelRow(std::int64_t id)
{
    for (const Json &row : ppanelSubscribeRows()) {
        if (row["id"] == id)
            return row;
    }
    return nullptr;
}

// PPanel order types: 1 new, 2 renewal, 3 reset, 4 top-up; statuses: 1 pending, 2 paid, 3 closed,
// 4 failed, 5 finished. An order of a plan's units is priced at their full price, less what the quantity's
// tier took off to reach `amount`.
Json ppanelOrder(std::int64_t id, const std::string &orderNo, int type, std::int64_t subscribeId,
                 int quantity, std::int64_t amount, int status, std::int64_t createdAtMs)
{
    std::int64_t price = amount;
    if (const Json plan = findPpanelRow(subscribeId); plan.is_object() && (type == 1 || type == 2) && quantity > 0)
        price = std::max(amount, plan["unit_price"].get<std::int64_t>() * quantity);
    Json row{{"id", id},
             {"user_id", 2},
             {"order_no", orderNo},
             {"type", type},
             {"quantity", quantity},
             {"price", price},
             {"amount", amount},
             {"discount", price - amount},
             {"gift_amount", 0},
             {"coupon", ""},
             {"coupon_discount", 0},
             {"commission", 0},
             {"payment", {{"id", 1}, {"name", "Alipay"}, {"platform", "alipay_f2f"}}},
             {"fee_amount", 0},
             {"trade_no", status == 2 || status == 5 ? "ALI" + orderNo : ""},
             {"status", status},
             {"subscribe_id", subscribeId},
             {"created_at", createdAtMs},
             {"updated_at", createdAtMs}};
    if (const Json subscribe = findPpanelRow(subscribeId); subscribe.is_object())
        row["subscribe"] = subscribe;
    return row;
}

void chargeOrder(Json &order, std::int64_t method);

void seed(ShopState &state, const FakePanel &panel)
{
    const std::int64_t now = fakePanelNowSeconds();
    for (Dialect dialect : {Dialect::legacy, Dialect::ppanel}) {
        const char *email =
            dialect == Dialect::legacy ? FakePanel::legacyDemoEmail : FakePanel::ppanelDemoEmail;
        if (!panel.account(dialect, email))
            continue;
        std::vector<Json> &orders = state.accounts[key(dialect, email)].orders;
        if (dialect == Dialect::legacy) {
            const Json plan1 = findLegacyPlan(1);
            const Json plan2 = findLegacyPlan(2);
            orders = {legacyOrder("2026000000005", plan1, "month_price", 1000, 0, now - 3600),
                      legacyOrder("2026000000004", plan2, "year_price", 30000, 1, now - 86400),
                      legacyOrder("2026000000003", plan1, "quarter_price", 2700, 2, now - 5 * 86400),
                      legacyOrder("2026000000002", plan1, "month_price", 1000, 3, now - 40 * 86400),
                      legacyOrder("2026000000001", nullptr, "deposit", 5000, 4, now - 60 * 86400)};
        } else {
            const std::int64_t ms = now * 1000;
            orders = {ppanelOrder(15, "PP2026000005", 1, 1, 1, 1000, 1, ms - 3600000),
                      ppanelOrder(14, "PP2026000004", 2, 2, 1, 10000, 2, ms - 86400000),
                      ppanelOrder(13, "PP2026000003", 1, 1, 3, 2700, 3, ms - 5 * 86400000LL),
                      ppanelOrder(12, "PP2026000002", 3, 1, 0, 500, 4, ms - 20 * 86400000LL),
                      ppanelOrder(11, "PP2026000001", 4, 0, 0, 5000, 5, ms - 40 * 86400000LL)};
            // Each made with the method it names, the pending one with the card (3 % and ¥0.30).
            for (Json &order : orders)
                chargeOrder(order, order["order_no"] == "PP2026000005" ? 2 : 1);
        }
    }
}

std::optional<FakeAccount> caller(const FakePanel &panel, Dialect dialect, const RecordedRequest &request)
{
    const std::string token = request.header("Authorization");
    if (token.empty())
        return std::nullopt;
    return panel.accountForToken(dialect, token);
}

std::string field(const std::optional<std::string> &value)
{
    return value.value_or(std::string());
}

std::int64_t number(const std::string &text, std::int64_t fallback = 0)
{
    try {
        return std::stoll(text);
    } catch (...) {
        return fallback;
    }
}

// A body field as the published PPanel server binds it into a 64-bit integer: a JSON number, anything else
// (a numeric text among them) 0, the binding error dropped.
std::int64_t boundInt(const Json &body, const char *key)
{
    const Json value = body.is_object() ? body.value(key, Json()) : Json();
    return value.is_number_integer() ? value.get<std::int64_t>() : 0;
}

// The PPanel payment method of that id, when the panel has one.
std::optional<Json> ppanelPaymentMethod(std::int64_t id)
{
    for (const Json &method : paymentMethods(true)) {
        if (method["id"] == id)
            return method;
    }
    return std::nullopt;
}

// The payment method id of a preview body: 0 (none chosen, previewed without a fee) or a method that exists.
// An order must name a method that exists: the server looks 0 up too, and fails.
bool previewablePpanelPayment(std::int64_t id)
{
    return id == 0 || ppanelPaymentMethod(id).has_value();
}

Json jsonBody(const RecordedRequest &request)
{
    return request.json().value_or(Json::object());
}

// The price of a legacy period key of a plan, or none.
std::optional<std::int64_t> legacyPrice(const Json &plan, const std::string &period)
{
    if (!plan.is_object() || !plan.contains(period) || !plan[period].is_number_integer())
        return std::nullopt;
    return plan[period].get<std::int64_t>();
}

// The coupon for a plan, or the refusal text.
std::pair<std::optional<Json>, std::string> checkCoupon(const std::string &code, std::int64_t planId)
{
    const auto all = coupons();
    const auto it = all.find(code);
    if (it == all.end())
        return {std::nullopt, "Invalid coupon"};
    if (it->second.endsAt < fakePanelNowSeconds())
        return {std::nullopt, "Coupon has expired"};
    if (!it->second.plans.empty() && !it->second.plans.count(planId))
        return {std::nullopt, "This coupon cannot be used for this plan"};
    return {it->second.data, {}};
}

// The published PPanel server's refusal code for a coupon refusal of checkCoupon.
int ppanelCouponRefusalCode(const std::string &refusal)
{
    if (refusal == "Coupon has expired")
        return 50005;
    if (refusal == "This coupon cannot be used for this plan")
        return 50003;
    return 50001;
}

// What the published PPanel server takes off `amount` for a coupon: a percentage (type 1 there, 2 here)
// truncated to the cent, a fixed amount no more than the amount.
std::int64_t ppanelCouponDiscount(const Json &coupon, std::int64_t amount)
{
    const std::int64_t value = coupon["value"].get<std::int64_t>();
    if (coupon["type"] == 2)
        return std::int64_t(double(amount) * (double(value) / 100.0));
    if (coupon["type"] == 1)
        return std::min(value, amount);
    return 0;
}

// The published PPanel server's handling fee of a method (none for payment 0), truncated to the cent; an
// amount of 0 carries none.
std::int64_t ppanelFee(std::int64_t amount, std::int64_t methodId)
{
    const std::optional<Json> method = ppanelPaymentMethod(methodId);
    if (!method || amount <= 0)
        return 0;
    const double percent = double(method->value("fee_percent", 0)) / 100.0;
    const double fixed = double(method->value("fee_amount", 0));
    switch (method->value("fee_mode", 0)) {
    case 1:
        return std::int64_t(double(amount) * percent);
    case 2:
        return amount > 0 ? std::int64_t(fixed) : 0;
    case 3:
        return std::int64_t(double(amount) * percent + fixed);
    default:
        return 0;
    }
}

// The order's payment as a PPanel order row names it, when `method` is one of the panel's.
void namePayment(Json &order, std::int64_t method)
{
    if (const std::optional<Json> candidate = ppanelPaymentMethod(method))
        order["payment"] = {{"id", method}, {"name", (*candidate)["name"]}, {"platform", (*candidate)["platform"]}};
}

// The order's payment and its handling fee: as the published server makes an order (purchase, renewal,
// reset, top-up), "amount" is the price after discounts with the fee added and "fee_amount" the fee.
// Method 0 (none sent) adds no fee.
void chargeOrder(Json &order, std::int64_t method)
{
    namePayment(order, method);
    const std::int64_t fee = ppanelFee(order["amount"].get<std::int64_t>(), method);
    order["amount"] = order["amount"].get<std::int64_t>() + fee;
    order["fee_amount"] = fee;
}

std::int64_t applyCoupon(const Json &coupon, std::int64_t price)
{
    if (coupon["type"] == 1)
        return std::max<std::int64_t>(0, price - coupon["value"].get<std::int64_t>());
    if (coupon["type"] == 2)
        return price * (100 - coupon["value"].get<std::int64_t>()) / 100;
    return price;
}

// The PPanel price of a quantity of a row's units, as the published server works it out: the lowest
// discount of every tier at or below the quantity (from 100), in floating point, truncated to the cent.
std::int64_t ppanelPrice(const Json &row, std::int64_t quantity)
{
    const std::int64_t price = row["unit_price"].get<std::int64_t>() * quantity;
    double discount = 100;
    for (const Json &tier : row["discount"]) {
        if (quantity >= tier["quantity"].get<std::int64_t>() && tier["discount"].get<double>() < discount)
            discount = tier["discount"].get<double>();
    }
    return std::int64_t(double(price) * (discount / 100.0));
}

// How the published PPanel server lets the gift balance pay `beforeGift` (the amount after discounts and
// coupon) and reckons the method's fee: a purchase (and its preview) adds the fee first, when the amount
// is above 0, and the gift then pays what it can of the whole; a renewal and a reset take the gift first
// and reckon the fee on what is left. "amount" is what remains to pay, fee included.
Json ppanelGiftAndFee(std::int64_t beforeGift, std::int64_t method, std::int64_t giftBalance, bool giftBeforeFee)
{
    std::int64_t gift = 0;
    std::int64_t fee = 0;
    if (giftBeforeFee) {
        gift = std::clamp<std::int64_t>(giftBalance, 0, beforeGift);
        fee = ppanelFee(beforeGift - gift, method);
    } else {
        fee = ppanelFee(beforeGift, method);
        gift = std::clamp<std::int64_t>(giftBalance, 0, beforeGift + fee);
    }
    return Json{{"amount", beforeGift + fee - gift}, {"gift_amount", gift}, {"fee_amount", fee}};
}

// The amounts of an order of `quantity` units of `row` as the published PPanel server makes them, in its
// preview and in the order: the full price, the tier's discount, the coupon's (on the tiered price), then
// the gift balance's part and the fee as ppanelGiftAndFee has them for a purchase or a renewal.
Json ppanelPlanAmounts(const Json &row, std::int64_t quantity, const std::optional<Json> &coupon,
                       std::int64_t method, std::int64_t giftBalance, bool renewal)
{
    const std::int64_t price = row["unit_price"].get<std::int64_t>() * quantity;
    const std::int64_t tiered = ppanelPrice(row, quantity);
    const std::int64_t couponDiscount = coupon ? ppanelCouponDiscount(*coupon, tiered) : 0;
    const Json charged = ppanelGiftAndFee(tiered - couponDiscount, method, giftBalance, renewal);
    return Json{{"price", price},
                {"amount", charged["amount"]},
                {"discount", price - tiered},
                {"gift_amount", charged["gift_amount"]},
                {"coupon_discount", couponDiscount},
                {"fee_amount", charged["fee_amount"]}};
}

// A plan order (type 1 a purchase, 2 a renewal) of `quantity` units of `row` as the published server makes
// it from an order body, with the caller's gift balance: the amounts above for the body's "coupon" and the
// method it names ("payment", which must exist); or the refusal of the method, the quantity or the coupon.
struct PricedOrder
{
    Json order;
    std::optional<Reply> refusal;
};
PricedOrder pricedPlanOrder(int type, const Json &row, std::int64_t quantity, const Json &body,
                            std::int64_t giftBalance)
{
    const auto refused = [](const std::string &msg, int code) {
        return PricedOrder{Json(), Reply::envelope(nullptr, code, msg)};
    };
    const std::int64_t method = boundInt(body, "payment");
    // The real server looks id 0 (none, or a text it could not bind) up like any other, and fails.
    if (!ppanelPaymentMethod(method))
        return refused("Database query error", 10001);
    if (quantity < 1)
        return refused("Invalid quantity", 60004);
    const std::int64_t planId = row["id"].get<std::int64_t>();
    const std::string code = body.value("coupon", std::string());
    std::optional<Json> coupon;
    if (!code.empty()) {
        const auto [checked, refusal] = checkCoupon(code, planId);
        if (!checked)
            return refused(refusal, ppanelCouponRefusalCode(refusal));
        coupon = checked;
    }
    Json order = ppanelOrder(0, "", type, planId, int(quantity), 0, 1, 0);
    order.update(ppanelPlanAmounts(row, quantity, coupon, method, giftBalance, type == 2));
    order["coupon"] = code;
    namePayment(order, method);
    return PricedOrder{std::move(order), std::nullopt};
}

// The expiry of a subscription renewed for `quantity` units of its plan `row`, as the published server
// extends it: from its expiry, or from now once that has passed. One without an expiry keeps none.
std::optional<std::int64_t> renewedExpiry(std::optional<std::int64_t> expiredAt, const Json &row,
                                          std::int64_t quantity)
{
    if (!expiredAt)
        return std::nullopt;
    const QDateTime from =
        QDateTime::fromSecsSinceEpoch(std::max(*expiredAt, fakePanelNowSeconds()), Qt::UTC);
    const std::string unit = row.value("unit_time", std::string("Month"));
    const QDateTime to = unit == "Year"   ? from.addYears(int(quantity))
                         : unit == "Day"  ? from.addDays(quantity)
                         : unit == "Hour" ? from.addSecs(quantity * 3600)
                                          : from.addMonths(int(quantity));
    return to.toSecsSinceEpoch();
}

const std::set<std::string> &giftCards()
{
    static const std::set<std::string> cards{"GIFT-100", "GIFT-200", "GIFT-300"};
    return cards;
}

} // namespace

Json legacyOrder(const std::string &tradeNo, const Json &plan, const std::string &period, std::int64_t amount,
                 int status, std::int64_t createdAt)
{
    return Json{{"invite_user_id", nullptr},
                {"plan_id", plan.is_object() ? plan["id"] : Json(0)},
                {"coupon_id", nullptr},
                {"payment_id", nullptr},
                {"type", 1},
                {"period", period},
                {"trade_no", tradeNo},
                {"callback_no", nullptr},
                {"total_amount", amount},
                {"handling_amount", nullptr},
                {"discount_amount", nullptr},
                {"surplus_amount", nullptr},
                {"refund_amount", nullptr},
                {"balance_amount", nullptr},
                {"surplus_order_ids", nullptr},
                {"status", status},
                {"commission_status", 0},
                {"commission_balance", 0},
                {"actual_commission_balance", nullptr},
                {"paid_at", status == 1 || status == 3 ? Json(createdAt + 60) : Json(nullptr)},
                {"created_at", createdAt},
                {"updated_at", createdAt},
                {"plan", plan}};
}

void FakePanel::installShopRoutes(bool legacy, bool ppanel)
{
    auto state = std::make_shared<ShopState>();
    seed(*state, *this);
    const std::string origin = this->origin().toStdString();

    if (legacy) {
        const auto legacyRefusal = [](const std::string &message, int status = 500) {
            return Reply::json(status, Json{{"message", message}});
        };

        route("GET", "/api/v1/user/plan/fetch", [this](const RecordedRequest &request) {
            if (!caller(*this, Dialect::legacy, request))
                return notLoggedIn(Dialect::legacy, request);
            if (const auto id = request.queryParam("id")) {
                const Json plan = findLegacyPlan(number(*id));
                if (!plan.is_object())
                    return FakePanel::legacyRefusal("订阅计划不存在");
                return Reply::json(Json{{"data", plan}});
            }
            return Reply::json(Json{{"data", legacyPlans()}});
        });

        route("GET", "/api/v1/user/order/fetch", [this, state](const RecordedRequest &request) {
            const auto user = caller(*this, Dialect::legacy, request);
            if (!user)
                return notLoggedIn(Dialect::legacy, request);
            std::lock_guard lock(state->mutex);
            return Reply::json(Json{{"data", state->accounts[key(Dialect::legacy, user->email)].orders}});
        });

        route(
            "POST", "/api/v1/user/order/save", [this, state, legacyRefusal](const RecordedRequest &request) {
                const auto user = caller(*this, Dialect::legacy, request);
                if (!user)
                    return notLoggedIn(Dialect::legacy, request);
                const std::string period = field(request.formField("period"));
                // As both published servers: the period must be one of a plan's, so a top-up ("deposit")
                // is refused before anything else is looked at. serveRechargeAnswer is a panel that sells
                // top-ups.
                static const std::set<std::string> planPeriods{
                    "month_price",    "quarter_price",    "half_year_price", "year_price",
                    "two_year_price", "three_year_price", "onetime_price",   "reset_price"};
                if (!planPeriods.count(period))
                    return legacyRefusal("Wrong plan period", 422);
                std::lock_guard lock(state->mutex);
                auto &orders = state->accounts[key(Dialect::legacy, user->email)].orders;
                for (const Json &order : orders) {
                    if (order["status"] == 0)
                        return legacyRefusal("您有未付款或开通中的订单，请稍后再试或将其取消", 422);
                }
                const Json plan = findLegacyPlan(number(field(request.formField("plan_id"))));
                if (!plan.is_object())
                    return legacyRefusal("订阅计划不存在");
                const std::optional<std::int64_t> price = legacyPrice(plan, period);
                if (!price)
                    return legacyRefusal(
                        "This payment period cannot be purchased, please choose another period", 422);
                std::int64_t amount = *price;
                Json order;
                const std::string couponCode = field(request.formField("coupon_code"));
                if (!couponCode.empty()) {
                    const auto [coupon, refusal] = checkCoupon(couponCode, plan["id"].get<std::int64_t>());
                    if (!coupon)
                        return legacyRefusal(refusal, 422);
                    amount = applyCoupon(*coupon, amount);
                }
                const std::string tradeNo = state->newTradeNo();
                order = legacyOrder(tradeNo, plan, period, amount, 0, fakePanelNowSeconds());
                if (amount != *price) {
                    order["discount_amount"] = *price - amount;
                    order["coupon_id"] =
                        checkCoupon(couponCode, plan["id"].get<std::int64_t>()).first->at("id");
                }
                // As both published servers: the account balance pays what it can when the order is saved.
                if (const std::int64_t used = std::clamp<std::int64_t>(user->balance, 0, amount); used > 0) {
                    order["balance_amount"] = used;
                    order["total_amount"] = amount - used;
                    editAccount(Dialect::legacy, user->email,
                                [used](FakeAccount &account) { account.balance -= used; });
                }
                orders.insert(orders.begin(), order);
                return Reply::json(Json{{"data", tradeNo}});
            });

        route("POST", "/api/v1/user/order/cancel",
              [this, state, legacyRefusal](const RecordedRequest &request) {
                  const auto user = caller(*this, Dialect::legacy, request);
                  if (!user)
                      return notLoggedIn(Dialect::legacy, request);
                  const std::string tradeNo = field(request.formField("trade_no"));
                  std::lock_guard lock(state->mutex);
                  for (Json &order : state->accounts[key(Dialect::legacy, user->email)].orders) {
                      if (order["trade_no"] != tradeNo)
                          continue;
                      if (order["status"] != 0)
                          return legacyRefusal("You can only cancel pending orders");
                      order["status"] = 2;
                      return Reply::json(Json{{"data", true}});
                  }
                  return legacyRefusal("Order does not exist");
              });

        const auto findOrder = [this, state](const RecordedRequest &request, const std::string &tradeNo) {
            std::optional<Json> found;
            const auto user = caller(*this, Dialect::legacy, request);
            if (!user)
                return found;
            std::lock_guard lock(state->mutex);
            for (const Json &order : state->accounts[key(Dialect::legacy, user->email)].orders) {
                if (order["trade_no"] == tradeNo)
                    found = order;
            }
            return found;
        };

        route("GET", "/api/v1/user/order/check",
              [this, findOrder, legacyRefusal](const RecordedRequest &request) {
                  if (!caller(*this, Dialect::legacy, request))
                      return notLoggedIn(Dialect::legacy, request);
                  const auto order = findOrder(request, field(request.queryParam("trade_no")));
                  if (!order)
                      return legacyRefusal("Order does not exist");
                  return Reply::json(Json{{"data", (*order)["status"]}});
              });

        route("GET", "/api/v1/user/order/detail",
              [this, findOrder, legacyRefusal](const RecordedRequest &request) {
                  if (!caller(*this, Dialect::legacy, request))
                      return notLoggedIn(Dialect::legacy, request);
                  auto order = findOrder(request, field(request.queryParam("trade_no")));
                  if (!order)
                      return legacyRefusal("Order does not exist", 404);
                  (*order)["id"] = 100;
                  (*order)["user_id"] = 1;
                  (*order)["try_out_plan_id"] = 0;
                  return Reply::json(Json{{"data", *order}});
              });

        route("POST", "/api/v1/user/coupon/check", [this, legacyRefusal](const RecordedRequest &request) {
            if (!caller(*this, Dialect::legacy, request))
                return notLoggedIn(Dialect::legacy, request);
            const auto [coupon, refusal] =
                checkCoupon(field(request.formField("code")), number(field(request.formField("plan_id"))));
            if (!coupon)
                return legacyRefusal(refusal, 422);
            return Reply::json(Json{{"data", *coupon}});
        });

        route("GET", "/api/v1/user/order/getPaymentMethod", [this](const RecordedRequest &request) {
            if (!caller(*this, Dialect::legacy, request))
                return notLoggedIn(Dialect::legacy, request);
            return Reply::json(Json{{"data", paymentMethods(false)}});
        });

        route(
            "POST", "/api/v1/user/order/checkout",
            [this, state, origin, legacyRefusal](const RecordedRequest &request) {
                const auto user = caller(*this, Dialect::legacy, request);
                if (!user)
                    return notLoggedIn(Dialect::legacy, request);
                const std::string tradeNo = field(request.formField("trade_no"));
                const std::int64_t method = number(field(request.formField("method")));
                std::lock_guard lock(state->mutex);
                for (Json &order : state->accounts[key(Dialect::legacy, user->email)].orders) {
                    if (order["trade_no"] != tradeNo)
                        continue;
                    if (order["status"] != 0)
                        return legacyRefusal("Order status is abnormal");
                    // An order the balance paid whole when it was saved is paid at once, whatever the method;
                    // any other needs one the panel lists (the balance is none).
                    const bool paidWhole = order["total_amount"].get<std::int64_t>() <= 0;
                    const Json methods = paymentMethods(false);
                    const bool listed =
                        std::any_of(methods.begin(), methods.end(),
                                    [method](const Json &listed) { return listed["id"] == method; });
                    if (!paidWhole && !listed)
                        return legacyRefusal("Payment method is not available");
                    order["payment_id"] = method;
                    if (paidWhole) {
                        order["status"] = 1;
                        order["paid_at"] = fakePanelNowSeconds();
                        return Reply::json(Json{{"type", -1}, {"data", true}});
                    }
                    if (method == 1)
                        return Reply::json(Json{{"type", 0}, {"data", "https://qr.alipay.test/" + tradeNo}});
                    return Reply::json(Json{{"type", 1}, {"data", origin + "/pay/" + tradeNo}});
                }
                return legacyRefusal("Order does not exist");
            });

        route("POST", "/api/v1/user/redeemgiftcard",
              [this, state, legacyRefusal](const RecordedRequest &request) {
                  if (!caller(*this, Dialect::legacy, request))
                      return notLoggedIn(Dialect::legacy, request);
                  const Json body = jsonBody(request);
                  const std::string code = body.value("giftcard", std::string());
                  std::lock_guard lock(state->mutex);
                  if (!giftCards().count(code) || !state->redeemedCards.insert("legacy:" + code).second)
                      return Reply::json(
                          Json{{"message", "The gift card is invalid or has been used"}, {"data", false}});
                  return Reply::json(Json{{"data", true}});
              });

        route("POST", "/api/v1/user/gift-card/redeem", [this, state](const RecordedRequest &request) {
            if (!caller(*this, Dialect::legacy, request))
                return notLoggedIn(Dialect::legacy, request);
            const std::string code = jsonBody(request).value("code", std::string());
            std::lock_guard lock(state->mutex);
            if (!giftCards().count(code) || !state->redeemedCards.insert("xboard:" + code).second)
                return Reply::json(
                    Json{{"status", "fail"}, {"message", "Gift card is invalid or already used"}});
            return Reply::json(
                Json{{"status", "success"}, {"message", "Redeemed"}, {"data", {{"value", 1000}}}});
        });

        route("GET", "/api/v1/user/checkin", [this, state](const RecordedRequest &request) {
            const auto user = caller(*this, Dialect::legacy, request);
            if (!user)
                return notLoggedIn(Dialect::legacy, request);
            std::lock_guard lock(state->mutex);
            bool &checkedIn = state->accounts[key(Dialect::legacy, user->email)].checkedIn;
            if (checkedIn)
                return Reply::json(Json{{"message", "You have already checked in today"}, {"data", false}});
            checkedIn = true;
            return Reply::json(Json{{"message", "Checked in: +100 MB"}, {"data", true}});
        });
    }

    if (ppanel) {
        const auto refusal = [](const std::string &msg, int code = 400) {
            return Reply::envelope(nullptr, code, msg);
        };
        // Whether the caller holds the plan as often as its quota lets one user (a caller holds one
        // subscription, of its plan).
        const auto quotaReached = [this](const FakeAccount &user, const Json &row) {
            const std::int64_t quota = ppanelPlanQuota(row["id"].get<std::int64_t>());
            return quota > 0 && user.planId == row["id"].get<std::int64_t>() && quota <= 1;
        };

        route("GET", "/v1/public/subscribe/list", [](const RecordedRequest &) {
            const Json rows = ppanelSubscribeRows();
            return Reply::envelope(Json{{"list", rows}, {"total", rows.size()}});
        });

        route("GET", "/v1/public/order/list", [this, state](const RecordedRequest &request) {
            const auto user = caller(*this, Dialect::ppanel, request);
            if (!user)
                return notLoggedIn(Dialect::ppanel, request);
            if (!ppanelNamesPage(request))
                return ppanelRequiredField("page");
            std::lock_guard lock(state->mutex);
            const auto &orders = state->accounts[key(Dialect::ppanel, user->email)].orders;
            return Reply::envelope(
                Json{{"list", ppanelPageOf(Json(orders), request)}, {"total", orders.size()}});
        });

        const auto withOrder = [this, state, refusal](const RecordedRequest &request,
                                                      const std::string &orderNo,
                                                      const std::function<Reply(Json &)> &act) {
            const auto user = caller(*this, Dialect::ppanel, request);
            if (!user)
                return notLoggedIn(Dialect::ppanel, request);
            std::lock_guard lock(state->mutex);
            for (Json &order : state->accounts[key(Dialect::ppanel, user->email)].orders) {
                if (order["order_no"] == orderNo)
                    return act(order);
            }
            return refusal("Order does not exist", 60001);
        };

        // As the published server: closing a pending order gives back the gift balance it held. The close
        // answers success whatever became of the order: one that is paid, closed or finished stays as it is,
        // and so does an order number the caller has none of.
        route("POST", "/v1/public/order/close", [this, state](const RecordedRequest &request) {
            const auto user = caller(*this, Dialect::ppanel, request);
            if (!user)
                return notLoggedIn(Dialect::ppanel, request);
            const std::string orderNo = jsonBody(request).value("orderNo", std::string());
            std::int64_t heldGift = 0;
            {
                std::lock_guard lock(state->mutex);
                for (Json &order : state->accounts[key(Dialect::ppanel, user->email)].orders) {
                    if (order["order_no"] != orderNo || order["status"] != 1)
                        continue;
                    order["status"] = 3;
                    heldGift = order.value("gift_amount", std::int64_t(0));
                }
            }
            if (heldGift > 0)
                editAccount(Dialect::ppanel, user->email,
                            [heldGift](FakeAccount &account) { account.giftAmount += heldGift; });
            return Reply::envelope(nullptr);
        });

        route("GET", "/v1/public/order/detail", [this, withOrder](const RecordedRequest &request) {
            if (!caller(*this, Dialect::ppanel, request))
                return notLoggedIn(Dialect::ppanel, request);
            if (field(request.queryParam("order_no")).empty())
                return ppanelRequiredField("order_no");
            return withOrder(request, field(request.queryParam("order_no")),
                             [](Json &order) { return Reply::envelope(order); });
        });

        // As the published server: the gift balance an order applies is taken from the account when the order
        // is made, and held by it until it is closed.
        const auto createOrder = [this, state](const RecordedRequest &request, Json order) {
            const auto user = caller(*this, Dialect::ppanel, request);
            if (!user)
                return notLoggedIn(Dialect::ppanel, request);
            if (const std::int64_t surcharge = ppanelOrderSurcharge(); surcharge != 0)
                order["amount"] = order["amount"].get<std::int64_t>() + surcharge;
            if (const std::int64_t gift = order.value("gift_amount", std::int64_t(0)); gift > 0)
                editAccount(Dialect::ppanel, user->email,
                            [gift](FakeAccount &account) { account.giftAmount -= gift; });
            std::lock_guard lock(state->mutex);
            auto &orders = state->accounts[key(Dialect::ppanel, user->email)].orders;
            const std::string orderNo = "PP" + state->newTradeNo();
            order["id"] = 100 + state->nextOrder;
            order["order_no"] = orderNo;
            order["user_id"] = user->userId;
            order["created_at"] = fakePanelNowSeconds() * 1000;
            order["updated_at"] = fakePanelNowSeconds() * 1000;
            orders.insert(orders.begin(), order);
            return Reply::envelope(Json{{"order_no", orderNo}});
        };

        // A purchase makes a new subscription of its own beside any the user holds; a site selling one
        // subscription per user refuses it then.
        route("POST", "/v1/public/order/purchase",
              [this, createOrder, refusal, quotaReached](const RecordedRequest &request) {
                  const auto user = caller(*this, Dialect::ppanel, request);
                  if (!user)
                      return notLoggedIn(Dialect::ppanel, request);
                  const Json body = jsonBody(request);
                  const Json row = findPpanelRow(boundInt(body, "subscribe_id"));
                  if (!row.is_object())
                      return refusal("Database query error", 10001);
                  if (ppanelSingleSubscription() && user->planId != 0)
                      return refusal("User has subscription", 60003);
                  if (quotaReached(*user, row))
                      return refusal("Subscribe quota limit", 60006);
                  PricedOrder priced = pricedPlanOrder(1, row, boundInt(body, "quantity"), body, user->giftAmount);
                  if (priced.refusal)
                      return *priced.refusal;
                  return createOrder(request, priced.order);
              });

        // The account that holds the user-subscribe row of that id (1000 + its user's id, as the rows are
        // numbered), whoever asks: the published server looks the row up by its id alone.
        const auto subscriptionHolder = [this](std::int64_t userSubscribeId) -> std::optional<FakeAccount> {
            for (const FakeAccount &account : accounts(Dialect::ppanel)) {
                if (account.planId != 0 && 1000 + account.userId == userSubscribeId)
                    return account;
            }
            return std::nullopt;
        };

        // As the published server: the renewal of a subscription ("user_subscribe_id") for "quantity" units
        // of its plan, with no quota check, the caller's gift balance taken before the fee is reckoned; once
        // paid it extends that subscription. The server does not check that the caller holds it.
        route("POST", "/v1/public/order/renewal",
              [this, createOrder, refusal, subscriptionHolder](const RecordedRequest &request) {
                  const auto user = caller(*this, Dialect::ppanel, request);
                  if (!user)
                      return notLoggedIn(Dialect::ppanel, request);
                  const Json body = jsonBody(request);
                  // The server's lookup of a subscription that does not exist fails in its database.
                  const std::optional<FakeAccount> holder =
                      subscriptionHolder(boundInt(body, "user_subscribe_id"));
                  if (!holder)
                      return refusal("Database query error", 10001);
                  const Json row = findPpanelRow(holder->planId);
                  if (!row.is_object())
                      return refusal("Subscribe does not exist", 60003);
                  PricedOrder priced =
                      pricedPlanOrder(2, row, boundInt(body, "quantity"), body, user->giftAmount);
                  if (priced.refusal)
                      return *priced.refusal;
                  priced.order["user_subscribe_id"] = boundInt(body, "user_subscribe_id");
                  return createOrder(request, priced.order);
              });

        // As the published server: the reset of a subscription ("user_subscribe_id"), priced at its plan's
        // "replacement" less the caller's gift balance, with the fee of the method the order names
        // ("payment") on what is left; numbers only, like every id it binds. Whose subscription it is, the
        // server does not check.
        route("POST", "/v1/public/order/reset",
              [this, createOrder, refusal, subscriptionHolder](const RecordedRequest &request) {
                  const auto user = caller(*this, Dialect::ppanel, request);
                  if (!user)
                      return notLoggedIn(Dialect::ppanel, request);
                  const Json body = jsonBody(request);
                  const std::int64_t method = boundInt(body, "payment");
                  // The server's failed lookup of a subscription ends in its internal error, as its failed
                  // lookup of the method does.
                  const std::optional<FakeAccount> holder =
                      subscriptionHolder(boundInt(body, "user_subscribe_id"));
                  if (!holder)
                      return refusal("Internal Server Error", 500);
                  const Json row = findPpanelRow(holder->planId);
                  if (!row.is_object() || row.value("replacement", std::int64_t(0)) <= 0)
                      return refusal("Subscribe does not support reset", 60003);
                  if (!ppanelPaymentMethod(method))
                      return refusal("Internal Server Error", 500);
                  const std::int64_t replacement = row["replacement"].get<std::int64_t>();
                  Json order = ppanelOrder(0, "", 3, holder->planId, 0, replacement, 1, 0);
                  order.update(ppanelGiftAndFee(replacement, method, user->giftAmount, true));
                  namePayment(order, method);
                  order["user_subscribe_id"] = boundInt(body, "user_subscribe_id");
                  return createOrder(request, order);
              });

        route("POST", "/v1/public/order/recharge", [createOrder, refusal](const RecordedRequest &request) {
            const Json body = jsonBody(request);
            const std::int64_t amount = boundInt(body, "amount");
            if (!ppanelPaymentMethod(boundInt(body, "payment")))
                return refusal("Database query error", 10001);
            if (amount < 100)
                return refusal("The minimum top-up is 1.00", 60006);
            Json order = ppanelOrder(0, "", 4, 0, 0, amount, 1, 0);
            chargeOrder(order, boundInt(body, "payment"));
            return createOrder(request, order);
        });

        route("POST", "/v1/public/order/pre", [this, refusal, quotaReached](const RecordedRequest &request) {
            const auto user = caller(*this, Dialect::ppanel, request);
            if (!user)
                return notLoggedIn(Dialect::ppanel, request);
            const Json body = jsonBody(request);
            const std::int64_t planId = boundInt(body, "subscribe_id");
            const std::int64_t quantity = boundInt(body, "quantity");
            // Payment 0 previews without a handling fee; any other id must name a method.
            const Json row = findPpanelRow(planId);
            if (!row.is_object() || !previewablePpanelPayment(boundInt(body, "payment")))
                return refusal("Database query error", 10001);
            if (quantity < 1)
                return refusal("Subscribe does not exist", 60003);
            // From v1.2.15 the preview holds the plan's quota, unless it names the caller's subscription
            // (a renewal's preview).
            const bool namesHeld = !ppanelPreviewIgnoresHeldSubscription() && user->planId == planId &&
                                   boundInt(body, "user_subscribe_id") == 1000 + user->userId;
            if (!namesHeld && quotaReached(*user, row))
                return refusal("Subscribe quota limit", 60006);
            // The published server has no coupon check of its own: the coupon is checked here.
            const std::string code = body.value("coupon", std::string());
            std::optional<Json> coupon;
            if (!code.empty()) {
                const auto [checked, refused] = checkCoupon(code, planId);
                if (!checked)
                    return refusal(refused, ppanelCouponRefusalCode(refused));
                coupon = checked;
            }
            Json preview =
                ppanelPlanAmounts(row, quantity, coupon, boundInt(body, "payment"), user->giftAmount, false);
            preview["coupon"] = code;
            return Reply::envelope(preview);
        });

        route("GET", "/v1/public/portal/payment-method", [](const RecordedRequest &) {
            return Reply::envelope(Json{{"list", paymentMethods(true)}});
        });

        // Older panels serve the methods at the user path only.
        route("GET", "/v1/public/user/order/getPaymentMethod", [this](const RecordedRequest &request) {
            if (!caller(*this, Dialect::ppanel, request))
                return notLoggedIn(Dialect::ppanel, request);
            return Reply::envelope(paymentMethods(true));
        });

        // As the published server: the checkout takes the order number (and a return link) only and pays
        // with the method stored in the order, whatever else a body names. It is a portal route: the order is
        // found by its number alone, whoever asks, signed in or not.
        route("POST", "/v1/public/portal/order/checkout",
              [this, state, origin, refusal, subscriptionHolder](const RecordedRequest &request) {
                  const std::string orderNo = jsonBody(request).value("orderNo", std::string());
                  std::lock_guard lock(state->mutex);
                  Json *found = nullptr;
                  for (auto &[owner, account] : state->accounts) {
                      for (Json &order : account.orders) {
                          if (owner.starts_with("ppanel:") && order["order_no"] == orderNo)
                              found = &order;
                      }
                  }
                  if (!found)
                      return refusal("Order does not exist", 60001);
                  Json &order = *found;
                  if (order["status"] != 1)
                      return refusal("Order status is not pending", 60002);
                  const std::string platform = order["payment"].value("platform", std::string());
                  // The published servers complete an order of 0 through the balance alone; any gateway
                  // asked for a payment of 0 refuses it.
                  if (platform != "balance" && order["amount"].get<std::int64_t>() <= 0)
                      return refusal("Payment amount must be greater than 0", 500);
                  // As the real panel answers: a balance payment is done and carries no link, a
                  // card payment hands over the card form's keys and no link either.
                  if (platform == "balance") {
                      order["status"] = 2;
                      // A renewal extends the subscription it names, whoever holds it.
                      if (order["type"] == 2) {
                          const Json row = findPpanelRow(order["subscribe_id"].get<std::int64_t>());
                          const std::int64_t units = order["quantity"].get<std::int64_t>();
                          if (const std::optional<FakeAccount> holder =
                                  subscriptionHolder(order.value("user_subscribe_id", std::int64_t(0))))
                              editAccount(Dialect::ppanel, holder->email, [&](FakeAccount &account) {
                                  account.expiredAt = renewedExpiry(account.expiredAt, row, units);
                              });
                      }
                      return Reply::envelope(Json{{"type", "balance"}}, 200, "success");
                  }
                  // The card payment's intent becomes the order's gateway number.
                  if (platform == "stripe")
                      order["trade_no"] = "pi_fake_" + orderNo;
                  if (platform == "stripe")
                      return Reply::envelope(Json{{"type", "stripe"},
                                                  {"stripe",
                                                   {{"publishable_key", "pk_test_fake"},
                                                    {"client_secret", "pi_fake_secret_" + orderNo},
                                                    {"method", "card"}}}},
                                             200, "success");
                  if (platform == "alipay_f2f")
                      return Reply::envelope(
                          Json{{"type", "qr"}, {"checkout_url", "https://qr.alipay.test/" + orderNo}});
                  return Reply::envelope(
                      Json{{"type", "url"}, {"checkout_url", origin + "/pay/" + orderNo}});
              });

        route("POST", "/v1/public/user/redeemgiftcard", [this, state](const RecordedRequest &request) {
            if (!caller(*this, Dialect::ppanel, request))
                return notLoggedIn(Dialect::ppanel, request);
            const std::string code = jsonBody(request).value("giftcard", std::string());
            std::lock_guard lock(state->mutex);
            if (!giftCards().count(code) || !state->redeemedCards.insert("ppanel:" + code).second)
                return Reply::json(Json{{"code", 400},
                                        {"message", "The gift card is invalid or has been used"},
                                        {"data", nullptr}});
            return Reply::json(Json{{"code", 200}, {"msg", "success"}, {"data", true}});
        });

        route("POST", "/v1/public/user/gift-card/redeem", [this, state](const RecordedRequest &request) {
            if (!caller(*this, Dialect::ppanel, request))
                return notLoggedIn(Dialect::ppanel, request);
            const std::string code = jsonBody(request).value("code", std::string());
            std::lock_guard lock(state->mutex);
            if (!giftCards().count(code) || !state->redeemedCards.insert("ppanel-xboard:" + code).second)
                return Reply::json(
                    Json{{"status", "fail"}, {"message", "Gift card is invalid or already used"}});
            return Reply::json(Json{{"status", "success"}, {"message", "Redeemed"}});
        });

        route("GET", "/v1/public/user/checkin", [this, state](const RecordedRequest &request) {
            const auto user = caller(*this, Dialect::ppanel, request);
            if (!user)
                return notLoggedIn(Dialect::ppanel, request);
            std::lock_guard lock(state->mutex);
            bool &checkedIn = state->accounts[key(Dialect::ppanel, user->email)].checkedIn;
            if (checkedIn)
                return Reply::json(
                    Json{{"code", 200}, {"message", "You have already checked in today"}, {"data", false}});
            checkedIn = true;
            return Reply::json(Json{{"code", 200}, {"message", "Checked in: +100 MB"}, {"data", true}});
        });
    }
}

} // namespace testpanel
