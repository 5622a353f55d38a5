/*
 * Checks the shop's money path from a plan's JSON to the sum the user is asked to pay. Plans
 * become price options, one option is selected, coupons and server previews change its price, and
 * the payment page turns the result into summary rows and a final amount. Amounts are integers in
 * cents, and the current time is passed in, so results do not depend on the clock. Small helpers
 * flatten options and rows into strings, which lets a test compare content and order at once. The
 * expected labels are English, so that language must be loaded when these tests run.
 */
#include "models/shop_pricing.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <ostream>

// GoogleTest finds this through the argument's namespace. QString lives in the global one, so
// moving the function into the unnamed namespace below would hide it and failures would no longer
// print the text.
static void PrintTo(const QString &value, std::ostream *os)
{
    *os << '"' << value.toStdString() << '"';
}

namespace {

using Json = nlohmann::ordered_json;

// A fixed present in milliseconds. Subscription expiries are built from it in seconds, hence the
// divisions by 1000 further down.
constexpr qint64 kNowMs = 1'800'000'000'000;
// The LL suffix makes the product 64-bit. The 100 GiB allowance built from it would not fit in 32
// bits.
constexpr qint64 kGiB = 1024LL * 1024 * 1024;

// Keeps the order of the options, so comparing the result also checks how the cards are sorted.
QStringList typesOf(const QList<PlanDetailOption> &options)
{
    QStringList types;
    for (const PlanDetailOption &option : options)
        types.append(option.type);
    return types;
}

// A plan priced by period fields instead of billing options. Its id 7 has to match the
// subscription in the reset package tests, and its year costs 10000 against twelve months at 1000,
// which gives the tier discount something to show.
PlanDetail legacyPlan()
{
    return fromJson<PlanDetail>(Json::parse(R"({"id": 7, "name": "Demo", "renew": 1, "month_price": 1000,
        "year_price": 10000, "unit_price": 1000, "reset_price": 500})"));
}

// The allowance is 100 GiB, so the percentage is also the number of GiB used.
SubscribeInfo subscription(qint64 planId, qint64 usedPercent, std::optional<qint64> expiredAt)
{
    SubscribeInfo info;
    info.plan.id = planId;
    info.transferEnable = 100 * kGiB;
    info.u = usedPercent * kGiB / 2;
    // Download takes what upload left, so the two add up to the wanted usage whatever the halving
    // rounds off.
    info.d = usedPercent * kGiB - info.u;
    info.expiredAt = expiredAt;
    return info;
}

// ---- Plan card ----

TEST(PlanPriceOptions, PeriodsInOrderWithZeroPricesAndWithoutTheResetPackage)
{
    // The JSON names the year before the month, yet the month has to come first. A price of 0 is
    // still an offer, while an absent price is not, and the reset price makes no option here.
    const Plan plan = fromJson<Plan>(Json::parse(R"({"id": 1, "name": "p", "year_price": 10000,
        "month_price": 0, "onetime_price": 1800, "reset_price": 500})"));
    const QList<PlanPriceOption> options = planPriceOptions(plan);
    ASSERT_EQ(options.size(), 3);
    // The fields are the label, its suffix form, the price in cents, the number of months and the
    // JSON key.
    EXPECT_EQ(options[0], (PlanPriceOption{"Monthly", "/Monthly", 0, 1, "month_price"}));
    EXPECT_EQ(options[1].priceKey, "year_price");
    EXPECT_EQ(options[1].months, 12);
    // A one-time purchase counts 0 months, which sets it apart from the recurring periods.
    EXPECT_EQ(options[2], (PlanPriceOption{"One-time", "/One-time", 1800, 0, "onetime_price"}));
    // The two kinds do not exclude each other: this plan has a monthly and a one-time price, so
    // both hold.
    EXPECT_TRUE(planIsPeriodic(plan));
    EXPECT_TRUE(planIsOneTime(plan));

    // A reset price alone does not make a plan purchasable, so there are no options and neither
    // kind applies.
    const Plan none = fromJson<Plan>(Json::parse(R"({"id": 2, "name": "q", "reset_price": 500})"));
    EXPECT_TRUE(planPriceOptions(none).isEmpty());
    EXPECT_FALSE(planIsPeriodic(none));
    EXPECT_FALSE(planIsOneTime(none));
}

TEST(PlanPriceOptions, StockBadgeFollowsTheCapacity)
{
    const struct
    {
        // JSON text rather than a number, so that null can be a row too. Null and -1 both mean no
        // limit, 0 means sold out, and 5 leaves a remaining count to show.
        const char *capacity;
        PlanStock stock;
    } cases[] = {{"null", PlanStock::available}, {"-1", PlanStock::available}, {"0", PlanStock::soldOut},
                 {"5", PlanStock::remaining}};
    for (const auto &c : cases) {
        const Plan plan = fromJson<Plan>(
            Json::parse(std::string(R"({"name": "p", "capacity_limit": )") + c.capacity + "}"));
        EXPECT_EQ(planStockOf(plan), c.stock) << c.capacity;
    }
}

TEST(PlanContentParse, JsonListsObjectsAndEverythingElse)
{
    // In a list, "feature" is trimmed but "label" is kept as it is; an empty feature falls back to
    // the label, so 3 becomes "3", and plain strings are skipped. An object with feature lines
    // keeps its trimmed description beside them, and without lines the description becomes the
    // HTML. Other content is passed through with its spaces intact.
    const struct
    {
        const char *content;
        // Compared as a whole, so fields that a row leaves out must keep their defaults as well.
        PlanContent expected;
    } cases[] = {
        {"   ", {.isHtml = true, .html = ""}},
        {R"([{"feature": " 100 GB "}, {"label": " Fast "}, {"feature": "", "label": 3}, "plain"])",
         {.isHtml = false, .featureLines = {"100 GB", " Fast ", "3"}}},
        {R"(["a", "b"])", {.isHtml = false}},
        {R"({"description": " Best ", "features": []})", {.isHtml = true, .html = "Best"}},
        {R"({"description": " Best ", "features": [{"feature": "x"}]})",
         {.isHtml = false, .featureLines = {"x"}, .description = "Best"}},
        {R"({"description": "  ", "features": [{"label": "y"}]})", {.isHtml = false, .featureLines = {"y"}}},
        {R"( {"other": 1} )", {.isHtml = true, .html = R"( {"other": 1} )"}},
        {" 42 ", {.isHtml = true, .html = " 42 "}},
        {" <p>Hi</p> ", {.isHtml = true, .html = " <p>Hi</p> "}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parsePlanContent(QString::fromUtf8(c.content)), c.expected) << c.content;
}

// ---- Plan detail options ----

TEST(PlanDetailOptions, LegacyPeriodsCarryTheirListPriceAndTheResetPackageWaitsForTheSubscription)
{
    // No subscription is given, which means not known yet, as opposed to known and not eligible.
    // The reset package is therefore listed but marked as loading.
    const QList<PlanDetailOption> options = planDetailOptions(legacyPlan(), {.nowMs = kNowMs});
    ASSERT_EQ(typesOf(options), (QStringList{"month_price", "year_price", "reset_price"}));
    // The monthly price is the yardstick for the longer periods, so its list price equals its own
    // price and no discount is left.
    EXPECT_EQ(options[0].tierListPrice, 1000);
    EXPECT_FALSE(options[0].tierDiscountOffPercent.has_value());
    // Twelve months at 1000 make 12000. Paying 10000 saves 2000 of that, or 16.67 % after rounding
    // to two places.
    EXPECT_EQ(options[1].tierListPrice, 12000);
    EXPECT_DOUBLE_EQ(options[1].tierDiscountOffPercent.value_or(0), 16.67);
    EXPECT_TRUE(options[2].isLoading);
    EXPECT_FALSE(options[2].tierListPrice.has_value());

    const PlanDetail onetime = fromJson<PlanDetail>(Json::parse(R"({"id": 3, "onetime_price": 1800})"));
    const QList<PlanDetailOption> single = planDetailOptions(onetime, {.nowMs = kNowMs});
    ASSERT_EQ(single.size(), 1);
    // With 0 months there is nothing to multiply a monthly price by, so a one-time option has no
    // list price to be compared with.
    EXPECT_EQ(single[0].months, 0);
    EXPECT_FALSE(single[0].tierListPrice.has_value());
}

TEST(PlanDetailOptions, ResetPackageEligibility)
{
    // Seconds, one day ahead. One row multiplies it by 1000 to show that an expiry in milliseconds
    // is recognised as well.
    const qint64 future = kNowMs / 1000 + 86400;
    const qint64 past = kNowMs / 1000 - 60;
    PlanDetail notRenewable = legacyPlan();
    notRenewable.renew = 0;
    // A reset is offered from 80 % usage upwards, and only for the subscribed plan itself, while
    // it is renewable and has an expiry still ahead. Each refused row breaks one of these
    // conditions and keeps the others; 79 % is just below the limit.
    const struct
    {
        const char *name;
        PlanDetail plan;
        SubscribeInfo info;
        bool offered;
    } cases[] = {
        {"79 % used", legacyPlan(), subscription(7, 79, future), false},
        {"80 % used", legacyPlan(), subscription(7, 80, future), true},
        {"expiry in milliseconds", legacyPlan(), subscription(7, 90, future * 1000), true},
        {"not renewable", notRenewable, subscription(7, 95, future), false},
        {"expired", legacyPlan(), subscription(7, 95, past), false},
        {"no expiry", legacyPlan(), subscription(7, 95, std::nullopt), false},
        {"another plan", legacyPlan(), subscription(8, 95, future), false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(shouldShowResetPackage(c.plan, c.info, kNowMs), c.offered) << c.name;
        // The option list must agree with the eligibility check above. Once the subscription is
        // known, the card is either there or left out, with no loading state between.
        const QList<PlanDetailOption> options = planDetailOptions(c.plan, {.info = c.info, .nowMs = kNowMs});
        EXPECT_EQ(typesOf(options).contains("reset_price"), c.offered) << c.name;
        if (c.offered) {
            // The reset package is listed last, which is why last() reaches it.
            EXPECT_FALSE(options.last().isLoading) << c.name;
        }
    }
}

TEST(PlanDetailOptions, BillingOptionsTakeTheirPreviewAndShowPendingQuantities)
{
    // The third option spells its unit "year" in lower case and must still be labelled as yearly.
    const PlanDetail plan = fromJson<PlanDetail>(Json::parse(R"({"id": 1, "unit_time": "Month",
        "billing_options": [{"quantity": 1, "price": 1000, "unit_time": "Month"},
                            {"quantity": 3, "price": 2700, "list_price": 3000, "unit_time": "Month"},
                            {"quantity": 12, "price": 9600, "list_price": 12000, "unit_time": "year"}]})"));
    PlanDetailPricingInput input{.info = SubscribeInfo{}, .nowMs = kNowMs};
    // Quantity 3 is still waiting for its preview, so it is marked as loading and keeps the price
    // of its billing option.
    input.previewLoadingQuantities = {3};
    // The tier's own discount is left unset here. The option costs 9600 in the plan, and the
    // preview brings it down to 8000.
    input.previews.insert(12, PpanelOrderPre{.price = 12000, .amount = 8000, .couponDiscount = 1600});
    const QList<PlanDetailOption> options = planDetailOptions(plan, input);
    ASSERT_EQ(typesOf(options), (QStringList{"ppanel_q_1", "ppanel_q_3", "ppanel_q_12"}));
    EXPECT_EQ(options[0].period, "1 / Monthly");
    EXPECT_FALSE(options[0].isPreLoading);
    EXPECT_TRUE(options[1].isPreLoading);
    EXPECT_EQ(options[1].price, 2700);
    // The list price comes from the billing option: 2700 against 3000 is 10 % off.
    EXPECT_DOUBLE_EQ(options[1].tierDiscountOffPercent.value_or(0), 10.0);
    EXPECT_EQ(options[2].period, "12 / Yearly");
    // The preview's amount replaces the 9600 from the plan, because the preview is the newer quote
    // for this quantity.
    EXPECT_EQ(options[2].price, 8000);
    EXPECT_EQ(options[2].tierListPrice, 12000);
    // The preview's tier takes nothing: the coupon's part is no tier discount, and the card's badge is the
    // coupon's.
    EXPECT_FALSE(options[2].tierDiscountOffPercent.has_value());
    // The badge compares the card's two prices: 8000 against 12000 is 4000 off, or 33.33 %. The
    // preview's coupon field of 1600 is not what it is worked out from.
    EXPECT_EQ(periodCardFigures(options[2], std::nullopt, input.previews, true).badgePercent, 33.33);
    EXPECT_EQ(ppanelQuantityOf(options[2]), 12);
}

TEST(PlanDetailOptions, DefaultChoiceOrder)
{
    const PlanDetail ppanel = fromJson<PlanDetail>(Json::parse(R"({"id": 1, "reset_price": 300,
        "billing_options": [{"quantity": 1, "price": 1000}, {"quantity": 12, "price": 9000}]})"));
    // Without a subscription the reset package is listed as loading, and it comes after the two
    // quantities.
    const QList<PlanDetailOption> withReset = planDetailOptions(ppanel, {.nowMs = kNowMs});
    // The first two options are the quantities, so this list lacks the reset package and nothing
    // else.
    const QList<PlanDetailOption> withoutReset = withReset.mid(0, 2);
    // A missing choice turns into a blank option, so a failure shows an empty type instead of
    // dereferencing nothing.
    auto chosen = [](const QList<PlanDetailOption> &options, const PlanDefaultChoice &choice) {
        return resolveDefaultOption(options, choice).value_or(PlanDetailOption{}).type;
    };
    // The reset preference is looked at before the period type, although that type is available
    // too.
    EXPECT_EQ(chosen(withReset, {.preferResetPackage = true, .periodType = "ppanel_q_12"}), "reset_price");
    // Preferring the reset package tries nothing else when it is not offered.
    EXPECT_EQ(chosen(withoutReset, {.preferResetPackage = true, .periodType = "ppanel_q_12"}), "ppanel_q_1");
    EXPECT_EQ(chosen(withReset, {.periodType = "ppanel_q_12"}), "ppanel_q_12");
    // No option has the type "year_price", so the number of months decides and 12 finds the
    // twelve-month quantity. The next case matches neither type nor months and falls back to the
    // first option.
    EXPECT_EQ(chosen(withReset, {.periodType = "year_price", .periodMonths = 12}), "ppanel_q_12");
    EXPECT_EQ(chosen(withReset, {.periodType = "year_price", .periodMonths = 5}), "ppanel_q_1");
    EXPECT_FALSE(resolveDefaultOption({}, {}).has_value());
}

TEST(PlanDetailOptions, SelectionIsChosenOnceAndFollowsItsType)
{
    const PlanDetail plan = legacyPlan();
    const PlanDefaultChoice choice{.periodType = "year_price"};
    PlanSelection selection;
    // An empty list must not use up the one default choice. Otherwise the options arriving later
    // would find it already settled and nothing would be selected.
    syncSelectedOption(selection, {}, choice);
    EXPECT_FALSE(selection.defaultResolved);

    // The subscription is still unknown, so the loading reset card is part of this list and can be
    // picked below.
    const QList<PlanDetailOption> pending = planDetailOptions(plan, {.nowMs = kNowMs});
    syncSelectedOption(selection, pending, choice);
    EXPECT_EQ(selection.selected->type, "year_price");

    // The user picks the reset card; the subscription then arrives and rules it out.
    selection.selected = pending.last();
    // At 10 % usage the reset package is not offered, so the type selected by hand no longer
    // exists in this list.
    const QList<PlanDetailOption> known =
        planDetailOptions(plan, {.info = subscription(7, 10, kNowMs / 1000 + 100), .nowMs = kNowMs});
    syncSelectedOption(selection, known, choice);
    // The fallback is the first option, not the "year_price" of the original choice. The default
    // choice was settled earlier and is not applied again.
    EXPECT_EQ(selection.selected->type, "month_price");

    // The chosen card takes its fresh figures, also when only the gift balance's share of it changed.
    QList<PlanDetailOption> regifted = known;
    const auto fresh = std::find_if(regifted.begin(), regifted.end(), [&](const PlanDetailOption &option) {
        return option.type == selection.selected->type;
    });
    // An ASSERT rather than an EXPECT, because the iterator is dereferenced right after it.
    ASSERT_NE(fresh, regifted.end());
    // Type and price stay as they were. Had the sync compared those alone, the selection would
    // keep the old gift share.
    fresh->giftAmount += 300;
    syncSelectedOption(selection, regifted, choice);
    EXPECT_EQ(*selection.selected, *fresh);

    // A cleared selection is not chosen again.
    selection.selected.reset();
    // The default was resolved earlier, and that flag outlives the reset. An empty selection is
    // therefore taken as the user's wish and not as a first load.
    syncSelectedOption(selection, known, choice);
    EXPECT_FALSE(selection.selected.has_value());
}

// ---- Coupons and the summary ----

TEST(PlanDetailPricing, CouponAndPreviewPrices)
{
    const PlanDetailOption monthly{.type = "month_price", .period = "Monthly", .price = 1999, .months = 1};
    // Type 1 takes cents off and type 2 a percentage; type 3 changes nothing and has no
    // description. Rounding goes to the nearest cent: 20 % off 1999 leaves 1599.2, so 1599, and 15
    // % leaves 1699.15, so 1699.
    const struct
    {
        Coupon coupon;
        qint64 expected;
        // The 折 form names the tenths still to be paid, so 20 % off reads 8折, 15 % off reads 8.5折,
        // and nothing off reads 10折.
        QString description;
    } cases[] = {
        {{.type = 1, .value = 500}, 1499, "-¥5.00"},
        {{.type = 2, .value = 20}, 1599, "8折"},
        {{.type = 2, .value = 15}, 1699, "8.5折"},
        {{.type = 2, .value = 0}, 1999, "10折"},
        {{.type = 3, .value = 50}, 1999, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(discountedOptionPrice(monthly, c.coupon, {}, false), c.expected) << c.coupon.type;
        EXPECT_EQ(c.coupon.getDiscountDescription(shopCurrencySymbol()), c.description);
    }
    // 500 off a price of 300 stops at 0 and does not go negative.
    EXPECT_EQ(Coupon({.type = 1, .value = 500}).calculateDiscountedPrice(300), 0);
    // Half of one cent is 0.5, which rounds up to 1.
    EXPECT_EQ(Coupon({.type = 2, .value = 50}).calculateDiscountedPrice(1), 1);

    const PlanDetailOption billed{.type = "ppanel_q_3", .price = 2700, .months = 3};
    const QMap<qint64, PpanelOrderPre> previews{{3, PpanelOrderPre{.price = 3000, .amount = 2000}}};
    const Coupon coupon{.type = 1, .value = 100};
    // The preview's amount already contains the coupon, so it is returned as it is. Taking the 100
    // off again would give 1900.
    EXPECT_EQ(discountedOptionPrice(billed, coupon, previews, true), 2000);
    // With the last argument false the preview is ignored, and the coupon is applied locally to
    // the option's own 2700.
    EXPECT_EQ(discountedOptionPrice(billed, coupon, previews, false), 2600);
    // With no preview for this quantity and no coupon, the option's price stands.
    EXPECT_EQ(discountedOptionPrice(billed, std::nullopt, {}, true), 2700);
    // A missing price stays missing instead of becoming a free offer.
    EXPECT_FALSE(discountedOptionPrice(PlanDetailOption{}, coupon, {}, false).has_value());
}

TEST(PlanDetailPricing, BadgesAndAmounts)
{
    // Whole percentages lose their decimals, while others keep up to two.
    EXPECT_EQ(formatTierDiscountBadge(20.0), "-20% Sale");
    EXPECT_EQ(formatTierDiscountBadge(16.67), "-16.67% Sale");
    EXPECT_EQ(formatShopCents(0), "¥0.00");
    EXPECT_EQ(formatShopCents(123456789), "¥1234567.89");
    // The minus sign goes before the currency symbol, not between symbol and digits.
    EXPECT_EQ(formatShopCents(-150), "-¥1.50");
    // An absent price has its own text, so it can't be mistaken for ¥0.00.
    EXPECT_EQ(formatShopPrice(std::nullopt), "Not available");
}

// Writes each row as label=value, with a trailing ~ when the value is struck through and "--" for
// a divider. A heading has no value and so ends in its equals sign.
QStringList rowTexts(const QList<ShopSummaryRow> &rows)
{
    QStringList texts;
    for (const ShopSummaryRow &row : rows) {
        if (row.kind == ShopSummaryRow::Kind::divider)
            texts.append("--");
        else
            texts.append(row.label + u'=' + row.value + (row.strike ? "~" : ""));
    }
    return texts;
}

TEST(PlanDetailPricing, PaymentSummaryRows)
{
    const PlanDetailOption monthly{
        .type = "month_price", .period = "Monthly", .price = 1000, .months = 1, .tierListPrice = 1200};
    // The tier alone explains the difference: 12.00 less 2.00 leaves 10.00.
    EXPECT_EQ(rowTexts(planPaymentSummary(monthly, std::nullopt, {}, false)),
              (QStringList{"Payment total=", "Package period:=Monthly", "Original price:=¥12.00",
                           "Discount amount:=-¥2.00", "--", "Amount to pay:=¥10.00"}));
    // The coupon works on the price after the tier, so 10 % of 10.00 takes 1.00 and leaves 9.00. A
    // percentage coupon also gets a row with its description.
    EXPECT_EQ(rowTexts(planPaymentSummary(monthly, Coupon{.type = 2, .value = 10}, {}, false)),
              (QStringList{"Payment total=", "Package period:=Monthly", "Original price:=¥12.00",
                           "Discount amount:=-¥2.00", "Sale:=9折", "Discount amount:=-¥1.00", "--",
                           "Amount to pay:=¥9.00"}));

    const PlanDetailOption plain{.type = "month_price", .period = "Monthly", .price = 1000, .months = 1};
    // Without a tier list price the option's own price is the original. It is struck because the
    // coupon alone lowers it.
    EXPECT_EQ(rowTexts(planPaymentSummary(plain, Coupon{.type = 1, .value = 200}, {}, false)).at(2),
              "Original price:=¥10.00~");

    const PlanDetailOption billed{.type = "ppanel_q_3", .period = "3 / Monthly", .price = 2000, .months = 3};
    // The tier's 300 and the coupon's 700 bring 3000 down to 2000. Both parts come from the
    // preview and get a row each.
    const QMap<qint64, PpanelOrderPre> previews{
        {3, PpanelOrderPre{.price = 3000, .amount = 2000, .discount = 300, .couponDiscount = 700, .feeAmount = 150}}};
    EXPECT_EQ(rowTexts(planPaymentSummary(billed, Coupon{.type = 1, .value = 700}, previews, true)),
              (QStringList{"Payment total=", "Package period:=3 / Monthly", "Original price:=¥30.00",
                           "Discount amount:=-¥3.00", "Discount amount:=-¥7.00", "Handling amount=+¥1.50", "--",
                           "Amount to pay:=¥20.00"}));
    // An option without a price gives no rows, not even the heading.
    EXPECT_TRUE(planPaymentSummary(PlanDetailOption{}, std::nullopt, {}, false).isEmpty());

    // A previewed option's price is the panel's amount to pay: the original price is the preview's, and the
    // gift balance's part has a row of its own.
    const PlanDetailOption gifted{
        .type = "ppanel_q_1", .period = "1 / Monthly", .price = 700, .months = 1, .giftAmount = 300};
    // The rows have to close: 10.00 less 3.00 from the gift balance leaves 7.00. The option's own
    // price of 700 would be wrong as the original, since the gift is already out of it.
    EXPECT_EQ(rowTexts(planPaymentSummary(
                  gifted, std::nullopt, {{1, PpanelOrderPre{.price = 1000, .amount = 700, .giftAmount = 300}}}, true)),
              (QStringList{"Payment total=", "Package period:=1 / Monthly", "Original price:=¥10.00",
                           "Balance deduction:=-¥3.00", "--", "Amount to pay:=¥7.00"}));
    const PlanDetailOption couponed{.type = "ppanel_q_1", .period = "1 / Monthly", .price = 500, .months = 1};
    // The preview names no tier discount, so the coupon accounts for the whole drop from 10.00 to
    // 5.00 and the original price is struck.
    EXPECT_EQ(rowTexts(planPaymentSummary(couponed, Coupon{.type = 1, .value = 500},
                                          {{1, PpanelOrderPre{.price = 1000, .amount = 500, .couponDiscount = 500}}},
                                          true)),
              (QStringList{"Payment total=", "Package period:=1 / Monthly", "Original price:=¥10.00~",
                           "Discount amount:=-¥5.00", "--", "Amount to pay:=¥5.00"}));
}

// A period card shows the price after the tier discount and the coupon, struck against the price before them,
// under the badge of the tier alone (the coupon's where the tier takes nothing); the gift balance's part
// never shows on it, and the reset package has no badge.
TEST(PlanDetailPricing, PeriodCardsTellTheTierAndTheCouponAlone)
{
    // The discount percentage fits the two prices: 200 off 1200 is 16.67 %.
    const PlanDetailOption tiered{.type = "month_price",
                                  .period = "Monthly",
                                  .price = 1000,
                                  .months = 1,
                                  .tierListPrice = 1200,
                                  .tierDiscountOffPercent = 16.67};
    const PlanDetailOption plain{.type = "month_price", .period = "Monthly", .price = 1000, .months = 1};
    // The price of 1900 is what remains of 3000 after 300 for the tier, 500 for the coupon and 300
    // from the gift balance, matching the preview below.
    const PlanDetailOption gifted{.type = "ppanel_q_3",
                                  .period = "3 / Monthly",
                                  .price = 1900,
                                  .months = 3,
                                  .tierListPrice = 3000,
                                  .tierDiscountOffPercent = 10,
                                  .ppanelQuantity = 3,
                                  .giftAmount = 300};
    const QMap<qint64, PpanelOrderPre> previews{
        {3, PpanelOrderPre{
                .price = 3000, .amount = 1900, .discount = 300, .couponDiscount = 500, .giftAmount = 300}}};
    // The gift balance has already been taken out of this price, so the card has to show 200 + 300
    // = 500.
    const PlanDetailOption reset{
        .type = "reset_price", .period = "Reset-traffic", .price = 200, .giftAmount = 300};
    const Coupon tenOff{.type = 2, .value = 10};
    // A coupon on top of a tier lowers the price to 900 but leaves the badge at 16.67, not the 25
    // % that 900 against 1200 would give. In the preview row the gift is added back, so 1900 + 300
    // shows as 2200. The coupon there has just a code, so its effect has to come from the preview.
    const struct
    {
        const char *name;
        PlanDetailOption option;
        std::optional<Coupon> coupon;
        bool previewed;
        // Rows that leave out the struck price and the badge expect both to be unset, since the
        // figures are compared as a whole.
        PeriodCardFigures figures;
    } cases[] = {
        {"the tier", tiered, std::nullopt, false, {.price = 1000, .struck = 1200, .badgePercent = 16.67}},
        {"the tier and a coupon",
         tiered,
         tenOff,
         false,
         {.price = 900, .struck = 1200, .badgePercent = 16.67, .couponDiscounted = true}},
        {"a coupon alone",
         plain,
         tenOff,
         false,
         {.price = 900, .struck = 1000, .badgePercent = 10, .couponDiscounted = true}},
        {"neither", plain, std::nullopt, false, {.price = 1000}},
        {"a preview with the tier, a coupon and the gift",
         gifted,
         Coupon{.code = "SAVE5"},
         true,
         {.price = 2200, .struck = 3000, .badgePercent = 10, .couponDiscounted = true}},
        {"the reset package with the gift", reset, std::nullopt, false, {.price = 500}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(periodCardFigures(c.option, c.coupon,
                                    c.previewed ? previews : QMap<qint64, PpanelOrderPre>{}, c.previewed),
                  c.figures)
            << c.name;
}

TEST(RefreshThrottle, WaitIsRoundedUpAndAtLeastOneSecond)
{
    using std::chrono::milliseconds;
    // The argument is the time already passed, so the wait shrinks as it grows. The values fit a
    // window of 1500 ms: after 400 ms there are 1100 left, which rounds up to 2 seconds, and after
    // 500 ms exactly 1000 are left, which is 1. Rounding down would tell the user to retry too
    // early.
    EXPECT_EQ(refreshWaitSeconds(milliseconds(0)), 2);
    EXPECT_EQ(refreshWaitSeconds(milliseconds(400)), 2);
    EXPECT_EQ(refreshWaitSeconds(milliseconds(500)), 1);
    EXPECT_EQ(refreshWaitSeconds(milliseconds(1200)), 1);
    EXPECT_EQ(refreshWaitSeconds(milliseconds(1499)), 1);
}

// ---- Payment page ----

TEST(PaymentSummary, FeeLabels)
{
    // Takes the percentage first and the fixed part second. Both are texts, as PaymentMethod holds
    // them, so rows can contain values that are not numbers.
    auto method = [](std::optional<QString> percent, std::optional<QString> fixed) {
        return PaymentMethod{.id = 1, .name = "m", .handlingFeeFixed = fixed, .handlingFeePercent = percent};
    };
    // The percentage is shown as it was written, so "1.50" keeps its zero, while the fixed part is
    // formatted as money. A negative or unreadable fixed part is left out of both label and fee.
    // For "2" and "100" the fee on 1000 is 20 + 100 = 120.
    const struct
    {
        PaymentMethod method;
        QString label;
        bool hasFee;
        qint64 feeOn1000;
    } cases[] = {
        {method("2", "100"), "Handling amount:2% + ¥1.00", true, 120},
        {method("0", "0"), "Handling amount:Not available", false, 0},
        {method(std::nullopt, std::nullopt), "Handling amount:Not available", false, 0},
        {method("0.00", "100"), "Handling amount:0.00% + ¥1.00", false, 100},
        {method("1.5", "-20"), "Handling amount:1.5%", true, 15},
        {method("1.50", "abc"), "Handling amount:1.50%", true, 15},
        {method(std::nullopt, "30"), "Handling amount:¥0.30", true, 30},
    };
    for (const auto &c : cases) {
        // A dash marks an absent part, which keeps it apart from a "0" in the failure message.
        const QString where = c.method.handlingFeePercent.value_or("-") + " " + c.method.handlingFeeFixed.value_or("-");
        EXPECT_EQ(formatPaymentHandlingFeeLabel(c.method, formatShopCents), c.label) << where.toStdString();
        EXPECT_EQ(paymentMethodHasHandlingFee(c.method), c.hasFee) << where.toStdString();
        EXPECT_EQ(calculateHandlingFeeCents(1000, c.method), c.feeOn1000) << where.toStdString();
    }
}

TEST(PaymentSummary, PendingPpanelOrderRows)
{
    const PaymentPageArgs args{
        .planId = 1, .period = "ppanel_q_3", .ppanelQuantity = 3, .couponCode = "SAVE", .listPrice = 3000, .finalPrice = 2400};
    // There is no order on the panel yet, so the detail is built from the page's arguments: the
    // final price becomes the total, and status 0 shows as waiting for payment.
    const OrderDetail pending = pendingPpanelOrderDetail(args, kNowMs);
    EXPECT_EQ(pending.totalAmount, 2400);
    EXPECT_EQ(pending.type, 1);
    EXPECT_EQ(pending.status, 0);
    EXPECT_EQ(pending.createdAt, kNowMs);
    const PaymentMethod fee{.id = 2, .name = "Card", .handlingFeeFixed = "100"};
    // The discount row is the gap between list and final price, 3000 - 2400 = 600. The method's
    // fixed fee of 100 then brings the total to 2500.
    EXPECT_EQ(rowTexts(paymentOrderSummary(args, QString(), pending, fee, true)),
              (QStringList{"Order information=", "Coupon code=SAVE", "Original price=¥30.00~",
                           "Discount amount=-¥6.00", "Handling amount=+¥1.00", "Amount to pay:=¥25.00",
                           "Status=Waiting payment"}));
    // A renewal of the held plan and a traffic reset are the panel's types 2 and 3.
    EXPECT_EQ(pendingPpanelOrderDetail({.period = "ppanel_q_1", .renewsHeldPlan = true}, kNowMs).type, 2);
    // Both calls set the renewal flag, so this shows that the reset period takes precedence over
    // it.
    EXPECT_EQ(pendingPpanelOrderDetail({.period = "reset_price", .renewsHeldPlan = true}, kNowMs).type, 3);
}

TEST(PaymentSummary, LegacyDetailRows)
{
    const PaymentPageArgs args{.tradeNo = "T1", .planId = 1, .period = "month_price", .listPrice = 1000, .finalPrice = 1000};
    // Without a detail the total shows only when the prices differ.
    EXPECT_EQ(rowTexts(paymentOrderSummary(args, QString(), std::nullopt, std::nullopt, false)),
              (QStringList{"Order information=", "Original price=¥10.00"}));

    // The figures close: 1000 less 150 for the old plan, 100 for the coupon and 50 from the
    // balance is 700.
    OrderDetail detail{.tradeNo = "T1", .totalAmount = 700, .handlingAmount = 0, .discountAmount = 100,
                       .surplusAmount = 150, .balanceAmount = 50, .status = 3};
    // Each deduction that is not zero has a row of its own, while the handling amount of 0 has
    // none.
    EXPECT_EQ(rowTexts(paymentOrderSummary(args, "T1", detail, std::nullopt, false)),
              (QStringList{"Order information=", "Trade number=T1", "Original price=¥10.00~",
                           "Old plan deduction:=-¥1.50", "Coupon deduction=-¥1.00", "Balance deduction=-¥0.50",
                           "Amount to pay:=¥7.00", "Status=Completed"}));

    // A handling amount of 0 still shows the total, even when both prices agree.
    const OrderDetail zeroFee{.tradeNo = "T1", .totalAmount = 0, .handlingAmount = 0};
    // What counts is that a handling amount is present at all. The blank detail in the next line
    // has none, and its equal prices leave nothing more to show.
    EXPECT_TRUE(shouldShowFinalAmount(args, zeroFee));
    EXPECT_FALSE(shouldShowFinalAmount(args, OrderDetail{}));
    const PaymentMethod fixed{.id = 3, .name = "Bank", .handlingFeeFixed = "100"};
    // Without a detail the sum starts from the final price in the arguments, and the chosen
    // method's 100 is added to it. With no method chosen, nothing is added.
    EXPECT_EQ(finalPayAmount(args, std::nullopt, fixed, false), 1100);
    EXPECT_EQ(finalPayAmount(args, std::nullopt, std::nullopt, false), 1000);
}

// The rows that name an amount.
QStringList amountRowTexts(const QList<ShopSummaryRow> &rows)
{
    // Keeps the rows that carry a currency sign, so the heading, the trade number and the status
    // do not have to be repeated in every case below.
    QStringList texts = rowTexts(rows);
    texts.removeIf([](const QString &text) { return !text.contains(u'¥'); });
    return texts;
}

// What the payment page says an order costs is what its checkout charges, and its rows add up to it: an
// order the panel has made (PPanel) by its own fields, each deduction once; before that, the gift balance's
// part and the fee the panel will put in, in its order for the road (a purchase: the fee, then the gift pays
// the whole; a renewal or a reset: the gift, then the fee on what is left) and none on nothing; on the
// legacy panel, the fee of the method chosen now, whatever an earlier checkout stored, and none on an order
// the account balance paid whole.
TEST(PaymentSummary, TheRowsAddUpToWhatIsCharged)
{
    // In the rows below this card charges both parts. On 500 that is 15 + 30 = 45, and on 2700 it
    // is 81 + 30 = 111.
    const PaymentMethod card{.id = 2, .name = "Card", .handlingFeeFixed = "30", .handlingFeePercent = "3", .feeMode = 3};
    const PaymentMethod legacyAlipay{.id = 1, .name = "Alipay", .handlingFeePercent = "1.5"};
    // A PPanel order as the panel makes it with the card: `price`, the deductions, the fee and the amount.
    const auto made = [](qint64 amount, qint64 fee, std::optional<qint64> price, qint64 tier, qint64 coupon, qint64 gift) {
        // Nothing is calculated here, so the numbers passed in must close by themselves: price
        // less tier, coupon and gift, plus fee, equals amount. For the first row that is 1000 -
        // 500 + 45 = 545.
        return OrderDetail{.paymentId = 2,
                           .tradeNo = "PP1",
                           .totalAmount = amount,
                           .handlingAmount = fee,
                           .discountAmount = coupon,
                           .balanceAmount = gift,
                           .originalAmount = price,
                           .tierDiscountAmount = tier};
    };
    // Opened from the order list, the page knows no more than 500 for both prices. The original
    // price of 1000 therefore has to come from the order's detail.
    const PaymentPageArgs fromOrders{.tradeNo = "PP1", .listPrice = 500, .finalPrice = 500};
    // These are still the figures from before the order, without the fee. The total must come from
    // the detail, which has it.
    const PaymentPageArgs afterPay{.couponCode = "SAVE5", .listPrice = 1000, .finalPrice = 500};
    // Before the order exists, as the plan detail opens the payment: the preview took `giftAmount` off a
    // ¥10.00 plan; the account's gift balance beside it.
    const PaymentPageArgs purchaseGift3{.listPrice = 1000, .finalPrice = 700, .giftAmount = 300};
    // The gift balance holds 2000 and the plan used 1000 of it, so enough is left for the fee of
    // 60 as well. The deduction becomes 10.60 and nothing is left to pay. In the row before, no
    // balance is left over, so the fee stays with the user.
    const PaymentPageArgs purchaseGift20{.listPrice = 1000, .finalPrice = 0, .giftAmount = 1000, .giftBalance = 2000};
    // The gift goes first, so the fee is taken on 700 and not on 1000: 21 + 30 = 51, which makes
    // 751. The same figures as a purchase cost 760.
    const PaymentPageArgs renewalGift3{
        .listPrice = 1000, .finalPrice = 700, .giftAmount = 300, .giftBalance = 300, .renewsHeldPlan = true};
    // The gift covers the renewal completely. A fee on nothing is none, so the fixed 30 must not
    // appear either.
    const PaymentPageArgs renewalGift20{
        .listPrice = 1000, .finalPrice = 0, .giftAmount = 1000, .giftBalance = 2000, .renewsHeldPlan = true};
    // The final price does not have the gift taken off yet. The page has to do that from the
    // balance: 500 - 300 = 200 remain before the fee.
    const PaymentPageArgs resetGift3{.period = "reset_price", .listPrice = 500, .finalPrice = 500, .giftBalance = 300};
    // In the reset row this method charges its percentage and not the fixed 50: 2 % of 200 is 4,
    // which makes 204.
    const PaymentMethod ppanelAlipay{.id = 1, .name = "Alipay", .handlingFeeFixed = "50", .handlingFeePercent = "2", .feeMode = 1};
    // One row lacks the original price, and it is worked back from the order: 2811 - 111 + 300 =
    // 3000. In the legacy rows the stored fee of 55 is ignored: the method chosen now charges 1.5
    // % of 1000, so 15, and with no method nothing is added.
    const struct
    {
        const char *name;
        PaymentPageArgs args;
        std::optional<OrderDetail> detail;
        std::optional<PaymentMethod> method;
        bool ppanel;
        QStringList rows;
        std::optional<qint64> pay;
    } cases[] = {
        {"a coupon, after the first Pay", afterPay, made(545, 45, 1000, 0, 500, 0), card, true,
         {"Original price=¥10.00~", "Coupon deduction=-¥5.00", "Handling amount=+¥0.45", "Amount to pay:=¥5.45"}, 545},
        {"a coupon, from the orders", fromOrders, made(545, 45, 1000, 0, 500, 0), card, true,
         {"Original price=¥10.00~", "Coupon deduction=-¥5.00", "Handling amount=+¥0.45", "Amount to pay:=¥5.45"}, 545},
        {"a quantity's tier", {.tradeNo = "PP1", .listPrice = 2700, .finalPrice = 2700},
         made(2811, 111, 3000, 300, 0, 0), card, true,
         {"Original price=¥30.00~", "Discount amount=-¥3.00", "Handling amount=+¥1.11", "Amount to pay:=¥28.11"}, 2811},
        {"a tier without the price beside it", {.tradeNo = "PP1", .listPrice = 2700, .finalPrice = 2700},
         made(2811, 111, std::nullopt, 300, 0, 0), card, true,
         {"Original price=¥30.00~", "Discount amount=-¥3.00", "Handling amount=+¥1.11", "Amount to pay:=¥28.11"}, 2811},
        {"part paid by the gift balance", {.tradeNo = "PP1", .listPrice = 700, .finalPrice = 700},
         made(760, 60, 1000, 0, 0, 300), card, true,
         {"Original price=¥10.00~", "Balance deduction=-¥3.00", "Handling amount=+¥0.60", "Amount to pay:=¥7.60"}, 760},
        {"the gift before the order exists", purchaseGift3, pendingPpanelOrderDetail(purchaseGift3, kNowMs), card, true,
         {"Original price=¥10.00~", "Balance deduction=-¥3.00", "Handling amount=+¥0.60", "Amount to pay:=¥7.60"}, 760},
        {"a gift over the whole purchase and its fee", purchaseGift20, pendingPpanelOrderDetail(purchaseGift20, kNowMs),
         card, true,
         {"Original price=¥10.00~", "Balance deduction=-¥10.60", "Handling amount=+¥0.60", "Amount to pay:=¥0.00"}, 0},
        {"a renewal's gift, the fee on what is left", renewalGift3, pendingPpanelOrderDetail(renewalGift3, kNowMs), card,
         true, {"Original price=¥10.00~", "Balance deduction=-¥3.00", "Handling amount=+¥0.51", "Amount to pay:=¥7.51"},
         751},
        {"a gift over the whole renewal", renewalGift20, pendingPpanelOrderDetail(renewalGift20, kNowMs), card, true,
         {"Original price=¥10.00~", "Balance deduction=-¥10.00", "Amount to pay:=¥0.00"}, 0},
        {"a reset's gift, the fee on what is left", resetGift3, pendingPpanelOrderDetail(resetGift3, kNowMs),
         ppanelAlipay, true,
         {"Original price=¥5.00~", "Balance deduction=-¥3.00", "Handling amount=+¥0.04", "Amount to pay:=¥2.04"}, 204},
        {"a free order before it exists", {.couponCode = "FREE", .listPrice = 500, .finalPrice = 0},
         pendingPpanelOrderDetail({.listPrice = 500, .finalPrice = 0}, kNowMs), card, true,
         {"Original price=¥5.00~", "Discount amount=-¥5.00", "Amount to pay:=¥0.00"}, 0},
        {"legacy, a fee stored by a checkout with another method", {.tradeNo = "T1", .listPrice = 1000, .finalPrice = 1000},
         OrderDetail{.tradeNo = "T1", .totalAmount = 1000, .handlingAmount = 55}, legacyAlipay, false,
         {"Original price=¥10.00", "Handling amount=+¥0.15", "Amount to pay:=¥10.15"}, 1015},
        {"legacy, no method chosen yet", {.tradeNo = "T1", .listPrice = 1000, .finalPrice = 1000},
         OrderDetail{.tradeNo = "T1", .totalAmount = 1000, .handlingAmount = 55}, std::nullopt, false,
         {"Original price=¥10.00", "Amount to pay:=¥10.00"}, 1000},
        {"legacy, an order the account balance paid whole", {.tradeNo = "T2", .listPrice = 1000, .finalPrice = 1000},
         OrderDetail{.tradeNo = "T2", .totalAmount = 0, .balanceAmount = 1000}, legacyAlipay, false,
         {"Original price=¥10.00~", "Balance deduction=-¥10.00", "Amount to pay:=¥0.00"}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(amountRowTexts(paymentOrderSummary(c.args, c.args.tradeNo, c.detail, c.method, c.ppanel)), c.rows);
        // The sum to charge is calculated apart from the rows, so it is checked against the same
        // case to keep the two from drifting apart.
        EXPECT_EQ(finalPayAmount(c.args, c.detail, c.method, c.ppanel), c.pay);
    }

    // The fee is in the order's amount already: a method whose own fee cannot be read still pays it, while
    // before the order exists it is refused.
    const PaymentMethod unreadable{.id = 2, .name = "Card", .handlingFeePercent = "3", .feeMode = PaymentMethod::unreadableFeeMode};
    EXPECT_FALSE(paymentMethodRefusedFor(unreadable, fromOrders, made(545, 45, 1000, 0, 500, 0), true));
    // The order's amount is returned unchanged. Nothing is computed from the method, so its
    // unreadable fee does not matter here.
    EXPECT_EQ(finalPayAmount(fromOrders, made(545, 45, 1000, 0, 500, 0), unreadable, true), 545);
    // With no order made yet, the page would have to work out the fee itself, which it can't do
    // for this method.
    EXPECT_TRUE(paymentMethodRefusedFor(unreadable, afterPay, pendingPpanelOrderDetail(afterPay, kNowMs), true));
    // Until its detail is in, an existing order has no amount to ask.
    EXPECT_EQ(finalPayAmount(fromOrders, std::nullopt, card, true), std::nullopt);
}

TEST(PaymentSummary, FailureTextsJoinWithOneSeparator)
{
    // The heading loses its trailing colon and space, and the reason its "Exception: " prefix,
    // before both are joined by a single ": ".
    EXPECT_EQ(shopFailureText("Failed to get order info: ", "Exception: timeout"), "Failed to get order info: timeout");
    // The full-width colon is stripped just like the ASCII one, so the result has the same
    // separator in every language.
    EXPECT_EQ(shopFailureText("获取订单信息失败：", "超时"), "获取订单信息失败: 超时");
    EXPECT_EQ(shopFailureText("Failed", "x"), "Failed: x");
    // A reason that says nothing leaves no colon behind, and one that already names the failure is not
    // headed twice.
    EXPECT_EQ(shopFailureText("Failed to get order info: ", " "), "Failed to get order info");
    // The reason already begins with the heading, so it is returned alone.
    EXPECT_EQ(shopFailureText("Payment failed", "Payment failed: Order status is abnormal"),
              "Payment failed: Order status is abnormal");
}

} // namespace
