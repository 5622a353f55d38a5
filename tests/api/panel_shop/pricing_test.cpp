/*
 * Checks how a panel's subscription row is converted into billing options and legacy period
 * prices, working on JSON held in the code. A table of rows feeds one parameterized test, which
 * passes each row to both the plan converter and the option builder, compares the results with the
 * expected figures and then parses the converted plan into the app's own models. Plain tests after
 * it cover the remaining plan keys and the helpers that translate period codes, order types,
 * billing units and discounts. The tests share no state of their own and need no order.
 */
#include "models/plan.h"
#include "models/ppanel_pricing.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// Zero is a real expected price (the free row wants 0 for every period), so the mark for an unsold
// period has to lie below zero.
constexpr qint64 kNone = -1;

// An empty `options` also means that the plan must lack the keys "billing_options" and
// "unit_price". `fixedPrices` needs all six entries, because the test indexes it without a bounds
// check.
struct PricingCase
{
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits and underscores, as gtest requires.
    const char *name;
    Json row;
    // quantity, price, list price (-1: none), off percent (-1: none), months
    std::vector<std::vector<double>> options;
    // month, quarter, half year, year, two years, three years (kNone: not sold)
    std::vector<qint64> fixedPrices;
};

// The billing options carry the price the panel charges (the lowest discount of every tier the quantity
// reaches, truncated to the cent); the period prices are those of the options, so the plan list offers
// only what the plan detail sells.
std::vector<PricingCase> pricingCases()
{
    // In "truncatedToTheCent" three units list at 3 * 1003 = 3009; 85 percent of that is 2557.65,
    // and dropping the fraction gives 2557. In "lowerTierCarriesOverToLargerQuantities" six units
    // reach the tiers 90, 95 and 92; the lowest wins, so 6000 becomes 5400. In "yearUnit" two
    // units are 24 months, which puts 17000 in the two-year slot. A zero price gives 0 for every
    // period, while an unusable one gives none, though neither has options.
    return {
        {"monthTiers",
         Json::parse(R"({"unit_price": 1000, "unit_time": "Month",
                         "discount": [{"quantity": 3, "discount": 90}, {"quantity": 12, "discount": 80}]})"),
         {{1, 1000, -1, -1, 1}, {3, 2700, 3000, 10, 3}, {12, 9600, 12000, 20, 12}},
         {1000, 2700, kNone, 9600, kNone, kNone}},
        {"yearUnit",
         Json::parse(
             R"({"unit_price": 10000, "unit_time": "Year", "discount": [{"quantity": 2, "discount": 85}]})"),
         {{1, 10000, -1, -1, 12}, {2, 17000, 20000, 15, 24}},
         {kNone, kNone, kNone, 10000, 17000, kNone}},
        // A unit that is no whole number of months sells no period of months.
        {"weekCountsNoMonths",
         Json::parse(
             R"({"unit_price": 100, "unit_time": "Week", "discount": {"quantity": 3, "discount": 50}})"),
         {{1, 100, -1, -1, 1}, {3, 150, 300, 50, 3}},
         {kNone, kNone, kNone, kNone, kNone, kNone}},
        {"dayCountsNoMonths",
         Json::parse(
             R"({"unit_price": 100, "unit_time": "Day", "discount": [{"quantity": 30, "discount": 80}]})"),
         {{1, 100, -1, -1, 1}, {30, 2400, 3000, 20, 30}},
         {kNone, kNone, kNone, kNone, kNone, kNone}},
        {"minuteHasNoBaseOption",
         Json::parse(
             R"({"unit_price": 10, "unitTime": "Minute", "discount": [{"quantity": 1, "discount": 50}, "x"]})"),
         {{1, 5, 10, 50, 1}},
         {kNone, kNone, kNone, kNone, kNone, kNone}},
        {"blankUnitIsTheMonth",
         Json::parse(R"({"unit_price": 1000, "unit_time": " "})"),
         {{1, 1000, -1, -1, 1}},
         {1000, kNone, kNone, kNone, kNone, kNone}},
        {"tierOfOneDiscountsTheBaseOption",
         Json::parse(
             R"({"unit_price": 1000, "unit_time": "Month", "discount": [{"quantity": 1, "discount": 90}]})"),
         {{1, 900, 1000, 10, 1}},
         {900, kNone, kNone, kNone, kNone, kNone}},
        {"lowerTierCarriesOverToLargerQuantities",
         Json::parse(
             R"({"unit_price": 1000, "discount": [{"quantity": 3, "discount": 90}, {"quantity": 6, "discount": 95},
                         {"quantity": 3, "discount": 92}]})"),
         {{1, 1000, -1, -1, 1}, {3, 2700, 3000, 10, 3}, {6, 5400, 6000, 10, 6}},
         {1000, 2700, 5400, kNone, kNone, kNone}},
        {"truncatedToTheCent",
         Json::parse(R"({"unit_price": 1003, "discount": [{"quantity": 3, "discount": 85}]})"),
         {{1, 1003, -1, -1, 1}, {3, 2557, 3009, 15, 3}},
         {1003, 2557, kNone, kNone, kNone, kNone}},
        {"discountAbove100NeverRaisesPrice",
         Json::parse(R"({"unit_price": 1000, "discount": [{"quantity": 3, "discount": 120}]})"),
         {{1, 1000, -1, -1, 1}, {3, 3000, -1, -1, 3}},
         {1000, 3000, kNone, kNone, kNone, kNone}},
        {"discountTextNotANumber",
         Json::parse(R"({"unit_price": 1000, "discount": [{"quantity": 3, "discount": "lots"}]})"),
         {{1, 1000, -1, -1, 1}, {3, 3000, -1, -1, 3}},
         {1000, 3000, kNone, kNone, kNone, kNone}},
        {"discountNotFinite",
         Json::parse(
             R"({"unit_price": 1000, "discount": [{"quantity": 3, "discount": "inf"}, {"quantity": 6, "discount": "nan"}]})"),
         {{1, 1000, -1, -1, 1}, {3, 3000, -1, -1, 3}, {6, 6000, -1, -1, 6}},
         {1000, 3000, 6000, kNone, kNone, kNone}},
        {"unitPriceAsTextAndTierAsText",
         Json::parse(R"({"unit_price": " 1000 ", "discount": [{"quantity": "6", "discount": "75"}]})"),
         {{1, 1000, -1, -1, 1}, {6, 4500, 6000, 25, 6}},
         {1000, kNone, 4500, kNone, kNone, kNone}},
        {"noUnitPriceIsFree",
         Json::parse(R"({"unit_price": 0, "discount": [{"quantity": 3, "discount": 90}]})"),
         {},
         {0, 0, 0, 0, 0, 0}},
        // A unit price that is no whole number of cents at or above zero offers nothing, never ¥0.00.
        {"unitPriceNotANumber",
         Json::parse(R"({"unit_price": "ten", "unit_time": "Month"})"),
         {},
         {kNone, kNone, kNone, kNone, kNone, kNone}},
        {"unitPriceNegative",
         Json::parse(R"({"unit_price": -1000})"),
         {},
         {kNone, kNone, kNone, kNone, kNone, kNone}},
        {"unitPriceTooLarge",
         Json::parse(R"({"unit_price": 1e300})"),
         {},
         {kNone, kNone, kNone, kNone, kNone, kNone}},
        {"unitPriceFractionText",
         Json::parse(R"({"unit_price": "12.5"})"),
         {},
         {kNone, kNone, kNone, kNone, kNone, kNone}},
        {"unitPriceFraction",
         Json::parse(R"({"unit_price": 12.5})"),
         {},
         {kNone, kNone, kNone, kNone, kNone, kNone}},
    };
}

