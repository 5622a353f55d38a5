/*
 * Formats a date and time for the records' text forms, marking UTC and fixed offsets; an invalid
 * one reads "null", like an absent field.
 */
#include "models/record_support.h"

#include <cstdlib>

namespace record_text {
QString dateTimeText(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return QStringLiteral("null");
    QString text = dateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    switch (dateTime.timeSpec()) {
    case Qt::UTC:
        text += QLatin1Char('Z');
        break;
    case Qt::OffsetFromUTC: {
        const int offset = dateTime.offsetFromUtc();
        // The sign is added separately: -19800 seconds gives 330 minutes, hence "-05:30".
        const int minutes = std::abs(offset) / 60;
        text += QStringLiteral("%1%2:%3")
                    .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                    .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                    .arg(minutes % 60, 2, 10, QLatin1Char('0'));
        break;
    }
    default:
        break;
    }
    return text;
}
} // namespace record_text
