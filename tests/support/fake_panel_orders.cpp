// The orders list of the fake panel: one list per dialect shared by every signed-in account, kept for the
// panel's lifetime, and the top-up answers.

#include "fake_panel_orders.h"

#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace testpanel {

namespace {

// Answers order listing, cancelling, status and top-up requests in two API dialects from data made
// when the routes are installed. serveOrderList generates the legacy orders, derives a PPanel row
// from each, and shares both lists among its handlers through one mutex-guarded OrderLists. After
// that the lists are separate: a cancel in one dialect does not show in the other.
// serveRechargeAnswer hands out fresh order numbers but adds nothing to those lists. The handlers
// hold the panel by reference, so it has to outlive them.
Json legacyPlan(std::int64_t id, const std::string &name)
{
    return Json{{"id", id},
                {"group_id", 1},
                {"transfer_enable", 100},
                {"name", name},
                {"show", 1},
                {"renew", 1},
                {"month_price", 1000},
                {"created_at", 1700000000},
                {"updated_at", 1700000000}};
}

// The shop's order with what a listed one carries besides: its payment method, top-ups typed as such and
// the yearly discount.
Json listedLegacyOrder(const std::string &tradeNo, const Json &plan, const std::string &period,
                       std::int64_t amount, int status, std::int64_t createdAt)
{
    // The fields below are set after the base order is made, so they override what it holds under
    // the same keys.
    Json order = legacyOrder(tradeNo, plan, period, amount, status, createdAt);
    order["payment_id"] = 1;
    order["type"] = period == "deposit" ? 9 : 1;
    // Both branches are wrapped in Json because a number and nullptr have no common type.
    // ppanelRow relies on the difference between a number and null here.
    order["discount_amount"] = period == "year_price" ? Json(2400) : Json(nullptr);
    return order;
}

// The generator indexes this with i % 8, so the divisor must follow the number of entries.
// "deposit" is not among them, which means generated orders are never top-ups.
const char *const periods[] = {"month_price",    "quarter_price",    "half_year_price", "year_price",
                               "two_year_price", "three_year_price", "onetime_price",   "reset_price"};

// Returns six fixed orders followed by the generated ones, newest first. Times count back from the
// current moment, so two calls at different moments give different timestamps. Zero or a negative
// count adds nothing.
std::vector<Json> legacyOrders(int generated)
{
    const std::int64_t now = fakePanelNowSeconds();
    const Json demo = legacyPlan(1, "Demo plan");
    const Json family = legacyPlan(2, "Family");
    // Ages grow down the list from ten minutes to 60 days, and the statuses run 0, 0, 1, 2, 3, 4.
    // The second one carries the trade number whose cancel is refused.
    std::vector<Json> orders{
        listedLegacyOrder("2026000000105", demo, "month_price", 1000, 0, now - 600),
        listedLegacyOrder(refusedCancelTradeNo, family, "quarter_price", 2700, 0, now - 3600),
        listedLegacyOrder("2026000000104", family, "year_price", 30000, 1, now - 86400),
        listedLegacyOrder("2026000000103", demo, "quarter_price", 2700, 2, now - 5 * 86400),
        listedLegacyOrder("2026000000102", demo, "month_price", 1000, 3, now - 40 * 86400),
        listedLegacyOrder("2026000000101", nullptr, "deposit", 5000, 4, now - 60 * 86400)};
    // Generated orders start at 90 days old, behind the oldest fixed one, and each is an hour
    // older than the last, which keeps the list sorted.
    for (int i = 0; i < generated; ++i) {
        const Json &plan = i % 2 == 0 ? demo : family;
        // For i = 100: trade number 2025000000100, the demo plan, "two_year_price" (100 % 8 = 4),
        // amount 500 + 3 * 100 = 800, status 0, aged 90 days and 100 hours. The 64-bit casts keep
        // the trade number and the seconds from overflowing an int.
        orders.push_back(listedLegacyOrder(std::to_string(2025000000000LL + i), plan, periods[i % 8],
                                           500 + (i % 97) * 100, i % 5,
                                           now - 90 * 86400 - std::int64_t(i) * 3600));
    }
    return orders;
}

// The legacy order as a PPanel row (legacy status 0 pending, 1 paid, 2 closed, 3 finished).
Json ppanelRow(const Json &order, std::int64_t id)
{
    // Indexed by the legacy status: 0 gives 1, 1 gives 2, 3 gives 5, while 2 and 4 both give 3.
    // The clamp below keeps an unexpected status inside the table.
    static const int statusOf[] = {1, 2, 3, 5, 3};
    // The order is const, so operator[] cannot add a missing key; the keys read in this function
    // have to be present already.
    const std::string period = order["period"];
    const int type = period == "deposit" ? 4 : period == "reset_price" ? 3 : 1;
    const int status = statusOf[std::clamp(order["status"].get<int>(), 0, 4)];
    const std::string tradeNo = order["trade_no"];
    // The refused order needs its own constant: prefixing its trade number would give
    // "PP2026000000099", not the "PP2026000099" that the close route looks for.
    const std::string orderNo = tradeNo == refusedCancelTradeNo ? refusedCancelOrderNo : "PP" + tradeNo;
    // The yearly discount is the quantity's tier.
    const std::int64_t tier = order["discount_amount"].is_number() ? order["discount_amount"].get<std::int64_t>() : 0;
    // The price is the amount before the discount: the fixed yearly order has amount 30000 and
    // discount 2400, so its price is 32400. Times go from seconds to milliseconds.
    Json row{{"id", id},
             {"order_no", orderNo},
             {"type", type},
             {"quantity", period == "year_price"      ? 12
                          : period == "quarter_price" ? 3
                                                      : 1},
             {"price", order["total_amount"].get<std::int64_t>() + tier},
             {"amount", order["total_amount"]},
             {"discount", tier},
             {"coupon_discount", 0},
             {"gift_amount", 0},
             {"fee_amount", 0},
             {"payment", {{"id", 1}, {"name", "Alipay"}}},
             {"trade_no", status == 2 || status == 5 ? "ALI" + orderNo : ""},
             {"status", status},
             {"subscribe_id", order["plan_id"]},
             {"created_at", order["created_at"].get<std::int64_t>() * 1000},
             {"updated_at", order["updated_at"].get<std::int64_t>() * 1000}};
    // A top-up has a null plan, so its row has no "subscribe" object at all.
    if (order["plan"].is_object())
        row["subscribe"] = Json{{"id", order["plan_id"]}, {"name", order["plan"]["name"]},
                                {"unit_price", 1000},     {"unit_time", "Month"},
                                {"show", true},           {"sell", true}};
    return row;
}

// State shared by the order handlers. They take the mutex before touching a list or the stored
// reply.
struct OrderLists
{
    std::mutex mutex;
    std::vector<Json> legacy;
    // Filled once from the legacy list and from then on changed only by the close route.
    std::vector<Json> ppanel;
    // The legacy list as sent, made again only after a change: a long history is not written out anew
    // for every fetch.
    std::optional<Reply> legacyReply;
};

} // namespace

