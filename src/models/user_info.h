#pragma once

#include "common/json_read.h"

#include <QString>
#include <optional>

// The panels send numbers as integers, floating-point numbers or numeric text, and texts where numbers
// are expected; the account records read every such value leniently instead of failing.
namespace AccountJson {
// An integer: integers as they are, other numbers truncated, trimmed decimal text parsed; nothing for
// null, booleans, blank or unparsable text, lists, objects and numbers out of range.
std::optional<qint64> jsonInt(const Json &value);
// As jsonInt, with 0 in place of nothing.
qint64 userInfoInt(const Json &value);
// A scalar's text ("12", "12.5", "true"; a list or an object as compact JSON); nothing for null.
std::optional<QString> textOf(const Json &value);
// The value at `key` when `object` is an object that holds it, else null.
const Json &valueAt(const Json &object, std::string_view key);
} // namespace AccountJson

// The signed-in user as the panel reports it (legacy shape; PPanel replies are reshaped into it).
struct UserInfo
{
    // The account's e-mail or sign-in identifier; never absent, may be empty.
    QString email{};
    // In the panel's smallest currency unit (cents).
    qint64 balance = 0;
    qint64 commissionBalance = 0;
    // PPanel's gift balance, which pays for plans before anything is charged; 0 elsewhere.
    qint64 giftBalance = 0;

    bool operator==(const UserInfo &) const = default;
};

// Reads the user from an object; every field falls back (empty text, 0) instead of failing. Throws
// JsonReadError only when `json` is not an object.
template <> UserInfo fromJson<UserInfo>(const Json &json);
// {"email", "balance", "commission_balance"} and "gift_amount" when there is one: the cache form.
Json toJson(const UserInfo &user);
QString textForm(const UserInfo &user);
size_t qHash(const UserInfo &user, size_t seed = 0);

// A user reply: {"data": user}.
struct UserInfoResponse
{
    UserInfo data{};

    bool operator==(const UserInfoResponse &) const = default;
};

// A "data" that is not an object gives the empty user. Throws JsonReadError only when `json` is not an
// object.
template <> UserInfoResponse fromJson<UserInfoResponse>(const Json &json);
Json toJson(const UserInfoResponse &response);
QString textForm(const UserInfoResponse &response);
size_t qHash(const UserInfoResponse &response, size_t seed = 0);

// The account's e-mail address from a panel user record: "email" when it holds an "@", else the
// identifier of the first mail-like sign-in method, else the first identifier of any method, else
// "identifier" when it holds an "@", else "email" as it was (possibly empty).
QString resolveUserEmailFromPanelJson(const Json &json);
