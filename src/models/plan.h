#pragma once

#include "common/json_read.h"
#include "models/money.h"

#include <QList>
#include <QString>
#include <optional>

// Integers of shop replies arrive as integers, floating-point numbers, decimal texts or booleans.
namespace ShopJson {
// Null stays none; an integer as it is; another number truncated; true 1, false 0; trimmed decimal text
// parsed (none when it does not parse); lists, objects and out-of-range numbers give none.
std::optional<qint64> safeInt(const Json &value);
// As safeInt, with 0 in place of none.
qint64 safeIntRequired(const Json &value);
// True 1, false 0, a number truncated; everything else (texts included) 0.
qint64 boolToInt(const Json &value);
// Null gives none; text as it is; any other value its compact JSON text ("100", "1.5", "true").
std::optional<QString> safeText(const Json &value);
// Rounds to the nearest integer, halves away from zero; not finite values give none.
std::optional<qint64> roundCents(double value);
// An amount of money in cents as `readInteger` reads it, except that a fractional number is rounded to
// the nearest cent: panels compute prices in floating point and send 998.9999999999999 for 999, which
// truncation would turn into 998.
std::optional<qint64> cents(const Json &value, std::optional<qint64> (*readInteger)(const Json &) = safeInt);
// A price: whole cents, as a JSON integer, a decimal text or a floating number that only float arithmetic
// moved off its whole value (1999.9999999999998). A fraction of a cent (0.1, 99.999, "12.5") or an amount
// below zero is unreadable, never rounded into an offer.
std::optional<qint64> price(const Json &value, std::optional<qint64> (*readInteger)(const Json &) = safeInt);
// What an order or a preview asks to be paid: a price, and never a boolean (true is no amount of 1 cent).
std::optional<qint64> amountToPay(const Json &value, std::optional<qint64> (*readInteger)(const Json &) = safeInt);
// Rounds to two decimals, halves away from zero.
double roundTwoDecimals(double value);
// A finite number: a JSON number as it is, any other value but null read from its trimmed text form
// (safeText); none for null, for text that is no number and for infinities.
std::optional<double> finiteNumber(const Json &value);
} // namespace ShopJson

// One purchasable quantity of billing units of a PPanel plan.
struct PlanBillingOption
{
    qint64 quantity = 1;
    QString unitTime = QStringLiteral("Month");
    qint64 price = 0;
    std::optional<qint64> listPrice{};
    qint64 months = 1;
    // The period code sent with the order ("ppanel_q_" and the quantity).
    QString type = QStringLiteral("ppanel_q_1");
    // Percent off the list price.
    std::optional<double> tierDiscountOffPercent{};

    bool operator==(const PlanBillingOption &) const = default;
};

// Never throws on values; the off percentage is derived from the list price and the price when the
// reply gives none.
template <> PlanBillingOption fromJson<PlanBillingOption>(const Json &json);
Json toJson(const PlanBillingOption &option);

// One plan of the shop, in the legacy panel's shape (PPanel catalogue rows are reshaped into it). Prices
// are integer cents; a price of none means the period is not sold.
struct Plan
{
    qint64 id = 0;
    qint64 groupId = 0;
    std::optional<qint64> transferEnable{};
    std::optional<qint64> deviceLimit{};
    QString name{};
    std::optional<qint64> speedLimit{};
    qint64 show = 0;
    std::optional<qint64> sort{};
    qint64 renew = 0;
    std::optional<QString> content{};
    std::optional<qint64> monthPrice{};
    std::optional<qint64> quarterPrice{};
    std::optional<qint64> halfYearPrice{};
    std::optional<qint64> yearPrice{};
    std::optional<qint64> twoYearPrice{};
    std::optional<qint64> threeYearPrice{};
    std::optional<qint64> onetimePrice{};
    std::optional<qint64> resetPrice{};
    std::optional<qint64> resetTrafficMethod{};
    // Stock: none shows no stock, 0 is sold out.
    std::optional<qint64> capacityLimit{};
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    // PPanel: the unit the plan is billed by ("Month", "Day", ...) and the quantities of it sold, as the plan
    // detail has them (none on the legacy panel).
    std::optional<QString> unitTime{};
    std::optional<QList<PlanBillingOption>> billingOptions{};

    bool operator==(const Plan &) const = default;
};

// Integers are read leniently (ShopJson::safeInt); "name" must be text and "content" text or null, else
// JsonReadError.
template <> Plan fromJson<Plan>(const Json &json);
// The 22 keys in order; "show" and "renew" as booleans; then "unit_time" and "billing_options" where the plan
// has them.
Json toJson(const Plan &plan);

struct PlanResponse
{
    QList<Plan> data{};

    bool operator==(const PlanResponse &) const = default;
};

// "data" must be a list of plans; any failing element fails the whole read.
template <> PlanResponse fromJson<PlanResponse>(const Json &json);
Json toJson(const PlanResponse &response);
// As fromJson, but an element that is not a readable plan is left out and the others kept. Still throws
// when "data" is not a list.
PlanResponse readPlanResponseDroppingBadRows(const Json &json);

// One plan as the plan detail page sells it.
struct PlanDetail
{
    qint64 id = 0;
    // Gigabytes on a legacy panel, bytes on PPanel; 0 is unlimited.
    qint64 transferEnable = 0;
    std::optional<qint64> deviceLimit{};
    QString name{};
    std::optional<qint64> speedLimit{};
    qint64 renew = 0;
    std::optional<QString> content{};
    std::optional<qint64> monthPrice{};
    std::optional<qint64> quarterPrice{};
    std::optional<qint64> halfYearPrice{};
    std::optional<qint64> yearPrice{};
    std::optional<qint64> twoYearPrice{};
    std::optional<qint64> threeYearPrice{};
    std::optional<qint64> onetimePrice{};
    std::optional<qint64> resetPrice{};
    std::optional<QString> resetTrafficMethod{};
    std::optional<qint64> capacityLimit{};
    std::optional<qint64> unitPrice{};
    std::optional<QString> unitTime{};
    // Never an empty list: none when no option with a positive price remains.
    std::optional<QList<PlanBillingOption>> billingOptions{};

    bool operator==(const PlanDetail &) const = default;
};

// Never throws: anything unreadable gives the empty detail.
template <> PlanDetail fromJson<PlanDetail>(const Json &json);
Json toJson(const PlanDetail &detail);

// A coupon the panel confirmed for a plan.
struct Coupon
{
    QString code{};
    QString name{};
    // 1: `value` cents off; 2: `value` percent off; anything else changes no price.
    qint64 type = 0;
    // Exactly as the panel sent it (12.5 percent stays 12.5); none when it could not be read as a number.
    std::optional<Decimal> value = Decimal();

    // The price after the coupon, never below 0; an amount off with a fraction of a cent counts to the
    // nearest cent, a percentage off rounds the result to the nearest cent, halves away from zero; a type
    // other than 1 and 2 leaves the price as it is. None when the coupon cannot be applied exactly: a value
    // that is unreadable, or a result that does not fit.
    std::optional<qint64> calculateDiscountedPrice(qint64 price) const;
    // "-¥5.00" for an amount off ("+¥5.00" for a negative one), "8.75折" (the rate in tenths, to at most
    // two decimals) for a percentage off, "" otherwise or when the value is unusable.
    QString getDiscountDescription(const QString &currencySymbol) const;

    bool operator==(const Coupon &) const = default;
};

// Throws JsonReadError when "limit_plan_ids" is present and neither a list nor null.
template <> Coupon fromJson<Coupon>(const Json &json);
Json toJson(const Coupon &coupon);
