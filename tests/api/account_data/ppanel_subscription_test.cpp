/*
 * Checks how replies from the panel become the client's own subscription and user records. A list
 * reply is unwrapped, one row is picked from it, and that row is mapped to an envelope under
 * "data" that the SubscribeResponse reader takes. A row without a URL of its own gets one built
 * from its token, the API base and the site configuration. Most tests call a single step with
 * literal JSON, while a few run the whole conversion. The conversion also records the chosen row
 * in PpanelAdapters, state that outlives a call, so the fixture clears it around each test.
 */
#include "api/ppanel_subscription.h"
#include "models/ppanel_adapters.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;
namespace ps = PpanelSubscription;

// Ends in a slash and already carries the version segment, so the expected URLs below also show
// that neither "//" nor a second "/v1" creeps in.
const QString apiBase = QStringLiteral("https://api.example.test/v1/");

class PpanelSubscriptionTest : public ::testing::Test
{
  protected:
    // The recorded row and id are shared by the whole process. Clearing before a test drops what
    // earlier code left, and clearing after it keeps this test's row from later suites.
    void SetUp() override { PpanelAdapters::clearUserSubscribe(); }
    void TearDown() override { PpanelAdapters::clearUserSubscribe(); }
};

struct RowChoiceCase
{
    const char *name;
    Json body;
    // The "id" of the row expected to be chosen; none: no row.
    std::optional<qint64> chosenId;
};

TEST_F(PpanelSubscriptionTest, ChoosesTheActiveRowAmongTheReplyShapes)
{
    // Status may be a number or text: " 1 " counts as active, "2" does not. A row with no status
    // counts as active too, so id 7 is taken before id 8 is looked at. Without an active row the
    // first object wins, which skips "junk" and gives id 4. In the nested braces a list of pairs
    // that start with a string becomes an object, so a list holding one row needs one more pair of
    // braces than the row itself.
    const std::vector<RowChoiceCase> cases{
        {"data list, first active wins",
         Json{{"data", {{{"id", 1}, {"status", 0}}, {{"id", 2}, {"status", 2}}, {{"id", 3}, {"status", 1}}}}},
         3},
        {"no active row: the first map row",
         Json{{"data", {"junk", {{"id", 4}, {"status", 0}}, {{"id", 5}, {"status", 3}}}}}, 4},
        {"a row without status is taken at once",
         Json{{"data", {{{"id", 6}, {"status", 0}}, {{"id", 7}}, {{"id", 8}, {"status", 1}}}}}, 7},
        {"status as text", Json{{"data", {{{"id", 9}, {"status", "2"}}, {{"id", 10}, {"status", " 1 "}}}}},
         10},
        {"a single row object", Json{{"data", {{"id", 11}, {"token", "t"}}}}, 11},
        {"records list", Json{{"data", {{"total", 1}, {"records", {{{"id", 12}}}}}}}, 12},
        {"list before records", Json{{"data", {{"records", {{{"id", 14}}}}, {"list", {{{"id", 13}}}}}}}, 13},
        {"no known key", Json{{"data", {{"total", 0}, {"items", {{{"id", 15}}}}}}}, std::nullopt},
        {"empty list (no active subscription)", Json{{"data", {{"list", Json::array()}, {"total", 0}}}},
         std::nullopt},
        {"data null", Json{{"data", nullptr}}, std::nullopt},
        {"body not a map", Json::array({{{"id", 16}}}), std::nullopt},
    };
    for (const RowChoiceCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Json> row = ps::_firstSubscribeRow(ps::_extractListEnvelope(c.body));
        // Ends the whole test on a mismatch, because the check below dereferences the row whenever
        // an id is expected.
        ASSERT_EQ(row.has_value(), c.chosenId.has_value());
        if (c.chosenId) {
            EXPECT_EQ(PpanelAdapters::ni((*row)["id"]), c.chosenId);
        }
    }
}

