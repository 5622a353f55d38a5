/*
 * Checks that equality and qHash agree for invite codes, commission rows and the responses holding
 * them. Records read twice from one JSON value must be equal, hash alike and collapse to one entry
 * in a QSet. Changing the order of a list, the total or a single field must change the hash.
 */
#include "models/commission.h"
#include "models/invite.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;

TEST(InviteRecordsHash, RecordsReadFromTheSameJsonAreEqualAndHashAlike)
{
    const Json codes = Json::parse(R"({"codes": [
        {"id": 1, "user_id": 7, "code": "AB12", "status": 0, "pv": 3, "created_at": 1700000000, "updated_at": 1700000001},
        {"id": 2, "user_id": 7, "code": "CD34", "status": 1, "pv": 0, "created_at": 1700000100, "updated_at": 1700000101}],
        "stat": [4, 1200, 300, 10]})");
    // Two separate reads, so equality has to come from the contents and not from one record being
    // a copy of the other.
    const InviteCodeResponse a = fromJson<InviteCodeResponse>(codes);
    const InviteCodeResponse b = fromJson<InviteCodeResponse>(codes);
    // Stops the test here, since comparing hashes means little once the records differ.
    ASSERT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // Equal values must also hash alike under a seed other than the default.
    EXPECT_EQ(qHash(a.codes.at(0), 11), qHash(b.codes.at(0), 11));
    // The set drops the second code only if both its hash and its equality match the first.
    EXPECT_EQ(QSet<InviteCode>({a.codes.at(0), b.codes.at(0)}).size(), 1);

    const Json records = Json::parse(R"({"data": [
        {"id": 5, "trade_no": "T1", "order_amount": 1000, "get_amount": 100, "created_at": 1700000000},
        {"id": 6, "trade_no": "T2", "order_amount": 2000, "get_amount": 200, "created_at": 1700000300}],
        "total": 2})");
    const CommissionRecordsResponse c = fromJson<CommissionRecordsResponse>(records);
    const CommissionRecordsResponse d = fromJson<CommissionRecordsResponse>(records);
    ASSERT_EQ(c, d);
    EXPECT_EQ(qHash(c), qHash(d));
    EXPECT_EQ(QSet<CommissionRecord>({c.data.at(1), d.data.at(1)}).size(), 1);
}

TEST(InviteRecordsHash, ListsInAnotherOrderAreNeitherEqualNorHashedAlike)
{
    InviteCodeResponse codes;
    codes.codes = {InviteCode{.id = 1, .code = QStringLiteral("A")},
                   InviteCode{.id = 2, .code = QStringLiteral("B")}};
    codes.stat = {1, 2, 3, 4};
    InviteCodeResponse swapped = codes;
    // The same elements remain, so a hash that merely summed them would miss the change.
    std::swap(swapped.codes[0], swapped.codes[1]);
    EXPECT_NE(codes, swapped);
    EXPECT_NE(qHash(codes), qHash(swapped));
    InviteCodeResponse figures = codes;
    figures.stat = {4, 3, 2, 1};
    EXPECT_NE(qHash(codes), qHash(figures));

    CommissionRecordsResponse records;
    records.data = {CommissionRecord{.id = 1, .getAmount = 10}, CommissionRecord{.id = 2, .getAmount = 20}};
    records.total = 2;
    CommissionRecordsResponse reordered = records;
    std::swap(reordered.data[0], reordered.data[1]);
    EXPECT_NE(records, reordered);
    EXPECT_NE(qHash(records), qHash(reordered));
    CommissionRecordsResponse counted = records;
    // The total is independent of the rows held: two rows with a total of 3 make a different
    // response.
    counted.total = 3;
    EXPECT_NE(qHash(records), qHash(counted));

    // Each field of a row counts.
    const CommissionRecord row{
        .id = 1, .tradeNo = QStringLiteral("T"), .orderAmount = 2, .getAmount = 3, .createdAt = 4};
    CommissionRecord changed = row;
    changed.tradeNo = QStringLiteral("U");
    EXPECT_NE(qHash(row), qHash(changed));
    // Starts again from the unchanged row, so that createdAt is the only difference tested next.
    changed = row;
    changed.createdAt = 5;
    EXPECT_NE(qHash(row), qHash(changed));
}

} // namespace
