/*
 * Turns a subscription record, an instant and the shop flag into the texts, tones and button
 * choice of the card. subscriptionFigures works in one pass where each step feeds the next: days
 * left decide urgency, urgency decides tones, and all of them decide the action. planDetailChoice
 * then turns those finished figures into a purchase request, and subscriptionActionLabel puts the
 * action into words. Separately, panelFailureText sorts an exception into a message for the user.
 */
#include "pages/home/user_subscription_card_figures.h"

#include "api/session_errors.h"
#include "common/date_time_ext.h"
#include "common/exception_text.h"
#include "common/future_ext.h"
#include "common/request.h"
#include "l10n/app_localizations.h"
#include "models/remote_config.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kBytesPerGb = 1073741824.0;
constexpr qint64 kMsPerDay = 86'400'000;
// Five days or fewer to the expiry count as soon.
constexpr qint64 kSoonDays = 5;
// Reached at exactly 80 %, since it is compared with >=. The two usage limits below are strict, so
// exactly 70 % is not yet a warning.
constexpr double kResetShare = 0.8;
constexpr double kErrorUsage = 0.9;
constexpr double kWarningUsage = 0.7;

} // namespace

QString formatTrafficGb(qint64 bytes)
{
    return QString::number(double(bytes) / kBytesPerGb, 'f', 2) + QStringLiteral(" GB");
}

SubscriptionFigures subscriptionFigures(const std::optional<SubscribeInfo> &info, const QDateTime &now,
                                        bool shopAvailable)
{
    SubscriptionFigures f;
    f.shopAvailable = shopAvailable;
    if (info) {
        f.used = info->usedTraffic();
        f.total = info->knownAllowance();
    }
    // The test on the total avoids a division by zero. Use beyond the allowance is capped: 120 of
    // 100 gives 1.0.
    f.progress = f.total >= 1 ? std::clamp(double(f.used) / double(f.total), 0.0, 1.0) : 0.0;
    // Rounds to the nearest whole, so 0.996 already reads as 100%.
    f.percentText = QString::number(std::lround(f.progress * 100)) + QStringLiteral("%");

    f.hasPlan = info && info->plan.id != 0;
    // An account without a plan has nothing that expires: its dates read as no subscription, not as
    // a plan without end, and nothing of it is urgent.
    const bool hasExpiry = f.hasPlan && info->expiredAt.has_value();
    const qint64 nowMs = now.toMSecsSinceEpoch();
    const qint64 expiryMs = hasExpiry ? unixEpochToMillis(info->expiredAt.value()) : 0;
    // Integer division drops the part day: 5 days 23 hours ahead gives 5 and still counts as soon,
    // while 25 hours past gives -1 and counts as expired.
    if (hasExpiry)
        f.daysLeft = (expiryMs - nowMs) / kMsPerDay;
    f.expiringSoon = hasExpiry && f.daysLeft >= 0 && f.daysLeft <= kSoonDays;
    // An expiry less than a day in the past still counts as soon: days left truncates to 0.
    f.expired = hasExpiry && f.daysLeft < 0;
    f.urgent = f.expiringSoon || f.expired;
    // Exact to the millisecond, unlike f.expired. Two hours after the expiry the text already
    // reads as expired, while days left is 0 and the action is still todayExpired.
    const bool pastExpiry = hasExpiry && nowMs > expiryMs;

    if (!f.hasPlan) {
        f.expiryText = appLocalizations().noSubscription();
    } else if (!hasExpiry) {
        f.expiryText = appLocalizations().noExpired();
    } else if (pastExpiry) {
        f.expiryText = appLocalizations().expired();
    } else {
        // The calendar day is that of the local time zone. Month and day are padded to two digits,
        // as in 2025-03-07.
        const QDate date = QDateTime::fromMSecsSinceEpoch(expiryMs).toLocalTime().date();
        f.expiryText = QStringLiteral("%1-%2-%3")
                           .arg(date.year())
                           .arg(date.month(), 2, 10, QLatin1Char('0'))
                           .arg(date.day(), 2, 10, QLatin1Char('0'));
    }
    f.usedText = formatTrafficGb(f.used);
    f.totalText = formatTrafficGb(f.total);
    if (info && hasExpiry && info->resetDay && f.daysLeft > kSoonDays)
        f.resetText = appLocalizations().trafficResetDate(QString::number(*info->resetDay));

    f.accentTone = f.urgent ? FigureTone::error : FigureTone::accent;
    // Usage above a limit sets the tone by itself. Below both limits the tone follows accentTone,
    // so an urgent plan at 10 % still shows the error tone.
    f.usageTone = f.progress > kErrorUsage     ? FigureTone::error
                  : f.progress > kWarningUsage ? FigureTone::warning
                                               : f.accentTone;
    f.expiryTone = (f.urgent || (f.hasPlan && !hasExpiry)) ? FigureTone::error : FigureTone::accent;

    // Uses the uncapped ratio. The test on the total must stay ahead of the division.
    f.showResetPackage = f.hasPlan && hasExpiry && !pastExpiry && f.total > 0 &&
                         double(f.used) / double(f.total) >= kResetShare;
    // The test of info comes first because the later operands dereference it.
    f.showAdvanceNextPeriod = info && info->allowNewPeriod && shopAvailable && f.hasPlan &&
                              !info->isExpiredAt(nowMs) && info->isLowOrExhaustedTraffic();

    // With the shop on, the one case left without a button is a held plan that has no expiry.
    const bool showAction = shopAvailable && (!f.hasPlan || f.urgent || f.showResetPackage ||
                                              (hasExpiry && f.daysLeft > kSoonDays));
    // The order sets the priority: urgency outranks the reset package. With 3 days left and 90 %
    // used the action is remainingDays, not buyResetPackage.
    if (!showAction)
        f.action = SubscriptionAction::none;
    else if (!f.hasPlan)
        f.action = SubscriptionAction::buyPlan;
    else if (f.expired)
        f.action = SubscriptionAction::alreadyExpired;
    else if (f.expiringSoon)
        f.action = f.daysLeft >= 1 ? SubscriptionAction::remainingDays : SubscriptionAction::todayExpired;
    else if (f.showResetPackage)
        f.action = SubscriptionAction::buyResetPackage;
    else
        f.action = SubscriptionAction::renewPlan;
    return f;
}