// Generates a fresh list, so cancels made on a running panel do not appear in it.
Json legacyOrderListBody(int generatedOrders)
{
    return Json{{"data", legacyOrders(generatedOrders)}};
}

void serveOrderList(FakePanel &panel, int generatedOrders)
{
    // Each handler copies this pointer, and the lists live as long as the last handler does.
    // Filling them needs no lock because no route can reach them yet.
    auto lists = std::make_shared<OrderLists>();
    lists->legacy = legacyOrders(generatedOrders);
    // Ids count down along the list, so the newest order has the highest: without generated orders
    // they run from 6 to 1.
    std::int64_t id = std::int64_t(lists->legacy.size());
    for (const Json &order : lists->legacy)
        lists->ppanel.push_back(ppanelRow(order, id--));

    panel.route("GET", "/api/v1/user/order/fetch", [&panel, lists](const RecordedRequest &request) {
        // The login is checked before the lock is taken, so a refused request never waits for the
        // lists.
        if (!panel.accountForToken(Dialect::legacy, request.header("Authorization")))
            return FakePanel::notLoggedIn(Dialect::legacy, request);
        const std::lock_guard lock(lists->mutex);
        if (!lists->legacyReply)
            lists->legacyReply = Reply::json(Json{{"data", lists->legacy}});
        // The copy is made before the lock is released, so a cancel on another thread cannot reset
        // the stored reply halfway through.
        return *lists->legacyReply;
    });
    panel.route("POST", "/api/v1/user/order/cancel", [&panel, lists](const RecordedRequest &request) {
        if (!panel.accountForToken(Dialect::legacy, request.header("Authorization")))
            return FakePanel::notLoggedIn(Dialect::legacy, request);
        // A missing field becomes an empty number, which matches no order and ends in "Order does
        // not exist".
        const std::string tradeNo = request.formField("trade_no").value_or(std::string());
        // Has to come before the search: the order is in the list with status 0, and the loop
        // below would cancel it.
        if (tradeNo == refusedCancelTradeNo)
            return FakePanel::legacyRefusal("This order is being paid and cannot be cancelled");
        const std::lock_guard lock(lists->mutex);
        for (Json &order : lists->legacy) {
            if (order["trade_no"] != tradeNo)
                continue;
            if (order["status"] != 0)
                return FakePanel::legacyRefusal("You can only cancel pending orders");
            order["status"] = 2;
            // Without this the next fetch would send the stored reply, where the order is still
            // pending.
            lists->legacyReply.reset();
            return Reply::json(Json{{"data", true}});
        }
        return FakePanel::legacyRefusal("Order does not exist");
    });
    panel.route("GET", "/v1/public/order/list", [&panel, lists](const RecordedRequest &request) {
        if (!panel.accountForToken(Dialect::ppanel, request.header("Authorization")))
            return FakePanel::notLoggedIn(Dialect::ppanel, request);
        if (!ppanelNamesPage(request))
            return ppanelRequiredField("page");
        const std::lock_guard lock(lists->mutex);
        // The page is cut from a copy of the list, while "total" counts the whole list so that a
        // client can tell whether more pages follow.
        return Reply::envelope(
            Json{{"list", ppanelPageOf(Json(lists->ppanel), request)}, {"total", lists->ppanel.size()}});
    });
    // As the published server, a close answers success whatever became of the order: a paid or closed one
    // stays as it is, and so does a number the list does not hold.
    panel.route("POST", "/v1/public/order/close", [&panel, lists](const RecordedRequest &request) {
        if (!panel.accountForToken(Dialect::ppanel, request.header("Authorization")))
            return FakePanel::notLoggedIn(Dialect::ppanel, request);
        // A body that does not parse counts as an empty object and gives an empty number. The
        // request spells the key "orderNo", unlike "order_no" in the rows.
        const std::string orderNo = request.json().value_or(Json::object()).value("orderNo", std::string());
        if (orderNo == refusedCancelOrderNo)
            return Reply::json(
                400, Json{{"code", 60008}, {"msg", "This order is being paid and cannot be closed"}});
        const std::lock_guard lock(lists->mutex);
        for (Json &row : lists->ppanel) {
            // Only a row with status 1 changes; for any other the loop finishes untouched and the
            // success below is sent all the same.
            if (row["order_no"] == orderNo && row["status"] == 1)
                row["status"] = 3;
        }
        return Reply::envelope(nullptr);
    });
    // The orders of the list read one at a time, as the program reads an order again around a close.
    panel.route("GET", "/v1/public/order/detail", [&panel, lists](const RecordedRequest &request) {
        if (!panel.accountForToken(Dialect::ppanel, request.header("Authorization")))
            return FakePanel::notLoggedIn(Dialect::ppanel, request);
        const std::string orderNo = request.queryParam("order_no").value_or(std::string());
        // The close route may change a row's status meanwhile, so reading takes the same lock.
        const std::lock_guard lock(lists->mutex);
        for (const Json &row : lists->ppanel) {
            if (row["order_no"] == orderNo)
                return Reply::envelope(row);
        }
        return Reply::envelope(nullptr, 60001, "Order does not exist");
    });
    panel.route("GET", "/api/v1/user/order/check", [&panel, lists](const RecordedRequest &request) {
        if (!panel.accountForToken(Dialect::legacy, request.header("Authorization")))
            return FakePanel::notLoggedIn(Dialect::legacy, request);
        const std::string tradeNo = request.queryParam("trade_no").value_or(std::string());
        const std::lock_guard lock(lists->mutex);
        for (const Json &order : lists->legacy) {
            // The answer is the bare status number, so an order canceled through the legacy route
            // reads 2 here.
            if (order["trade_no"] == tradeNo)
                return Reply::json(Json{{"data", order["status"]}});
        }
        return FakePanel::legacyRefusal("Order does not exist");
    });
}

