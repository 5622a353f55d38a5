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

bool tierMatchesMonths(const Json &tier, qint64 months, qint64 monthsPerUnit)
{
    const std::optional<qint64> quantity = PpanelAdapters::ni(valueAt(tier, "quantity"));
    if (!quantity || *quantity < 1)
        return false;
    if (monthsPerUnit > 0) {
        const std::optional<qint64> covered = Money::multiply(*quantity, monthsPerUnit);
        return covered && *covered == months;
    }
    return *quantity == months;
}

Json optionalPriceNumber(const std::optional<qint64> &value)
{
    return value ? Json(*value) : Json(nullptr);
}

} // namespace

// ---- Plan rows ----

Json PpanelPricing::subscribeRowToLegacyPlanJson(const Json &row)
{
    const auto ni = [](const Json &value) { return PpanelAdapters::ni(value); };
    const qint64 unitPrice = ShopJson::cents(valueAt(row, "unit_price"), PpanelAdapters::ni).value_or(0);
    const std::optional<QString> unitText = rowUnitText(row);
    const Json &discount = valueAt(row, "discount");

    Json plan = Json::object();
    plan["id"] = ni(valueAt(row, "id")).value_or(0);
    plan["group_id"] = ni(valueAt(row, "node_group_id")).value_or(0);
    if (unitPrice > 0)
        plan["unit_price"] = unitPrice;
    if (unitText && !unitText->isEmpty())
        plan["unit_time"] = unitText->toStdString();
    Json options = subscribeBillingOptionsFromRow(row);
    if (!options.empty())
        plan["billing_options"] = std::move(options);
    plan["transfer_enable"] = optionalPriceNumber(ni(valueAt(row, "traffic")));
    plan["device_limit"] = optionalPriceNumber(ni(valueAt(row, "device_limit")));
    plan["name"] = rowText(row, "name").value_or(QString()).toStdString();
    plan["speed_limit"] = optionalPriceNumber(ni(valueAt(row, "speed_limit")));
    plan["show"] = PpanelAdapters::_truthy(valueAt(row, "show")) ? 1 : 0;
    plan["sort"] = ni(valueAt(row, "sort")).value_or(0);
    plan["renew"] = PpanelAdapters::_truthy(valueAt(row, "sell")) ? 1 : 0;
    const std::optional<QString> description = rowText(row, "description");
    plan["content"] = description ? Json(description->toStdString()) : Json(nullptr);

    static constexpr std::array<std::pair<const char *, qint64>, 6> fixedPeriods{{{"month_price", 1},
                                                                                  {"quarter_price", 3},
                                                                                  {"half_year_price", 6},
                                                                                  {"year_price", 12},
                                                                                  {"two_year_price", 24},
                                                                                  {"three_year_price", 36}}};
    for (const auto &[key, months] : fixedPeriods)
        plan[key] = optionalPriceNumber(_subscribePriceForMonths(unitPrice, discount, months, unitText));
    plan["onetime_price"] = nullptr;
    const std::optional<qint64> replacement =
        ShopJson::cents(valueAt(row, "replacement"), PpanelAdapters::ni);
    plan["reset_price"] = replacement && *replacement >= 1 ? Json(*replacement) : Json(nullptr);
    plan["reset_traffic_method"] = nullptr;
    const std::optional<qint64> inventory = ni(valueAt(row, "inventory"));
    plan["capacity_limit"] = inventory && *inventory >= 0 ? Json(*inventory) : Json(nullptr);
    plan["created_at"] = ni(valueAt(row, "created_at")).value_or(0);
    plan["updated_at"] = ni(valueAt(row, "updated_at")).value_or(0);
    return plan;
}