TEST_F(PpanelSubscriptionTest, NoUsableRowGivesTheEmptySubscriptionAndKeepsTheRecordedRow)
{
    const Json active{{"data", {{"list", {{{"id", 77}, {"token", "abc"}, {"status", 1}}}}}}};
    // Called only for its side effect: it records row 77, which the empty reply further down must
    // leave in place.
    ps::userSubscribeListToSubscribeResponse(active, apiBase, std::nullopt);
    ASSERT_EQ(PpanelAdapters::currentUserSubscribeId, 77);

    const SubscribeResponse none = ps::userSubscribeListToSubscribeResponse(
        Json{{"data", {{"list", Json::array()}}}}, apiBase, std::nullopt);
    EXPECT_EQ(none.data, SubscribeInfo::empty());
    EXPECT_EQ(PpanelAdapters::currentUserSubscribeId, 77);
    // Must be an ASSERT, since the next line dereferences the recorded row.
    ASSERT_TRUE(PpanelAdapters::currentUserSubscribeRow);
    EXPECT_EQ((*PpanelAdapters::currentUserSubscribeRow)["token"], "abc");
}

TEST_F(PpanelSubscriptionTest, ReadsTheAlternativeKeysOfARow)
{
    // Each value exercises one reading rule: the text "1024" becomes a number, 2048.9 loses its
    // fraction, a blank "subscribe_url" is passed over for "sub_url", which is trimmed, and "yes"
    // becomes true. The device limit is found only inside the nested "subscribe" object.
    const Json row{{"id", 5},
                   {"upload", "1024"},
                   {"used_download", 2048.9},
                   {"total_traffic", 4096},
                   {"expire_time", 1893456000000},
                   {"subscribe_url", "  "},
                   {"sub_url", " https://sub.example.test/s?x=1 "},
                   {"reset_time", 12},
                   {"subscribe", {{"id", 3}, {"name", "Pro"}, {"unit_price", 1500}, {"device_limit", 4}}},
                   {"alive_ip_count", 2},
                   {"allow_new_period", "yes"}};
    const Json envelope = ps::subscribeEnvelopeFromRow(row, apiBase, std::nullopt);
    // Json is an ordered type here, so the comparison covers the order of the keys as well as
    // their values.
    const Json expected{{"data",
                         {{"u", 1024},
                          {"d", 2048},
                          {"transfer_enable", 4096},
                          {"expired_at", 1893456000000},
                          {"plan", {{"id", 3}, {"name", "Pro"}, {"month_price", 1500}}},
                          {"subscribe_url", "https://sub.example.test/s?x=1"},
                          {"reset_day", 12},
                          {"device_limit", 4},
                          {"alive_ip", 2},
                          {"allow_new_period", true}}}};
    EXPECT_EQ(envelope, expected) << envelope.dump(2);

    // Reads the envelope back through the model, which ties the key names written by the mapping
    // to those the model expects.
    const SubscribeInfo info = fromJson<SubscribeResponse>(envelope).data;
    EXPECT_EQ(info.subscribeUrl, QStringLiteral("https://sub.example.test/s?x=1"));
    EXPECT_EQ(info.plan.monthPrice, 1500);
}

TEST_F(PpanelSubscriptionTest, AResetTimeIsTheMomentOfTheNextResetAndGivesTheDaysUntilIt)
{
    // Passed in as the current time, so the results don't depend on the clock. It is a whole
    // number of seconds, so the case that divides by 1000 loses nothing.
    constexpr qint64 now = 1'767'225'600'000; // in milliseconds
    constexpr qint64 day = 86'400'000;
    // The size of the number decides its meaning: 12 is a count of days, while large values are
    // moments in seconds or milliseconds. Two days and one millisecond round up to 3, and a moment
    // in the past gives 0 instead of a negative count. An explicit "reset_day" of 4 beats a
    // "reset_time" nine days away.
    const std::vector<std::pair<Json, std::optional<qint64>>> cases{
        {Json{{"reset_time", now + 3 * day}}, 3},
        {Json{{"reset_time", now + 2 * day + 1}}, 3},      // part of a day counts as one
        {Json{{"reset_time", (now + 5 * day) / 1000}}, 5}, // seconds are read too
        {Json{{"reset_time", now - day}}, 0},              // already passed
        {Json{{"reset_time", 12}}, 12},                    // a count of days
        {Json{{"reset_day", 4}, {"reset_time", now + 9 * day}}, 4},
        {Json{{"reset_time", nullptr}}, std::nullopt},
    };
    for (const auto &[row, days] : cases)
        EXPECT_EQ(ps::_resetDayFromRow(row, now), days) << row.dump();
}

