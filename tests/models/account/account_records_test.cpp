/*
 * Pins down how user and subscription records are read from loosely typed JSON, written to a cache
 * form, compared, hashed and printed as text. Many tests turn literal JSON into a record through
 * fromJson and check its fields; others build the record directly to test the figures derived from
 * it. Numbers, flags and a response without object data tolerate odd input, while a user record
 * that is an array or a subscribe URL of the wrong kind raises JsonReadError. The cache tests send
 * toJson output back through fromJson and expect an equal record.
 */
#include "models/subscribe_info.h"
#include "models/user_info.h"

#include <QHash>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>
#include <string>

// GoogleTest finds this printer by argument-dependent lookup, so it stands at global scope beside
// QString; inside the unnamed namespace it would not be found, and failed comparisons would lose
// the quoted text.
static void PrintTo(const QString &value, std::ostream *os)
{
    *os << '"' << value.toStdString() << '"';
}

namespace {

using Json = nlohmann::ordered_json;

// Malformed text throws the library's own parse error, not JsonReadError. The ordered JSON type
// keeps keys as inserted, which the checks on dumped text rely on.
Json parse(const char *text)
{
    return Json::parse(text);
}

// ---- UserInfo ----

TEST(UserInfoRead, EmptyEmailFallsBackToTheMailLikeSignInMethod)
{
    // The mobile entry comes first, yet the second wins: its type matches once trimmed and
    // compared without case, and its identifier is trimmed as well.
    const Json twoMethods = parse(R"({"email": "", "auth_methods": [
        {"auth_type": "mobile", "auth_identifier": "13800000000"},
        {"auth_type": " Email ", "auth_identifier": " user@example.com "}]})");
    EXPECT_EQ(fromJson<UserInfo>(twoMethods).email, QStringLiteral("user@example.com"));

    // Without a mail-like method the first identifier of any method is taken.
    const Json oneMethod = parse(R"({"email": "", "authMethods": [
        "not a map", {"auth_type": "device", "auth_identifier": ""},
        {"auth_type": "mobile", "auth_identifier": "13800000000"}]})");
    EXPECT_EQ(fromJson<UserInfo>(oneMethod).email, QStringLiteral("13800000000"));

    // A method whose identifier holds an "@" counts as mail whatever its type.
    const Json atSign = parse(R"({"auth_methods": [{"auth_type": "x", "auth_identifier": "a"},
                                                   {"auth_type": "y", "auth_identifier": "b@c"}]})");
    EXPECT_EQ(fromJson<UserInfo>(atSign).email, QStringLiteral("b@c"));
}

TEST(UserInfoRead, ResolverPrefersAnAtSignButTheReaderKeepsANonEmptyEmail)
{
    // The resolver passes over "plain-name" because it holds no "@" and takes the identifier,
    // whereas the reader keeps any email text that is already there.
    const Json withIdentifier = parse(R"({"email": "plain-name", "identifier": "id@example.com"})");
    EXPECT_EQ(resolveUserEmailFromPanelJson(withIdentifier), QStringLiteral("id@example.com"));
    EXPECT_EQ(fromJson<UserInfo>(withIdentifier).email, QStringLiteral("plain-name"));

    // With no "@" in either field the resolver goes back to the email, trimmed, and not to the
    // identifier.
    const Json withoutAt = parse(R"({"email": " plain-name ", "identifier": "other"})");
    EXPECT_EQ(resolveUserEmailFromPanelJson(withoutAt), QStringLiteral("plain-name"));
    // QString compares null and empty as equal, so this asks only for no text.
    EXPECT_EQ(resolveUserEmailFromPanelJson(parse("{}")), QString());
}

TEST(UserInfoRead, BalancesAreReadLeniently)
{
    struct Case
    {
        const char *json;
        qint64 balance;
        qint64 commission;
    };
    // A number rounds with halves going up, 12.5 to 13, and -4.9 becomes -5, but the text "12.5"
    // is no whole number and gives 0. A null commission_balance lets commissionBalance supply 7,
    // while an empty text counts as present and gives 0, so the 9 is ignored. The last row exceeds
    // qint64 and reads as 0.
    const Case cases[] = {
        {R"({"balance": "12.5"})", 0, 0},
        // Amounts computed in floating point round to the nearest cent.
        {R"({"balance": 12.5, "commission_balance": "  300 "})", 13, 300},
        {R"({"balance": 998.9999999999999, "commission": 0.49})", 999, 0},
        {R"({"balance": true, "commission_balance": null, "commissionBalance": 7})", 0, 7},
        {R"({"balance": [1], "commission": -4.9})", 0, -5},
        {R"({"balance": "abc", "commission_balance": "", "commissionBalance": 9})", 0, 0},
        {R"({"balance": 18446744073709551615})", 0, 0},
    };
    for (const Case &c : cases) {
        const UserInfo user = fromJson<UserInfo>(parse(c.json));
        EXPECT_EQ(user.balance, c.balance) << c.json;
        EXPECT_EQ(user.commissionBalance, c.commission) << c.json;
    }
}

