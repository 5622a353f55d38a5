/*
 * Checks that order lists are read strictly from JSON, then that orders are titled, worded and
 * counted as the user should see them. Two small helpers wrap or parse literal JSON, so most rows
 * state an order in the form in which it is received. Expected texts come either from the loaded
 * localization table or from English literals, and the literals hold only while English is loaded.
 * The language test replaces that shared table row by row, so it has to load English again before
 * it ends.
 */
#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"
#include "models/order.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {

using Json = nlohmann::ordered_json;

// The text is pasted in unparsed as the value of "data", so it must be valid JSON by itself. A row
// with a syntax error fails in the parser before the order reader is reached.
Json list(const char *orders)
{
    return Json::parse(std::string(R"({"data": )") + orders + "}");
}

// One list per row: whether it reads, and what the first order then holds.
TEST(OrderRecordsTest, TheListReaderIsStrictAboutEveryOrder)
{
    // Each refused row holds one value of the wrong JSON type, and that alone fails the whole
    // list. A null or absent field is no error, and 1990.0 is accepted for an integer field.
    const struct
    {
        const char *name;
        const char *orders;
        // Rows 0 and 1 are read again by index after the loop, so new rows belong behind them.
        bool reads;
    } cases[] = {
        {"numbers", R"([{"trade_no": "a", "total_amount": 1990.0, "status": 0}])", true},
        {"nulls take defaults", R"([{"trade_no": null, "period": null, "paid_at": null, "plan": null}])", true},
        {"empty list", R"([])", true},
        {"one numeric text fails the list",
         R"([{"trade_no": "a", "total_amount": 5}, {"trade_no": "b", "total_amount": "1990"}])", false},
        {"numeric text status", R"([{"status": "0"}])", false},
        {"boolean integer", R"([{"type": true}])", false},
        {"number as trade number", R"([{"trade_no": 2026}])", false},
        {"text in the surplus ids", R"([{"surplus_order_ids": [1, "2"]}])", false},
        {"plan that is not an object", R"([{"plan": "Demo"}])", false},
        {"element that is not an object", R"([{"trade_no": "a"}, 7])", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reads)
            EXPECT_NO_THROW(fromJson<OrderResponse>(list(c.orders)));
        else
            EXPECT_THROW(fromJson<OrderResponse>(list(c.orders)), JsonReadError);
    }
    // An empty list is a valid answer, but "data" that is an object or is absent must fail rather
    // than pass for a shop without orders.
    EXPECT_THROW(fromJson<OrderResponse>(Json::parse(R"({"data": {}})")), JsonReadError);
    EXPECT_THROW(fromJson<OrderResponse>(Json::parse(R"({})")), JsonReadError);

    // front() needs a list with an element in it, which both reused rows provide.
    const Order order = fromJson<OrderResponse>(list(cases[0].orders)).data.front();
    EXPECT_EQ(order.totalAmount, 1990);
    const Order blank = fromJson<OrderResponse>(list(cases[1].orders)).data.front();
    // QString compares null and empty strings as equal, so this accepts either for a null trade
    // number.
    EXPECT_EQ(blank.tradeNo, QString());
    EXPECT_EQ(blank.paidAt, std::nullopt);
    // A null plan is replaced by a placeholder that already carries a localized name. The title
    // test below depends on this.
    EXPECT_EQ(blank.plan.name, appLocalizations().unknownPlanName());
}

// Reads a bare order without the "data" envelope, through the same fromJson conversion as the list
// tests.
Order order(const char *json)
{
    return fromJson<Order>(Json::parse(json));
}

TEST(OrderRecordsTest, TitlesFollowTheDialect)
{
    const AppLocalizations &l = appLocalizations();
    // With the flag off, the period "deposit" or type 9 makes a recharge title even over a named
    // plan, and a plan called "Deposit" loses its name. With the flag on, a name that is not blank
    // wins and the type is a fallback: type 2 with an empty name reads as a renewal, while the
    // unmapped type 7 ends at the unknown plan name.
    const struct
    {
        const char *order;
        bool ppanel;
        QString title;
    } cases[] = {
        // The placeholder plan has a name, so a plan-less order is titled by it in both dialects.
        {R"({"plan": null})", false, l.unknownPlanName()},
        {R"({"plan": null, "type": 4})", true, l.unknownPlanName()},
        {R"({"period": "deposit", "plan": {"id": 1, "name": "Demo plan"}})", false, l.balanceRecharge()},
        {R"({"type": 9, "plan": {"id": 1, "name": "Demo plan"}})", false, l.balanceRecharge()},
        {R"({"type": 4, "plan": {"id": 1, "name": "Demo plan"}})", false, QStringLiteral("Demo plan")},
        {R"({"plan": {"id": 1, "name": "  Deposit "}})", false, l.unknownPlanName()},
        {R"({"plan": {"id": 1, "name": "  Demo plan "}})", true, QStringLiteral("Demo plan")},
        {R"({"type": 1, "plan": {"id": 1, "name": " "}})", true, l.ppanelOrderTypeNew()},
        {R"({"type": 2, "plan": {"id": 1, "name": ""}})", true, l.ppanelOrderTypeRenew()},
        {R"({"type": 3, "plan": {"id": 1, "name": ""}})", true, l.resetPrice()},
        {R"({"type": 4, "plan": {"id": 1, "name": ""}})", true, l.ppanelOrderTypeRecharge()},
        {R"({"type": 7, "plan": {"id": 1, "name": ""}})", true, l.unknownPlanName()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.order);
        EXPECT_EQ(orderTitle(order(c.order), c.ppanel), c.title);
    }
}