TEST_F(PpanelSubscriptionTest, ARowWithoutTrafficOrExpiryReadsZerosAndNoExpiry)
{
    // The envelope is a temporary, so its "data" element is copied out instead of being held by
    // reference. An "expired_at" of 0 must come out as null, meaning no expiry, not as a moment at
    // the epoch.
    const Json data =
        ps::subscribeEnvelopeFromRow(Json{{"id", 1}, {"expired_at", 0}}, QString(), std::nullopt)["data"];
    EXPECT_EQ(data["u"], 0);
    EXPECT_EQ(data["d"], 0);
    EXPECT_EQ(data["transfer_enable"], 0);
    EXPECT_TRUE(data["expired_at"].is_null());
    // A blank API base builds no URL.
    EXPECT_TRUE(data["subscribe_url"].is_null());
    // A missing price stays null, which keeps "unknown" apart from a price of 0. The extra
    // parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(data["plan"], (Json{{"id", 0}, {"name", ""}, {"month_price", nullptr}}));
}

struct PlanCase
{
    const char *name;
    Json row;
    Json plan;
};

TEST_F(PpanelSubscriptionTest, PlanMapPrefersTheNestedPlanAndFallsBackToTheRowKeys)
{
    // The order of the id keys depends on the shape. Beside a nested plan without an id, the row's
    // "subscribe_id" 8 beats "plan_id" 9, but in a flat row "plan_id" 2 beats "subscribe_id" 3. A
    // nested plan that lacks a price takes the row's, here 100.
    const std::vector<PlanCase> cases{
        {"nested plan without id: the row's subscribe_id first",
         Json{{"plan", {{"name", "A"}}}, {"subscribe_id", 8}, {"plan_id", 9}, {"month_price", 100}},
         Json{{"id", 8}, {"name", "A"}, {"month_price", 100}}},
        {"nested subscribe with plan_id", Json{{"subscribe", {{"plan_id", 4}, {"month_price", 250}}}},
         Json{{"id", 4}, {"name", ""}, {"month_price", 250}}},
        {"flat: plan_id before subscribe_id",
         Json{{"plan_id", 2}, {"subscribe_id", 3}, {"plan_name", "Flat"}, {"plan_month_price", 990}},
         Json{{"id", 2}, {"name", "Flat"}, {"month_price", 990}}},
        {"flat without anything", Json::object(), Json{{"id", 0}, {"name", ""}, {"month_price", nullptr}}},
    };
    for (const PlanCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ps::_planMapFromRow(c.row), c.plan);
    }
}

struct CandidateCase
{
    const char *name;
    QString apiBase;
    QStringList extraHosts;
    Json row;
    // None means no site configuration, in which case the path is derived from the API base.
    std::optional<Json> siteData;
    // None and blank text both leave the type out of the URL.
    std::optional<QString> type;
    QStringList expected;
};

// Wraps the given settings as the "subscribe" section of a site reply. The "site" section beside
// it has a host "x" that appears in none of the expected URLs.
Json site(Json subscribe)
{
    return Json{{"site", {{"host", "x"}}}, {"subscribe", std::move(subscribe)}};
}

TEST_F(PpanelSubscriptionTest, BuildsSubscribeUrlCandidatesFromTheSiteConfiguration)
{
    const Json row{{"token", " tok123 "}};
    const QString clash = QStringLiteral("clash");
    const std::vector<CandidateCase> cases{
        {"pan domain over two listed hosts, then the API host",
         apiBase,
         {},
         row,
         site({{"pan_domain", true}, {"subscribe_domain", "a.example.test\nb.example.test"}}),
         clash,
         {"https://tok123.clash.a.example.test", "https://tok123.clash.b.example.test",
          "https://tok123.clash.api.example.test"}},
        {"pan domain without type",
         apiBase,
         {},
         row,
         site({{"pan_domain", "1"}}),
         std::nullopt,
         {"https://tok123.api.example.test"}},
        {"default path of a bare base",
         QStringLiteral("https://api.example.test"),
         {},
         row,
         std::nullopt,
         clash,
         {"https://api.example.test/v1/client/subscribe?token=tok123&type=clash"}},
        {"a longer API path stays in front",
         QStringLiteral("https://p.example.test/api/v2/"),
         {},
         row,
         std::nullopt,
         std::nullopt,
         {"https://p.example.test/api/v2/client/subscribe?token=tok123"}},
        {"site path without leading slash; schemes, paths, ports and repeats in the domain list",
         apiBase,
         {QStringLiteral("https://extra.example.test/x"), QStringLiteral("a.example.test")},
         row,
         site({{"subscribe_path", "sub"},
               {"subscribe_domain", "https://a.example.test/path;a.example.test,,\r\nb.example.test:8443"}}),
         QStringLiteral(" "),
         {"https://a.example.test/sub?token=tok123", "https://b.example.test:8443/sub?token=tok123",
          "https://api.example.test/sub?token=tok123", "https://extra.example.test/sub?token=tok123"}},
        {"no token, no candidates",
         apiBase,
         {},
         Json{{"token", "  "}},
         site({{"subscribe_domain", "a.example.test"}}),
         clash,
         {}},
        {"query values are percent-encoded",
         apiBase,
         {},
         Json{{"token", "a&b=c d"}},
         std::nullopt,
         QStringLiteral("cl#ash"),
         {"https://api.example.test/v1/client/subscribe?token=a%26b%3Dc%20d&type=cl%23ash"}},
        {"a token that is no host label makes no wildcard-host candidate",
         apiBase,
         {},
         Json{{"token", "evil.example.org/"}},
         site({{"pan_domain", true}}),
         clash,
         {}},
        {"a type that is no host label makes no wildcard-host candidate",
         apiBase,
         {},
         row,
         site({{"pan_domain", true}}),
         QStringLiteral("clash.evil.example.org"),
         {}},
    };
    for (const CandidateCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ps::resolveSubscribeUrlCandidates(c.apiBase, c.extraHosts, c.row, c.siteData, c.type),
                  c.expected);
    }
}

