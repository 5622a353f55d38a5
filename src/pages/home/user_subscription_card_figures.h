#pragma once

#include "models/shop_pricing.h"
#include "models/subscribe_info.h"

#include <QDateTime>
#include <QString>
#include <exception>
#include <optional>

// What the context button of the subscription card offers.
enum class SubscriptionAction {
    none,
    buyPlan,
    buyResetPackage,
    renewPlan,
    alreadyExpired,
    remainingDays,
    todayExpired
};

// The look of a figure or button: the card's accent, orange (usage above 70 %), or the error colour.
enum class FigureTone { accent, warning, error };

// Everything the subscription card shows, derived from the held record at one instant.
struct SubscriptionFigures
{
    qint64 used = 0;
    qint64 total = 0;
    // used ÷ total within 0..1, 0 without a total.
    double progress = 0;
    QString percentText;
    // Whole days to the expiry, truncated toward zero; 0 without an expiry.
    qint64 daysLeft = 0;
    bool expiringSoon = false;
    bool expired = false;
    bool urgent = false;
    bool hasPlan = false;
    bool shopAvailable = true;

    QString expiryText;
    QString usedText;
    QString totalText;
    // The reset countdown line; only for a plan far from its expiry with a reset day.
    std::optional<QString> resetText;

    FigureTone accentTone = FigureTone::accent;
    FigureTone usageTone = FigureTone::accent;
    FigureTone expiryTone = FigureTone::accent;

    bool showResetPackage = false;
    bool showAdvanceNextPeriod = false;
    SubscriptionAction action = SubscriptionAction::none;

    bool operator==(const SubscriptionFigures &) const = default;
};

// The card's rules for `info` (none: no record) at `now`, with the shop on or off.
SubscriptionFigures subscriptionFigures(const std::optional<SubscribeInfo> &info, const QDateTime &now,
                                        bool shopAvailable);

// Bytes as gigabytes with two decimals: "1.50 GB".
QString formatTrafficGb(qint64 bytes);

// What the action button asks of the held plan's purchase page: the traffic-reset package chosen first
// when it is offered; a renew action (renew, days left, expired) renews the held subscription.
PlanDefaultChoice planDetailChoice(const SubscriptionFigures &figures);

// The label of an action button.
QString subscriptionActionLabel(SubscriptionAction action, qint64 daysLeft);

// Whether the remote configuration in force offers the shop (also while none is held).
bool isShopAvailable();

// The text shown for a failed panel operation: a time-out (own bound or transport) reads
// networkConnectionTimeout, a refused connection, unknown host or other network failure
// networkConnectionFailed, a refused session loginStatusExpired; otherwise the error's own text with
// "Exception: " removed.
QString panelFailureText(const std::exception_ptr &error);
