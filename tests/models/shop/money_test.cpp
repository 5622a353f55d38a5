#include "models/money.h"
#include "models/shop_pricing.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

TEST(Decimal, ReadsDecimalTextExactlyAndTellsTooLongFromNoNumber)
{
    using Reading = Decimal::Reading;
    const struct
    {
        QString text;
        Reading reading;
        QString value;
    } cases[] = {
        {"12.5", Reading::number, "12.5"},
        {" 99.5 ", Reading::number, "99.5"},
        {"100.50", Reading::number, "100.5"},
        {"0.05", Reading::number, "0.05"},
        {"-50", Reading::number, "-50"},
        {"+.5", Reading::number, "0.5"},
        {"-0", Reading::number, "0"},
        {"1e2", Reading::number, "100"},
        {"29.999999999999996", Reading::number, "29.999999999999996"},
        {"NaN", Reading::notANumber, ""},
        {"xyz", Reading::notANumber, ""},
        {"", Reading::notANumber, ""},
        {"1,5", Reading::notANumber, ""},
        {"1e", Reading::notANumber, ""},
        {"inf", Reading::notANumber, ""},
        {"1e+20", Reading::outOfRange, ""},
        {"9223372036854775807000", Reading::outOfRange, ""},
        {"0.0000000000000000001", Reading::outOfRange, ""},
    };
    for (const auto &c : cases) {
        Decimal value;
        EXPECT_EQ(Decimal::read(c.text, value), c.reading) << c.text.toStdString();
        if (c.reading == Reading::number)
            EXPECT_EQ(value.toString(), c.value) << c.text.toStdString();
    }
    // A binary fraction from JSON reads as the decimal the panel wrote.
    EXPECT_EQ(Decimal::fromJson(Json::parse("12.5"))->toString(), "12.5");
    EXPECT_EQ(Decimal::fromJson(Json::parse("0.1"))->toString(), "0.1");
    EXPECT_EQ(Decimal::fromJson(Json::parse("1e300")), std::nullopt);
    EXPECT_EQ(Decimal::fromJson(Json::parse("18446744073709551615")), std::nullopt);
    EXPECT_EQ(Decimal::parse(u"1.50"), Decimal::parse(u"1.5"));
}

// One table for the prices a coupon gives, with the rows that used to overflow or round wrongly.
TEST(MoneyTable, CouponPricesAreExactOrRefused)
{
    const struct
    {
        const char *coupon;
        qint64 price;
        std::optional<qint64> expected;
        QString description;
    } cases[] = {
        // The rate as exact as it is, to two places: 99.5 % off is not "0.1折", 12.5 % off not "8.8折".
        {R"({"type": 2, "value": "99.5"})", 1000, 5, "0.05折"},
        {R"({"type": 2, "value": 99.5})", 1000, 5, "0.05折"},
        {R"({"type": 2, "value": "12.5"})", 1000, 875, "8.75折"},
        {R"({"type": 2, "value": 12.5})", 1000, 875, "8.75折"},
        {R"({"type": 2, "value": "33.333"})", 1000, 667, "6.67折"},
        {R"({"type": 2, "value": "99.95"})", 1000, 1, "0.01折"},
        {R"({"type": 2, "value": 20})", 1999, 1599, "8折"},
        {R"({"type": 2, "value": 15})", 1000, 850, "8.5折"},
        {R"({"type": 2, "value": 50})", 1, 1, "5折"},
        {R"({"type": 2, "value": 150})", 1000, 0, "0折"},
        {R"({"type": 2, "value": 12.5})", kMax, 8070450532247928831, "8.75折"},
        {R"({"type": 1, "value": 500})", 1999, 1499, "-¥5.00"},
        {R"({"type": 1, "value": 500})", 300, 0, "-¥5.00"},
        {R"({"type": 1, "value": 500.4})", 1000, 500, "-¥5.00"},
        {R"({"type": 1, "value": 9223372036854775807})", 1000, 0, "-¥92233720368547758.07"},
        {R"({"type": 1})", 1000, 1000, "-¥0.00"},
        // A kind of coupon this program does not know changes no price and names no sale; the panel prices
        // it with the order.
        {R"({"type": 3, "value": "abc"})", 1000, 1000, ""},
        {R"({"type": 3, "value": 500})", 1000, 1000, ""},
        // A negative value raises the price, and says so; -2^63 used to wrap it to 0 and is refused as it
        // does not fit.
        {R"({"type": 1, "value": -500})", 1000, 1500, "+¥5.00"},
        {R"({"type": 1, "value": -1000})", 1000, 2000, "+¥10.00"},
        {R"({"type": 2, "value": -50})", 1000, 1500, "15折"},
        {R"({"type": 1, "value": -9223372036854775808})", 1000, std::nullopt, "+¥92233720368547758.08"},
        // An unreadable value is no discount to show.
        {R"({"type": 1, "value": "abc"})", 1000, std::nullopt, ""},
        {R"({"type": 2, "value": "99.5000000000000000001"})", 1000, std::nullopt, ""},
        {R"({"type": 1, "value": 1e30})", 1000, std::nullopt, ""},
    };
    for (const auto &c : cases) {
        const Coupon coupon = fromJson<Coupon>(Json::parse(c.coupon));
        const std::string where = std::string(c.coupon) + " on " + std::to_string(c.price);
        EXPECT_EQ(coupon.calculateDiscountedPrice(c.price), c.expected) << where;
        EXPECT_EQ(coupon.getDiscountDescription(QStringLiteral("¥")), c.description) << where;
        const PlanDetailOption option{.type = "month_price", .price = c.price};
        EXPECT_EQ(couponAppliesToOptions(coupon, {option}), c.expected.has_value()) << where;
    }
}

