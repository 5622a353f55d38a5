/*
 * Turns the panel's shop replies into plans, plan details, billing options and coupons, writes
 * them back as JSON, and works out what a coupon leaves to pay. Integers and prices pass through
 * the ShopJson readers, where none means "not given or not usable", and each record then decides
 * whether none becomes a default, stays none or drops the entry. Failure is handled by level: a
 * plan throws on a bad name, one list reader passes that on while the other skips the row, and the
 * plan detail swallows it and comes back empty. The functions keep no state between calls.
 */
#include "models/plan.h"

#include "models/user_info.h"

#include <cmath>

namespace ShopJson {

std::optional<qint64> safeInt(const Json &value)
{
    // Booleans are settled before jsonInt is asked, so true and false count as 1 and 0 whatever
    // that reader does with them.
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    return AccountJson::jsonInt(value);
}

qint64 safeIntRequired(const Json &value)
{
    return safeInt(value).value_or(0);
}

qint64 boolToInt(const Json &value)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    // Only a JSON number gets this far as a number: the text "1" falls through to 0, where safeInt
    // would parse it.
    if (value.is_number())
        return AccountJson::jsonInt(value).value_or(0);
    return 0;
}

std::optional<QString> safeText(const Json &value)
{
    return AccountJson::textOf(value);
}