// A PPanel quantity is counted in its plan's unit where the order knows it, else in months.
TEST(OrderRecordsTest, PeriodTexts)
{
    const AppLocalizations &l = appLocalizations();
    // The count is what follows "ppanel_q_". A count of 1 takes the unit's period word, so 1 with
    // "Year" is l.year(), while 2 with "Quarter" is "2 Quarters". "NoLimit" drops the count, an
    // unknown unit is shown as it came, and a blank one counts as months. A missing or non-numeric
    // count gives the unknown text, and so does "Month_price", because keys are case-sensitive.
    const struct
    {
        const char *period;
        std::optional<QString> unit;
        QString text;
    } cases[] = {
        {"deposit", std::nullopt, l.balanceRecharge()},
        {"ppanel_recharge", std::nullopt, l.ppanelOrderTypeRecharge()},
        {"ppanel_new", std::nullopt, l.ppanelOrderTypeNew()},
        {"ppanel_renew", std::nullopt, l.ppanelOrderTypeRenew()},
        {"month_price", std::nullopt, l.monthPrice()},
        {"half_year_price", std::nullopt, l.halfYearPrice()},
        {"three_year_price", std::nullopt, l.threeYearPrice()},
        {"onetime_price", std::nullopt, l.oneTimePrice()},
        {"reset_price", "Year", l.resetPrice()},
        {"ppanel_q_12", std::nullopt, QStringLiteral("12 Months")},
        {"ppanel_q_1", "Year", l.year()},
        {"ppanel_q_2", "Quarter", QStringLiteral("2 Quarters")},
        {"ppanel_q_3", "Month", QStringLiteral("3 Months")},
        {"ppanel_q_7", "Day", QStringLiteral("7 Days")},
        {"ppanel_q_1", "Hour", l.hour()},
        {"ppanel_q_30", "Minute", QStringLiteral("30 Minutes")},
        {"ppanel_q_3", "NoLimit", l.unlimited()},
        {"ppanel_q_2", "Fortnight", QStringLiteral("2 Fortnight")},
        {"ppanel_q_4", "  ", QStringLiteral("4 Months")},
        {"ppanel_q_x", "Year", l.unknownPeriod()},
        {"ppanel_q_", std::nullopt, l.unknownPeriod()},
        {"Month_price", std::nullopt, l.unknownPeriod()},
        {"", std::nullopt, l.unknownPeriod()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.period);
        EXPECT_EQ(orderPeriodText(Order{.period = QString::fromUtf8(c.period), .unitTime = c.unit}), c.text);
    }
}

// A count of units reads as each language says it: one unit by its period's word, more with the word
// for counting them, never the count glued to the period's word ("1每年", "3Monthly").
TEST(OrderRecordsTest, CountsOfUnitsReadAsEachLanguageSaysThem)
{
    struct Case
    {
        const char *language;
        const char *threeMonths;
        // Holds the period's word without a number, since a count of one is not written out.
        const char *oneYear;
        const char *sevenDays;
    };
    const Case cases[] = {
        {"en", "3 Months", "Yearly", "7 Days"},  {"zh_CN", "3个月", "每年", "7天"},
        {"zh_TW", "3個月", "每年", "7天"},       {"ja", "3か月", "年次", "7日"},
        {"ko", "3개월", "연간", "7일"},          {"ru", "3 мес.", "Ежегодно", "7 дн."},
        {"vi", "3 tháng", "Hàng năm", "7 ngày"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        // The lookup result is dereferenced unchecked, so every language in the table must be one
        // that resolves. Loading changes the texts for everything that runs afterwards in this
        // process.
        AppLocalizations::load(*appLocaleForString(QString::fromLatin1(c.language)));
        EXPECT_EQ(orderPeriodText(QStringLiteral("ppanel_q_3"), QStringLiteral("Month")),
                  QString::fromUtf8(c.threeMonths));
        EXPECT_EQ(orderPeriodText(QStringLiteral("ppanel_q_1"), QStringLiteral("Year")),
                  QString::fromUtf8(c.oneYear));
        // Takes the count as a number, which checks the wording without the period key being
        // parsed first.
        EXPECT_EQ(billingQuantityText(7, QStringLiteral("Day")), QString::fromUtf8(c.sevenDays));
    }
    // Other tests compare with English literals. EXPECT failures do not leave the test, so this
    // line is still reached after a mismatch above.
    AppLocalizations::load(*appLocaleForString(QStringLiteral("en")));
}

TEST(OrderRecordsTest, WaitingOrdersAreCounted)
{
    // Three of the six are waiting: the two with status 0 and the empty object, whose missing
    // status counts as waiting. Statuses 3, -1 and 1 do not.
    const OrderResponse orders = fromJson<OrderResponse>(
        list(R"([{"status": 0}, {"status": 3}, {}, {"status": 0}, {"status": -1}, {"status": 1}])"));
    EXPECT_EQ(waitingOrderCount(orders.data), 3);
    EXPECT_EQ(waitingOrderCount({}), 0);
}

} // namespace