// Handling fees: the percentage read as a number, the sum checked, the label never naming a fee that is
// not charged.
TEST(MoneyTable, HandlingFeesAreExactOrRefuseTheMethod)
{
    const QString outOfRange = QStringLiteral("Handling amount out of range: this method cannot be used");
    const struct
    {
        std::optional<QString> percent;
        std::optional<QString> fixed;
        qint64 amount;
        std::optional<qint64> fee;
        std::optional<qint64> total;
        QString label;
        bool hasFee;
        // PPanel's fee mode; none on a legacy panel.
        std::optional<qint64> mode = std::nullopt;
    } cases[] = {
        {"12.5", std::nullopt, 1000, 125, 1125, "Handling amount:12.5%", true},
        {"1", std::nullopt, 250, 3, 253, "Handling amount:1%", true},
        {"2.5", "30", 1000, 55, 1055, "Handling amount:2.5% + ¥0.30", true},
        {std::nullopt, "29.999999999999996", 1000, 30, 1030, "Handling amount:¥0.30", true},
        {"NaN", std::nullopt, 1000, 0, 1000, "Handling amount:Not available", false},
        {"xyz", std::nullopt, 1000, 0, 1000, "Handling amount:Not available", false},
        {"-50", std::nullopt, 1000, 0, 1000, "Handling amount:Not available", false},
        {"-50", "100", 1000, 100, 1100, "Handling amount:¥1.00", false},
        {"100", std::nullopt, kMax, kMax, std::nullopt, "Handling amount:100%", true},
        // A fixed fee of 2^63 − 1 on ¥10 used to show "Pay −¥92233720368547748.09".
        {std::nullopt, "9223372036854775807", 1000, kMax, std::nullopt,
         "Handling amount:¥92233720368547758.07", true},
        {"200", std::nullopt, kMax, std::nullopt, std::nullopt, "Handling amount:200%", true},
        {"1", "9223372036854775807", 1000, std::nullopt, std::nullopt,
         "Handling amount:1% + ¥92233720368547758.07", true},
        {"1e30", std::nullopt, 1000, std::nullopt, std::nullopt, outOfRange, true},
        {std::nullopt, "99999999999999999999", 1000, std::nullopt, std::nullopt, outOfRange, true},
        // A negative fixed fee is no fee, as a negative percentage is: the total is never below the amount
        // ("Pay now -¥10.00" for an order of ¥10.00).
        {std::nullopt, "-2000", 1000, 0, 1000, "Handling amount:Not available", false},
        {"1.5", "-20", 1000, 15, 1015, "Handling amount:1.5%", true},
        {"5", "-2000", 1000, 50, 1050, "Handling amount:5%", true, 3},
        {"5", "-2000", 1000, 0, 1000, "Handling amount:Not available", false, 2},
        // PPanel charges only the fees its mode names, whatever else the method stores.
        {"5", "100", 1000, 0, 1000, "Handling amount:Not available", false, 0},
        {"2", "50", 1000, 20, 1020, "Handling amount:2%", true, 1},
        {"2", "50", 1000, 50, 1050, "Handling amount:¥0.50", true, 2},
        {"3", "30", 1000, 60, 1060, "Handling amount:3% + ¥0.30", true, 3},
        // PPanel cuts the percentage to the cent (31.5 is 31, 2.5 is 2), as its checkout charges it; the
        // legacy rows above round it.
        {"3", "30", 1050, 61, 1111, "Handling amount:3% + ¥0.30", true, 3},
        {"1", std::nullopt, 250, 2, 252, "Handling amount:1%", true, 1},
        {"12.5", std::nullopt, 1004, 125, 1129, "Handling amount:12.5%", true, 1},
        {"1e30", "50", 1000, 50, 1050, "Handling amount:¥0.50", true, 2},
        // A mode this program does not know cannot be priced: the method is refused.
        {"2", "50", 1000, std::nullopt, std::nullopt, outOfRange, true, 9},
        {std::nullopt, std::nullopt, 1000, std::nullopt, std::nullopt, outOfRange, true, -1},
    };
    for (const auto &c : cases) {
        const PaymentMethod method{.id = 3,
                                   .name = "m",
                                   .handlingFeeFixed = c.fixed,
                                   .handlingFeePercent = c.percent,
                                   .feeMode = c.mode};
        const std::string where =
            c.percent.value_or("-").toStdString() + " " + c.fixed.value_or("-").toStdString() + " mode " +
            (c.mode ? std::to_string(*c.mode) : "-") + " on " + std::to_string(c.amount);
        EXPECT_EQ(calculateHandlingFeeCents(c.amount, method), c.fee) << where;
        EXPECT_EQ(calculatePayAmountWithHandlingFee(c.amount, method), c.total) << where;
        EXPECT_EQ(paymentMethodIsRefused(method, c.amount), !c.total.has_value()) << where;
        EXPECT_EQ(formatPaymentHandlingFeeLabel(method, formatShopCents), c.label) << where;
        EXPECT_EQ(paymentMethodHasHandlingFee(method), c.hasFee) << where;
    }
}

