#pragma once

#include "models/order.h"
#include "models/payment_method.h"
#include "models/plan.h"
#include "models/subscribe_info.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

// What the shop's pages compute from the panel's records: the periods a plan is sold for, the option
// chosen first, coupon and preview prices, the summary rows and the handling-fee line. Amounts are
// integer cents throughout; nothing here touches the network or a view.

// The symbol in front of every amount of the shop.
QString shopCurrencySymbol();
// Where shopCurrencySymbol reads the symbol in force (the account's currency); none: "¥".
void setShopCurrencySymbolSource(std::function<QString()> source);
// The symbol followed by |cents| / 100 with two decimals and no grouping; a negative amount keeps its
// "-" in front of the symbol.
QString formatShopCents(qint64 cents);
// As formatShopCents, the "Not available" text for none.
QString formatShopPrice(std::optional<qint64> cents);

// ---- Plans page and plan card ----

// One period a plan is sold for.
struct PlanPriceOption
{
    QString label{};
    // "/" followed by the label.
    QString suffix{};
    qint64 price = 0;
    // 0 for the one-time price.
    int months = 0;
    // The plan's JSON key the price came from ("month_price" ...).
    QString priceKey{};

    bool operator==(const PlanPriceOption &) const = default;
};
// The periods with a price (0 included), monthly first and the one-time price last; the reset package
// is never one of them. A PPanel plan billed by a unit that is no whole number of months (a day, an hour)
// offers its billing quantities instead, named as its plan detail names them ("7 / Days").
QList<PlanPriceOption> planPriceOptions(const Plan &plan);

// Periodic: any of the six period prices, or PPanel quantities of a unit with a time limit; one-time: the
// one-time price, or PPanel quantities of a plan without a time limit. A plan can be both or neither.
bool planIsPeriodic(const Plan &plan);
bool planIsOneTime(const Plan &plan);

// A plan's description: either markup or a list of feature lines under an optional heading.
struct PlanContent
{
    bool isHtml = true;
    // The markup, when isHtml.
    QString html{};
    // Feature content: one line per object item of the list, and the description (never empty).
    QStringList featureLines{};
    std::optional<QString> description{};

    bool operator==(const PlanContent &) const = default;
};
// Reads "content": a JSON list gives feature lines; a JSON object with a non-empty "features" list gives
// those under its "description", else its description as markup; everything else is the content itself
// as markup.
PlanContent parsePlanContent(const QString &content);

// Stock badge of a card: none or negative "In stock", 0 "Sold out", n "Remaining n".
enum class PlanStock { available, soldOut, remaining };
PlanStock planStockOf(const Plan &plan);

// ---- Plan detail ----

// One price card of the plan detail page.
struct PlanDetailOption
{
    // "month_price" ... "onetime_price", a billing option's type, or "reset_price"; identifies the
    // option across rebuilds.
    QString type{};
    QString period{};
    std::optional<qint64> price{};
    qint64 months = 0;
    std::optional<qint64> tierListPrice{};
    std::optional<double> tierDiscountOffPercent{};
    std::optional<qint64> ppanelQuantity{};
    // This quantity's preview is being fetched.
    bool isPreLoading = false;
    // The reset package while the subscription is not known yet.
    bool isLoading = false;
    // PPanel: what the gift balance pays of the option; `price` is what is left after it.
    qint64 giftAmount = 0;

    bool isReset() const { return type == QLatin1String("reset_price"); }
    // The price before the gift balance's part: after the plan's tier discount and the coupon only.
    std::optional<qint64> priceBeforeGift() const
    {
        return price ? Money::add(*price, giftAmount) : std::nullopt;
    }

    bool operator==(const PlanDetailOption &) const = default;
};

// Whether the subscription may buy the plan's traffic-reset package: the same plan, renewable, with an
// expiry not yet passed, and at least 80 % of a known allowance used.
bool shouldShowResetPackage(const PlanDetail &plan, const std::optional<SubscribeInfo> &info, qint64 nowMs);

