/*
 * Turns replies of the commission log into records and back into JSON, and hashes both. A response
 * is read from the outside in: its own shape first, then each row through the record reader.
 * Numbers are read leniently, while a wrong shape stops the whole read.
 */
#include "models/commission.h"

#include "models/user_info.h"

#include <QHashFunctions>

qint64 boolToIntFromJson(const Json &value)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    // A value jsonInt can't turn into an integer ends as 0, so a malformed amount looks the same
    // as a real zero.
    return AccountJson::jsonInt(value).value_or(0);
}

template <> CommissionRecord fromJson<CommissionRecord>(const Json &json)
{
    if (!json.is_object())
        json_detail::throwWrongKind(json, "object");
    const auto at = [&json](const char *key) -> const Json & { return AccountJson::valueAt(json, key); };
    const Json &tradeNo = at("trade_no");
    // Null passes here and becomes a null QString, which compares equal to an empty one.
    if (!tradeNo.is_null() && !tradeNo.is_string())
        throw JsonReadError("trade_no", "expected text, got " + json_detail::kindName(tradeNo));
    return CommissionRecord{
        .id = boolToIntFromJson(at("id")),
        .tradeNo = tradeNo.is_string() ? QString::fromStdString(tradeNo.get<std::string>()) : QString(),
        .orderAmount = boolToIntFromJson(at("order_amount")),
        .getAmount = boolToIntFromJson(at("get_amount")),
        .createdAt = boolToIntFromJson(at("created_at")),
    };
}

Json toJson(const CommissionRecord &record)
{
    return Json{{"id", record.id},
                {"trade_no", record.tradeNo},
                {"order_amount", record.orderAmount},
                {"get_amount", record.getAmount},
                {"created_at", record.createdAt}};
}

template <> CommissionRecordsResponse fromJson<CommissionRecordsResponse>(const Json &json)
{
    if (!json.is_object())
        json_detail::throwWrongKind(json, "object");
    const Json &data = AccountJson::valueAt(json, "data");
    if (!data.is_array())
        throw JsonReadError("data", "expected a list, got " + json_detail::kindName(data));
    CommissionRecordsResponse response{.total = boolToIntFromJson(AccountJson::valueAt(json, "total"))};
    for (std::size_t i = 0; i < data.size(); ++i) {
        try {
            response.data.append(fromJson<CommissionRecord>(data[i]));
        } catch (const JsonReadError &e) {
            // The path is built from the inside out: a bad "trade_no" in the third row is put
            // under "[2]" first, then under "data".
            throw e.under("[" + std::to_string(i) + "]").under("data");
        }
    }
    return response;
}

Json toJson(const CommissionRecordsResponse &response)
{
    // Starting from an array matters for an empty response: a default Json is null, which the
    // reader above rejects as "data".
    Json rows = Json::array();
    for (const CommissionRecord &record : response.data)
        rows.push_back(toJson(record));
    return Json{{"data", std::move(rows)}, {"total", response.total}};
}

size_t qHash(const CommissionRecord &record, size_t seed)
{
    return qHashMulti(seed, record.id, record.tradeNo, record.orderAmount, record.getAmount,
                      record.createdAt);
}

size_t qHash(const CommissionRecordsResponse &response, size_t seed)
{
    // The hash of the rows becomes the seed for the total.
    return qHashMulti(qHashRange(response.data.begin(), response.data.end(), seed), response.total);
}
