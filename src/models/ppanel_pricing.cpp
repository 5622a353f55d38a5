/*
 * Converts PPanel plan rows into the legacy plan shape and works out what each quantity of a plan
 * costs. A row's unit price and discount tiers become billing options, from which the legacy month
 * keys are then filled by matching months. Prices are whole cents. A tier's discount is the
 * percentage still to be paid, so 80 means 20 off, and the "off" helpers turn it round for
 * display. The period codes carry a quantity through a text and back, so both directions must
 * agree on the prefix. Nothing is remembered between calls.
 */
#include "models/ppanel_pricing.h"

#include "models/money.h"
#include "models/plan.h"
#include "models/ppanel_adapters.h"
#include "models/user_info.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;
using AccountJson::valueAt;

std::optional<QString> rowText(const Json &row, std::string_view key)
{
    return AccountJson::textOf(valueAt(row, key));
}

// The row's unit as given: "unit_time", else "unitTime" (the first present and not null).
std::optional<QString> rowUnitText(const Json &row)
{
    if (std::optional<QString> unit = rowText(row, "unit_time"))
        return unit;
    return rowText(row, "unitTime");
}

// The row's unit price: none (absent or null) is 0, a free plan; a value that is no whole number of cents
// at or above zero is unreadable.
std::optional<qint64> rowUnitPrice(const Json &row)
{
    const Json &value = valueAt(row, "unit_price");
    // A missing price must not reach the check below, where it would be one more unreadable value
    // instead of a free plan.
    if (value.is_null())
        return 0;
    return ShopJson::price(value, PpanelAdapters::ni);
}

Json optionalPriceNumber(const std::optional<qint64> &value)
{
    // Writes null for a missing number, so the key stays in the plan.
    return value ? Json(*value) : Json(nullptr);
}

} // namespace

// ---- Plan rows ----

Json PpanelPricing::subscribeRowToLegacyPlanJson(const Json &row)
{
    const auto ni = [](const Json &value) { return PpanelAdapters::ni(value); };
    // Three states matter below: 0 is a free plan, a positive number is a price, and nothing means
    // unreadable. An unreadable price leads to no options and to null in the month keys, so it is
    // not mistaken for free.
    const std::optional<qint64> unitPrice = rowUnitPrice(row);
    const std::optional<QString> unitText = rowUnitText(row);

    Json plan = Json::object();
    plan["id"] = ni(valueAt(row, "id")).value_or(0);
    plan["group_id"] = ni(valueAt(row, "node_group_id")).value_or(0);
    if (unitPrice && *unitPrice > 0)
        plan["unit_price"] = *unitPrice;
    if (unitText && !unitText->isEmpty())
        plan["unit_time"] = unitText->toStdString();
    // Empty for a free plan and for an unreadable price; the key is then left out.
    const Json options = subscribeBillingOptionsFromRow(row);
    if (!options.empty())
        plan["billing_options"] = options;
    plan["transfer_enable"] = optionalPriceNumber(ni(valueAt(row, "traffic")));
    plan["device_limit"] = optionalPriceNumber(ni(valueAt(row, "device_limit")));
    plan["name"] = rowText(row, "name").value_or(QString()).toStdString();
    plan["speed_limit"] = optionalPriceNumber(ni(valueAt(row, "speed_limit")));
    plan["show"] = PpanelAdapters::_truthy(valueAt(row, "show")) ? 1 : 0;
    plan["sort"] = ni(valueAt(row, "sort")).value_or(0);
    // "renew" follows the row's "sell" switch, while "show" has a switch of its own.
    plan["renew"] = PpanelAdapters::_truthy(valueAt(row, "sell")) ? 1 : 0;
    const std::optional<QString> description = rowText(row, "description");
    plan["content"] = description ? Json(description->toStdString()) : Json(nullptr);

    // periodTypeToQuantity() holds the same keys and months; a change to one table belongs in the
    // other.
    static constexpr std::array<std::pair<const char *, qint64>, 6> fixedPeriods{{{"month_price", 1},
                                                                                  {"quarter_price", 3},
                                                                                  {"half_year_price", 6},
                                                                                  {"year_price", 12},
                                                                                  {"two_year_price", 24},
                                                                                  {"three_year_price", 36}}};
    // A priced plan billed by a unit that is no whole number of months (a day, an hour) sells no period of
    // months: its billing options are what it sells.
    const bool billedInMonths = unitPrice == 0 || monthsPerBillingUnit(unitText) > 0;
    for (const auto &[key, months] : fixedPeriods) {
        // The starting value when no option matches: 0 for a free plan, which has no options at
        // all, and null otherwise. An empty optional does not equal 0, so an unreadable price
        // gives null.
        Json price = unitPrice == 0 ? Json(0) : Json(nullptr);
        for (const Json &option : options) {
            // Matched by months, not by quantity: one unit of "Year" has 12 months and fills
            // "year_price", and two units of "Quarter" have 6 and fill "half_year_price".
            if (option["months"] == months) {
                price = option["price"];
                break;
            }
        }
        // For a unit such as a day an option's "months" is just its quantity, so a 3-day option
        // would match "quarter_price". The flag throws that match away.
        plan[key] = billedInMonths ? std::move(price) : Json(nullptr);
    }
    plan["onetime_price"] = nullptr;
    const std::optional<qint64> replacement =
        ShopJson::price(valueAt(row, "replacement"), PpanelAdapters::ni);
    // A replacement price of 0 is written as null, the same as a missing one.
    plan["reset_price"] = replacement && *replacement >= 1 ? Json(*replacement) : Json(nullptr);
    plan["reset_traffic_method"] = nullptr;
    const std::optional<qint64> inventory = ni(valueAt(row, "inventory"));
    // An inventory of 0 is kept; a negative or unreadable one becomes null.
    plan["capacity_limit"] = inventory && *inventory >= 0 ? Json(*inventory) : Json(nullptr);
    plan["created_at"] = ni(valueAt(row, "created_at")).value_or(0);
    plan["updated_at"] = ni(valueAt(row, "updated_at")).value_or(0);
    return plan;
}

