#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

// The words of an age text ("3 days ago", "Just now"). The localisation layer fills these in, so dates
// stay free of any catalogue.
struct AgeTexts
{
    std::function<QString(qint64)> yearsAgo;
    std::function<QString(qint64)> monthsAgo;
    std::function<QString(qint64)> daysAgo;
    std::function<QString(qint64)> hoursAgo;
    std::function<QString(qint64)> minutesAgo;
    QString justNow;
};

namespace DateTimeExtension {
// Local date as "2025-01-31".
QString show(const QDateTime &dateTime);
// Local date and time as "2025-01-31 08:05:09".
QString showFull(const QDateTime &dateTime);
bool isBeforeNow(const QDateTime &dateTime, const QDateTime &now = QDateTime::currentDateTime());
// How long ago the date was: whole years of 365 days, months of 30 days, days, hours or minutes;
// under a minute, or in the future, the just-now text.
QString lastUpdateTimeDesc(const QDateTime &dateTime, const AgeTexts &texts,
                           const QDateTime &now = QDateTime::currentDateTime());
} // namespace DateTimeExtension

// Panel time stamps come in seconds or in milliseconds; anything beyond 99,999,999,999 is taken as
// milliseconds (that many seconds would be past the year 5000).
QDateTime dateTimeFromUnixEpoch(qint64 value);
qint64 unixEpochToMillis(qint64 value);
