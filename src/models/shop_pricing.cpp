/*
 * Turns the prices of plans and orders into what the shop pages show: priced period options,
 * coupon and discount figures, gift-balance and fee sums, and summary rows. On the plan page,
 * planDetailOptions builds the options, syncSelectedOption keeps one chosen, and periodCardFigures
 * and planPaymentSummary derive their figures from it. On the payment page, PaymentPageArgs and an
 * optional OrderDetail go through pendingPpanelCharge or the legacy fee into finalPayAmount and
 * paymentOrderSummary. Amounts are whole cents, and an empty optional means that an amount is
 * unknown or does not fit. The one piece of shared state is the currency symbol source, read again
 * for each formatted amount.
 */
#include "models/shop_pricing.h"

#include "common/exception_text.h"
#include "common/json_parse.h"
#include "l10n/app_localizations.h"
#include "models/ppanel_pricing.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

// A function-local static is built on first use, so a caller running during static initialisation
// still finds a constructed object. Returning a reference lets the setter and the reader work on
// the same one.
std::function<QString()> &currencySymbolSource()
{
    static std::function<QString()> source;
    return source;
}

} // namespace

// Takes effect from the next formatted amount; texts already built keep the old symbol. Passing an
// empty function brings back the default symbol.
void setShopCurrencySymbolSource(std::function<QString()> source)
{
    currencySymbolSource() = std::move(source);
}

QString shopCurrencySymbol()
{
    // The panel's own symbol is kept by the account centre; "¥" until a source is set.
    const auto &source = currencySymbolSource();
    return source ? source() : QStringLiteral("¥");
}

// The minus goes in front of the symbol, not between symbol and digits, so the number itself is
// written from its magnitude.
QString formatShopCents(qint64 cents)
{
    return (cents < 0 ? QStringLiteral("-") : QString()) + shopCurrencySymbol() + Money::magnitudeText(cents);
}

// Only a missing price reads as not available. A price of 0 has a value and is written as an
// amount.
QString formatShopPrice(std::optional<qint64> cents)
{
    return cents ? formatShopCents(*cents) : appLocalizations().noAvailable();
}

// ---- Plans page and plan card ----