TEST_F(PpanelSubscriptionTest, TheFirstCandidateBecomesTheUrlOfARowWithoutOne)
{
    // The row has a token but no URL, which is what makes the conversion build candidates.
    const Json body{
        {"data",
         {{"list",
           {{{"id", 31}, {"token", "tok"}, {"status", 1}, {"subscribe", {{"id", 2}, {"name", "Std"}}}}}}}}};
    const SubscribeResponse response = ps::userSubscribeListToSubscribeResponse(
        body, QStringLiteral("https://api.example.test"), site({{"subscribe_domain", "sub.example.test"}}));
    // The configured domain comes before the API host, the path is the default for a base without
    // one, and "type=clash" is added by the conversion itself, as the call passes no type.
    EXPECT_EQ(response.data.subscribeUrl,
              QStringLiteral("https://sub.example.test/v1/client/subscribe?token=tok&type=clash"));
    EXPECT_EQ(response.data.plan.name, QStringLiteral("Std"));
    EXPECT_EQ(PpanelAdapters::currentUserSubscribeId, 31);
}

TEST_F(PpanelSubscriptionTest, HostOfTheApiBaseAndDefaultPath)
{
    // A base without a scheme still gives its host, with the surrounding blanks, port and path
    // removed.
    EXPECT_EQ(ps::_hostFromApiBase(QStringLiteral(" api.example.test:8443/v1/ ")),
              QStringLiteral("api.example.test"));
    EXPECT_EQ(ps::_hostFromApiBase(QStringLiteral("  ")), std::nullopt);
    // The "/v1" already in the base is not doubled, and an empty base falls back to the same path.
    EXPECT_EQ(ps::defaultSubscribeClientPath(QStringLiteral("https://api.example.test/v1/")),
              QStringLiteral("/v1/client/subscribe"));
    EXPECT_EQ(ps::defaultSubscribeClientPath(QString()), QStringLiteral("/v1/client/subscribe"));
}

TEST_F(PpanelSubscriptionTest, UserReplyReadsAlternativeBalanceKeysAndResolvesTheEmail)
{
    // The "email" value has no address form, so the identifier of the "email" entry in
    // "auth_methods" is used instead. The balance arrives as text and the commission under a
    // shorter key than the model's field.
    const Json body{
        {"code", 200},
        {"data",
         {{"email", "not-an-address"},
          {"balance", "250"},
          {"commission", 75},
          {"auth_methods", {{{"auth_type", "email"}, {"auth_identifier", "who@example.test"}}}}}}};
    const UserInfo user = ps::userToUserInfoResponse(body).data;
    EXPECT_EQ(user.email, QStringLiteral("who@example.test"));
    EXPECT_EQ(user.balance, 250);
    EXPECT_EQ(user.commissionBalance, 75);

    // A null "data" must yield a default user, not an exception.
    EXPECT_EQ(ps::userToUserInfoResponse(Json{{"data", nullptr}}).data, UserInfo{});
}

} // namespace