// Everything the option list depends on besides the plan.
struct PlanDetailPricingInput
{
    std::optional<SubscribeInfo> info{};
    QMap<qint64, PpanelOrderPre> previews{};
    QSet<qint64> previewLoadingQuantities{};
    qint64 nowMs = 0;
    // PPanel: the user's gift balance pays its part of every option as the panel's order will take it
    // (a preview names its own part). None while the balance is not known: an option the panel has not
    // previewed then has no price, and is pending while the balance is being read.
    bool takesGiftBalance = false;
    std::optional<qint64> giftBalance{};
    bool giftBalanceLoading = false;
};
// The billing options (with their previews) or the period prices, then the reset package when the
// subscription is not known yet or qualifies. A sale (the badge's percentage) is what the plan's tier and
// the coupon take off, never the gift balance's part.
QList<PlanDetailOption> planDetailOptions(const PlanDetail &plan, const PlanDetailPricingInput &input);
// "3 / Monthly": the quantity and the unit's period name.
QString ppanelPeriodLabel(qint64 quantity, const std::optional<QString> &unitTime);

// What the opener asked to be chosen first, and whether it opened the plan to renew it.
struct PlanDefaultChoice
{
    bool preferResetPackage = false;
    std::optional<QString> periodType{};
    std::optional<qint64> periodMonths{};
    // The plan is the one the user holds, opened by a renew action: its periods renew that subscription.
    bool renewsHeldPlan = false;
};
// The reset package when preferred (else the first option); else the first option of the period type,
// else of the months, else the first. None for no options.
std::optional<PlanDetailOption> resolveDefaultOption(const QList<PlanDetailOption> &options,
                                                     const PlanDefaultChoice &choice);

struct PlanSelection
{
    std::optional<PlanDetailOption> selected{};
    bool defaultResolved = false;
};
// Keeps the selection on the option of the same type (taking its fresh price and pending mark), moves it
// to the first option when that type is gone, and chooses the default once.
void syncSelectedOption(PlanSelection &selection, const QList<PlanDetailOption> &options,
                        const PlanDefaultChoice &choice);

// The quantity of a billing option ("ppanel_q_<n>" also counts); none for the others.
std::optional<qint64> ppanelQuantityOf(const PlanDetailOption &option);
// What the option costs: its preview's amount in preview mode, else the price after the coupon.
std::optional<qint64> discountedOptionPrice(const PlanDetailOption &option, const std::optional<Coupon> &coupon,
                                            const QMap<qint64, PpanelOrderPre> &previews, bool previewMode);
// Whether the coupon can price every option exactly (Coupon::calculateDiscountedPrice gives a value for
// each price; a type this program does not know changes none and is kept); a coupon that cannot is refused
// with the couponCannotApply text.
bool couponAppliesToOptions(const Coupon &coupon, const QList<PlanDetailOption> &options);
// The sale line of a confirmed coupon: its own description, or in preview mode what the panel's preview of
// the selected option takes off ("-¥2.70"); empty when there is nothing to say.
QString couponSaleText(const Coupon &coupon, const std::optional<PlanDetailOption> &selected,
                       const QMap<qint64, PpanelOrderPre> &previews, bool previewMode);
// "-20% Sale", "-16.67% Sale".
QString formatTierDiscountBadge(double percent);

// What the period card of an option shows. The gift balance pays part of what is due, but it is no price
// of the plan: a card tells only what the plan's tier discount and the coupon make of it.
struct PeriodCardFigures
{
    // The price after the tier discount and the coupon, before the gift balance's part.
    std::optional<qint64> price{};
    // The price before the tier discount and the coupon, where they took something off.
    std::optional<qint64> struck{};
    // The badge's percent off: the tier's alone, else the coupon's alone where the tier takes nothing.
    std::optional<double> badgePercent{};
    // The coupon took something off.
    bool couponDiscounted = false;

    bool operator==(const PeriodCardFigures &) const = default;
};
PeriodCardFigures periodCardFigures(const PlanDetailOption &option, const std::optional<Coupon> &coupon,
                                    const QMap<qint64, PpanelOrderPre> &previews, bool previewMode);

