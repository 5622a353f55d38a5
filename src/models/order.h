#pragma once

#include "common/json_read.h"
#include "models/plan.h"

#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

// Order statuses of the legacy shape (PPanel statuses are mapped onto them). A status the program does
// not know is shown as unknown and offers no payment.
namespace OrderStatus {
inline constexpr qint64 waitingPayment = 0;
inline constexpr qint64 openingService = 1;
inline constexpr qint64 canceled = 2;
inline constexpr qint64 completed = 3;
inline constexpr qint64 deduction = 4;
// What a PPanel status outside the known ones becomes.
inline constexpr qint64 unknown = -1;
// The localised text of a status ("Unknown" for anything else).
QString text(qint64 status);
// Paid: opening service or completed.
inline bool isPaid(qint64 status)
{
    return status == openingService || status == completed;
}
} // namespace OrderStatus

// One entry of the user's order list, in the legacy shape. Amounts in cents; times as the panel sends
// them (seconds, or milliseconds past 99,999,999,999).
struct Order
{
    std::optional<qint64> inviteUserId{};
    qint64 planId = 0;
    std::optional<qint64> couponId{};
    std::optional<qint64> paymentId{};
    qint64 type = 0;
    // "month_price", "deposit", "ppanel_q_3", ...
    QString period{};
    QString tradeNo{};
    std::optional<QString> callbackNo{};
    // None when the panel names no amount that can be paid (null, a fraction of a cent, below zero): such
    // an order shows no amount and cannot be paid here.
    std::optional<qint64> totalAmount{};
    std::optional<qint64> handlingAmount{};
    std::optional<qint64> discountAmount{};
    std::optional<qint64> surplusAmount{};
    std::optional<qint64> refundAmount{};
    std::optional<qint64> balanceAmount{};
    std::optional<QList<qint64>> surplusOrderIds{};
    qint64 status = 0;
    qint64 commissionStatus = 0;
    qint64 commissionBalance = 0;
    std::optional<qint64> actualCommissionBalance{};
    std::optional<qint64> paidAt{};
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    Plan plan{};
    // The billing unit of the order's plan where it is known ("Month", "Year", ...): only a PPanel order
    // has one, whose quantity counts such units.
    std::optional<QString> unitTime{};

    bool operator==(const Order &) const = default;
};

// Strict: integers must be numbers or null (numbers truncated), texts text or null; "total_amount" is none
// unless it is whole cents at or above zero; a null or missing "plan" gives a placeholder plan named
// `unknownPlanName`. Anything else throws JsonReadError.
template <> Order fromJson<Order>(const Json &json);
Json toJson(const Order &order);

struct OrderResponse
{
    QList<Order> data{};

    bool operator==(const OrderResponse &) const = default;
};

// "data" must be a list of orders; a failing element fails the whole read.
template <> OrderResponse fromJson<OrderResponse>(const Json &json);
Json toJson(const OrderResponse &response);

// The heading of an order in the list. On a PPanel panel: the plan's trimmed name, else the order type
// (1 new purchase, 2 renewal, 3 traffic reset, 4 top-up). On the legacy panel a top-up ("deposit", or
// type 9) is named as one whatever its plan; else the plan's name unless it is "deposit".
QString orderTitle(const Order &order, bool ppanel);
// The localised name of a PPanel billing unit: the month, quarter and year texts, any other unit as the
// panel names it ("Month" when blank). `one`: the name of a single day, hour or minute ("Day" for "Days").
QString billingUnitText(const std::optional<QString> &unitTime, bool one = false);
// `quantity` of a PPanel billing unit as the language says it: one unit by its name ("Monthly", "Day"), more
// with their count ("3 Months", "3个月", "7天"); an unlimited unit is unlimited whatever the count, and a
// unit the program does not know is its count and the panel's name of it.
QString billingQuantityText(qint64 quantity, const std::optional<QString> &unitTime);
// The localised name of a period key; "ppanel_q_<n>" is n of the unit (billingQuantityText), of months
// while the unit is not known.
QString orderPeriodText(const QString &period, const std::optional<QString> &unitTime = std::nullopt);
QString orderPeriodText(const Order &order);
// How many of the orders wait for payment.
qint64 waitingOrderCount(const QList<Order> &orders);

// One order as the payment page reads it. Integers are read leniently; "period" and "trade_no" must be
// text when present.
struct OrderDetail
{
    qint64 id = 0;
    std::optional<qint64> inviteUserId{};
    qint64 userId = 0;
    qint64 planId = 0;
    std::optional<qint64> couponId{};
    std::optional<qint64> paymentId{};
    // 3 marks a change of plan.
    qint64 type = 0;
    QString period{};
    QString tradeNo{};
    std::optional<QString> callbackNo{};
    // Due, as Order::totalAmount: none when it cannot be paid.
    std::optional<qint64> totalAmount{};
    std::optional<qint64> handlingAmount{};
    std::optional<qint64> discountAmount{};
    std::optional<qint64> surplusAmount{};
    std::optional<qint64> refundAmount{};
    std::optional<qint64> balanceAmount{};
    std::optional<QList<qint64>> surplusOrderIds{};
    qint64 status = 0;
    qint64 commissionStatus = 0;
    qint64 commissionBalance = 0;
    std::optional<qint64> actualCommissionBalance{};
    std::optional<qint64> paidAt{};
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    // None when the reply's plan cannot be read.
    std::optional<Plan> plan{};
    qint64 tryOutPlanId = 0;
    std::optional<QString> paymentMethod{};
    std::optional<QString> paymentUrl{};
    // Only a PPanel order has these: its price before any deduction ("original_amount") and what the
    // quantity's discount tier took off it ("tier_discount_amount").
    std::optional<qint64> originalAmount{};
    std::optional<qint64> tierDiscountAmount{};

    QString statusText() const { return OrderStatus::text(status); }

    bool operator==(const OrderDetail &) const = default;
};

template <> OrderDetail fromJson<OrderDetail>(const Json &json);
Json toJson(const OrderDetail &detail);

// The PPanel price preview of one plan, quantity and coupon, in cents.
struct PpanelOrderPre
{
    qint64 price = 0;
    qint64 amount = 0;
    qint64 discount = 0;
    qint64 couponDiscount = 0;
    // Taken from the user's gift balance; "amount" is after it.
    qint64 giftAmount = 0;
    qint64 feeAmount = 0;

    // An object body with an OK envelope and an object "data" that fromData reads; none otherwise.
    static std::optional<PpanelOrderPre> fromEnvelope(const Json &body);
    // None when "amount" is no price (whole cents, not below zero: ShopJson::price): a preview that names
    // no amount to pay prices nothing. The other amounts are read leniently, 0 when absent or unreadable.
    static std::optional<PpanelOrderPre> fromData(const Json &data);

    bool operator==(const PpanelOrderPre &) const = default;
};

// A preview the panel refused because the user already holds the plan as often as one user may
// ("Subscribe quota limit"). Said of a renewal, it tells nothing of the coupon it was asked with.
class PpanelQuotaRefusal : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
