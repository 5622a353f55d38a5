#pragma once

#include <QString>
#include <QtGlobal>
#include <nlohmann/json.hpp>
#include <optional>

// How a PPanel subscribe row (a unit price per billing unit, the unit's name and discount tiers, each a
// quantity of units and the percentage of the full price that is paid) becomes the legacy plan the shop
// reads: fixed-period prices, billing options, and the period codes an order travels with. Pure
// functions; malformed values fall back to defaults and nothing throws. Amounts are integer cents.
class PpanelPricing
{
  public:
    using Json = nlohmann::ordered_json;

    // The legacy plan map of one subscribe row.
    static Json subscribeRowToLegacyPlanJson(const Json &row);
    // The purchasable quantities of the row, sorted by quantity (stable).
    static Json subscribeBillingOptionsFromRow(const Json &row);
    // Months in one billing unit: 12 for a year, 3 for a quarter or season, 1 for a month, 0 for a week,
    // 1 for anything else ("Day", "Minute").
    static qint64 monthsPerBillingUnit(const std::optional<QString> &unitTime);
    // The price of `months` months: unit price times months, times the multiplier of the first tier
    // that covers exactly that many months. None for fewer than one month.
    static std::optional<qint64> _subscribePriceForMonths(qint64 unitPrice, const Json &discount,
                                                          qint64 months,
                                                          const std::optional<QString> &unitTime);
    // A tier's pay percentage as a factor (90 -> 0.9); none when absent, unreadable, not finite or not
    // positive.
    static std::optional<double> _subscribeDiscountMultiplier(const Json &discount);
    // The tiers of the row's "discount": a map is one tier, a list keeps its maps, anything else none.
    static Json _normalizeDiscountTiers(const Json &discount);
    // Percent off from a base price and a lower tier price, to two decimals; none otherwise.
    static std::optional<double> tierDiscountOffPercentFromPrices(qint64 basePrice, qint64 tierPrice);
    // 100 minus a pay percentage below 100, to two decimals; none otherwise.
    static std::optional<double> tierDiscountOffPercentFromPayPercent(std::optional<double> payPercent);

    // Period codes.

    // "ppanel_q_" followed by the quantity.
    static QString ppanelQuantityToPeriodType(qint64 quantity);
    // The quantity of a "ppanel_q_<n>" code with n above 0; none otherwise.
    static std::optional<qint64> ppanelPeriodTypeToQuantity(const QString &periodType);
    // The period code of a PPanel order: by quantity for new purchases and renewals, "reset_price" for
    // a traffic reset, "ppanel_recharge" for a top-up.
    static QString orderTypeToPeriod(qint64 orderType, std::optional<qint64> quantity);
    // The purchase quantity of a period key: "ppanel_q_<n>", or the months of a legacy price key
    // ("month_price" 1 ... "three_year_price" 36); none for every other key.
    static std::optional<qint64> periodTypeToQuantity(const QString &periodType);
    // A given quantity of at least 1, else the quantity of the period key.
    static std::optional<qint64> resolvePurchaseQuantity(const QString &periodType,
                                                         std::optional<qint64> quantity);
    // The trimmed unit, "Month" when blank.
    static QString unitTimeDisplayKey(const QString &unitTime);
};
