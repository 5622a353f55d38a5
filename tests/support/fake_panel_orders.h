#pragma once

#include "fake_panel.h"

#include <cstdint>
#include <string>

// The orders list and the balance top-up of the fake panel: order lists of every status with one order
// the panel refuses to cancel, long lists, and the top-up answers of both dialects.
namespace testpanel {

// The trade number (legacy) and order number (PPanel) of the waiting order whose cancel is refused.
inline constexpr const char *refusedCancelTradeNo = "2026000000099";
inline constexpr const char *refusedCancelOrderNo = "PP2026000099";

// One legacy order as the shop answers it (no payment method, type 1, no discount).
Json legacyOrder(const std::string &tradeNo, const Json &plan, const std::string &period, std::int64_t amount,
                 int status, std::int64_t createdAt);

// The legacy list body {"data": [...]}: one order of each status 0 to 4 (a top-up among them, one with
// "plan" null), the waiting order whose cancel is refused, then `generatedOrders` more, newest first.
Json legacyOrderListBody(int generatedOrders = 0);

// Replaces the order list, cancel and single-order routes of both dialects for every signed-in account:
// the list above (PPanel: the same orders as PPanel rows, paged by "page" and "size"); a cancel turns a
// waiting order into a canceled one and is refused for the order above; otherwise the legacy cancel is
// refused for an order that is not waiting and for an unknown number, while the PPanel close answers
// success for those as the published server does and leaves them as they are.
void serveOrderList(FakePanel &panel, int generatedOrders = 0);

enum class RechargeAnswer {
    // Legacy: "data" the trade number; PPanel: "data" {"order_no"}.
    orderNumber,
    // PPanel: "data" {"order_no", "type": "url", "checkout_url"} (the checkout in the same reply).
    orderNumberWithCheckout,
    // PPanel: "data" {"id"} without an order number.
    withoutOrderNumber,
};
// Replaces the top-up routes (legacy POST /user/order/save, PPanel POST /public/order/recharge).
void serveRechargeAnswer(FakePanel &panel, RechargeAnswer answer);

// The demo run: with MORVANE_DEMO_ORDERS=<n> set, the order list above with n generated orders (else
// the shop's own orders stay). Called by installDemoRoutes.
void installOrdersDemo(FakePanel &panel);

} // namespace testpanel
