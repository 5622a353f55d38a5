/*
 * Reads orders and price previews from the panel's JSON, writes orders back and words them for the
 * pages. An entry of the order list goes through a strict reader that throws on a wrong kind; the
 * single order of the payment page goes through a lenient one that turns unreadable integers and
 * amounts into 0 or none. A total that cannot be paid stays none and never becomes 0. The texts
 * build on each other: a period key leads to a quantity, and a quantity of one to the name of its
 * unit.
 */
#include "models/order.h"

#include "l10n/app_localizations.h"
#include "models/ppanel_adapters.h"
#include "models/ppanel_pricing.h"
#include "models/user_info.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace OrderStatus {

// OrderStatus::unknown (-1) has no case of its own: it takes the default, as does a number the
// panel adds later.
QString text(qint64 status)
{
    switch (status) {
    case waitingPayment:
        return appLocalizations().waitingPayment();
    case openingService:
        return appLocalizations().openingService();
    case canceled:
        return appLocalizations().canceled();
    case completed:
        return appLocalizations().completed();
    case deduction:
        return appLocalizations().deduction();
    default:
        return appLocalizations().unknownStatus();
    }
}

} // namespace OrderStatus

namespace {

using AccountJson::valueAt;
using ShopJson::safeInt;

// An amount as readOptional reads it, except that a fractional number rounds to the nearest cent.
std::optional<qint64> amountAt(const Json &json, std::string_view key)
{
    const Json &value = valueAt(json, key);
    // Only floating-point numbers take this way, because readOptional would cut the fraction off:
    // 1999.6 gives 2000 here and would give 1999 there. Whole numbers, null and wrong kinds go on
    // to readOptional, which keeps the field strict.
    if (value.is_number_float())
        return ShopJson::cents(value);
    return readOptional<qint64>(json, key);
}

// None is written as an explicit null, so the key stays in the object and reads back as none,
// distinct from an amount of 0.
Json optionalOrderNumber(const std::optional<qint64> &value)
{
    return value ? Json(*value) : Json(nullptr);
}

Json optionalText(const std::optional<QString> &value)
{
    return value ? Json(value->toStdString()) : Json(nullptr);
}

// No list becomes null and an empty list becomes [], so the two stay apart when the order is read
// again.
Json optionalList(const std::optional<QList<qint64>> &value)
{
    if (!value)
        return nullptr;
    Json list = Json::array();
    for (qint64 id : *value)
        list.push_back(id);
    return list;
}

// Both order readers and the list reader call this before they look up a key, so a list or a text
// in place of the object fails as a wrong kind.
void requireOrderObject(const Json &json)
{
    if (!json.is_object())
        json_detail::throwWrongKind(json, "object");
}

// The name is fixed in the language in use when the order is read. It then counts as a plan name
// like any other, also for orderTitle.
Plan placeholderPlan()
{
    Plan plan;
    plan.name = appLocalizations().unknownPlanName();
    return plan;
}

// Lenient integer with 0 in place of none.
qint64 required(const Json &json, std::string_view key)
{
    return safeInt(valueAt(json, key)).value_or(0);
}

// Text when present, "" when absent or null; any other kind fails the read.
QString strictText(const Json &json, std::string_view key)
{
    return readField<QString>(json, key);
}

// A value that is no list gives none, while a list always gives a list, if need be an empty one.
// Elements that are no integers are left out one by one: [12, true, 15] gives 12 and 15.
std::optional<QList<qint64>> lenientIdList(const Json &value)
{
    if (!value.is_array())
        return std::nullopt;
    QList<qint64> ids;
    for (const Json &element : value) {
        // The boolean test stands beside safeInt so that true or false can never pass as an order
        // id, whatever integer safeInt makes of it.
        if (const std::optional<qint64> id = safeInt(element); id && !element.is_boolean())
            ids.append(*id);
    }
    return ids;
}

} // namespace

// ---- Order ----