Json PpanelPricing::subscribeBillingOptionsFromRow(const Json &row)
{
    Json options = Json::array();
    const qint64 unitPrice = ShopJson::cents(valueAt(row, "unit_price"), PpanelAdapters::ni).value_or(0);
    if (unitPrice < 1)
        return options;
    const QString unitText = rowUnitText(row).value_or(QStringLiteral("Month"));
    const Json tiers = _normalizeDiscountTiers(valueAt(row, "discount"));
    const qint64 monthsPerUnit = monthsPerBillingUnit(unitText);

    // A list price of 0 stands for none (a real one is at least one unit price).
    const auto addOption = [&](qint64 quantity, qint64 priceCents, qint64 listPriceCents,
                               std::optional<double> payPercent) {
        std::optional<double> offPercent = tierDiscountOffPercentFromPayPercent(payPercent);
        if (!offPercent && listPriceCents > 0 && priceCents < listPriceCents)
            offPercent = tierDiscountOffPercentFromPrices(listPriceCents, priceCents);
        Json option = Json::object();
        option["quantity"] = quantity;
        option["unit_time"] = unitText.toStdString();
        option["price"] = priceCents;
        if (listPriceCents > 0)
            option["list_price"] = listPriceCents;
        if (payPercent)
            option["discount_percent"] = *payPercent;
        if (offPercent)
            option["tier_discount_off_percent"] = *offPercent;
        option["months"] =
            monthsPerUnit > 0 ? Money::multiply(quantity, monthsPerUnit).value_or(quantity) : quantity;
        option["type"] = ppanelQuantityToPeriodType(quantity).toStdString();
        options.push_back(std::move(option));
    };

    if (!unitText.toLower().contains(QLatin1String("minute")))
        addOption(1, unitPrice, 0, std::nullopt);

    for (const Json &tier : tiers) {
        const std::optional<qint64> quantity = PpanelAdapters::ni(valueAt(tier, "quantity"));
        if (!quantity || *quantity < 1)
            continue;
        if (*quantity == 1 && std::any_of(options.begin(), options.end(), [](const Json &option) {
                return option["quantity"].get<qint64>() == 1;
            }))
            continue;
        const Json &discount = valueAt(tier, "discount");
        const std::optional<double> payPercent = ShopJson::finiteNumber(discount);
        const double multiplier = _subscribeDiscountMultiplier(discount).value_or(1.0);
        const std::optional<qint64> fullPrice = Money::multiply(unitPrice, *quantity);
        if (!fullPrice)
            continue;
        const std::optional<qint64> price = ShopJson::roundCents(double(*fullPrice) * multiplier);
        if (!price)
            continue;
        const qint64 listPrice = payPercent && *payPercent < 100 ? *fullPrice : 0;
        addOption(*quantity, *price, listPrice, payPercent);
    }

    std::vector<Json> sorted(options.begin(), options.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const Json &a, const Json &b) {
        return PpanelAdapters::ni(a["quantity"]).value_or(0) < PpanelAdapters::ni(b["quantity"]).value_or(0);
    });
    return Json(std::move(sorted));
}

qint64 PpanelPricing::monthsPerBillingUnit(const std::optional<QString> &unitTime)
{
    const QString unit = unitTime.value_or(QStringLiteral("Month")).trimmed().toLower();
    if (unit.contains(QLatin1String("year")))
        return 12;
    if (unit.contains(QLatin1String("quarter")) || unit.contains(QLatin1String("season")))
        return 3;
    if (unit.contains(QLatin1String("month")))
        return 1;
    if (unit.contains(QLatin1String("week")))
        return 0;
    return 1;
}

std::optional<qint64> PpanelPricing::_subscribePriceForMonths(qint64 unitPrice, const Json &discount,
                                                              qint64 months,
                                                              const std::optional<QString> &unitTime)
{
    if (months < 1)
        return std::nullopt;
    if (unitPrice < 1)
        return 0;
    const qint64 monthsPerUnit = monthsPerBillingUnit(unitTime);
    double multiplier = 1.0;
    for (const Json &tier : _normalizeDiscountTiers(discount)) {
        if (tierMatchesMonths(tier, months, monthsPerUnit)) {
            multiplier = _subscribeDiscountMultiplier(valueAt(tier, "discount")).value_or(1.0);
            break;
        }
    }
    const std::optional<qint64> full = Money::multiply(unitPrice, months);
    if (!full)
        return std::nullopt;
    return ShopJson::roundCents(double(*full) * multiplier);
}

std::optional<double> PpanelPricing::_subscribeDiscountMultiplier(const Json &discount)
{
    // A tier that names no finite percentage is treated as having no discount at all.
    const std::optional<double> value = ShopJson::finiteNumber(discount);
    if (!value || *value <= 0)
        return std::nullopt;
    return *value / 100.0;
}

Json PpanelPricing::_normalizeDiscountTiers(const Json &discount)
{
    Json tiers = Json::array();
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
    if (basePrice <= 0 || tierPrice >= basePrice)
        return std::nullopt;
    return ShopJson::roundTwoDecimals(double(basePrice - tierPrice) / double(basePrice) * 100.0);
}

std::optional<double> PpanelPricing::tierDiscountOffPercentFromPayPercent(std::optional<double> payPercent)
{
    if (!payPercent || !std::isfinite(*payPercent) || *payPercent >= 100)
        return std::nullopt;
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
    if (rest.isEmpty() ||
        !std::all_of(rest.begin(), rest.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 quantity = rest.toLongLong(&ok);
    if (!ok || quantity <= 0)
        return std::nullopt;
    return quantity;
}

QString PpanelPricing::orderTypeToPeriod(qint64 orderType, std::optional<qint64> quantity)
{
    const bool counted = quantity && *quantity > 0;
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
    if (quantity && *quantity >= 1)
        return quantity;
    return periodTypeToQuantity(periodType);
}

QString PpanelPricing::unitTimeDisplayKey(const QString &unitTime)
{
    const QString trimmed = unitTime.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Month") : trimmed;
}