PlanDefaultChoice planDetailChoice(const SubscriptionFigures &figures)
{
    // Every action on the held plan, the reset package's included, renews that subscription; only a user
    // without a plan buys one (a purchase would make a second subscription beside the held one).
    const SubscriptionAction action = figures.action;
    // The preference comes from the flag rather than the action, so a button that reads as days
    // left can still open the page with the reset package chosen.
    return PlanDefaultChoice{.preferResetPackage = figures.showResetPackage,
                             .renewsHeldPlan = figures.hasPlan && action != SubscriptionAction::none &&
                                               action != SubscriptionAction::buyPlan};
}

QString subscriptionActionLabel(SubscriptionAction action, qint64 daysLeft)
{
    const AppLocalizations &l = appLocalizations();
    switch (action) {
    case SubscriptionAction::buyPlan:
        return l.buyPlan();
    case SubscriptionAction::buyResetPackage:
        return l.buyResetPackage();
    case SubscriptionAction::renewPlan:
        return l.renewPlan();
    case SubscriptionAction::alreadyExpired:
        return l.alreadyExpired();
    case SubscriptionAction::remainingDays:
        return l.remainingDaysPrefix(QString::number(daysLeft));
    case SubscriptionAction::todayExpired:
        return l.todayExpired();
    case SubscriptionAction::none:
        break;
    }
    return {};
}

bool isShopAvailable()
{
    const std::optional<RemoteConfig> &config = currentRemoteConfig();
    return !config || config->store != 0;
}

QString panelFailureText(const std::exception_ptr &error)
{
    const AppLocalizations &l = appLocalizations();
    // Rethrowing is how the type held by an exception_ptr is found. Types not named here are
    // swallowed by the last handler and go on to the checks after the block, as does a null
    // pointer.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const TimeoutError &) {
        return l.networkConnectionTimeout();
    } catch (const TransportError &transport) {
        switch (transport.kind()) {
        case TransportErrorKind::connectionTimeout:
        case TransportErrorKind::sendTimeout:
        case TransportErrorKind::receiveTimeout:
            return l.networkConnectionTimeout();
        case TransportErrorKind::connectionError:
        case TransportErrorKind::badCertificate:
        case TransportErrorKind::unknown:
            return l.networkConnectionFailed();
        // These two kinds say nothing definite about the network, so they leave the switch and are
        // judged by the session check and the message text below.
        case TransportErrorKind::badResponse:
        case TransportErrorKind::cancel:
            break;
        }
    } catch (...) {
    }
    if (isSessionInvalidApiError(error))
        return l.loginStatusExpired();
    QString text = exceptionMessage(error, QString());
    // Some refusals are recognisable only by this phrase, "not logged in", within their message.
    if (text.contains(QStringLiteral("未登录")))
        return l.loginStatusExpired();
    return text.remove(QStringLiteral("Exception: ")).trimmed();
}