TEST(MoneyTable, TotalsAndAmountsNeverWrap)
{
    const PaymentMethod oneCent{.id = 1, .name = "m", .handlingFeeFixed = "1"};
    const PaymentPageArgs args{.tradeNo = "T", .listPrice = 1000, .finalPrice = 1000};
    const OrderDetail huge{.tradeNo = "T", .totalAmount = kMax};
    EXPECT_EQ(finalPayAmount(args, huge, oneCent, false), std::nullopt);
    EXPECT_EQ(finalPayAmount(args, huge, std::nullopt, false), kMax);
    for (const ShopSummaryRow &row : paymentOrderSummary(args, "T", huge, oneCent, false))
        EXPECT_NE(row.label, "Amount to pay:") << "no total is shown for a method that cannot be priced";

    EXPECT_EQ(formatShopCents(kMin), "-¥92233720368547758.08");
    EXPECT_EQ(formatShopCents(kMax), "¥92233720368547758.07");
    const OrderDetail deducted{.tradeNo = "T", .totalAmount = 1000, .discountAmount = kMin};
    // A deduction of −2^63 is shown by its size, not negated into an overflow.
    EXPECT_EQ(Money::magnitudeText(kMin), "92233720368547758.08");
    EXPECT_FALSE(paymentOrderSummary(args, "T", deducted, std::nullopt, false).isEmpty());
    EXPECT_EQ(Money::add(kMax, 1), std::nullopt);
    EXPECT_EQ(Money::subtract(kMin, 1), std::nullopt);
    EXPECT_EQ(Money::multiply(36, kMax / 10), std::nullopt);
}

// A price is whole cents, whichever JSON form carries it; anything else is unreadable, never rounded into an
// offer.
TEST(MoneyTable, PricesAreWholeCentsOrUnreadable)
{
    const std::vector<std::pair<Json, std::optional<qint64>>> cases{
        {1000, 1000},
        {0, 0},
        {" 300 ", 300},
        {1999.9999999999998, 2000},
        {998.9999999999999, 999},
        {1000.0, 1000},
        {0.1, std::nullopt},
        {99.999, std::nullopt},
        {1000.5, std::nullopt},
        {"12.5", std::nullopt},
        {"abc", std::nullopt},
        {-1000, std::nullopt},
        {"-5", std::nullopt},
        {1e300, std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto &[value, expected] : cases) {
        EXPECT_EQ(ShopJson::price(value), expected) << value.dump();
        Json row{{"id", 1}, {"name", "p"}, {"quarter_price", value}};
        EXPECT_EQ(fromJson<Plan>(row).quarterPrice, expected) << value.dump();
        EXPECT_EQ(fromJson<PlanDetail>(row).quarterPrice, expected) << value.dump();
    }
}

TEST(MoneyTable, NegativePricesReadAsUnreadable)
{
    const Plan plan = fromJson<Plan>(Json::parse(
        R"({"id": 1, "name": "p", "month_price": -1000, "year_price": "-5", "onetime_price": 0, "reset_price": -1})"));
    EXPECT_EQ(plan.monthPrice, std::nullopt);
    EXPECT_EQ(plan.yearPrice, std::nullopt);
    EXPECT_EQ(plan.onetimePrice, 0);
    EXPECT_EQ(plan.resetPrice, std::nullopt);
    ASSERT_EQ(planPriceOptions(plan).size(), 1);
    EXPECT_EQ(planPriceOptions(plan).first().priceKey, "onetime_price");
    EXPECT_FALSE(planIsPeriodic(plan));

    const PlanDetail detail = fromJson<PlanDetail>(Json::parse(
        R"({"id": 1, "name": "p", "month_price": -1, "year_price": 1000, "unit_price": 9223372036854775807})"));
    EXPECT_EQ(detail.monthPrice, std::nullopt);
    const QList<PlanDetailOption> options = planDetailOptions(detail, {});
    ASSERT_EQ(options.size(), 1);
    EXPECT_EQ(options.first().type, "year_price");
    // Twelve times that unit price does not fit: no list price rather than a wrapped one.
    EXPECT_EQ(options.first().tierListPrice, std::nullopt);
}

} // namespace
