/*
 * Turns invite records into typed structs and back into JSON, and hashes them. Field reads go
 * through the AccountJson helpers, so an unreadable field becomes 0 or empty text, while a value
 * that is not an object throws. The response reader calls the single-code reader for its elements,
 * and the writers nest the same way under the same keys.
 */
#include "models/invite.h"

#include "models/user_info.h"

#include <QHashFunctions>

namespace {

qint64 intAt(const Json &json, const char *key)
{
    return AccountJson::userInfoInt(AccountJson::valueAt(json, key));
}

} // namespace

template <> InviteCode fromJson<InviteCode>(const Json &json)
{
    if (!json.is_object())
        json_detail::throwWrongKind(json, "object");
    return InviteCode{
        .id = intAt(json, "id"),
        .userId = intAt(json, "user_id"),
        .code = AccountJson::textOf(AccountJson::valueAt(json, "code")).value_or(QString()),
        .status = intAt(json, "status"),
        .pv = intAt(json, "pv"),
        .createdAt = intAt(json, "created_at"),
        .updatedAt = intAt(json, "updated_at"),
    };
}

Json toJson(const InviteCode &code)
{
    return Json{{"id", code.id},
                {"user_id", code.userId},
                {"code", code.code},
                {"status", code.status},
                {"pv", code.pv},
                {"created_at", code.createdAt},
                {"updated_at", code.updatedAt}};
}

template <> InviteCodeResponse fromJson<InviteCodeResponse>(const Json &json)
{
    if (!json.is_object())
        json_detail::throwWrongKind(json, "object");
    InviteCodeResponse response;
    const Json &codes = AccountJson::valueAt(json, "codes");
    if (codes.is_array()) {
        for (const Json &code : codes) {
            // Testing the kind first keeps the strict reader above from throwing, so one stray
            // element cannot cost the whole response.
            if (code.is_object())
                response.codes.append(fromJson<InviteCode>(code));
        }
    }
    const Json &stat = AccountJson::valueAt(json, "stat");
    if (stat.is_array()) {
        // Positions carry the meaning, so an unreadable element is stored as 0 and not skipped:
        // [5, null, 300, 10] gives 5, 0, 300, 10, and the pending commission stays at index 2.
        for (const Json &value : stat)
            response.stat.push_back(AccountJson::userInfoInt(value));
    }
    return response;
}

Json toJson(const InviteCodeResponse &response)
{
    Json codes = Json::array();
    for (const InviteCode &code : response.codes)
        codes.push_back(toJson(code));
    return Json{{"codes", std::move(codes)}, {"stat", response.stat}};
}

size_t qHash(const InviteCode &code, size_t seed)
{
    return qHashMulti(seed, code.id, code.userId, code.code, code.status, code.pv, code.createdAt,
                      code.updatedAt);
}

size_t qHash(const InviteCodeResponse &response, size_t seed)
{
    // The codes' hash seeds that of the figures, joining both lists in one value.
    seed = qHashRange(response.codes.begin(), response.codes.end(), seed);
    return qHashRange(response.stat.begin(), response.stat.end(), seed);
}