class PricingTest : public ::testing::TestWithParam<PricingCase>
{
};

// The rows are built while gtest registers the tests, so JSON text that does not parse throws
// before any test runs.
INSTANTIATE_TEST_SUITE_P(Rows, PricingTest, ::testing::ValuesIn(pricingCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(PricingTest, BillingOptionsAndFixedPrices)
{
    const PricingCase &c = GetParam();
    const Json plan = PpanelPricing::subscribeRowToLegacyPlanJson(c.row);
    const Json options = PpanelPricing::subscribeBillingOptionsFromRow(c.row);
    // This must stop the test on a mismatch, since the loop below indexes `options` by the
    // expected count and would read past the end of a shorter list.
    ASSERT_EQ(options.size(), c.options.size()) << options.dump();
    for (std::size_t i = 0; i < c.options.size(); ++i) {
        SCOPED_TRACE(options[i].dump());
        // Cents and percentages share one vector of doubles. The whole numbers used here are held
        // exactly, so the casts to qint64 lose nothing.
        const auto &want = c.options[i];
        EXPECT_EQ(options[i]["quantity"], qint64(want[0]));
        EXPECT_EQ(options[i]["price"], qint64(want[1]));
        // Without a discount the key has to be absent, not null: a tier of 120 leaves three units
        // at 3000 with no list price to strike out.
        EXPECT_EQ(options[i].contains("list_price"), want[2] >= 0);
        if (want[2] >= 0) {
            EXPECT_EQ(options[i]["list_price"], qint64(want[2]));
        }
        EXPECT_EQ(options[i].contains("tier_discount_off_percent"), want[3] >= 0);
        if (want[3] >= 0) {
            EXPECT_DOUBLE_EQ(options[i]["tier_discount_off_percent"].get<double>(), want[3]);
        }
        // For units shorter than a month this figure just repeats the quantity: 30 days gives 30,
        // while two years gives 24.
        EXPECT_EQ(options[i]["months"], qint64(want[4]));
        EXPECT_EQ(options[i]["type"], "ppanel_q_" + std::to_string(qint64(want[0])));
    }
    EXPECT_EQ(plan.contains("billing_options"), !c.options.empty());
    EXPECT_EQ(plan.contains("unit_price"), !c.options.empty());
    // The order must match `fixedPrices`, as one index reads both.
    const char *keys[] = {"month_price", "quarter_price",  "half_year_price",
                          "year_price",  "two_year_price", "three_year_price"};
    // An unsold period must be present as null, because reading a missing key from a const Json is
    // not allowed.
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(plan[keys[i]], c.fixedPrices[i] == kNone ? Json(nullptr) : Json(c.fixedPrices[i]))
            << keys[i];
    // The legacy plan reader and the detail reader both take the converted row.
    EXPECT_NO_THROW(fromJson<Plan>(plan));
    const PlanDetail detail = fromJson<PlanDetail>(plan);
    EXPECT_EQ(detail.billingOptions.has_value(), !c.options.empty());
}

TEST(PricingRows, PlanKeysFromARow)
{
    const Json plan = PpanelPricing::subscribeRowToLegacyPlanJson(Json::parse(R"({
        "id": "7", "node_group_id": 2, "unit_price": 1000, "unit_time": "Month", "traffic": 1073741824,
        "device_limit": 3, "name": "Pro", "show": "yes", "sort": 4, "sell": 0, "description": "d",
        "replacement": 0, "inventory": -1, "created_at": 5})"));
    // The row holds the text "7"; the plan must hold a number, as Json does not treat the two as
    // equal.
    EXPECT_EQ(plan["id"], 7);
    EXPECT_EQ(plan["group_id"], 2);
    EXPECT_EQ(plan["transfer_enable"], 1073741824);
    EXPECT_EQ(plan["show"], 1);
    EXPECT_EQ(plan["renew"], 0);
    // A replacement price of 0 becomes null, while the 300 in the second row is passed on.
    EXPECT_TRUE(plan["reset_price"].is_null());
    // An inventory of -1 becomes null, but 0 stays 0 below, which keeps a plan without a limit
    // apart from one sold out.
    EXPECT_TRUE(plan["capacity_limit"].is_null());
    EXPECT_TRUE(plan["onetime_price"].is_null());
    // The row has no update time, and its "created_at" of 5 must not stand in for it.
    EXPECT_EQ(plan["updated_at"], 0);

    const Json soldOut =
        PpanelPricing::subscribeRowToLegacyPlanJson(Json{{"inventory", 0}, {"replacement", 300}});
    EXPECT_EQ(soldOut["capacity_limit"], 0);
    EXPECT_EQ(soldOut["reset_price"], 300);
    EXPECT_EQ(soldOut["name"], "");
}

TEST(PricingPeriods, CodesAndQuantities)
{
    struct Case
    {
        const char *period;
        // Set for a "ppanel_q_" code with a number above zero; legacy names give nothing here.
        std::optional<qint64> ppanelQuantity;
        // Accepts the same codes and also legacy period names, which count as months:
        // "three_year_price" gives 36.
        std::optional<qint64> quantity;
    };
    const Case cases[] = {
        {"ppanel_q_12", 12, 12}, {"ppanel_q_6", 6, 6},         {"ppanel_q_0", {}, {}},
        {"ppanel_q_x", {}, {}},  {"ppanel_q_", {}, {}},        {"monthly", {}, {}},
        {"month_price", {}, 1},  {"three_year_price", {}, 36}, {"onetime_price", {}, {}},
        {"reset_price", {}, {}}, {"half_year_price", {}, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.period);
        EXPECT_EQ(PpanelPricing::ppanelPeriodTypeToQuantity(QString::fromLatin1(c.period)), c.ppanelQuantity);
        EXPECT_EQ(PpanelPricing::periodTypeToQuantity(QString::fromLatin1(c.period)), c.quantity);
    }
    // A quantity of 0 counts as not given, so the period decides; a positive one overrides it, as
    // the 3 does next.
    EXPECT_EQ(PpanelPricing::resolvePurchaseQuantity(QStringLiteral("year_price"), 0), 12);
    EXPECT_EQ(PpanelPricing::resolvePurchaseQuantity(QStringLiteral("year_price"), 3), 3);
    EXPECT_EQ(PpanelPricing::resolvePurchaseQuantity(QStringLiteral("onetime_price"), std::nullopt),
              std::nullopt);

    struct OrderCase
    {
        qint64 type;
        std::optional<qint64> quantity;
        const char *period;
    };
    // A positive quantity yields a "ppanel_q_" code even for the unlisted type 7, but type 3
    // ignores it. Without one, types 1 and 2 fall back to their own names and type 7 to empty
    // text.
    const OrderCase orderCases[] = {
        {1, 3, "ppanel_q_3"},  {1, {}, "ppanel_new"},      {2, 0, "ppanel_renew"}, {2, 6, "ppanel_q_6"},
        {3, 5, "reset_price"}, {4, {}, "ppanel_recharge"}, {7, 3, "ppanel_q_3"},   {7, {}, ""}};
    for (const OrderCase &c : orderCases)
        EXPECT_EQ(PpanelPricing::orderTypeToPeriod(c.type, c.quantity), QString::fromLatin1(c.period))
            << c.type;

    EXPECT_EQ(PpanelPricing::monthsPerBillingUnit(std::nullopt), 1);
    EXPECT_EQ(PpanelPricing::monthsPerBillingUnit(QStringLiteral(" Season ")), 3);
    // Zero marks a unit that cannot be counted in whole months, unlike a missing unit, which
    // counts as one month.
    EXPECT_EQ(PpanelPricing::monthsPerBillingUnit(QStringLiteral("Day")), 0);
    EXPECT_EQ(PpanelPricing::monthsPerBillingUnit(QStringLiteral("NoLimit")), 0);
    EXPECT_EQ(PpanelPricing::unitTimeDisplayKey(QStringLiteral("   ")), QStringLiteral("Month"));
    EXPECT_EQ(PpanelPricing::unitTimeDisplayKey(QStringLiteral(" Year ")), QStringLiteral("Year"));
    // (3000 - 2700) / 3000 is 10 percent off; equal prices give no value instead of 0.
    EXPECT_EQ(PpanelPricing::tierDiscountOffPercentFromPrices(3000, 2700), 10.0);
    EXPECT_EQ(PpanelPricing::tierDiscountOffPercentFromPrices(3000, 3000), std::nullopt);
    // The argument is the share still paid, so 85 means 15 off.
    EXPECT_EQ(PpanelPricing::tierDiscountOffPercentFromPayPercent(85), 15.0);
    EXPECT_EQ(PpanelPricing::tierDiscountOffPercentFromPayPercent(100), std::nullopt);
}

} // namespace
