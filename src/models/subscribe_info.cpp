/*
 * Turns the panel's subscription JSON into records and back, and derives from them the traffic
 * figures and whether the subscription may be used. A reply is read from the outside in: the
 * response reader passes "data" to the SubscribeInfo reader, which passes "plan" to the plan
 * reader. The records keep the traffic counters as reported; usedTraffic() clamps them on each
 * call, and the other traffic methods build on it.
 */
#include "models/subscribe_info.h"

#include "common/date_time_ext.h"
#include "l10n/app_localizations.h"
#include "models/plan.h"
#include "models/record_support.h"

#include <QHashFunctions>
#include <algorithm>
#include <limits>

namespace {

using AccountJson::jsonInt;
using AccountJson::textOf;
using AccountJson::valueAt;

} // namespace

// ---- SubscriptionPlan ----

SubscriptionPlan SubscriptionPlan::empty()
{
    // Id 0 is the mark that subscriptionStatusFromInfo() takes for "no plan", so an empty plan
    // needs no flag of its own.
    return SubscriptionPlan{.id = 0, .name = QString(), .monthPrice = std::nullopt};
}

QString SubscriptionPlan::shownName() const
{
    return name.isEmpty() ? appLocalizations().unknownPlanName() : name;
}

template <> SubscriptionPlan fromJson<SubscriptionPlan>(const Json &json)
{
    if (!json.is_object())
        json_detail::throwWrongKind(json, "object");
    // A plan whose id can't be read gets id 0 and so counts as no plan later on, even when its
    // name was read.
    return SubscriptionPlan{
        .id = jsonInt(valueAt(json, "id")).value_or(0),
        .name = textOf(valueAt(json, "name")).value_or(QString()),
        .monthPrice = ShopJson::cents(valueAt(json, "month_price"), jsonInt),
    };
}

Json toJson(const SubscriptionPlan &plan)
{
    return Json{{"id", plan.id}, {"name", plan.name}, {"month_price", plan.monthPrice}};
}

QString textForm(const SubscriptionPlan &plan)
{
    using record_text::textOf;
    // The three texts go in with one arg() call, so a plan name that itself contains "%3" is left
    // alone. Chained calls would replace it.
    return QStringLiteral("SubscriptionPlan(id: %1, name: %2, monthPrice: %3)")
        .arg(textOf(plan.id), textOf(plan.name), textOf(plan.monthPrice));
}

size_t qHash(const SubscriptionPlan &plan, size_t seed)
{
    return qHashMulti(seed, QStringLiteral("SubscriptionPlan"), plan.id, plan.name,
                      record_hash::hashOf(plan.monthPrice));
}

// ---- SubscribeInfo ----

SubscribeInfo SubscribeInfo::empty()
{
    return SubscribeInfo{.plan = SubscriptionPlan::empty()};
}

bool SubscribeInfo::isExpiredAt(qint64 nowMs) const
{
    // fromJson() already drops an expiry below 1, but a record filled in by other means can hold
    // 0, which also means no expiry.
    if (!expiredAt || *expiredAt == 0)
        return false;
    // The comparison is strict and in milliseconds: an expiry of 1700000000 seconds becomes
    // 1700000000000, which is not yet expired at that very millisecond but is at 1700000000001.
    return unixEpochToMillis(*expiredAt) < nowMs;
}

qint64 SubscribeInfo::usedTraffic() const
{
    const qint64 up = std::max<qint64>(u, 0);
    const qint64 down = std::max<qint64>(d, 0);
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    // Tests for overflow before adding, because a signed sum that overflows is undefined. `largest
    // - up` can't overflow itself, as `up` is at least 0. With u = -5 and d = 100 the result is
    // 100; with u at the largest value and d = 1, 1 > 0 holds and the largest value is returned.
    return down > largest - up ? largest : up + down;
}

bool SubscribeInfo::isTrafficExhausted() const
{
    // Without the first test an unknown allowance of 0 with nothing used would count as exhausted,
    // since 0 >= 0.
    return transferEnable >= 1 && usedTraffic() >= transferEnable;
}

bool SubscribeInfo::isLowOrExhaustedTraffic() const
{
    // An unknown allowance is never low, and leaving here also keeps the division below from
    // dividing by 0.
    if (transferEnable <= 0)
        return false;
    if (isTrafficExhausted())
        return true;
    // The limit is included: of 1000 bytes allowed, 900 used leaves 0.1 and counts as low, while
    // 899 used leaves 0.101 and does not.
    return double(remainingTraffic()) / double(transferEnable) <= 0.1;
}

double SubscribeInfo::usagePercentage() const
{
    if (transferEnable <= 0)
        return 0;
    return double(usedTraffic()) / double(transferEnable) * 100.0;
}

// Overuse ends at 0: an allowance of 100 with 150 used gives -50, which is raised to 0.
qint64 SubscribeInfo::remainingTraffic() const
{
    // Both are at least 0 here, so the difference cannot overflow.
    return std::max<qint64>(knownAllowance() - usedTraffic(), 0);
}

bool coerceAllowNewPeriod(const Json &value)
{
    if (value.is_boolean())
        return value.get<bool>();
    // Negative and fractional numbers count as set too: -1 and 0.5 both give true.
    if (value.is_number())
        return value.get<double>() != 0;
    if (value.is_string()) {
        // Case and outer spaces don't matter, so " Yes " is true; other texts, such as "on" or
        // "2", are false.
        const QString text = QString::fromStdString(value.get<std::string>()).trimmed().toLower();
        return text == QLatin1String("1") || text == QLatin1String("true") || text == QLatin1String("yes");
    }
    return false;
}