Json PpanelPricing::subscribeBillingOptionsFromRow(const Json &row)
{
    Json options = Json::array();
    const std::optional<qint64> unitPrice = rowUnitPrice(row);
    // A free plan has no options; subscribeRowToLegacyPlanJson() sets its month prices to 0
    // itself.
    if (!unitPrice || *unitPrice < 1)
        return options;
    const QString unitText = rowUnitText(row).value_or(QStringLiteral("Month"));
    const Json tiers = _normalizeDiscountTiers(valueAt(row, "discount"));
    const qint64 monthsPerUnit = monthsPerBillingUnit(unitText);

    // One unit is always sold (a unit of minutes only in its tiers), and each tier's quantity once.
    std::vector<qint64> quantities;
    if (!unitText.toLower().contains(QLatin1String("minute")))
        quantities.push_back(1);
    // Quantities below 1 are passed over and repeats are dropped: tiers for 12, 3 and 3 lead to
    // the quantities 1, 3 and 12 after sorting.
    for (const Json &tier : tiers) {
        const std::optional<qint64> quantity = PpanelAdapters::ni(valueAt(tier, "quantity"));
        if (quantity && *quantity >= 1 &&
            std::find(quantities.begin(), quantities.end(), *quantity) == quantities.end())
            quantities.push_back(*quantity);
    }
    std::stable_sort(quantities.begin(), quantities.end());

    for (const qint64 quantity : quantities) {
        // The percentage is looked up over all tiers, not just the one that supplied the quantity.
        // At a unit price of 1000 with tiers 3 at 90 and 12 at 80, the options cost 1000, 2700 and
        // 9600.
        const std::optional<double> payPercent = tierPayPercent(tiers, quantity);
        const std::optional<qint64> price = tierPrice(*unitPrice, quantity, payPercent);
        // A price that does not fit into qint64 drops this option alone; the others are still
        // offered.
        if (!price)
            continue;
        Json option = Json::object();
        option["quantity"] = quantity;
        option["unit_time"] = unitText.toStdString();
        option["price"] = *price;
        // The list price and the discount keys appear only with a real discount, so their absence
        // means full price.
        if (payPercent) {
            // tierPrice has already checked that the full price fits.
            option["list_price"] = *unitPrice * quantity;
            option["discount_percent"] = *payPercent;
            if (const std::optional<double> off = tierDiscountOffPercentFromPayPercent(payPercent))
                option["tier_discount_off_percent"] = *off;
        }
        // Two units of "Year" give 24. For a unit that is no whole number of months, or if the
        // product overflows, the bare quantity is written instead.
        option["months"] =
            monthsPerUnit > 0 ? Money::multiply(quantity, monthsPerUnit).value_or(quantity) : quantity;
        // The code carries the quantity, not the months: two years are "ppanel_q_2".
        option["type"] = ppanelQuantityToPeriodType(quantity).toStdString();
        options.push_back(std::move(option));
    }
    return options;
}

