/*
 * Turns loosely typed panel JSON into account records and back. The readers look values up with a
 * helper that yields a shared null for whatever is missing, then convert them with helpers that
 * return nothing instead of failing, so an unreadable field becomes 0 or empty text. When the
 * plain e-mail field is blank, the user reader searches the sign-in methods for an identifier.
 */
#include "models/user_info.h"

#include "models/plan.h"

#include <QHashFunctions>
#include <cmath>
#include <limits>

namespace AccountJson {

std::optional<qint64> jsonInt(const Json &value)
{
    // is_number_integer is also true for unsigned values, which can exceed the signed range, so
    // those are left to the check below.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    if (value.is_number_float()) {
        // Truncation goes towards zero: 12.9 gives 12 and -12.9 gives -12. NaN fails the range
        // test below and gives nothing.
        const double number = std::trunc(value.get<double>());
        // Both bounds are powers of two, so the comparisons are exact.
        if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0))
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
        if (text.isEmpty())
            return std::nullopt;
        bool ok = false;
        // The whole text has to be an integer: "12.5" gives nothing, although the JSON number 12.5
        // gives 12.
        const qint64 number = text.toLongLong(&ok, 10);
        if (!ok)
            return std::nullopt;
        return number;
    }
    return std::nullopt;
}

qint64 userInfoInt(const Json &value)
{
    return jsonInt(value).value_or(0);
}

std::optional<QString> textOf(const Json &value)
{
    if (value.is_null())
        return std::nullopt;
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // The replace handler turns invalid UTF-8 inside a list or object into a replacement
    // character, where the default one would throw.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

const Json &valueAt(const Json &object, std::string_view key)
{
    // Static, because the returned reference must stay valid after the call. A found value is a
    // reference into `object` and lives no longer than that does.
    static const Json null;
    if (!object.is_object())
        return null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

} // namespace AccountJson

namespace {

using AccountJson::textOf;
using AccountJson::valueAt;

QString trimmedText(const Json &value)
{
    return textOf(value).value_or(QString()).trimmed();
}

} // namespace

template <> UserInfo fromJson<UserInfo>(const Json &json)
{
    if (!json.is_object())
        json_detail::throwWrongKind(json, "object");
    UserInfo user;
    user.email = trimmedText(valueAt(json, "email"));
    // Only a blank field starts the search; a sign-in name without "@" is kept as it is.
    if (user.email.isEmpty())
        user.email = resolveUserEmailFromPanelJson(json);
    user.balance = ShopJson::cents(valueAt(json, "balance"), AccountJson::jsonInt).value_or(0);
    // The first spelling whose value is not null decides. If no amount can be read from it the
    // balance is 0, and the later spellings are not tried.
    for (const char *key : {"commission_balance", "commissionBalance", "commission"}) {
        const Json &value = valueAt(json, key);
        if (!value.is_null()) {
            user.commissionBalance = ShopJson::cents(value, AccountJson::jsonInt).value_or(0);
            break;
        }
    }
    user.giftBalance = ShopJson::cents(valueAt(json, "gift_amount"), AccountJson::jsonInt).value_or(0);
    return user;
}

Json toJson(const UserInfo &user)
{
    Json json{{"email", user.email}, {"balance", user.balance}, {"commission_balance", user.commissionBalance}};
    // A gift balance left out here reads back as 0, so the round trip keeps it.
    if (user.giftBalance != 0)
        json["gift_amount"] = user.giftBalance;
    return json;
}

QString textForm(const UserInfo &user)
{
    return QStringLiteral("UserInfo(email: %1, balance: %2, commissionBalance: %3)")
        .arg(user.email)
        .arg(user.balance)
        .arg(user.commissionBalance);
}

size_t qHash(const UserInfo &user, size_t seed)
{
    return qHashMulti(seed, QStringLiteral("UserInfo"), user.email, user.balance, user.commissionBalance,
                      user.giftBalance);
}

template <> UserInfoResponse fromJson<UserInfoResponse>(const Json &json)
{
    if (!json.is_object())
        json_detail::throwWrongKind(json, "object");
    const Json &data = valueAt(json, "data");
    // Tested first because the user reader would throw on a missing or null "data".
    if (!data.is_object())
        return UserInfoResponse{};
    return UserInfoResponse{.data = fromJson<UserInfo>(data)};
}

Json toJson(const UserInfoResponse &response)
{
    return Json{{"data", toJson(response.data)}};
}

QString textForm(const UserInfoResponse &response)
{
    return QStringLiteral("UserInfoResponse(data: %1)").arg(textForm(response.data));
}

size_t qHash(const UserInfoResponse &response, size_t seed)
{
    return qHashMulti(seed, QStringLiteral("UserInfoResponse"), response.data);
}

QString resolveUserEmailFromPanelJson(const Json &json)
{
    const QString email = trimmedText(valueAt(json, "email"));
    if (!email.isEmpty() && email.contains(QLatin1Char('@')))
        return email;

    // A pointer, so that it can be switched to the second spelling. That happens only when the
    // first is missing or null; an empty list there still counts as found.
    const Json *methods = &valueAt(json, "auth_methods");
    if (methods->is_null())
        methods = &valueAt(json, "authMethods");
    if (methods->is_array()) {
        for (const Json &method : *methods) {
            if (!method.is_object())
                continue;
            const QString type = trimmedText(valueAt(method, "auth_type")).toLower();
            const QString identifier = trimmedText(valueAt(method, "auth_identifier"));
            if (identifier.isEmpty())
                continue;
            if (type == QLatin1String("email") || type.contains(QLatin1String("mail")) ||
                identifier.contains(QLatin1Char('@')))
                return identifier;
        }
        // Reached when no method looks like mail. Given a phone number followed by a mail entry,
        // the first pass has already returned the mail identifier; given the phone number alone,
        // this pass returns it.
        for (const Json &method : *methods) {
            if (!method.is_object())
                continue;
            const QString identifier = trimmedText(valueAt(method, "auth_identifier"));
            if (!identifier.isEmpty())
                return identifier;
        }
    }

    const QString identifier = trimmedText(valueAt(json, "identifier"));
    if (identifier.contains(QLatin1Char('@')))
        return identifier;
    // Here `email` is either empty or a name without "@".
    return email;
}