template <> Order fromJson<Order>(const Json &json)
{
    // Every failed field below throws and leaves no partial order; the caller gets a complete
    // record or a JsonReadError.
    requireOrderObject(json);
    Order order;
    order.inviteUserId = readOptional<qint64>(json, "invite_user_id");
    order.planId = readField<qint64>(json, "plan_id");
    order.couponId = readOptional<qint64>(json, "coupon_id");
    order.paymentId = readOptional<qint64>(json, "payment_id");
    order.type = readField<qint64>(json, "type");
    order.period = readField<QString>(json, "period");
    order.tradeNo = readField<QString>(json, "trade_no");
    order.callbackNo = readOptional<QString>(json, "callback_no");
    // Strict as every integer here (a text or a boolean fails the read), and none when it is no amount
    // that can be paid: null, a fraction of a cent or below zero.
    readOptional<qint64>(json, "total_amount");
    order.totalAmount = ShopJson::amountToPay(valueAt(json, "total_amount"));
    order.handlingAmount = amountAt(json, "handling_amount");
    order.discountAmount = amountAt(json, "discount_amount");
    order.surplusAmount = amountAt(json, "surplus_amount");
    order.refundAmount = amountAt(json, "refund_amount");
    order.balanceAmount = amountAt(json, "balance_amount");
    order.surplusOrderIds = readOptional<QList<qint64>>(json, "surplus_order_ids");
    order.status = readField<qint64>(json, "status");
    order.commissionStatus = readField<qint64>(json, "commission_status");
    // This amount is not optional in the record, so null or a missing key counts as 0 here, where
    // its neighbours stay none.
    order.commissionBalance = amountAt(json, "commission_balance").value_or(0);
    order.actualCommissionBalance = amountAt(json, "actual_commission_balance");
    order.paidAt = readOptional<qint64>(json, "paid_at");
    order.createdAt = readField<qint64>(json, "created_at");
    order.updatedAt = readField<qint64>(json, "updated_at");
    const Json &plan = valueAt(json, "plan");
    // Only null or a missing key earns the placeholder. A plan that is present but unreadable
    // fails the whole order, unlike in OrderDetail.
    if (plan.is_null()) {
        order.plan = placeholderPlan();
    } else {
        try {
            order.plan = fromJson<Plan>(plan);
        } catch (const JsonReadError &error) {
            // The error is passed on under the key "plan", so that it tells a field inside the
            // plan from a field of the order with the same name.
            throw error.under("plan");
        }
    }
    order.unitTime = readOptional<QString>(json, "unit_time");
    return order;
}

Json toJson(const Order &order)
{
    // The keys are those fromJson<Order> reads, so a field added to one side must be added to the
    // other. Amounts are already whole cents and go out as integers, which the reader takes back
    // without rounding. A placeholder plan is written like a real one, not as null.
    Json json{{"invite_user_id", optionalOrderNumber(order.inviteUserId)},
                {"plan_id", order.planId},
                {"coupon_id", optionalOrderNumber(order.couponId)},
                {"payment_id", optionalOrderNumber(order.paymentId)},
                {"type", order.type},
                {"period", order.period.toStdString()},
                {"trade_no", order.tradeNo.toStdString()},
                {"callback_no", optionalText(order.callbackNo)},
                {"total_amount", optionalOrderNumber(order.totalAmount)},
                {"handling_amount", optionalOrderNumber(order.handlingAmount)},
                {"discount_amount", optionalOrderNumber(order.discountAmount)},
                {"surplus_amount", optionalOrderNumber(order.surplusAmount)},
                {"refund_amount", optionalOrderNumber(order.refundAmount)},
                {"balance_amount", optionalOrderNumber(order.balanceAmount)},
                {"surplus_order_ids", optionalList(order.surplusOrderIds)},
                {"status", order.status},
                {"commission_status", order.commissionStatus},
                {"commission_balance", order.commissionBalance},
                {"actual_commission_balance", optionalOrderNumber(order.actualCommissionBalance)},
                {"paid_at", optionalOrderNumber(order.paidAt)},
                {"created_at", order.createdAt},
                {"updated_at", order.updatedAt},
                {"plan", toJson(order.plan)}};
    // The legacy panel's shape has no unit.
    if (order.unitTime)
        json["unit_time"] = order.unitTime->toStdString();
    return json;
}

template <> OrderResponse fromJson<OrderResponse>(const Json &json)
{
    requireOrderObject(json);
    // One unreadable order throws out of the whole list; no shortened list is returned.
    return OrderResponse{.data = readRequired<QList<Order>>(json, "data")};
}

Json toJson(const OrderResponse &response)
{
    Json list = Json::array();
    for (const Order &order : response.data)
        list.push_back(toJson(order));
    return Json{{"data", std::move(list)}};
}