qint64 PpanelPricing::monthsPerBillingUnit(const std::optional<QString> &unitTime)
{
    // A missing or blank unit counts as "Month" and so gives 1. The match is by part of the word
    // in any letter case, so "Months" works too. 0 means the unit is no whole number of months.
    const QString unit = unitTimeDisplayKey(unitTime.value_or(QString())).toLower();
    if (unit.contains(QLatin1String("year")))
        return 12;
    if (unit.contains(QLatin1String("quarter")) || unit.contains(QLatin1String("season")))
        return 3;
    if (unit.contains(QLatin1String("month")))
        return 1;
    return 0;
}

bool PpanelPricing::isUnlimitedUnit(const std::optional<QString> &unitTime)
{
    // Read without unitTimeDisplayKey(), so a missing unit stays empty and is not unlimited.
    const QString unit = unitTime.value_or(QString()).toLower();
    return unit.contains(QLatin1String("nolimit")) || unit.contains(QLatin1String("unlimit"));
}

std::optional<double> PpanelPricing::tierPayPercent(const Json &tiers, qint64 quantity)
{
    // The panel starts from 100 and takes any lower discount of a tier the quantity reaches, so a tier
    // above 100 never raises a price and a larger tier never loses a smaller one's discount.
    double lowest = 100;
    for (const Json &tier : tiers) {
        const std::optional<qint64> tierQuantity = PpanelAdapters::ni(valueAt(tier, "quantity"));
        const std::optional<double> discount = ShopJson::finiteNumber(valueAt(tier, "discount"));
        // A discount of 0 or below is ignored, so it cannot make the plan free.
        if (tierQuantity && *tierQuantity >= 1 && *tierQuantity <= quantity && discount && *discount > 0)
            lowest = std::min(lowest, *discount);
    }
    // Nothing, rather than 100, tells the callers that no discount applies; tierPrice() then stays
    // in whole numbers.
    if (lowest >= 100)
        return std::nullopt;
    return lowest;
}

std::optional<qint64> PpanelPricing::tierPrice(qint64 unitPrice, qint64 quantity,
                                               std::optional<double> payPercent)
{
    const std::optional<qint64> full = Money::multiply(unitPrice, quantity);
    if (!full || !payPercent)
        return full;
    // In the panel's own arithmetic, so the price shown is the one charged to the cent.
    const double charged = double(*full) * (*payPercent / 100.0);
    // The bound is 2^63, the first value past qint64, where the cast would be undefined. Written
    // as a negated test, it refuses NaN as well.
    if (!(charged >= 0 && charged < 9223372036854775808.0))
        return std::nullopt;
    // The cast cuts the fraction off: 999 at 85 percent is 849.15 and is charged as 849.
    return static_cast<qint64>(charged);
}

Json PpanelPricing::_normalizeDiscountTiers(const Json &discount)
{
    Json tiers = Json::array();
    // A single tier sent without a list around it becomes a list of one. Null, texts and elements
    // that are not objects are dropped, so the callers can look up keys in each tier.
    if (discount.is_object()) {
        tiers.push_back(discount);
    } else if (discount.is_array()) {
        for (const Json &element : discount) {
            if (element.is_object())
                tiers.push_back(element);
        }
    }
    return tiers;
}