// One row of a summary card.
struct ShopSummaryRow
{
    enum class Tone { normal, primary, error, success, dimmed };
    enum class Kind { title, row, divider };
    Kind kind = Kind::row;
    QString label{};
    QString value{};
    Tone tone = Tone::normal;
    bool bold = false;
    bool strike = false;

    bool operator==(const ShopSummaryRow &) const = default;
};
// The payment summary of the plan detail page for the selected option; empty when it has no price.
QList<ShopSummaryRow> planPaymentSummary(const PlanDetailOption &option, const std::optional<Coupon> &coupon,
                                         const QMap<qint64, PpanelOrderPre> &previews, bool previewMode);

// Seconds to show in "Please wait n seconds": the time left of `spacing`, rounded up, at least 1.
int refreshWaitSeconds(std::chrono::milliseconds elapsed,
                       std::chrono::milliseconds spacing = std::chrono::milliseconds(1500));

// ---- Payment page ----

struct PaymentPageArgs
{
    QString tradeNo{};
    qint64 planId = 0;
    QString period{};
    std::optional<qint64> ppanelQuantity{};
    std::optional<QString> couponCode{};
    qint64 listPrice = 0;
    qint64 finalPrice = 0;
    // PPanel, before the order exists: what the panel's preview takes from the user's gift balance (the
    // final price is after it).
    qint64 giftAmount = 0;
    // PPanel: the user's gift balance, when known (else what the preview took is all that is known of it).
    std::optional<qint64> giftBalance{};
    // On PPanel the order renews the subscription the user holds rather than buying the plan again
    // (which would make a second subscription beside it).
    bool renewsHeldPlan = false;
};

// Whether the PPanel order the page will make takes the gift balance before the method's fee is reckoned
// (a renewal and a traffic reset); a purchase adds the fee first and lets the gift pay that too.
bool ppanelGiftBeforeFee(const PaymentPageArgs &args);

// What a PPanel order will take from the gift balance, what the method adds and what is left to pay.
struct PendingPpanelCharge
{
    qint64 gift = 0;
    qint64 fee = 0;
    qint64 toPay = 0;
    // What the fee is reckoned on.
    qint64 feeBase = 0;

    bool operator==(const PendingPpanelCharge &) const = default;
};
// The panel's order of operations on an amount after its discounts and coupon: with `giftBeforeFee` (a
// renewal, a reset) the gift pays what it can and the fee is reckoned on what is left; otherwise (a
// purchase) the fee is added and the gift pays what it can of the whole. Nothing is added to an amount of
// 0; no method, no fee (both roads then take the same). None when the fee cannot be priced or a sum does
// not fit.
std::optional<PendingPpanelCharge> ppanelCharge(qint64 beforeGift, qint64 giftBalance, bool giftBeforeFee,
                                                const std::optional<PaymentMethod> &method);
// ppanelCharge of a PPanel order that does not exist yet, of its kind (ppanelGiftBeforeFee).
std::optional<PendingPpanelCharge> pendingPpanelCharge(const PaymentPageArgs &args,
                                                       const std::optional<PaymentMethod> &method);

// The order shown on PPanel before it exists: the opener's plan, period and price, waiting for payment, of
// its kind (a purchase, a renewal or a traffic reset), with the gift balance's deduction.
OrderDetail pendingPpanelOrderDetail(const PaymentPageArgs &args, qint64 nowMs);
// Whether the page pays a PPanel order that the panel has made (one opened from the orders, or the one the
// first Pay created). The panel made its amount with the handling fee of its method already in it, and its
// checkout pays with that stored method whatever else is chosen.
bool isExistingPpanelOrder(const PaymentPageArgs &args, const std::optional<OrderDetail> &detail, bool isPpanel);
// A PPanel order's amount without the handling fee the panel put in it; a fee that is not above 0 or is
// more than the amount counts as none.
qint64 ppanelAmountBeforeFee(qint64 amount, std::optional<qint64> fee);
// What the order costs before the handling fee: the detail's total (on an existing PPanel order less the
// fee in it), else the opener's final price. None when the detail's amount cannot be read.
std::optional<qint64> orderAmountBeforeFee(const PaymentPageArgs &args, const std::optional<OrderDetail> &detail,
                                           bool isPpanel);