TEST(UserInfoRead, ResponseWithoutAnObjectDataIsTheEmptyUser)
{
    // An array, a text and a missing key each give the default user without an error.
    for (const char *json : {R"({"data": [1, 2]})", R"({"data": "text"})", R"({})"})
        EXPECT_EQ(fromJson<UserInfoResponse>(parse(json)), UserInfoResponse{}) << json;
    const auto response = fromJson<UserInfoResponse>(parse(R"({"data": {"email": "a@b", "balance": 5}})"));
    // The extra parentheses keep the preprocessor from splitting the braced initializer at its
    // commas into more macro arguments.
    EXPECT_EQ(response.data,
              (UserInfo{.email = QStringLiteral("a@b"), .balance = 5, .commissionBalance = 0}));
    // The leniency belongs to the response wrapper; the user record itself must be an object.
    EXPECT_THROW(fromJson<UserInfo>(parse("[]")), JsonReadError);
}

TEST(UserInfoRead, CacheFormRoundTrips)
{
    const UserInfo user{.email = QStringLiteral("a@b.c"), .balance = 1234, .commissionBalance = -5};
    // The dumped text fixes both the key names and their order, and a negative commission must
    // survive the trip unchanged.
    const Json cached = toJson(user);
    EXPECT_EQ(cached.dump(), R"({"email":"a@b.c","balance":1234,"commission_balance":-5})");
    EXPECT_EQ(fromJson<UserInfo>(cached), user);
    EXPECT_EQ(textForm(user), QStringLiteral("UserInfo(email: a@b.c, balance: 1234, commissionBalance: -5)"));
}

// ---- SubscribeInfo ----

TEST(SubscribeInfoRead, ExpiryBelowOneIsNoExpiryAndNumericTextIsItsNumber)
{
    // Zero, a negative number and blank text all leave the optional empty, so isExpired must say
    // no rather than treat them as a moment in 1970.
    for (const char *json : {R"({"expired_at": 0})", R"({"expired_at": -100})", R"({"expired_at": "  "})"}) {
        const SubscribeInfo info = fromJson<SubscribeInfo>(parse(json));
        EXPECT_FALSE(info.expiredAt.has_value()) << json;
        EXPECT_FALSE(info.isExpired()) << json;
    }
    EXPECT_EQ(fromJson<SubscribeInfo>(parse(R"({"expired_at": " 1700000000 "})")).expiredAt, 1700000000);
}

