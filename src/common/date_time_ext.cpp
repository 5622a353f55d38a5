/*
 * Formats dates, words their age and turns Unix stamps into local times. Stamps pass through
 * unixEpochToMillis() and a clamp before a QDateTime is made; ages take `now` as an argument, so
 * the result depends on the inputs alone.
 */
#include "common/date_time_ext.h"

#include <algorithm>

namespace {
constexpr qint64 kLargestSeconds = 99'999'999'999;
// The range of dates the program represents: 100,000,000 days either side of 1970.
constexpr qint64 kMaxMillis = 8'640'000'000'000'000;
} // namespace

QString DateTimeExtension::show(const QDateTime &dateTime)
{
    return dateTime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

QString DateTimeExtension::showFull(const QDateTime &dateTime)
{
    return dateTime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool DateTimeExtension::isBeforeNow(const QDateTime &dateTime, const QDateTime &now)
{
    return dateTime < now;
}

QString DateTimeExtension::lastUpdateTimeDesc(const QDateTime &dateTime, const AgeTexts &texts,
                                              const QDateTime &now)
{
    // Division drops the remainder, and the largest unit that fits wins: 45 days give 45 / 30 = 1
    // month. A future date makes micros negative, so every test fails down to justNow.
    const qint64 micros = dateTime.msecsTo(now) * 1000;
    const qint64 days = micros / 86'400'000'000;
    if (days >= 365)
        return texts.yearsAgo(days / 365);
    if (days >= 30)
        return texts.monthsAgo(days / 30);
    if (days >= 1)
        return texts.daysAgo(days);
    const qint64 hours = micros / 3'600'000'000;
    if (hours >= 1)
        return texts.hoursAgo(hours);
    const qint64 minutes = micros / 60'000'000;
    if (minutes < 1)
        return texts.justNow;
    return texts.minutesAgo(minutes);
}

qint64 unixEpochToMillis(qint64 value)
{
    if (value > kLargestSeconds || value < -kLargestSeconds)
        return value;
    return value * 1000;
}

QDateTime dateTimeFromUnixEpoch(qint64 value)
{
    // Values taken as milliseconds arrive unscaled and may be as large as qint64 allows, so they
    // are limited here.
    const qint64 millis = std::clamp(unixEpochToMillis(value), -kMaxMillis, kMaxMillis);
    return QDateTime::fromMSecsSinceEpoch(millis).toLocalTime();
}