std::optional<double> finiteNumber(const Json &value)
{
    if (value.is_null())
        return std::nullopt;
    double number = 0;
    if (value.is_number()) {
        number = value.get<double>();
    } else {
        bool ok = false;
        number = safeText(value).value_or(QString()).trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<qint64> roundCents(double value)
{
    const double rounded = std::round(value);
    // The bounds are -2^63, which fits, and 2^63, which does not. The largest qint64 has no exact
    // double, so the upper test is a strict "less than 2^63"; casting a value outside this range
    // would be undefined behaviour. The finite test stops NaN and infinities.
    if (!std::isfinite(rounded) || !(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0))
        return std::nullopt;
    return static_cast<qint64>(rounded);
}

std::optional<qint64> cents(const Json &value, std::optional<qint64> (*readInteger)(const Json &))
{
    // Only floating-point JSON numbers are rounded here. Integers and texts go to `readInteger`
    // unchanged, so the caller's choice of reader decides what a text such as "12.5" gives.
    if (value.is_number_float())
        return roundCents(value.get<double>());
    return readInteger(value);
}

std::optional<qint64> price(const Json &value, std::optional<qint64> (*readInteger)(const Json &))
{
    std::optional<qint64> amount;
    if (value.is_number_float()) {
        const double number = value.get<double>();
        amount = roundCents(number);
        // A few units in the last place are what a sum in floating point leaves; anything more is a real
        // fraction of a cent.
        const double whole = std::round(number);
        // The gap between `whole` and the next double above it is the unit of tolerance, so the
        // allowance grows with the amount. Near 2000 the gap is about 2.3e-13 and the allowance
        // about 3.6e-12: 1999.9999999999998 passes as 2000, while 99.999, off by 0.001, is reset
        // to none. Around 0 the gap is vanishingly small, so 0.1 is refused too.
        if (amount &&
            std::abs(number - whole) > 16 * (std::nextafter(std::abs(whole), HUGE_VAL) - std::abs(whole)))
            amount.reset();
    } else {
        amount = readInteger(value);
    }
    // Applies to both branches, so a negative amount is refused whether it came as a float, an
    // integer or a text. Zero passes and is a readable price.
    if (amount && *amount < 0)
        return std::nullopt;
    return amount;
}

std::optional<qint64> amountToPay(const Json &value, std::optional<qint64> (*readInteger)(const Json &))
{
    // Without this test the default reader would turn true into an amount of 1 cent.
    return value.is_boolean() ? std::nullopt : price(value, readInteger);
}

double roundTwoDecimals(double value)
{
    return std::round(value * 100.0) / 100.0;
}

} // namespace ShopJson

namespace {

using AccountJson::valueAt;
using ShopJson::safeInt;
using ShopJson::safeIntRequired;

Json optionalNumber(const std::optional<qint64> &value)
{
    // None is written as an explicit null, so the key stays in the output.
    return value ? Json(*value) : Json(nullptr);
}

// A text key: null gives none, text as it is, anything else its text form.
std::optional<QString> textAt(const Json &json, std::string_view key)
{
    return ShopJson::safeText(valueAt(json, key));
}

void requireObject(const Json &json)
{
    if (!json.is_object())
        json_detail::throwWrongKind(json, "object");
}

// "billing_options": the objects of the list whose price is above 0, in order; none when there is no list or
// nothing of it is left.
std::optional<QList<PlanBillingOption>> billingOptionsAt(const Json &json)
{
    const Json &options = valueAt(json, "billing_options");
    if (!options.is_array())
        return std::nullopt;
    QList<PlanBillingOption> kept;
    for (const Json &element : options) {
        // Stray elements are skipped rather than failing the list, so one bad entry does not cost
        // the plan its other quantities.
        if (!element.is_object())
            continue;
        PlanBillingOption option = fromJson<PlanBillingOption>(element);
        // The option's own reader gives 0 for an unreadable price and lets negative ones through,
        // so this test is what keeps both out of the offer.
        if (option.price > 0)
            kept.append(std::move(option));
    }
    // An empty list is turned into none, so callers have a single "no options" case to test for.
    if (kept.isEmpty())
        return std::nullopt;
    return kept;
}

Json billingOptionsJson(const std::optional<QList<PlanBillingOption>> &options)
{
    if (!options)
        return nullptr;
    Json list = Json::array();
    for (const PlanBillingOption &option : *options)
        list.push_back(toJson(option));
    return list;
}

} // namespace

// ---- Plan ----

template <> Plan fromJson<Plan>(const Json &json)
{
    requireObject(json);
    Plan plan;
    plan.id = safeIntRequired(valueAt(json, "id"));
    plan.groupId = safeIntRequired(valueAt(json, "group_id"));
    plan.transferEnable = safeInt(valueAt(json, "transfer_enable"));
    plan.deviceLimit = safeInt(valueAt(json, "device_limit"));
    const Json &name = valueAt(json, "name");
    // The name is the strict field: a missing, null or numeric name makes the whole plan
    // unreadable, and the row-dropping list reader relies on this exception to leave the row out.
    if (!name.is_string())
        throw JsonReadError("name", "expected text, got " + json_detail::kindName(name));
    plan.name = QString::fromStdString(name.get<std::string>());
    plan.speedLimit = safeInt(valueAt(json, "speed_limit"));
    // Read with boolToInt, so a text gives 0 here, unlike the neighbouring integer fields.
    plan.show = ShopJson::boolToInt(valueAt(json, "show"));
    plan.sort = safeInt(valueAt(json, "sort"));
    plan.renew = ShopJson::boolToInt(valueAt(json, "renew"));
    plan.content = readOptional<QString>(json, "content");
    // An unreadable price leaves just this period unsold; the plan and its other periods stay.
    plan.monthPrice = ShopJson::price(valueAt(json, "month_price"));
    plan.quarterPrice = ShopJson::price(valueAt(json, "quarter_price"));
    plan.halfYearPrice = ShopJson::price(valueAt(json, "half_year_price"));
    plan.yearPrice = ShopJson::price(valueAt(json, "year_price"));
    plan.twoYearPrice = ShopJson::price(valueAt(json, "two_year_price"));
    plan.threeYearPrice = ShopJson::price(valueAt(json, "three_year_price"));
    plan.onetimePrice = ShopJson::price(valueAt(json, "onetime_price"));
    plan.resetPrice = ShopJson::price(valueAt(json, "reset_price"));
    plan.resetTrafficMethod = safeInt(valueAt(json, "reset_traffic_method"));
    plan.capacityLimit = safeInt(valueAt(json, "capacity_limit"));
    plan.createdAt = safeIntRequired(valueAt(json, "created_at"));
    plan.updatedAt = safeIntRequired(valueAt(json, "updated_at"));
    plan.unitTime = textAt(json, "unit_time");
    plan.billingOptions = billingOptionsAt(json);
    return plan;
}

Json toJson(const Plan &plan)
{
    // "show" and "renew" are reduced to true or false, so a value of 2 is written as true and
    // reads back as 1.
    Json json{{"id", plan.id},
              {"group_id", plan.groupId},
              {"transfer_enable", optionalNumber(plan.transferEnable)},
              {"device_limit", optionalNumber(plan.deviceLimit)},
              {"name", plan.name.toStdString()},
              {"speed_limit", optionalNumber(plan.speedLimit)},
              {"show", plan.show != 0},
              {"sort", optionalNumber(plan.sort)},
              {"renew", plan.renew != 0},
              {"content", plan.content ? Json(plan.content->toStdString()) : Json(nullptr)},
              {"month_price", optionalNumber(plan.monthPrice)},
              {"quarter_price", optionalNumber(plan.quarterPrice)},
              {"half_year_price", optionalNumber(plan.halfYearPrice)},
              {"year_price", optionalNumber(plan.yearPrice)},
              {"two_year_price", optionalNumber(plan.twoYearPrice)},
              {"three_year_price", optionalNumber(plan.threeYearPrice)},
              {"onetime_price", optionalNumber(plan.onetimePrice)},
              {"reset_price", optionalNumber(plan.resetPrice)},
              {"reset_traffic_method", optionalNumber(plan.resetTrafficMethod)},
              {"capacity_limit", optionalNumber(plan.capacityLimit)},
              {"created_at", plan.createdAt},
              {"updated_at", plan.updatedAt}};
    // These two keys are left out when the plan has none, instead of being written as null like
    // the optional numbers above.
    if (plan.unitTime)
        json["unit_time"] = plan.unitTime->toStdString();
    if (plan.billingOptions)
        json["billing_options"] = billingOptionsJson(plan.billingOptions);
    return json;
}

template <> PlanResponse fromJson<PlanResponse>(const Json &json)
{
    requireObject(json);
    // An exception from one plan passes straight through, so the caller gets either the full list
    // or nothing.
    return PlanResponse{.data = readRequired<QList<Plan>>(json, "data")};
}

Json toJson(const PlanResponse &response)
{
    Json list = Json::array();
    for (const Plan &plan : response.data)
        list.push_back(toJson(plan));
    return Json{{"data", std::move(list)}};
}

PlanResponse readPlanResponseDroppingBadRows(const Json &json)
{
    requireObject(json);
    const Json &data = valueAt(json, "data");
    // A reply without a list is an error and not an empty shop, so it is thrown outside the
    // per-row handling below.
    if (!data.is_array())
        throw JsonReadError("data", "expected list, got " + json_detail::kindName(data));
    PlanResponse response;
    for (const Json &row : data) {
        try {
            // The append happens only after the row has been read in full, so a failing row leaves
            // nothing half-read behind. Only JsonReadError is caught; any other exception still
            // ends the read.
            response.data.append(fromJson<Plan>(row));
        } catch (const JsonReadError &) {
            // One broken plan must not hide the rest of the shop.
        }
    }
    return response;
}

// ---- Billing options ----

template <> PlanBillingOption fromJson<PlanBillingOption>(const Json &json)
{
    PlanBillingOption option;
    // Read first because the month count and the period code below fall back on it: a quantity of
    // 3 with neither key sent gives 3 months and "ppanel_q_3".
    option.quantity = safeInt(valueAt(json, "quantity")).value_or(1);
    option.unitTime = textAt(json, "unit_time").value_or(QStringLiteral("Month"));
    // Read by cents, not price: 1234.6 is rounded to 1235 here, while the same number as a list
    // price is refused and gives none.
    option.price = ShopJson::cents(valueAt(json, "price")).value_or(0);
    option.listPrice = ShopJson::price(valueAt(json, "list_price"));
    option.months = safeInt(valueAt(json, "months")).value_or(option.quantity);
    option.type =
        textAt(json, "type").value_or(QStringLiteral("ppanel_q_") + QString::number(option.quantity));

    option.tierDiscountOffPercent = ShopJson::finiteNumber(valueAt(json, "tier_discount_off_percent"));
    // Derived only when the reply gave no percentage; a sent 0 counts as given and stays. The list
    // price must be above 0 to divide by it, and above the price so that no zero or negative
    // discount appears. A list price of 3000 and a price of 2000 give 1000 / 3000 * 100, kept as
    // 33.33.
    if (!option.tierDiscountOffPercent && option.listPrice && *option.listPrice > 0 &&
        option.price < *option.listPrice) {
        option.tierDiscountOffPercent = ShopJson::roundTwoDecimals(double(*option.listPrice - option.price) /
                                                                   double(*option.listPrice) * 100.0);
    }
    return option;
}

Json toJson(const PlanBillingOption &option)
{
    Json json{{"quantity", option.quantity},
              {"unit_time", option.unitTime.toStdString()},
              {"price", option.price},
              {"list_price", optionalNumber(option.listPrice)},
              {"months", option.months},
              {"type", option.type.toStdString()},
              {"tier_discount_off_percent", nullptr}};
    if (option.tierDiscountOffPercent)
        json["tier_discount_off_percent"] = *option.tierDiscountOffPercent;
    return json;
}

// ---- Plan detail ----

template <> PlanDetail fromJson<PlanDetail>(const Json &json)
{
    // The whole read sits inside the try, so a failure at any key discards the fields already
    // filled and the caller sees the default detail, with id 0, never a partial one.
    try {
        requireObject(json);
        PlanDetail detail;
        detail.id = safeIntRequired(valueAt(json, "id"));
        detail.transferEnable = safeIntRequired(valueAt(json, "transfer_enable"));
        detail.deviceLimit = safeInt(valueAt(json, "device_limit"));
        // A missing name becomes an empty text here, whereas a plan in the shop list is refused
        // for it.
        detail.name = textAt(json, "name").value_or(QString());
        detail.speedLimit = safeInt(valueAt(json, "speed_limit"));
        // Read with safeIntRequired, so the text "1" counts as 1 here, while the plan list reads
        // that same text as 0.
        detail.renew = safeIntRequired(valueAt(json, "renew"));
        detail.content = textAt(json, "content");
        detail.monthPrice = ShopJson::price(valueAt(json, "month_price"));
        detail.quarterPrice = ShopJson::price(valueAt(json, "quarter_price"));
        detail.halfYearPrice = ShopJson::price(valueAt(json, "half_year_price"));
        detail.yearPrice = ShopJson::price(valueAt(json, "year_price"));
        detail.twoYearPrice = ShopJson::price(valueAt(json, "two_year_price"));
        detail.threeYearPrice = ShopJson::price(valueAt(json, "three_year_price"));
        detail.onetimePrice = ShopJson::price(valueAt(json, "onetime_price"));
        detail.resetPrice = ShopJson::price(valueAt(json, "reset_price"));
        // Kept as text in the detail but as an integer in the plan, so a JSON 1 becomes "1" here.
        detail.resetTrafficMethod = textAt(json, "reset_traffic_method");
        detail.capacityLimit = safeInt(valueAt(json, "capacity_limit"));
        detail.unitPrice = ShopJson::price(valueAt(json, "unit_price"));
        detail.unitTime = textAt(json, "unit_time");

        detail.billingOptions = billingOptionsAt(json);
        return detail;
    } catch (...) {
        return PlanDetail{};
    }
}

Json toJson(const PlanDetail &detail)
{
    const auto text = [](const std::optional<QString> &value) {
        return value ? Json(value->toStdString()) : Json(nullptr);
    };
    // Every key is written, with null for none, and "renew" goes out as a number; the plan's own
    // writer omits absent billing keys and writes a boolean.
    return Json{{"id", detail.id},
                {"transfer_enable", detail.transferEnable},
                {"device_limit", optionalNumber(detail.deviceLimit)},
                {"name", detail.name.toStdString()},
                {"speed_limit", optionalNumber(detail.speedLimit)},
                {"renew", detail.renew},
                {"content", text(detail.content)},
                {"month_price", optionalNumber(detail.monthPrice)},
                {"quarter_price", optionalNumber(detail.quarterPrice)},
                {"half_year_price", optionalNumber(detail.halfYearPrice)},
                {"year_price", optionalNumber(detail.yearPrice)},
                {"two_year_price", optionalNumber(detail.twoYearPrice)},
                {"three_year_price", optionalNumber(detail.threeYearPrice)},
                {"onetime_price", optionalNumber(detail.onetimePrice)},
                {"reset_price", optionalNumber(detail.resetPrice)},
                {"reset_traffic_method", text(detail.resetTrafficMethod)},
                {"capacity_limit", optionalNumber(detail.capacityLimit)},
                {"unit_price", optionalNumber(detail.unitPrice)},
                {"unit_time", text(detail.unitTime)},
                {"billing_options", billingOptionsJson(detail.billingOptions)}};
}

// ---- Coupon ----

template <> Coupon fromJson<Coupon>(const Json &json)
{
    requireObject(json);
    // The list is only checked for its kind and not stored, so the coupon carries no plan
    // restriction of its own.
    const Json &limitPlans = valueAt(json, "limit_plan_ids");
    if (!limitPlans.is_null() && !limitPlans.is_array())
        throw JsonReadError("limit_plan_ids", "expected list, got " + json_detail::kindName(limitPlans));
    Coupon coupon;
    coupon.code = textAt(json, "code").value_or(QString());
    coupon.name = textAt(json, "name").value_or(QString());
    // An unreadable type becomes 0, a kind that changes no price and has no description.
    coupon.type = safeInt(valueAt(json, "type")).value_or(0);
    // Read as a decimal, never through a binary fraction: 99.5 percent off must stay 99.5.
    const Json &value = valueAt(json, "value");
    // Null takes the struct's default value, while a value that cannot be read as a decimal
    // becomes none and makes the discount unusable.
    coupon.value = value.is_null() ? std::optional<Decimal>(Decimal()) : Decimal::fromJson(value);
    return coupon;
}

Json toJson(const Coupon &coupon)
{
    Json value = nullptr;
    if (coupon.value) {
        // A whole value is written as a number. One with decimals goes out as text, because a JSON
        // floating-point number could alter its digits.
        if (coupon.value->scale() == 0)
            value = coupon.value->units();
        else
            value = coupon.value->toString().toStdString();
    }
    return Json{{"code", coupon.code.toStdString()},
                {"name", coupon.name.toStdString()},
                {"type", coupon.type},
                {"value", std::move(value)}};
}

std::optional<qint64> Coupon::calculateDiscountedPrice(qint64 price) const
{
    // A kind of coupon this program does not know takes nothing off here; the panel still gets its code
    // with the order and prices it itself.
    if (type != 1 && type != 2)
        return price;
    // A coupon whose value is unknown, or whose result does not fit, is no discount to show. A negative
    // value raises the price, as the panel would charge it.
    if (!value)
        return std::nullopt;
    if (type == 1) {
        // With a price of 1000, a value of 300 gives 700, 1500 gives -500, which is raised to 0
        // below, and -500 gives 1500. The subtraction reports a result that does not fit as none,
        // so it must be checked before the clamp.
        const std::optional<qint64> discounted = Money::subtract(price, value->rounded());
        if (!discounted)
            return std::nullopt;
        return std::max<qint64>(0, *discounted);
    }
    // Works on the percentage that remains: 20 percent off leaves 80, so a price of 2000 becomes
    // 1600. A negative value leaves more than 100 and raises the price.
    const std::optional<Decimal> left = value->hundredMinus();
    if (!left)
        return std::nullopt;
    // More than 100 percent off makes the order free. Answering here avoids multiplying the price
    // by a negative rate.
    if (left->isNegative())
        return 0;
    const std::optional<qint64> discounted = left->percentOf(price);
    if (!discounted)
        return std::nullopt;
    return std::max<qint64>(0, *discounted);
}

QString Coupon::getDiscountDescription(const QString &currencySymbol) const
{
    // An empty text means there is nothing to show, matching the none that
    // calculateDiscountedPrice gives for the same coupon if its type is 1 or 2.
    if (!value)
        return QString();
    if (type == 1) {
        // The sign the amount has: a negative value adds to the price.
        const qint64 cents = value->rounded();
        // The sign comes before the currency symbol, so it is chosen here and the amount is added
        // as a bare magnitude: 500 gives "-¥5.00" with the symbol "¥". A value that rounds to 0
        // takes the minus.
        return (cents < 0 ? u'+' : u'-') + currencySymbol + Money::magnitudeText(cents);
    }
    if (type == 2) {
        const std::optional<Decimal> left = value->hundredMinus();
        // The label states the share still paid in tenths, not the share taken off: 20 percent off
        // leaves 80, shown as 8. Either step may fail, and both failures end in the empty text
        // below.
        const std::optional<Decimal> tenths = left ? left->tenth() : std::nullopt;
        if (!tenths)
            return QString();
        // Beyond 100 percent off the rate is held at zero, in line with the price of 0 that
        // calculateDiscountedPrice returns.
        if (tenths->isNegative())
            return QStringLiteral("0折");
        // The rate as exact as it is, to two places: 12.5 % off is 8.75折, 99.5 % off 0.05折.
        return tenths->roundedTo(2).toString() + QStringLiteral("折");
    }
    return QString();
}