TEST(SubscribeInfoRead, ExpiryIsSecondsOrMilliseconds)
{
    // The clock value is in milliseconds and is passed in, so the result does not depend on when
    // the test runs.
    const qint64 now = 1'700'000'000'000;
    auto expiring = [](qint64 at) { return SubscribeInfo{.expiredAt = at}; };
    // Read as seconds this is 1,699,999,999,000 ms, one second before now; the next line lies one
    // second after it.
    EXPECT_TRUE(expiring(1'699'999'999).isExpiredAt(now));
    EXPECT_FALSE(expiring(1'700'000'001).isExpiredAt(now));
    // Beyond 99,999,999,999 the value is already milliseconds.
    EXPECT_TRUE(expiring(1'699'999'999'999).isExpiredAt(now));
    EXPECT_FALSE(expiring(1'700'000'000'001).isExpiredAt(now));
    // Without an expiry the subscription does not run out.
    EXPECT_FALSE(SubscribeInfo{}.isExpiredAt(now));
}

TEST(SubscribeInfoRead, TrafficFigures)
{
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    struct Case
    {
        qint64 u;
        qint64 d;
        qint64 transferEnable;
        qint64 used;
        bool exhausted;
        bool low;
        double usage;
        qint64 remaining;
    };
    // Low means at most a tenth is left: 900 of 1000 used is low, 899 is not. Usage may pass 100,
    // as 150 of 100 gives 150. A zero or negative allowance gives 0 % and is neither low nor
    // exhausted, even with 150 used. Each negative figure is dropped before adding, so -5 and 10
    // make 10, not 5.
    const Case cases[] = {
        {300, 600, 1000, 900, false, true, 90, 100}, // exactly 10 % left
        {300, 599, 1000, 899, false, false, 89.9, 101},
        {500, 500, 1000, 1000, true, true, 100, 0},
        // More used than allowed, or no allowance: nothing is left, never a negative size.
        {50, 100, 100, 150, true, true, 150, 0},
        {50, 100, 0, 150, false, false, 0, 0},
        {0, 0, -5, 0, false, false, 0, 0},
        // Negative figures count as nothing; a sum past the largest value saturates instead of wrapping.
        {-5, 10, 100, 10, false, false, 10, 90},
        {-most, -1, 100, 0, false, false, 0, 100},
        {most, most, 1000, most, true, true, double(most) / 1000.0 * 100.0, 0},
        {most, 1, most, most, true, true, 100, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.u << "+" << c.d << "/" << c.transferEnable);
        const SubscribeInfo info{.u = c.u, .d = c.d, .transferEnable = c.transferEnable};
        EXPECT_EQ(info.usedTraffic(), c.used);
        EXPECT_EQ(info.isTrafficExhausted(), c.exhausted);
        EXPECT_EQ(info.isLowOrExhaustedTraffic(), c.low);
        // 89.9 has no exact binary form, so the comparison allows a few units in the last place.
        EXPECT_DOUBLE_EQ(info.usagePercentage(), c.usage);
        EXPECT_EQ(info.remainingTraffic(), c.remaining);
    }
    // Figures no integer holds read as nothing rather than as a wrapped value.
    const SubscribeInfo huge = fromJson<SubscribeInfo>(
        parse(R"({"u": 18446744073709551615, "d": 1e300, "transfer_enable": -1e300})"));
    EXPECT_EQ(huge.usedTraffic(), 0);
    EXPECT_EQ(huge.knownAllowance(), 0);
}

TEST(SubscribeInfoRead, AllowNewPeriodTakesOnlyItsOwnWords)
{
    struct Case
    {
        // A raw JSON fragment, so a text value carries its own quotes inside the literal.
        const char *value;
        bool expected;
    };
    // Any number but zero is true, 2.5 included. Text is trimmed and compared without case, so "
    // YES " counts, while "on" does not.
    const Case cases[] = {
        {"true", true},   {"1", true},        {"2.5", true},      {"0", false},    {R"(" YES ")", true},
        {R"("1")", true}, {R"("on")", false}, {R"("no")", false}, {"null", false}, {"[1]", false},
    };
    for (const Case &c : cases) {
        // The joined string is a temporary that lives until the whole statement ends, so the
        // pointer stays valid while parse reads it.
        const Json json = parse((std::string(R"({"allow_new_period": )") + c.value + "}").c_str());
        EXPECT_EQ(fromJson<SubscribeInfo>(json).allowNewPeriod, c.expected) << c.value;
    }
}

TEST(SubscribeInfoRead, MissingPlanIsTheUnknownPlanAndMeansNoPlan)
{
    // A plan given as text is replaced by the empty plan and does not fail the read.
    const SubscribeInfo info = fromJson<SubscribeInfo>(parse(R"({"u": 1, "plan": "gold"})"));
    EXPECT_EQ(info.plan.id, 0);
    EXPECT_EQ(info.plan.name, QString());
    // The stored name stays empty; shownName supplies the placeholder only for display.
    EXPECT_EQ(info.plan.shownName(), QStringLiteral("Unknown plan"));
    EXPECT_EQ(info.plan, SubscriptionPlan::empty());

    // No expiry is set, so the missing plan alone makes the status invalid and selects the first
    // of the two messages.
    const SubscriptionStatus status =
        subscriptionStatusFromInfo(info, QStringLiteral("no plan"), QStringLiteral("expired"));
    EXPECT_FALSE(status.isValid);
    EXPECT_EQ(status.message, QStringLiteral("no plan"));
}

TEST(SubscribeInfoRead, StatusFollowsPlanAndExpiry)
{
    const SubscriptionPlan plan{.id = 3, .name = QStringLiteral("Gold")};
    EXPECT_EQ(
        subscriptionStatusFromInfo(SubscribeInfo{.plan = plan}, QStringLiteral("n"), QStringLiteral("e")),
        (SubscriptionStatus{.isValid = true}));
    // Expired wins over a missing plan.
    EXPECT_EQ(subscriptionStatusFromInfo(SubscribeInfo{.expiredAt = 1000}, QStringLiteral("n"),
                                         QStringLiteral("e")),
              (SubscriptionStatus{.isValid = false, .message = QStringLiteral("e")}));
    // 1000 is taken as seconds and lies in 1970, so it has expired under any present clock. With
    // the messages left out, the built-in English texts are used.
    EXPECT_EQ(subscriptionStatusFromInfo(SubscribeInfo{.expiredAt = 1000, .plan = plan}).message,
              QStringLiteral("Your subscription package has expired, please renew after use"));
    EXPECT_EQ(
        subscriptionStatusFromInfo(SubscribeInfo{}).message,
        QStringLiteral("You currently do not have a valid subscription package, please purchase after use"));
}

TEST(SubscribeInfoRead, SubscribeUrlOfAnotherKindFailsTheRead)
{
    // Unlike the numbers, this field is strict: only null or a missing key may mean no URL. The
    // error also passes through the response wrapper instead of turning into the empty
    // subscription.
    EXPECT_THROW(fromJson<SubscribeInfo>(parse(R"({"subscribe_url": 5})")), JsonReadError);
    EXPECT_THROW(fromJson<SubscribeResponse>(parse(R"({"data": {"subscribe_url": {}}})")), JsonReadError);
    EXPECT_EQ(fromJson<SubscribeInfo>(parse(R"({"subscribe_url": null})")).subscribeUrl, std::nullopt);
}

TEST(SubscribeInfoRead, ResponseWithoutAnObjectDataIsTheEmptySubscription)
{
    for (const char *json : {R"({"data": [1]})", R"({"data": "x"})", R"({"data": null})"})
        EXPECT_EQ(fromJson<SubscribeResponse>(parse(json)).data, SubscribeInfo::empty()) << json;
}

TEST(SubscribeInfoRead, LenientNumbersEverywhere)
{
    const SubscribeInfo info = fromJson<SubscribeInfo>(parse(R"({
        "u": "10", "d": 20.9, "transfer_enable": "1e3", "reset_day": " 7 ", "device_limit": false,
        "alive_ip": "2", "plan": {"id": "9", "name": 42, "month_price": "1500"}})"));
    EXPECT_EQ(info.u, 10);
    // Fractions are cut off here, 20.9 to 20, whereas user balances are rounded.
    EXPECT_EQ(info.d, 20);
    // Exponent text is not accepted as a number, so "1e3" gives 0 and not 1000.
    EXPECT_EQ(info.transferEnable, 0);
    EXPECT_EQ(info.resetDay, 7);
    // A value of the wrong kind leaves an optional field absent, which differs from a limit of 0.
    EXPECT_EQ(info.deviceLimit, std::nullopt);
    EXPECT_EQ(info.aliveIp, 2);
    EXPECT_EQ(info.plan, (SubscriptionPlan{.id = 9, .name = QStringLiteral("42"), .monthPrice = 1500}));
}

TEST(SubscribeInfoRead, CacheFormHasEveryKeyInOrderAndRoundTrips)
{
    // The numbers all differ, so two fields swapped by the writer or the reader would break the
    // equality.
    const SubscribeInfo full{.expiredAt = 1'800'000'000,
                             .u = 1,
                             .d = 2,
                             .transferEnable = 3,
                             .plan = {.id = 4, .name = QStringLiteral("Pro"), .monthPrice = 500},
                             .subscribeUrl = QStringLiteral("https://sub.example/x"),
                             .resetDay = 5,
                             .deviceLimit = 6,
                             .aliveIp = 7,
                             .allowNewPeriod = true};
    EXPECT_EQ(fromJson<SubscribeInfo>(toJson(full)), full);
    // Absent values are written as null instead of being left out, so the set of keys stays the
    // same for every record.
    EXPECT_EQ(
        toJson(SubscribeInfo{}).dump(),
        R"({"expired_at":null,"u":0,"d":0,"transfer_enable":0,"plan":{"id":0,"name":"","month_price":null},)"
        R"("subscribe_url":null,"reset_day":null,"device_limit":null,"alive_ip":null,"allow_new_period":false})");
    const SubscribeInfo empty = SubscribeInfo::empty();
    EXPECT_EQ(fromJson<SubscribeInfo>(toJson(empty)), empty);
    EXPECT_EQ(fromJson<SubscribeResponse>(toJson(SubscribeResponse{.data = full})).data, full);
}

TEST(SubscribeInfoValue, EqualityHashAndTextCoverEveryField)
{
    // The records differ only in an absent price against a price of 0, which equality and hash
    // must keep apart.
    const SubscribeInfo absentPrice{.plan = {.id = 1, .name = QStringLiteral("A")}};
    SubscribeInfo zeroPrice = absentPrice;
    zeroPrice.plan.monthPrice = 0;
    EXPECT_NE(absentPrice, zeroPrice);
    EXPECT_NE(qHash(absentPrice), qHash(zeroPrice));
    EXPECT_EQ(qHash(zeroPrice), qHash(SubscribeInfo(zeroPrice)));

    EXPECT_EQ(
        textForm(absentPrice),
        QStringLiteral("SubscribeInfo(expiredAt: null, u: 0, d: 0, transferEnable: 0, plan: "
                       "SubscriptionPlan(id: 1, name: A, monthPrice: null), subscribeUrl: null, resetDay: "
                       "null, deviceLimit: null, aliveIp: null, allowNewPeriod: false)"));
    // The first 28 characters reach just into the nested record, enough to show that it is printed
    // in place.
    EXPECT_EQ(textForm(SubscribeResponse{}).left(28), QStringLiteral("SubscribeResponse(data: Subs"));
}

} // namespace