template <> SubscribeInfo fromJson<SubscribeInfo>(const Json &json)
{
    if (!json.is_object())
        json_detail::throwWrongKind(json, "object");
    const Json &plan = valueAt(json, "plan");
    std::optional<qint64> expiredAt = jsonInt(valueAt(json, "expired_at"));
    // An expiry of 0 or less becomes absent, so such a subscription never expires and is written
    // back as null.
    if (expiredAt && *expiredAt < 1)
        expiredAt.reset();
    // The one value that is not read leniently: a URL of another kind points at a broken reply.
    const Json &url = valueAt(json, "subscribe_url");
    // Stays unset when the value is null; text is taken as it is, even when empty.
    std::optional<QString> subscribeUrl;
    if (url.is_string())
        subscribeUrl = QString::fromStdString(url.get<std::string>());
    else if (!url.is_null())
        throw JsonReadError("subscribe_url", "expected text, got " + json_detail::kindName(url));
    // Counters that can't be read become 0, while the reset day, device limit and online count
    // stay absent, so "not reported" remains distinct from 0. A "plan" that is no object gives the
    // empty plan here, because the plan reader would throw on it.
    return SubscribeInfo{
        .expiredAt = expiredAt,
        .u = jsonInt(valueAt(json, "u")).value_or(0),
        .d = jsonInt(valueAt(json, "d")).value_or(0),
        .transferEnable = jsonInt(valueAt(json, "transfer_enable")).value_or(0),
        .plan = plan.is_object() ? fromJson<SubscriptionPlan>(plan) : SubscriptionPlan::empty(),
        .subscribeUrl = subscribeUrl,
        .resetDay = jsonInt(valueAt(json, "reset_day")),
        .deviceLimit = jsonInt(valueAt(json, "device_limit")),
        .aliveIp = jsonInt(valueAt(json, "alive_ip")),
        .allowNewPeriod = coerceAllowNewPeriod(valueAt(json, "allow_new_period")),
    };
}

Json toJson(const SubscribeInfo &info)
{
    // These are the keys that fromJson() reads, so a cached record goes through the same reader
    // again; renaming one here alone would lose that value.
    return Json{
        {"expired_at", info.expiredAt},
        {"u", info.u},
        {"d", info.d},
        {"transfer_enable", info.transferEnable},
        {"plan", toJson(info.plan)},
        {"subscribe_url", info.subscribeUrl},
        {"reset_day", info.resetDay},
        {"device_limit", info.deviceLimit},
        {"alive_ip", info.aliveIp},
        {"allow_new_period", info.allowNewPeriod},
    };
}

QString textForm(const SubscribeInfo &info)
{
    using record_text::textOf;
    return QStringLiteral("SubscribeInfo(expiredAt: %1, u: %2, d: %3, transferEnable: %4, plan: %5, "
                          "subscribeUrl: %6, resetDay: %7, deviceLimit: %8, aliveIp: %9, "
                          "allowNewPeriod: %10)")
        .arg(textOf(info.expiredAt), textOf(info.u), textOf(info.d), textOf(info.transferEnable),
             textForm(info.plan), textOf(info.subscribeUrl), textOf(info.resetDay), textOf(info.deviceLimit),
             textOf(info.aliveIp), textOf(info.allowNewPeriod));
}

size_t qHash(const SubscribeInfo &info, size_t seed)
{
    using record_hash::hashOf;
    return qHashMulti(seed, QStringLiteral("SubscribeInfo"), hashOf(info.expiredAt), info.u, info.d,
                      info.transferEnable, info.plan, hashOf(info.subscribeUrl), hashOf(info.resetDay),
                      hashOf(info.deviceLimit), hashOf(info.aliveIp), info.allowNewPeriod);
}

// ---- SubscribeResponse ----

template <> SubscribeResponse fromJson<SubscribeResponse>(const Json &json)
{
    if (!json.is_object())
        json_detail::throwWrongKind(json, "object");
    const Json &data = valueAt(json, "data");
    // Checked before the SubscribeInfo reader is called, as that reader throws on anything but an
    // object.
    if (!data.is_object())
        return SubscribeResponse{.data = SubscribeInfo::empty()};
    try {
        return SubscribeResponse{.data = fromJson<SubscribeInfo>(data)};
    } catch (const JsonReadError &error) {
        // Rethrown with the outer key, so that an error about "subscribe_url" also tells it came
        // from within "data".
        throw error.under("data");
    }
}

Json toJson(const SubscribeResponse &response)
{
    return Json{{"data", toJson(response.data)}};
}

QString textForm(const SubscribeResponse &response)
{
    return QStringLiteral("SubscribeResponse(data: %1)").arg(textForm(response.data));
}

size_t qHash(const SubscribeResponse &response, size_t seed)
{
    return qHashMulti(seed, QStringLiteral("SubscribeResponse"), response.data);
}

// ---- SubscriptionStatus ----

SubscriptionStatus subscriptionStatusFromInfo(const SubscribeInfo &info, const QString &noPlanMessage,
                                              const QString &expiredMessage)
{
    // Asked once, so the validity and the message rest on the same reading of the clock. Expiry
    // outranks a missing plan: id 0 with a past expiry gives `expiredMessage`. Used-up traffic
    // plays no part, so a subscription without any traffic left is still valid here.
    const bool expired = info.isExpired();
    if (info.plan.id != 0 && !expired)
        return SubscriptionStatus{.isValid = true, .message = std::nullopt};
    return SubscriptionStatus{.isValid = false, .message = expired ? expiredMessage : noPlanMessage};
}

SubscriptionStatus subscriptionStatusFromInfo(const SubscribeInfo &info)
{
    // The texts are fetched now and stored in the result, so after a language switch the status
    // has to be worked out again.
    return subscriptionStatusFromInfo(info, appLocalizations().noPlan(), appLocalizations().planExpired());
}
