#pragma once

#include "common/json_read.h"
#include "models/user_info.h"

#include <QDateTime>
#include <QString>
#include <optional>

// The account's plan as the panel reports it.
struct SubscriptionPlan
{
    // 0 when the account has no plan.
    qint64 id = 0;
    QString name{};
    // In cents.
    std::optional<qint64> monthPrice{};

    // No plan: id 0, no name, no price.
    static SubscriptionPlan empty();
    // The name to show: the panel's, else "Unknown plan" in the language of the moment (the record keeps
    // no text of the program's, so it reads right after a language switch).
    QString shownName() const;

    bool operator==(const SubscriptionPlan &) const = default;
};

// Lenient: a missing or unreadable "id" is 0, "name" the empty text. Throws JsonReadError only when
// `json` is not an object.
template <> SubscriptionPlan fromJson<SubscriptionPlan>(const Json &json);
// {"id", "name", "month_price"}.
Json toJson(const SubscriptionPlan &plan);
QString textForm(const SubscriptionPlan &plan);
size_t qHash(const SubscriptionPlan &plan, size_t seed = 0);

// The subscription as the panel reports it (legacy shape; PPanel replies are reshaped into it). The
// account caches store it in the form of toJson.
struct SubscribeInfo
{
    // Unix time in seconds, or in milliseconds when beyond 99,999,999,999; none: no expiry.
    std::optional<qint64> expiredAt{};
    // Bytes uploaded and downloaded in the current period.
    qint64 u = 0;
    qint64 d = 0;
    // The traffic allowance in bytes; 0 or less: none is known.
    qint64 transferEnable = 0;
    SubscriptionPlan plan{};
    // Where the subscription profile is downloaded from.
    std::optional<QString> subscribeUrl{};
    // Days until the allowance resets.
    std::optional<qint64> resetDay{};
    std::optional<qint64> deviceLimit{};
    // Devices or addresses online now.
    std::optional<qint64> aliveIp{};
    // The panel lets the next billing period start early.
    bool allowNewPeriod = false;

    // No expiry, no traffic, the empty plan, nothing else.
    static SubscribeInfo empty();

    // The expiry lies before `nowMs` (milliseconds since the epoch).
    bool isExpiredAt(qint64 nowMs) const;
    bool isExpired() const { return isExpiredAt(QDateTime::currentMSecsSinceEpoch()); }
    // Panels send negative, huge and overflowing figures; the sizes below are never negative and never
    // wrap. Bytes used: `u` + `d`, each below 0 counted as 0, the sum saturated at the largest value.
    qint64 usedTraffic() const;
    // The allowance, 0 when none is known (0 or less).
    qint64 knownAllowance() const { return transferEnable > 0 ? transferEnable : 0; }
    bool isTrafficExhausted() const;
    // 10 % or less of a known allowance left.
    bool isLowOrExhaustedTraffic() const;
    // Above 100 when more was used than allowed; 0 without an allowance; never negative.
    double usagePercentage() const;
    // The allowance left; 0 once it is used up or without an allowance.
    qint64 remainingTraffic() const;

    bool operator==(const SubscribeInfo &) const = default;
};

// Lenient, except that a "subscribe_url" that is neither text nor null fails the read (JsonReadError),
// as does a `json` that is not an object.
template <> SubscribeInfo fromJson<SubscribeInfo>(const Json &json);
// Every key in declaration order, absent values as null: the cache form.
Json toJson(const SubscribeInfo &info);
QString textForm(const SubscribeInfo &info);
size_t qHash(const SubscribeInfo &info, size_t seed = 0);

// A subscription reply: {"data": subscription}.
struct SubscribeResponse
{
    SubscribeInfo data{};

    bool operator==(const SubscribeResponse &) const = default;
};

// A "data" that is not an object gives SubscribeInfo::empty(). Throws as SubscribeInfo's reader does.
template <> SubscribeResponse fromJson<SubscribeResponse>(const Json &json);
Json toJson(const SubscribeResponse &response);
QString textForm(const SubscribeResponse &response);
size_t qHash(const SubscribeResponse &response, size_t seed = 0);

// Whether the subscription may be used (the connect button and the proxy selector), and the text to
// show when it may not.
struct SubscriptionStatus
{
    bool isValid = false;
    std::optional<QString> message{};

    bool operator==(const SubscriptionStatus &) const = default;
};

// Valid (no message) when there is a plan that has not expired; otherwise invalid with `expiredMessage`
// when expired, else `noPlanMessage`.
SubscriptionStatus subscriptionStatusFromInfo(const SubscribeInfo &info, const QString &noPlanMessage,
                                              const QString &expiredMessage);
// The same with the localised `noPlan` and `planExpired` texts.
SubscriptionStatus subscriptionStatusFromInfo(const SubscribeInfo &info);

// The lenient flag reader of "allow_new_period": booleans, non-zero numbers, "1", "true", "yes".
bool coerceAllowNewPeriod(const Json &value);