std::optional<double> PpanelPricing::tierDiscountOffPercentFromPrices(qint64 basePrice, qint64 tierPrice)
{
    // Refuses a base of 0, which would divide by zero, and a tier price that saves nothing.
    if (basePrice <= 0 || tierPrice >= basePrice)
        return std::nullopt;
    // A base of 3000 and a tier price of 2700 give 10.
    return ShopJson::roundTwoDecimals(double(basePrice - tierPrice) / double(basePrice) * 100.0);
}

std::optional<double> PpanelPricing::tierDiscountOffPercentFromPayPercent(std::optional<double> payPercent)
{
    if (!payPercent || !std::isfinite(*payPercent) || *payPercent >= 100)
        return std::nullopt;
    // Paying 85 percent is 15 off.
    return ShopJson::roundTwoDecimals(100.0 - *payPercent);
}

// ---- Period codes ----

QString PpanelPricing::ppanelQuantityToPeriodType(qint64 quantity)
{
    return QStringLiteral("ppanel_q_") + QString::number(quantity);
}

std::optional<qint64> PpanelPricing::ppanelPeriodTypeToQuantity(const QString &periodType)
{
    static const QString prefix = QStringLiteral("ppanel_q_");
    if (!periodType.startsWith(prefix))
        return std::nullopt;
    const QString rest = periodType.mid(prefix.size());
    // toLongLong() alone would also take a sign, as in "ppanel_q_+3", so just the digits 0 to 9
    // are let through. The empty rest needs its own test because all_of() is true for it.
    if (rest.isEmpty() ||
        !std::all_of(rest.begin(), rest.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 quantity = rest.toLongLong(&ok);
    // `ok` is false for a run of digits too long for qint64. "ppanel_q_0" is refused too, since a
    // quantity starts at 1.
    if (!ok || quantity <= 0)
        return std::nullopt;
    return quantity;
}

QString PpanelPricing::orderTypeToPeriod(qint64 orderType, std::optional<qint64> quantity)
{
    const bool counted = quantity && *quantity > 0;
    // With a quantity, types 1 and 2 give the same code, so the type cannot be read back from it.
    // Types 3 and 4 ignore the quantity, and an unknown type without one gives the empty text.
    switch (orderType) {
    case 1:
        return counted ? ppanelQuantityToPeriodType(*quantity) : QStringLiteral("ppanel_new");
    case 2:
        return counted ? ppanelQuantityToPeriodType(*quantity) : QStringLiteral("ppanel_renew");
    case 3:
        return QStringLiteral("reset_price");
    case 4:
        return QStringLiteral("ppanel_recharge");
    default:
        return counted ? ppanelQuantityToPeriodType(*quantity) : QString();
    }
}

std::optional<qint64> PpanelPricing::periodTypeToQuantity(const QString &periodType)
{
    // The counted codes are tried first, then the legacy month keys, whose months serve as the
    // quantity. Codes without a count, such as "ppanel_new" or "reset_price", give nothing.
    if (const std::optional<qint64> quantity = ppanelPeriodTypeToQuantity(periodType))
        return quantity;
    static const std::array<std::pair<QLatin1String, qint64>, 6> named{
        {{QLatin1String("month_price"), 1},
         {QLatin1String("quarter_price"), 3},
         {QLatin1String("half_year_price"), 6},
         {QLatin1String("year_price"), 12},
         {QLatin1String("two_year_price"), 24},
         {QLatin1String("three_year_price"), 36}}};
    for (const auto &[key, months] : named) {
        if (periodType == key)
            return months;
    }
    return std::nullopt;
}

std::optional<qint64> PpanelPricing::resolvePurchaseQuantity(const QString &periodType,
                                                             std::optional<qint64> quantity)
{
    // A given quantity wins over the period. 0 or a negative counts as not given, so "ppanel_q_6"
    // with 0 resolves to 6.
    if (quantity && *quantity >= 1)
        return quantity;
    return periodTypeToQuantity(periodType);
}

QString PpanelPricing::unitTimeDisplayKey(const QString &unitTime)
{
    const QString trimmed = unitTime.trimmed();
    // Keeps the letter case for display; monthsPerBillingUnit() lowers it before comparing and
    // relies on the "Month" default for a blank unit.
    return trimmed.isEmpty() ? QStringLiteral("Month") : trimmed;
}