// What a method's fee is reckoned on: the order's amount before the fee; on PPanel before the order exists,
// a purchase's amount before the gift balance's deduction and a renewal's or reset's after it. None when
// that sum does not fit or the order's amount cannot be read.
std::optional<qint64> handlingFeeBase(const PaymentPageArgs &args, const std::optional<OrderDetail> &detail,
                                      bool isPpanel);
// Whether the order's own amount cannot be read (Order::totalAmount): it shows none and cannot be paid.
bool orderAmountUnreadable(const std::optional<OrderDetail> &detail);
// Whether `method` cannot pay the order because its fee, or the total with it, cannot be priced. Never on an
// existing PPanel order: its fee is in its amount already, whatever the method's own fee reads.
bool paymentMethodRefusedFor(const PaymentMethod &method, const PaymentPageArgs &args,
                             const std::optional<OrderDetail> &detail, bool isPpanel);
// On an existing PPanel order its amount as the panel stores it, whatever method is chosen (none until its
// detail is known). On PPanel before the order exists, pendingPpanelCharge's amount to pay. On the legacy
// panel the detail's total (the opener's final price without a detail) plus the chosen method's fee on it;
// a total of 0 (the account balance paid it) is paid at checkout with no fee. None when the method's fee
// or the order's amount cannot be priced.
std::optional<qint64> finalPayAmount(const PaymentPageArgs &args, const std::optional<OrderDetail> &detail,
                                     const std::optional<PaymentMethod> &method, bool isPpanel);
// Whether the PPanel order the page will make asks nothing to pay (the gift balance or a coupon pays all of
// it). The panel completes such an order through its balance method alone; a gateway asked for 0 refuses it.
bool newPpanelOrderAsksNothing(const PaymentPageArgs &args, const std::optional<OrderDetail> &detail,
                               bool isPpanel);
// The method a PPanel order is paid with where it is fixed. An existing order's, once its detail names one:
// the panel's listed method of that id, else the order's own record of it (the method may no longer be
// listed). A new order that asks nothing: the balance (the listed one, else the panel's own, -1). None
// otherwise.
std::optional<PaymentMethod> ppanelOrderMethod(const QList<PaymentMethod> &methods, const PaymentPageArgs &args,
                                               const std::optional<OrderDetail> &detail, bool isPpanel);
// Whether an existing PPanel order cannot be paid at all: it waits for a payment of 0 with a method other
// than the balance, which the panel completes through no checkout (it holds its gift until it is closed).
bool ppanelOrderOfNothingUnpayable(const QList<PaymentMethod> &methods, const PaymentPageArgs &args,
                                   const std::optional<OrderDetail> &detail, bool isPpanel);
// The methods the page offers: only ppanelOrderMethod where there is one (choosing another would show a
// fee and a total the checkout does not charge), else every method the panel lists.
QList<PaymentMethod> offeredPaymentMethods(const QList<PaymentMethod> &methods, const PaymentPageArgs &args,
                                           const std::optional<OrderDetail> &detail, bool isPpanel);
bool shouldShowFinalAmount(const PaymentPageArgs &args, const std::optional<OrderDetail> &detail);
// The order summary card, title first and the status last; amounts are shown without their sign. An
// existing PPanel order is told by its own fields (price, the tier's, the coupon's and the gift balance's
// deductions, the fee and the amount), each once, so that its rows add up to what is charged; otherwise
// the gift balance's and the handling rows are what the chosen method's checkout takes and adds.
QList<ShopSummaryRow> paymentOrderSummary(const PaymentPageArgs &args, const QString &effectiveOrderNo,
                                          const std::optional<OrderDetail> &detail,
                                          const std::optional<PaymentMethod> &method, bool isPpanel);
// A failure line as every page writes one (failureWithReason): the row's text without a colon of its own,
// then ": " and the error's text without "Exception: "; the row's text alone when the error says nothing, and
// the error alone when it already begins with the row's text.
QString shopFailureText(const QString &rowText, QString error);
