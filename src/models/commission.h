#pragma once

#include "common/json_read.h"

#include <QList>
#include <QString>

// One row of the commission log; amounts in cents.
struct CommissionRecord
{
    qint64 id = 0;
    QString tradeNo{};
    qint64 orderAmount = 0;
    // The commission earned on the order; negative for commission taken away (a refund, a withdrawal or a
    // transfer to the balance).
    qint64 getAmount = 0;
    qint64 createdAt = 0;

    bool operator==(const CommissionRecord &) const = default;
};

struct CommissionRecordsResponse
{
    QList<CommissionRecord> data{};
    qint64 total = 0;

    bool operator==(const CommissionRecordsResponse &) const = default;
};

// Integers as the panels send them: booleans as 1 and 0, numbers truncated, whole-number texts parsed,
// anything else 0.
qint64 boolToIntFromJson(const Json &value);

// "trade_no" must be text or absent (JsonReadError otherwise).
template <> CommissionRecord fromJson<CommissionRecord>(const Json &json);
Json toJson(const CommissionRecord &record);
// "data" must be a list of rows (JsonReadError otherwise); "total" 0 when absent.
template <> CommissionRecordsResponse fromJson<CommissionRecordsResponse>(const Json &json);
Json toJson(const CommissionRecordsResponse &response);
// Equal records hash alike; a response hashes its rows in order.
size_t qHash(const CommissionRecord &record, size_t seed = 0);
size_t qHash(const CommissionRecordsResponse &response, size_t seed = 0);