namespace {

// One table row serves both Plan and PlanDetail through member pointers, so a period has the same
// key, length and label on the plan card and on the detail page. A new period needs a price field
// in both types.
struct PeriodRow
{
    std::optional<qint64> Plan::*planPrice;
    std::optional<qint64> PlanDetail::*detailPrice;
    const char *key;
    int months;
    // A getter instead of a text: the label is fetched from the localisation object at each use,
    // so the static table holds no translated string.
    QString (AppLocalizations::*label)() const;
};

// The order is visible: options are listed in it, and resolveDefaultOption falls back to the first
// one. The keys become option types, which syncSelectedOption and the default choice compare, so
// renaming one breaks those matches. The one-time price is left out on purpose: planIsPeriodic
// treats a price found through this table as proof of a recurring period.
const PeriodRow kPeriodRows[] = {
    {&Plan::monthPrice, &PlanDetail::monthPrice, "month_price", 1, &AppLocalizations::month},
    {&Plan::quarterPrice, &PlanDetail::quarterPrice, "quarter_price", 3, &AppLocalizations::quarter},
    {&Plan::halfYearPrice, &PlanDetail::halfYearPrice, "half_year_price", 6, &AppLocalizations::halfYear},
    {&Plan::yearPrice, &PlanDetail::yearPrice, "year_price", 12, &AppLocalizations::year},
    {&Plan::twoYearPrice, &PlanDetail::twoYearPrice, "two_year_price", 24, &AppLocalizations::twoYear},
    {&Plan::threeYearPrice, &PlanDetail::threeYearPrice, "three_year_price", 36, &AppLocalizations::threeYear},
};

// A string is returned without the quotes that dump() would put round it. Other kinds become their
// JSON text, so 5 gives "5" and true gives "true".
QString jsonText(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// Gives one line per object in the list, taken from "feature" or, failing that, from "label".
// Entries of other kinds, such as bare strings, are skipped.
QStringList featureLinesOf(const Json &list)
{
    QStringList lines;
    for (const Json &item : list) {
        if (!item.is_object())
            continue;
        QString line;
        if (const auto feature = item.find("feature"); feature != item.end() && !feature->is_null())
            line = jsonText(*feature).trimmed();
        // A "feature" that is absent, null or blank after trimming all end up here. The label is
        // taken as it stands, without trimming.
        if (line.isEmpty()) {
            if (const auto label = item.find("label"); label != item.end() && !label->is_null())
                line = jsonText(*label);
        }
        // An object with neither text still adds an empty line, so the number of lines equals the
        // number of objects.
        lines.append(line);
    }
    return lines;
}

PlanContent htmlContent(const QString &html)
{
    return PlanContent{.isHtml = true, .html = html};
}

// A PPanel plan billed by a unit that is no whole number of months: it sells quantities of that unit, and
// no period of months.
bool soldInOwnUnits(const Plan &plan)
{
    // Billing options are required as well: a plan without them is handled by its period prices,
    // whatever its unit says.
    return plan.billingOptions && PpanelPricing::monthsPerBillingUnit(plan.unitTime) == 0;
}

} // namespace

// Lists what the plan card can sell, by one of two exclusive routes: the plan's own billing
// quantities, or the fixed periods followed by the one-time price. A plan with no price at all
// gives an empty list.
QList<PlanPriceOption> planPriceOptions(const Plan &plan)
{
    const AppLocalizations &l10n = appLocalizations();
    QList<PlanPriceOption> options;
    auto add = [&](std::optional<qint64> price, const QString &key, int months, const QString &label,
                   const QString &suffix) {
        // Tests for presence, not for a positive amount, so a free period with price 0 is still
        // listed.
        if (price)
            options.append({label, suffix, *price, months, key});
    };
    if (soldInOwnUnits(plan)) {
        // The price of that many units: "/ 7 Days", "/ Day" (the label "7 / Days" holds a slash of its own).
        for (const PlanBillingOption &billing : *plan.billingOptions) {
            const QString units = billingQuantityText(billing.quantity, billing.unitTime);
            // The month count is 64-bit here and an int in the option. Clamping first turns a
            // negative count into 0 and an oversized one into the largest int, where a plain cast
            // would change the value.
            add(billing.price, billing.type,
                int(std::clamp<qint64>(billing.months, 0, std::numeric_limits<int>::max())),
                ppanelPeriodLabel(billing.quantity, billing.unitTime), QStringLiteral("/ ") + units);
        }
        // Leaves before the period table is read, so month prices set on such a plan are not
        // listed beside its own units.
        return options;
    }
    for (const PeriodRow &row : kPeriodRows)
        add(plan.*row.planPrice, QLatin1String(row.key), row.months, (l10n.*row.label)(),
            u'/' + (l10n.*row.label)());
    // Comes last and with 0 months, as it has no length to compare with the periods above.
    add(plan.onetimePrice, QStringLiteral("onetime_price"), 0, l10n.oneTime(), u'/' + l10n.oneTime());
    return options;
}

// A plan billed in, say, days has no month price yet still recurs, hence the first test. An
// unlimited unit does not count as recurring and leaves the decision to the period prices. This
// does not exclude planIsOneTime: a plan with both a month price and a one-time price satisfies
// both.
bool planIsPeriodic(const Plan &plan)
{
    if (soldInOwnUnits(plan) && !PpanelPricing::isUnlimitedUnit(plan.unitTime))
        return true;
    return std::any_of(std::begin(kPeriodRows), std::end(kPeriodRows),
                       [&](const PeriodRow &row) { return (plan.*row.planPrice).has_value(); });
}

bool planIsOneTime(const Plan &plan)
{
    return plan.onetimePrice.has_value() ||
           (soldInOwnUnits(plan) && PpanelPricing::isUnlimitedUnit(plan.unitTime));
}

// Tries the structured forms first and falls back to HTML. A JSON array becomes feature lines; an
// object with a filled "features" array becomes feature lines plus its description; an object with
// only a description shows that as HTML. For example {"description":"Fast","features":[]} gives
// the HTML text "Fast".
PlanContent parsePlanContent(const QString &content)
{
    const QString trimmed = content.trimmed();
    if (trimmed.isEmpty())
        return htmlContent(QString());
    const Json decoded = jsontext::parse(trimmed);
    // An empty array also counts as structured, and gives feature content without lines instead of
    // the HTML text "[]".
    if (decoded.is_array())
        return PlanContent{.isHtml = false, .featureLines = featureLinesOf(decoded)};
    if (decoded.is_object()) {
        std::optional<QString> description;
        // A blank description is kept as absent, so it neither appears above the features nor
        // hides the fallback at the end.
        if (const auto it = decoded.find("description"); it != decoded.end() && !it->is_null()) {
            const QString text = jsonText(*it).trimmed();
            if (!text.isEmpty())
                description = text;
        }
        const auto features = decoded.find("features");
        if (features != decoded.end() && features->is_array() && !features->empty())
            return PlanContent{.isHtml = false, .featureLines = featureLinesOf(*features), .description = description};
        if (description)
            return htmlContent(*description);
    }
    // Passes on the untrimmed original. Plain HTML arrives here, and so does an object with
    // neither usable features nor a description.
    return htmlContent(content);
}

// A missing or negative limit means unlimited stock. Only an exact 0 is sold out, and any positive
// limit counts as remaining.
PlanStock planStockOf(const Plan &plan)
{
    if (!plan.capacityLimit || *plan.capacityLimit < 0)
        return PlanStock::available;
    return *plan.capacityLimit == 0 ? PlanStock::soldOut : PlanStock::remaining;
}

// ---- Plan detail ----

bool shouldShowResetPackage(const PlanDetail &plan, const std::optional<SubscribeInfo> &info, qint64 nowMs)
{
    // Each test below rules out one reason not to offer a traffic reset; the last comparison asks
    // for at least 80% of the quota used. With a quota of 100, usage of 80 offers the package and
    // 79 does not.
    if (!info || !plan.resetPrice)
        return false;
    // The reset belongs to the plan the user holds, so another plan's page does not offer it. A
    // subscription without an expiry date is left out too, and `renew` must be exactly 1.
    if (info->plan.id != plan.id || !info->expiredAt || plan.renew != 1)
        return false;
    if (info->isExpiredAt(nowMs))
        return false;
    // Also keeps the division below from dividing by zero.
    if (info->transferEnable <= 0)
        return false;
    // Compared in long double: both figures can be near the integer limit.
    return static_cast<long double>(info->usedTraffic()) / static_cast<long double>(info->transferEnable) >=
           0.8L;
}

// Shared by the plan card and the detail page, so that a quantity reads the same on both.
QString ppanelPeriodLabel(qint64 quantity, const std::optional<QString> &unitTime)
{
    return QString::number(quantity) + QStringLiteral(" / ") + billingUnitText(unitTime);
}

// Builds the selectable options in display order: billing quantities if the plan has them,
// otherwise the fixed periods and the one-time price, and the reset package last. Prices come from
// the panel's preview where there is one; the others are priced here and then pass through
// takeGift.
QList<PlanDetailOption> planDetailOptions(const PlanDetail &plan, const PlanDetailPricingInput &input)
{
    const AppLocalizations &l10n = appLocalizations();
    QList<PlanDetailOption> options;
    // An option the panel has not previewed is priced here as its order will be: the gift balance pays what
    // it can (no method chosen yet, so no fee). Until the balance is known it has no price.
    const auto takeGift = [&](PlanDetailOption &option) {
        // A missing price stays missing, and with nothing to pay there is nothing for the gift
        // balance to cover. With a price of 1000 and a balance of 300, the steps below leave
        // giftAmount 300 and price 700.
        if (!input.takesGiftBalance || !option.price || *option.price <= 0)
            return;
        const std::optional<PendingPpanelCharge> charge =
            input.giftBalance ? ppanelCharge(*option.price, *input.giftBalance, false, std::nullopt)
                              : std::nullopt;
        // Without a method the fee is 0 and the sum cannot overflow, so an empty result here means
        // that the balance is unknown. The option counts as loading only while the balance is
        // being fetched; a loading flag set earlier for its preview is kept.
        if (!charge) {
            option.price.reset();
            option.isPreLoading = option.isPreLoading || input.giftBalanceLoading;
            return;
        }
        option.giftAmount = charge->gift;
        option.price = charge->toPay;
    };
    if (plan.billingOptions) {
        for (const PlanBillingOption &billing : *plan.billingOptions) {
            PlanDetailOption option{.type = billing.type,
                                    .period = ppanelPeriodLabel(billing.quantity, billing.unitTime),
                                    .months = billing.months,
                                    .ppanelQuantity = billing.quantity,
                                    .isPreLoading = input.previewLoadingQuantities.contains(billing.quantity)};
            // Previews are keyed by quantity. A preview's amount already has the gift balance
            // taken off, so this branch must not call takeGift: the balance would be deducted
            // twice.
            if (const auto preview = input.previews.constFind(billing.quantity); preview != input.previews.cend()) {
                option.price = preview->amount;
                option.giftAmount = preview->giftAmount;
                // The discount percentage below compares this list price with the price less the
                // tier discount alone. A preview with price 3000 and discount 300 compares 3000
                // with 2700, even if a coupon and the gift balance bring the amount lower still.
                option.tierListPrice = preview->price;
                // The tier's own part: the coupon's and the gift balance's are told apart.
                if (const std::optional<qint64> tiered = Money::subtract(preview->price, preview->discount))
                    option.tierDiscountOffPercent =
                        PpanelPricing::tierDiscountOffPercentFromPrices(preview->price, *tiered);
            } else {
                option.price = billing.price;
                option.tierListPrice = billing.listPrice;
                option.tierDiscountOffPercent = billing.tierDiscountOffPercent;
                // A percentage given with the billing option wins; it is worked out from the two
                // prices only when absent.
                if (!option.tierDiscountOffPercent && billing.listPrice)
                    option.tierDiscountOffPercent =
                        PpanelPricing::tierDiscountOffPercentFromPrices(*billing.listPrice, billing.price);
                takeGift(option);
            }
            options.append(option);
        }
    } else {
        // The list price of a period is its months at the unit price: 12 months at 500 give 6000,
        // against which a year price of 4800 shows as a discount. Without a positive unit price
        // there is nothing to compare with.
        auto listPriceFor = [&](qint64 months) -> std::optional<qint64> {
            // A unit price so large that the period's list price does not fit shows no list price.
            if (months > 0 && plan.unitPrice && *plan.unitPrice > 0)
                return Money::multiply(months, *plan.unitPrice);
            return std::nullopt;
        };
        for (const PeriodRow &row : kPeriodRows) {
            const std::optional<qint64> price = plan.*row.detailPrice;
            if (!price)
                continue;
            PlanDetailOption option{.type = QLatin1String(row.key),
                                    .period = (l10n.*row.label)(),
                                    .price = price,
                                    .months = row.months,
                                    .tierListPrice = listPriceFor(row.months)};
            // Uses the period's price from before takeGift. Comparing with option.price after the
            // gift would present the user's own balance as a discount.
            if (option.tierListPrice)
                option.tierDiscountOffPercent =
                    PpanelPricing::tierDiscountOffPercentFromPrices(*option.tierListPrice, *price);
            takeGift(option);
            options.append(option);
        }
        if (plan.onetimePrice) {
            // Has neither a list price nor a tier discount, since there are no months to multiply
            // by the unit price.
            PlanDetailOption option{.type = QStringLiteral("onetime_price"),
                                    .period = l10n.oneTime(),
                                    .price = plan.onetimePrice};
            takeGift(option);
            options.append(option);
        }
    }
    // While the subscription is unknown, the reset package is listed but marked as loading; once
    // it is known, shouldShowResetPackage decides. Adding it last keeps it from being the first,
    // and so the default, option unless the plan sells nothing else.
    if (plan.resetPrice && (!input.info || shouldShowResetPackage(plan, input.info, input.nowMs))) {
        PlanDetailOption reset{.type = QStringLiteral("reset_price"),
                               .period = l10n.resetPrice(),
                               .price = plan.resetPrice,
                               .isLoading = !input.info};
        takeGift(reset);
        options.append(reset);
    }
    return options;
}

// Picks by falling priority: the reset package if preferred, then the wanted type, then the wanted
// number of months, then the first option. It returns a copy, so the result outlives a rebuilt
// list.
std::optional<PlanDetailOption> resolveDefaultOption(const QList<PlanDetailOption> &options,
                                                     const PlanDefaultChoice &choice)
{
    if (options.isEmpty())
        return std::nullopt;
    auto firstWhere = [&](auto matches) -> std::optional<PlanDetailOption> {
        for (const PlanDetailOption &option : options) {
            if (matches(option))
                return option;
        }
        return std::nullopt;
    };
    // This preference settles the matter: when no reset package is listed, the first option is
    // taken and the type and months are not consulted.
    if (choice.preferResetPackage) {
        if (auto reset = firstWhere([](const PlanDetailOption &option) { return option.isReset(); }))
            return reset;
        return options.first();
    }
    if (choice.periodType) {
        if (auto typed = firstWhere([&](const PlanDetailOption &o) { return o.type == *choice.periodType; }))
            return typed;
    }
    // Reached also when the wanted type is not on sale. If several options have the same number of
    // months, the first one listed wins.
    if (choice.periodMonths) {
        if (auto monthly = firstWhere([&](const PlanDetailOption &o) { return o.months == *choice.periodMonths; }))
            return monthly;
    }
    return options.first();
}

// Run it again whenever the options are rebuilt: it carries the selection over by type and
// refreshes its figures. An empty list changes nothing, so a selection survives a moment without
// options.
void syncSelectedOption(PlanSelection &selection, const QList<PlanDetailOption> &options,
                        const PlanDefaultChoice &choice)
{
    if (options.isEmpty())
        return;
    // The default is resolved once per selection object. After that an empty selection is left
    // empty, so a later refresh does not select something again.
    if (!selection.selected) {
        if (selection.defaultResolved)
            return;
        selection.defaultResolved = true;
        selection.selected = resolveDefaultOption(options, choice);
        return;
    }
    for (const PlanDetailOption &option : options) {
        if (option.type != selection.selected->type)
            continue;
        // The card's fresh figures: the price, and what of it the gift balance pays, may change alone.
        selection.selected = option;
        return;
    }
    // The chosen type is no longer sold. The first option replaces it, without going back to the
    // default choice.
    selection.selected = options.first();
}

// The quantity is the key into the preview map. An option without its own quantity, such as a
// fixed period, gets one from its type where the type maps to one.
std::optional<qint64> ppanelQuantityOf(const PlanDetailOption &option)
{
    if (option.ppanelQuantity)
        return option.ppanelQuantity;
    return PpanelPricing::ppanelPeriodTypeToQuantity(option.type);
}

// Gives the price after the coupon. In preview mode the panel's amount wins, even over an option
// that has no price of its own, and the coupon is not applied again. Without a matching preview it
// continues with the option's price and the local coupon calculation.
std::optional<qint64> discountedOptionPrice(const PlanDetailOption &option, const std::optional<Coupon> &coupon,
                                            const QMap<qint64, PpanelOrderPre> &previews, bool previewMode)
{
    if (previewMode) {
        if (const std::optional<qint64> quantity = ppanelQuantityOf(option)) {
            if (const auto preview = previews.constFind(*quantity); preview != previews.cend())
                return preview->amount;
        }
    }
    if (!option.price)
        return std::nullopt;
    if (!coupon)
        return *option.price;
    // A coupon that cannot price this option is refused by the page (couponAppliesToOptions); until
    // then the option keeps its own price rather than a made-up one.
    return coupon->calculateDiscountedPrice(*option.price).value_or(*option.price);
}

// Accepts a coupon only if it can price each option that has a price; options still without one do
// not block it, and an empty list passes. Types other than 1 and 2 pass unchecked, and for those
// two a missing value refuses the coupon.
bool couponAppliesToOptions(const Coupon &coupon, const QList<PlanDetailOption> &options)
{
    if (coupon.type != 1 && coupon.type != 2)
        return true;
    if (!coupon.value)
        return false;
    return std::all_of(options.cbegin(), options.cend(), [&](const PlanDetailOption &option) {
        return !option.price || coupon.calculateDiscountedPrice(*option.price).has_value();
    });
}

QString couponSaleText(const Coupon &coupon, const std::optional<PlanDetailOption> &selected,
                       const QMap<qint64, PpanelOrderPre> &previews, bool previewMode)
{
    if (!previewMode)
        return coupon.getDiscountDescription(shopCurrencySymbol());
    // The panel checked the coupon in its preview and names only what it takes off this option.
    const std::optional<qint64> quantity = selected ? ppanelQuantityOf(*selected) : std::nullopt;
    // Both a missing quantity and a quantity without a preview end up as cend(), so the single
    // test below covers the two cases and gives an empty text.
    const auto preview = quantity ? previews.constFind(*quantity) : previews.cend();
    if (preview == previews.cend())
        return QString();
    return u'-' + formatShopCents(preview->couponDiscount);
}

// Whole percentages lose their decimals and others get two: 10.0 gives "-10%" and 12.5 gives
// "-12.50%", each followed by the localised sale word.
QString formatTierDiscountBadge(double percent)
{
    const QString number =
        percent == std::trunc(percent) ? QString::number(qint64(percent)) : QString::number(percent, 'f', 2);
    return u'-' + number + QStringLiteral("% ") + appLocalizations().sale();
}

// Works out the price, the struck-through price and the badge of one period card, all before the
// gift balance, so that a balance does not look like a reduction. An option without a price gives
// empty figures.
PeriodCardFigures periodCardFigures(const PlanDetailOption &option, const std::optional<Coupon> &coupon,
                                    const QMap<qint64, PpanelOrderPre> &previews, bool previewMode)
{
    PeriodCardFigures figures;
    const std::optional<qint64> beforeGift = option.priceBeforeGift();
    if (!beforeGift)
        return figures;
    const std::optional<qint64> quantity = previewMode ? ppanelQuantityOf(option) : std::nullopt;
    const auto preview = quantity ? previews.constFind(*quantity) : previews.cend();
    // A preview was asked with the coupon and names what it took off; otherwise the coupon is applied here.
    qint64 price = *beforeGift;
    // The two routes meet at the same pair. Locally, 2700 with a coupon bringing it to 2500 gives
    // beforeCoupon 2700 and price 2500. With a preview the price is already 2500, and adding back
    // its coupon discount of 200 gives 2700. If that addition overflows, the coupon simply does
    // not show.
    qint64 beforeCoupon = price;
    if (preview != previews.cend())
        beforeCoupon = Money::add(price, std::max<qint64>(0, preview->couponDiscount)).value_or(price);
    else if (coupon)
        price = coupon->calculateDiscountedPrice(beforeCoupon).value_or(beforeCoupon);
    // The list price is used only when it is the higher one. With a list price of 3000 and the
    // 2700 and 2500 above, 3000 is struck through; with no list price, 2700 is.
    const qint64 before =
        option.tierListPrice && *option.tierListPrice > beforeCoupon ? *option.tierListPrice : beforeCoupon;
    figures.price = price;
    figures.couponDiscounted = price < beforeCoupon;
    if (price < before)
        figures.struck = before;
    // The reset package may show a struck price but carries no badge.
    if (option.isReset())
        return figures;
    // The tier percentage comes first, and the coupon is then visible only in the price. A coupon
    // badge covers the whole drop from the struck price.
    if (option.tierDiscountOffPercent.value_or(0) > 0)
        figures.badgePercent = option.tierDiscountOffPercent;
    else if (figures.couponDiscounted)
        figures.badgePercent = PpanelPricing::tierDiscountOffPercentFromPrices(before, price);
    return figures;
}

// Lists the payment rows from the original price down to the amount to pay. Each deduction gets
// one row, so the discount, coupon, gift and fee figures must stay separate. Without a price there
// are no rows at all.
QList<ShopSummaryRow> planPaymentSummary(const PlanDetailOption &option, const std::optional<Coupon> &coupon,
                                         const QMap<qint64, PpanelOrderPre> &previews, bool previewMode)
{
    if (!option.price)
        return {};
    using Tone = ShopSummaryRow::Tone;
    using Kind = ShopSummaryRow::Kind;
    const AppLocalizations &l10n = appLocalizations();
    const qint64 price = *option.price;
    std::optional<PpanelOrderPre> preview;
    // Looked up in either mode: an existing preview supplies the list price and the discounts even
    // where the coupon is applied locally.
    if (const std::optional<qint64> quantity = ppanelQuantityOf(option)) {
        if (const auto it = previews.constFind(*quantity); it != previews.cend())
            preview = *it;
    }
    // The option's price is what is left to pay after the gift balance's part, which has a row of its own.
    const qint64 beforeGift = option.priceBeforeGift().value_or(price);
    // The panel's figures come first; otherwise the tier discount is the gap between list price
    // and price before the gift. With a list price of 3000 and 2700 before the gift, 300 is shown
    // as discount, and a list price below the selling price gives 0.
    const qint64 listPrice = preview ? preview->price : option.tierListPrice.value_or(beforeGift);
    const qint64 tierDiscount =
        preview ? preview->discount : (beforeGift < listPrice ? listPrice - beforeGift : 0);
    // The local coupon discount is what the coupon takes off the option's price: 2700 down to 2500
    // gives 200. The clamp below keeps a higher final price from appearing as a negative
    // deduction.
    const qint64 finalPrice = discountedOptionPrice(option, coupon, previews, previewMode).value_or(price);
    const qint64 couponDiscount = preview ? preview->couponDiscount : std::clamp<qint64>(price - finalPrice, 0, price);

    // A previewed option's own price is the panel's amount to pay, after every deduction the rows name.
    const qint64 shownPrice = preview && previewMode ? listPrice : beforeGift;

    QList<ShopSummaryRow> rows;
    rows.append({Kind::title, l10n.paymentTotal(), QString(), Tone::normal, true});
    rows.append({Kind::row, l10n.packagePeriod() + u':', option.period, Tone::normal, true});
    if (tierDiscount < 1) {
        // A coupon the panel has not priced (kept for a renewal whose preview was refused) takes nothing
        // that the page can show.
        if (coupon && (!previewMode || couponDiscount > 0))
            rows.append(
                {Kind::row, l10n.originalPrice() + u':', formatShopCents(shownPrice), Tone::dimmed, false, true});
        else
            rows.append({Kind::row, l10n.originalPrice() + u':', formatShopCents(shownPrice), Tone::normal, true});
    } else {
        // With a tier discount the list price leads and the discount follows as its own row, so
        // the row is not struck through.
        rows.append({Kind::row, l10n.originalPrice() + u':', formatShopCents(listPrice), Tone::normal, true});
        rows.append({Kind::row, l10n.discountAmount() + u':', u'-' + formatShopCents(tierDiscount), Tone::error, true});
    }
    // This block and the preview-mode row after it exclude each other, so the coupon's amount is
    // listed once at most. A coupon without a description skips the sale row but can still show
    // its amount.
    if (coupon && !previewMode) {
        if (const QString sale = coupon->getDiscountDescription(shopCurrencySymbol()); !sale.isEmpty())
            rows.append({Kind::row, l10n.sale() + u':', sale, Tone::error, true});
        if (couponDiscount > 0)
            rows.append({Kind::row, l10n.discountAmount() + u':', u'-' + formatShopCents(couponDiscount), Tone::error});
    }
    if (previewMode && couponDiscount > 0)
        rows.append({Kind::row, l10n.discountAmount() + u':', u'-' + formatShopCents(couponDiscount), Tone::error});
    if (option.giftAmount > 0)
        rows.append({Kind::row, l10n.balanceDeduction() + u':', u'-' + formatShopCents(option.giftAmount),
                     Tone::error});
    if (preview && preview->feeAmount > 0)
        rows.append({Kind::row, l10n.handlingAmount(), u'+' + formatShopCents(preview->feeAmount), Tone::error});
    rows.append({Kind::divider});
    rows.append({Kind::title, l10n.amountToPay() + u':', formatShopCents(finalPrice), Tone::primary, true});
    return rows;
}

// Rounds the remaining time up to whole seconds, so the wait is never announced too short: 5000 ms
// spacing with 3200 ms elapsed leaves 1800 ms, shown as 2. When the spacing has already passed,
// the answer is still 1.
int refreshWaitSeconds(std::chrono::milliseconds elapsed, std::chrono::milliseconds spacing)
{
    const qint64 left = std::max<qint64>(0, (spacing - elapsed).count());
    return int(std::max<qint64>(1, (left + 999) / 1000));
}

// ---- Payment page ----

namespace {

bool isResetPeriod(const QString &period)
{
    return period == QLatin1String("reset_price");
}

// The amount of a PPanel order not yet made, after its discounts and coupon and before the gift balance.
std::optional<qint64> pendingAmountBeforeGift(const PaymentPageArgs &args)
{
    // Undoes the gift deduction carried in the final price: 700 to pay and 300 from the gift
    // balance give 1000. Negative inputs count as 0, and a sum that does not fit gives nothing.
    return Money::add(std::max<qint64>(0, args.finalPrice), std::max<qint64>(0, args.giftAmount));
}

} // namespace

// Decides which comes first in ppanelCharge. For renewals and resets the gift lowers the amount
// that the fee is reckoned on; for other orders the fee is added first, and the gift may pay part
// of it.
bool ppanelGiftBeforeFee(const PaymentPageArgs &args)
{
    return args.renewsHeldPlan || isResetPeriod(args.period);
}

// Splits an amount into gift, fee and rest. Take 1000, a balance of 300 and a method whose fee
// comes to 5%. Gift first: the fee base is 700, the fee 35 and 735 is left to pay. Fee first: the
// base is 1000, the fee 50, and 1050 less 300 leaves 750.
std::optional<PendingPpanelCharge> ppanelCharge(qint64 beforeGift, qint64 giftBalance, bool giftBeforeFee,
                                                const std::optional<PaymentMethod> &method)
{
    beforeGift = std::max<qint64>(0, beforeGift);
    const qint64 balance = std::max<qint64>(0, giftBalance);
    const qint64 giftFirst = giftBeforeFee ? std::min(balance, beforeGift) : 0;
    const qint64 feeBase = beforeGift - giftFirst;
    std::optional<qint64> fee = 0;
    // An amount fully covered by the gift asks for no fee, so the method is not consulted and
    // cannot make the charge fail.
    if (method && feeBase > 0)
        fee = calculateHandlingFeeCents(feeBase, *method);
    // Empty when the fee cannot be priced or the sum does not fit; callers then get no charge
    // instead of a wrong one.
    const std::optional<qint64> whole = fee ? Money::add(feeBase, *fee) : std::nullopt;
    if (!whole)
        return std::nullopt;
    // Capping the gift at the whole amount keeps toPay from going below 0: a balance of 1200
    // against 1050 pays 1050.
    const qint64 gift = giftBeforeFee ? giftFirst : std::min(balance, *whole);
    return PendingPpanelCharge{
        .gift = gift, .fee = *fee, .toPay = *whole - (giftBeforeFee ? 0 : gift), .feeBase = feeBase};
}

// Charges an order that does not exist yet, starting again from the amount before the gift so that
// the gift is not taken twice. The balance is the larger of the known one and the previewed
// deduction: if it is unknown and the preview took 300, it counts as 300.
std::optional<PendingPpanelCharge> pendingPpanelCharge(const PaymentPageArgs &args,
                                                       const std::optional<PaymentMethod> &method)
{
    const std::optional<qint64> beforeGift = pendingAmountBeforeGift(args);
    if (!beforeGift)
        return std::nullopt;
    // What the preview took is known to be there, whatever else is known of the balance.
    const qint64 balance = std::max(args.giftBalance.value_or(0), args.giftAmount);
    return ppanelCharge(*beforeGift, balance, ppanelGiftBeforeFee(args), method);
}

// Fills an order detail for a PPanel order that is not made yet, so the page can treat it like a
// loaded one. It sets no trade number, which is how isExistingPpanelOrder tells it from a real
// order, and the total has no fee because no method is chosen.
OrderDetail pendingPpanelOrderDetail(const PaymentPageArgs &args, qint64 nowMs)
{
    // If the charge cannot be worked out, the gift and the total fall back to the figures the page
    // was opened with.
    const std::optional<PendingPpanelCharge> charge = pendingPpanelCharge(args, std::nullopt);
    const qint64 gift = charge ? charge->gift : args.giftAmount;
    return OrderDetail{.planId = args.planId,
                       .type = isResetPeriod(args.period) ? 3 : args.renewsHeldPlan ? 2 : 1,
                       .period = args.period,
                       .totalAmount = charge ? charge->toPay : args.finalPrice,
                       .balanceAmount = gift > 0 ? std::optional<qint64>(gift) : std::nullopt,
                       .createdAt = nowMs,
                       .updatedAt = nowMs};
}

// A trade number from either the opener or the loaded detail is enough, so an order counts as
// existing even before its detail has arrived. Legacy orders do not count here.
bool isExistingPpanelOrder(const PaymentPageArgs &args, const std::optional<OrderDetail> &detail, bool isPpanel)
{
    return isPpanel && (!args.tradeNo.isEmpty() || (detail && !detail->tradeNo.isEmpty()));
}

qint64 ppanelAmountBeforeFee(qint64 amount, std::optional<qint64> fee)
{
    // A stored total of 1050 with a fee of 50 gives 1000. A missing or non-positive fee, or one
    // larger than the total, leaves the amount as it is, so the result does not turn negative.
    return fee && *fee > 0 && *fee <= amount ? amount - *fee : amount;
}

// Without a detail the opener's price stands in. A detail without a total gives nothing, on
// purpose: the opener's price must not pass for the order's amount. Only an existing PPanel total
// has its fee taken out.
std::optional<qint64> orderAmountBeforeFee(const PaymentPageArgs &args, const std::optional<OrderDetail> &detail,
                                           bool isPpanel)
{
    if (!detail)
        return args.finalPrice;
    if (!detail->totalAmount)
        return std::nullopt;
    if (isExistingPpanelOrder(args, detail, isPpanel))
        return ppanelAmountBeforeFee(*detail->totalAmount, detail->handlingAmount);
    return detail->totalAmount;
}

// For a PPanel order still to be made, the base depends on whether the gift comes before the fee:
// 1000 with a gift of 300 gives 700 for a renewal and 1000 for a new purchase. The base does not
// depend on the method, so none is passed.
std::optional<qint64> handlingFeeBase(const PaymentPageArgs &args, const std::optional<OrderDetail> &detail,
                                      bool isPpanel)
{
    if (!isPpanel || isExistingPpanelOrder(args, detail, isPpanel))
        return orderAmountBeforeFee(args, detail, isPpanel);
    const std::optional<PendingPpanelCharge> charge = pendingPpanelCharge(args, std::nullopt);
    return charge ? std::optional<qint64>(charge->feeBase) : std::nullopt;
}

// A detail that has not arrived is a different case: the opener's price is used then.
bool orderAmountUnreadable(const std::optional<OrderDetail> &detail)
{
    return detail && !detail->totalAmount;
}

namespace {

// The fee `method` adds at checkout to a legacy order; an order of 0 is paid at once, with none.
std::optional<qint64> legacyCheckoutFee(qint64 total, const PaymentMethod &method)
{
    return total <= 0 ? std::optional<qint64>(0) : calculateHandlingFeeCents(total, method);
}

} // namespace

// Refused means that no final amount can be worked out with this method, because its fee cannot be
// priced or the total does not fit. Existing PPanel orders are exempt, as no fee is added to their
// total here.
bool paymentMethodRefusedFor(const PaymentMethod &method, const PaymentPageArgs &args,
                             const std::optional<OrderDetail> &detail, bool isPpanel)
{
    // An order without an amount is refused as a whole, whatever the method.
    return !isExistingPpanelOrder(args, detail, isPpanel) && !orderAmountUnreadable(detail) &&
           !finalPayAmount(args, detail, method, isPpanel);
}

// Gives the amount the user is asked for. An existing PPanel order uses its stored total, and has
// none until its detail arrives; a PPanel order to be made uses the pending charge; a legacy order
// adds the method's fee to its total.
std::optional<qint64> finalPayAmount(const PaymentPageArgs &args, const std::optional<OrderDetail> &detail,
                                     const std::optional<PaymentMethod> &method, bool isPpanel)
{
    // Adding the method's fee again would ask more than the panel's checkout charges.
    if (isExistingPpanelOrder(args, detail, isPpanel))
        return detail ? detail->totalAmount : std::nullopt;
    if (isPpanel) {
        const std::optional<PendingPpanelCharge> charge = pendingPpanelCharge(args, method);
        return charge ? std::optional<qint64>(charge->toPay) : std::nullopt;
    }
    const std::optional<qint64> total = detail ? detail->totalAmount : std::optional<qint64>(args.finalPrice);
    // Before a method is chosen, the total is shown without a fee.
    if (!total || !method)
        return total;
    const std::optional<qint64> fee = legacyCheckoutFee(*total, *method);
    return fee ? Money::add(*total, *fee) : std::nullopt;
}

bool newPpanelOrderAsksNothing(const PaymentPageArgs &args, const std::optional<OrderDetail> &detail,
                               bool isPpanel)
{
    if (!isPpanel || isExistingPpanelOrder(args, detail, isPpanel))
        return false;
    // Without a method nothing is added: a fee would only be reckoned on an amount above 0.
    const std::optional<PendingPpanelCharge> charge = pendingPpanelCharge(args, std::nullopt);
    // True when the gift balance covers everything, such as 1000 against a balance of 1000. A
    // charge that could not be worked out is not taken for 0.
    return charge && charge->toPay == 0;
}

// Returns the one method that the order is bound to, or nothing when the user may choose. A new
// order with nothing to pay is bound to the balance; an existing order is bound to the method
// stored with it.
std::optional<PaymentMethod> ppanelOrderMethod(const QList<PaymentMethod> &methods, const PaymentPageArgs &args,
                                               const std::optional<OrderDetail> &detail, bool isPpanel)
{
    if (newPpanelOrderAsksNothing(args, detail, isPpanel)) {
        for (const PaymentMethod &method : methods) {
            if (paymentMethodIsBalance(method))
                return method;
        }
        // The panel's own balance is -1, listed or not.
        return PaymentMethod{
            .id = -1, .name = appLocalizations().balance(), .payment = QStringLiteral("balance")};
    }
    // Any stored id names the method: the panel's own balance is -1.
    if (!detail || !isExistingPpanelOrder(args, detail, isPpanel) || !detail->paymentId)
        return std::nullopt;
    for (const PaymentMethod &method : methods) {
        if (method.id == *detail->paymentId)
            return method;
    }
    // The stored method may no longer be in the list. It is rebuilt from the order's own id and
    // name, so the page does not offer other methods instead.
    return PaymentMethod{.id = *detail->paymentId, .name = detail->paymentMethod.value_or(QString())};
}

// Detects an existing order of 0 that still waits for payment but is bound to a method other than
// the balance. An order without a stored method does not qualify.
bool ppanelOrderOfNothingUnpayable(const QList<PaymentMethod> &methods, const PaymentPageArgs &args,
                                   const std::optional<OrderDetail> &detail, bool isPpanel)
{
    // Comparing the optional with 0 also rejects an empty total, so an unreadable amount is not
    // taken for a free order.
    if (!detail || !isExistingPpanelOrder(args, detail, isPpanel) ||
        detail->status != OrderStatus::waitingPayment || detail->totalAmount != 0)
        return false;
    const std::optional<PaymentMethod> own = ppanelOrderMethod(methods, args, detail, isPpanel);
    return own && !paymentMethodIsBalance(*own);
}

// A bound method replaces the whole list, so a page built from this result cannot offer a second
// choice.
QList<PaymentMethod> offeredPaymentMethods(const QList<PaymentMethod> &methods, const PaymentPageArgs &args,
                                           const std::optional<OrderDetail> &detail, bool isPpanel)
{
    if (const std::optional<PaymentMethod> own = ppanelOrderMethod(methods, args, detail, isPpanel))
        return {*own};
    return methods;
}

bool shouldShowFinalAmount(const PaymentPageArgs &args, const std::optional<OrderDetail> &detail)
{
    if (args.listPrice != args.finalPrice)
        return true;
    // The deductions and the fee count by presence, so a stored 0 is enough to show the final
    // amount, while the total has to be above 0.
    return detail && (detail->totalAmount.value_or(0) > 0 || detail->handlingAmount || detail->discountAmount ||
                      detail->surplusAmount || detail->balanceAmount);
}

namespace {

// The list price and the deductions an existing PPanel order names itself. Its "price" is before every
// deduction; without one, the deductions are added back onto the amount before the fee (none when that
// amount cannot be read).
struct PpanelOrderPrice
{
    std::optional<qint64> listPrice{};
    qint64 tierDiscount = 0;
};

// Finds the list price of an order from its own fields. With no stored price, a base of 1000 plus
// a tier discount of 100, a coupon of 200 and 300 from the balance gives 1600.
PpanelOrderPrice ppanelOrderPrice(const OrderDetail &detail, std::optional<qint64> base)
{
    const qint64 tier = std::max<qint64>(0, detail.tierDiscountAmount.value_or(0));
    // A stored price of 0 is accepted as real; a negative one is ignored, as if absent.
    if (detail.originalAmount && *detail.originalAmount >= 0)
        return {*detail.originalAmount, tier};
    if (!base)
        return {std::nullopt, tier};
    qint64 list = *base;
    for (const std::optional<qint64> &deduction : {std::optional<qint64>(tier), detail.surplusAmount,
                                                   detail.discountAmount, detail.balanceAmount}) {
        // Missing, zero and negative deductions add nothing. One that would overflow the sum is
        // left out, and the rest are still added.
        if (deduction.value_or(0) > 0)
            list = Money::add(list, *deduction).value_or(list);
    }
    return {list, tier};
}

} // namespace

// Lists the rows of the payment page, from the order's identity and original price through the
// deductions and fee to the amount to pay. It first settles whose figures to trust, the order's or
// the opener's, because mixing them would show a deduction twice or not at all.
QList<ShopSummaryRow> paymentOrderSummary(const PaymentPageArgs &args, const QString &effectiveOrderNo,
                                          const std::optional<OrderDetail> &detail,
                                          const std::optional<PaymentMethod> &method, bool isPpanel)
{
    using Tone = ShopSummaryRow::Tone;
    using Kind = ShopSummaryRow::Kind;
    const AppLocalizations &l10n = appLocalizations();
    // Deductions and the fee carry their own sign; the amount itself is shown without one.
    auto amount = [](qint64 cents) { return shopCurrencySymbol() + Money::magnitudeText(cents); };
    auto deduction = [&](const QString &label, qint64 cents) {
        return ShopSummaryRow{Kind::row, label, u'-' + amount(cents), Tone::success, true};
    };
    QList<ShopSummaryRow> rows;
    rows.append({Kind::title, l10n.orderInfo(), QString(), Tone::normal, true});
    if (!effectiveOrderNo.isEmpty())
        rows.append({Kind::row, l10n.tradeNo(), effectiveOrderNo, Tone::normal, true});
    if (args.couponCode)
        rows.append({Kind::row, l10n.couponCode(), *args.couponCode, Tone::normal, true});
    const bool existingPpanel = detail && isExistingPpanelOrder(args, detail, isPpanel);
    const std::optional<qint64> base = orderAmountBeforeFee(args, detail, isPpanel);
    // An order the panel has priced is told by its own fields; what the opener priced may be older or
    // lump the deductions together. A legacy order's price is its total with its deductions added back
    // (the account balance may have paid part of it or all). An order whose amount cannot be read has only
    // its own price to show.
    const bool ownPrice = existingPpanel || (detail && !isPpanel);
    const PpanelOrderPrice own = ownPrice ? ppanelOrderPrice(*detail, base) : PpanelOrderPrice{};
    // An existing PPanel order uses its own list price alone. A legacy order takes the higher of
    // the opener's and its own, so 1000 and 1300 give 1300. With an unreadable amount, only an
    // existing PPanel order still has a price to show.
    std::optional<qint64> listPrice;
    if (existingPpanel)
        listPrice = own.listPrice;
    else if (base)
        listPrice = ownPrice && own.listPrice ? std::max(args.listPrice, *own.listPrice) : args.listPrice;
    // Struck through only when the amount before the fee is lower than the list price. Otherwise
    // one plain price is shown, and the list price steps in if the amount is unreadable.
    if (base && listPrice && *base < *listPrice)
        rows.append({Kind::row, l10n.originalPrice(), amount(*listPrice), Tone::dimmed, false, true});
    else if (const std::optional<qint64> shown = base ? base : listPrice)
        rows.append({Kind::row, l10n.originalPrice(), amount(*shown), Tone::normal, true});
    if (existingPpanel) {
        if (own.tierDiscount > 0)
            rows.append(deduction(l10n.discountAmount(), own.tierDiscount));
    } else if (isPpanel && args.finalPrice < args.listPrice) {
        // The gift balance's part has a row of its own.
        const std::optional<qint64> discount = Money::subtract(args.listPrice, args.finalPrice);
        // A list price of 3000 and a final price of 2400 differ by 600. If 300 of that came from
        // the gift balance, the discount row shows the other 300; when the gift explains the whole
        // gap, there is no row.
        const qint64 gift = std::max<qint64>(0, args.giftAmount);
        if (discount && *discount > gift)
            rows.append(deduction(l10n.discountAmount(), *discount - gift));
    }
    if (detail && detail->surplusAmount.value_or(0) > 0)
        rows.append(deduction(l10n.oldPlanDeduction() + u':', *detail->surplusAmount));
    if (detail && detail->discountAmount.value_or(0) > 0)
        rows.append(deduction(l10n.couponDeduction(), *detail->discountAmount));
    // Before a PPanel order exists, its gift deduction and fee are the ones the chosen method's order will
    // have; an order the panel has made names its own.
    const std::optional<PendingPpanelCharge> charge =
        isPpanel && !existingPpanel ? pendingPpanelCharge(args, method) : std::nullopt;
    // A pending charge takes precedence over the detail, whose balance amount may have been worked
    // out without a method.
    const std::optional<qint64> gift = charge ? std::optional<qint64>(charge->gift)
                                       : detail ? detail->balanceAmount
                                                : std::nullopt;
    if (gift.value_or(0) > 0)
        rows.append(deduction(l10n.balanceDeduction(), *gift));
    // The legacy panel prices the fee again at each checkout, with the method it is given: a fee stored by
    // an earlier checkout says nothing about this one.
    std::optional<qint64> handling = detail ? detail->handlingAmount : std::nullopt;
    // Three sources in turn: the pending charge's fee, a legacy fee reckoned anew for the chosen
    // method, and for an existing PPanel order the stored one. A legacy order without a chosen
    // method shows no fee row.
    if (charge)
        handling = charge->fee;
    else if (detail && !isPpanel)
        handling = method && detail->totalAmount ? legacyCheckoutFee(*detail->totalAmount, *method) : std::nullopt;
    if (handling.value_or(0) > 0)
        rows.append({Kind::row, l10n.handlingAmount(), u'+' + amount(*handling), Tone::error});
    // A method whose fee cannot be priced is never selected, so no row ever shows a wrapped total.
    const std::optional<qint64> toPay = finalPayAmount(args, detail, method, isPpanel);
    // Both conditions matter: the amount has to be worth a separate row, and it has to be known.
    if (shouldShowFinalAmount(args, detail) && toPay)
        rows.append({Kind::row, l10n.amountToPay() + u':', amount(*toPay), Tone::primary, true});
    if (detail) {
        const Tone tone = detail->status == 0   ? Tone::primary
                          : detail->status == 2 ? Tone::error
                          : detail->status == 3 ? Tone::success
                                                : Tone::normal;
        rows.append({Kind::row, l10n.status(), detail->statusText(), tone});
    }
    return rows;
}

QString shopFailureText(const QString &rowText, QString error)
{
    return failureWithReason(rowText, std::move(error));
}