void serveRechargeAnswer(FakePanel &panel, RechargeAnswer answer)
{
    // Both routes draw from one counter, so a legacy top-up followed by a PPanel one gives
    // 2026700000100 and then PP2026700101. It is atomic so that requests running at the same time
    // get different numbers.
    auto counter = std::make_shared<std::atomic<int>>(0);
    panel.route("POST", "/api/v1/user/order/save", [&panel, counter](const RecordedRequest &request) {
        if (!panel.accountForToken(Dialect::legacy, request.header("Authorization")))
            return FakePanel::notLoggedIn(Dialect::legacy, request);
        // An absent period is refused as well, since an empty optional does not equal the filled
        // one.
        if (request.formField("period") != std::optional<std::string>("deposit"))
            return FakePanel::legacyRefusal("Only top-ups are sold here");
        return Reply::json(Json{{"data", "2026700000" + std::to_string(100 + (*counter)++)}});
    });
    panel.route(
        "POST", "/v1/public/order/recharge", [&panel, counter, answer](const RecordedRequest &request) {
            if (!panel.accountForToken(Dialect::ppanel, request.header("Authorization")))
                return FakePanel::notLoggedIn(Dialect::ppanel, request);
            // Taken before the switch, so a number is used up even when the answer leaves it out.
            const std::string orderNo = "PP2026700" + std::to_string(100 + (*counter)++);
            switch (answer) {
            case RechargeAnswer::orderNumber:
                return Reply::envelope(Json{{"order_no", orderNo}});
            case RechargeAnswer::orderNumberWithCheckout:
                return Reply::envelope(
                    Json{{"order_no", orderNo},
                         {"type", "url"},
                         {"checkout_url", panel.url(QStringLiteral("/pay/") + QString::fromStdString(orderNo))
                                              .toString()
                                              .toStdString()}});
            case RechargeAnswer::withoutOrderNumber:
                return Reply::envelope(Json{{"id", 7}});
            }
            // Reached only if `answer` holds a value outside the enumerators.
            return Reply::envelope(nullptr, 500, "unreachable");
        });
}

void installOrdersDemo(FakePanel &panel)
{
    // Gives 0 when the variable is unset or not a number; then, as with a negative number, no
    // route is replaced.
    const int generated = qEnvironmentVariableIntValue("MORVANE_DEMO_ORDERS");
    if (generated > 0)
        serveOrderList(panel, generated);
}

} // namespace testpanel
