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

    // The legacy plan map of one subscribe row. The six period prices are those of the billing options
    // (the option of that many months, none where no option has them), so a period the plan list offers
    // is one the plan detail sells, at the same price; a unit price of 0 (or none) makes every period
    // free, and an unreadable one (negative, a fraction of a cent, no number) offers nothing. A priced plan
    // billed by a unit that is no whole number of months has no period prices: its billing options are all
    // it sells.
    static Json subscribeRowToLegacyPlanJson(const Json &row);
    // The purchasable quantities of the row: one unit (except for a unit of minutes) and each tier's
    // quantity once, sorted by quantity, each at the price the panel charges for it (tierPrice).
    static Json subscribeBillingOptionsFromRow(const Json &row);
    // Months in one billing unit: 12 for a year, 3 for a quarter or season, 1 for a month (also when none is
    // named), 0 for a unit that is no whole number of months ("Week", "Day", "Hour", "Minute", "NoLimit").
    static qint64 monthsPerBillingUnit(const std::optional<QString> &unitTime);
    // Whether the unit is no length of time: a plan that never runs out ("NoLimit").
    static bool isUnlimitedUnit(const std::optional<QString> &unitTime);
    // The pay percentage the panel applies to `quantity` units: the lowest of the tiers at or below that
    // quantity, none when no tier applies or none is below 100. A tier whose discount is no positive
    // number is no discount.
    static std::optional<double> tierPayPercent(const Json &tiers, qint64 quantity);
    // What the panel charges for `quantity` units: unit price × quantity, times the pay percentage as the
    // panel works it out (binary floating point, the fraction of a cent cut off). None when it does not
    // fit.
    static std::optional<qint64> tierPrice(qint64 unitPrice, qint64 quantity,
                                           std::optional<double> payPercent);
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