QString orderTitle(const Order &order, bool ppanel)
{
    const AppLocalizations &l = appLocalizations();
    // Trimming first makes a name of blanks count as no name.
    const QString name = order.plan.name.trimmed();
    if (ppanel) {
        if (!name.isEmpty())
            return name;
        // The type is asked only when the plan has no name, so a renewal of a named plan is headed
        // by that name and not by the word for renewal.
        switch (order.type) {
        case 1:
            return l.ppanelOrderTypeNew();
        case 2:
            return l.ppanelOrderTypeRenew();
        case 3:
            return l.resetPrice();
        case 4:
            return l.ppanelOrderTypeRecharge();
        default:
            return l.unknownPlanName();
        }
    }
    // The legacy panel numbers a top-up 9; 4 is something else there.
    if (order.period == QLatin1String("deposit") || order.type == 9)
        return l.balanceRecharge();
    // A plan named "deposit" in any letter case is no real plan name. An order with period
    // "month_price", type 1 and plan name "Deposit" passes the top-up test above, is turned away
    // here and ends as the unknown plan.
    if (!name.isEmpty() && name.compare(QLatin1String("deposit"), Qt::CaseInsensitive) != 0)
        return name;
    return l.unknownPlanName();
}

QString billingUnitText(const std::optional<QString> &unitTime, bool one)
{
    const AppLocalizations &l = appLocalizations();
    // The display key settles a missing or blank unit first, so the tests below work on one form
    // of the name.
    const QString unit = PpanelPricing::unitTimeDisplayKey(unitTime.value_or(QString()));
    const QString lower = unit.toLower();
    // The tests look for a part of the lowered name, so "Month", "months" and "MONTH" all match.
    // `one` changes nothing for months, quarters and years, which have a single text here.
    if (lower.contains(QLatin1String("month")))
        return l.month();
    if (lower.contains(QLatin1String("quarter")) || lower.contains(QLatin1String("season")))
        return l.quarter();
    if (lower.contains(QLatin1String("year")))
        return l.year();
    if (lower.contains(QLatin1String("day")))
        return one ? l.day() : l.days();
    if (lower.contains(QLatin1String("hour")))
        return one ? l.hour() : l.hours();
    if (lower.contains(QLatin1String("minute")))
        return one ? l.minute() : l.minutes();
    if (PpanelPricing::isUnlimitedUnit(unit))
        return l.unlimited();
    // An unknown unit goes back in its own letter case; the lowered copy serves only for matching.
    return unit;
}

QString billingQuantityText(qint64 quantity, const std::optional<QString> &unitTime)
{
    const AppLocalizations &l = appLocalizations();
    const QString unit = PpanelPricing::unitTimeDisplayKey(unitTime.value_or(QString()));
    // Tested before the count is looked at, so that neither 1 nor 12 of an unlimited unit is shown
    // with a number.
    if (PpanelPricing::isUnlimitedUnit(unit))
        return l.unlimited();
    // The units billingUnitText names, in its order.
    using Counted = QString (AppLocalizations::*)(int) const;
    // Each entry pairs a part of the lowered unit name with the member function that words its
    // count. "season" shares the quarter texts, as it does in billingUnitText; a unit added there
    // needs an entry here, or its count falls through to the plain form at the end.
    static const std::pair<const char *, Counted> units[] = {
        {"month", &AppLocalizations::billingMonths},    {"quarter", &AppLocalizations::billingQuarters},
        {"season", &AppLocalizations::billingQuarters}, {"year", &AppLocalizations::billingYears},
        {"day", &AppLocalizations::billingDays},        {"hour", &AppLocalizations::billingHours},
        {"minute", &AppLocalizations::billingMinutes},
    };
    const QString lower = unit.toLower();
    for (const auto &[name, counted] : units) {
        if (!lower.contains(QLatin1String(name)))
            continue;
        // A single unit is worded by its name without a number. 0 and negative counts are not
        // singled out and go to the counted text.
        if (quantity == 1)
            return billingUnitText(unit, true);
        // The counted texts take an int, so the quantity is held to the int range before the cast.
        // 4294967299 becomes 2147483647; a bare cast to a 32-bit int would show it as 3.
        return (l.*counted)(int(
            std::clamp<qint64>(quantity, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));
    }
    // With a display key of "Week" and a quantity of 3 this gives "3 Week"; the unit is not put
    // into the plural.
    return QString::number(quantity) + u' ' + unit;
}

QString orderPeriodText(const Order &order)
{
    return orderPeriodText(order.period, order.unitTime);
}

QString orderPeriodText(const QString &period, const std::optional<QString> &unitTime)
{
    const AppLocalizations &l = appLocalizations();
    // Fixed keys are compared exactly, including letter case, and need no unit. The table holds
    // member functions, not texts, because it is built once while the language is asked for at
    // each call.
    static const std::pair<const char *, QString (AppLocalizations::*)() const> names[] = {
        {"deposit", &AppLocalizations::balanceRecharge},
        {"ppanel_recharge", &AppLocalizations::ppanelOrderTypeRecharge},
        {"ppanel_new", &AppLocalizations::ppanelOrderTypeNew},
        {"ppanel_renew", &AppLocalizations::ppanelOrderTypeRenew},
        {"month_price", &AppLocalizations::monthPrice},
        {"quarter_price", &AppLocalizations::quarterPrice},
        {"half_year_price", &AppLocalizations::halfYearPrice},
        {"year_price", &AppLocalizations::yearPrice},
        {"two_year_price", &AppLocalizations::twoYearPrice},
        {"three_year_price", &AppLocalizations::threeYearPrice},
        {"onetime_price", &AppLocalizations::oneTimePrice},
        {"reset_price", &AppLocalizations::resetPrice},
    };
    for (const auto &[key, text] : names) {
        if (period == QLatin1String(key))
            return (l.*text)();
    }
    const QLatin1String quantityPrefix("ppanel_q_");
    if (period.startsWith(quantityPrefix)) {
        bool ok = false;
        // What follows the prefix must be a whole number: "ppanel_q_3" gives 3, which without a
        // unit is worded as three months. "ppanel_q_", "ppanel_q_x" or a number too large for 64
        // bits clears `ok` and ends as the unknown period.
        const qint64 units = period.mid(quantityPrefix.size()).toLongLong(&ok);
        if (ok)
            return billingQuantityText(units, unitTime);
    }
    return l.unknownPeriod();
}

qint64 waitingOrderCount(const QList<Order> &orders)
{
    return std::count_if(orders.cbegin(), orders.cend(),
                         [](const Order &order) { return order.status == OrderStatus::waitingPayment; });
}

// ---- Order detail ----

template <> OrderDetail fromJson<OrderDetail>(const Json &json)
{
    // Past this check only "period" and "trade_no", and no other field, can fail the read by their
    // kind. An integer that cannot be read becomes 0 in a plain field and none in an optional one,
    // where the list's reader would throw.
    requireOrderObject(json);
    OrderDetail detail;
    detail.id = required(json, "id");
    detail.inviteUserId = safeInt(valueAt(json, "invite_user_id"));
    detail.userId = required(json, "user_id");
    detail.planId = required(json, "plan_id");
    detail.couponId = safeInt(valueAt(json, "coupon_id"));
    detail.paymentId = safeInt(valueAt(json, "payment_id"));
    detail.type = required(json, "type");
    detail.period = strictText(json, "period");
    detail.tradeNo = strictText(json, "trade_no");
    detail.callbackNo = ShopJson::safeText(valueAt(json, "callback_no"));
    // No strict read comes first, as it does for the list: a total of the wrong kind does not
    // throw here, and the order stays readable.
    detail.totalAmount = ShopJson::amountToPay(valueAt(json, "total_amount"));
    // Booleans are no amounts here.
    const auto amount = [&json](std::string_view key) -> std::optional<qint64> {
        const Json &value = valueAt(json, key);
        return value.is_boolean() ? std::nullopt : ShopJson::cents(value);
    };
    detail.handlingAmount = amount("handling_amount");
    detail.discountAmount = amount("discount_amount");
    detail.surplusAmount = amount("surplus_amount");
    detail.refundAmount = amount("refund_amount");
    detail.balanceAmount = amount("balance_amount");
    detail.surplusOrderIds = lenientIdList(valueAt(json, "surplus_order_ids"));
    detail.status = required(json, "status");
    detail.commissionStatus = required(json, "commission_status");
    detail.commissionBalance = ShopJson::cents(valueAt(json, "commission_balance")).value_or(0);
    detail.actualCommissionBalance = amount("actual_commission_balance");
    // A time, but read through the same lambda as the amounts, so a boolean here also gives none.
    detail.paidAt = amount("paid_at");
    detail.createdAt = required(json, "created_at");
    detail.updatedAt = required(json, "updated_at");
    const Json &plan = valueAt(json, "plan");
    // Null, a missing key or any other kind leaves the plan none; no placeholder is made up, so
    // callers must test the plan before they use it.
    if (plan.is_object()) {
        try {
            // When this throws, the assignment never happens and the plan stays none, with the
            // fields read so far untouched.
            detail.plan = fromJson<Plan>(plan);
        } catch (const JsonReadError &) {
            // A broken plan never makes the order unreadable.
        }
    }
    detail.tryOutPlanId = required(json, "try_out_plan_id");
    detail.paymentMethod = ShopJson::safeText(valueAt(json, "payment_method"));
    detail.paymentUrl = ShopJson::safeText(valueAt(json, "payment_url"));
    detail.originalAmount = amount("original_amount");
    detail.tierDiscountAmount = amount("tier_discount_amount");
    return detail;
}

Json toJson(const OrderDetail &detail)
{
    // All keys are always present, with null for none, also for the amounts that only a PPanel
    // order has. That differs from Order, which leaves "unit_time" out when it has none.
    return Json{{"id", detail.id},
                {"invite_user_id", optionalOrderNumber(detail.inviteUserId)},
                {"user_id", detail.userId},
                {"plan_id", detail.planId},
                {"coupon_id", optionalOrderNumber(detail.couponId)},
                {"payment_id", optionalOrderNumber(detail.paymentId)},
                {"type", detail.type},
                {"period", detail.period.toStdString()},
                {"trade_no", detail.tradeNo.toStdString()},
                {"callback_no", optionalText(detail.callbackNo)},
                {"total_amount", optionalOrderNumber(detail.totalAmount)},
                {"handling_amount", optionalOrderNumber(detail.handlingAmount)},
                {"discount_amount", optionalOrderNumber(detail.discountAmount)},
                {"surplus_amount", optionalOrderNumber(detail.surplusAmount)},
                {"refund_amount", optionalOrderNumber(detail.refundAmount)},
                {"balance_amount", optionalOrderNumber(detail.balanceAmount)},
                {"surplus_order_ids", optionalList(detail.surplusOrderIds)},
                {"status", detail.status},
                {"commission_status", detail.commissionStatus},
                {"commission_balance", detail.commissionBalance},
                {"actual_commission_balance", optionalOrderNumber(detail.actualCommissionBalance)},
                {"paid_at", optionalOrderNumber(detail.paidAt)},
                {"created_at", detail.createdAt},
                {"updated_at", detail.updatedAt},
                {"plan", detail.plan ? toJson(*detail.plan) : Json(nullptr)},
                {"try_out_plan_id", detail.tryOutPlanId},
                {"payment_method", optionalText(detail.paymentMethod)},
                {"payment_url", optionalText(detail.paymentUrl)},
                {"original_amount", optionalOrderNumber(detail.originalAmount)},
                {"tier_discount_amount", optionalOrderNumber(detail.tierDiscountAmount)}};
}

// ---- PPanel preview ----

std::optional<PpanelOrderPre> PpanelOrderPre::fromEnvelope(const Json &body)
{
    // The order of the tests matters: the envelope is examined only once the body is known to be
    // an object.
    if (!body.is_object() || !PpanelAdapters::isOkEnvelope(body))
        return std::nullopt;
    const Json &data = valueAt(body, "data");
    if (!data.is_object())
        return std::nullopt;
    return fromData(data);
}

std::optional<PpanelOrderPre> PpanelOrderPre::fromData(const Json &data)
{
    // A missing or broken amount is no price: read as 0, it would offer the plan for nothing.
    const std::optional<qint64> toPay = ShopJson::amountToPay(valueAt(data, "amount"), PpanelAdapters::ni);
    // This is the only field that can refuse the preview, so it is settled before the others are
    // read.
    if (!toPay)
        return std::nullopt;
    const auto cents = [&data](std::string_view key) {
        return ShopJson::cents(valueAt(data, key), PpanelAdapters::ni).value_or(0);
    };
    // The amount is taken as the panel names it and not worked out from the other parts. With
    // price 1000, discount 100, amount 900 and no "fee_amount", the result holds exactly these and
    // a fee of 0.
    return PpanelOrderPre{.price = cents("price"),
                          .amount = *toPay,
                          .discount = cents("discount"),
                          .couponDiscount = cents("coupon_discount"),
                          .giftAmount = cents("gift_amount"),
                          .feeAmount = cents("fee_amount")};
}
