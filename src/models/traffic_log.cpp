#include "models/traffic_log.h"

#include "models/user_info.h"

#include <QDate>
#include <QDateTime>
#include <QHashFunctions>
#include <QStringList>

namespace {

// The first of the keys that reads as an integer.
std::optional<qint64> firstInt(const Json &json, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        if (const std::optional<qint64> value = AccountJson::jsonInt(AccountJson::valueAt(json, key)))
            return value;
    }
    return std::nullopt;
}

// The first of the keys that is present and not null, in its text form.
std::optional<QString> firstText(const Json &json, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        if (std::optional<QString> value = AccountJson::textOf(AccountJson::valueAt(json, key)))
            return value;
    }
    return std::nullopt;
}

} // namespace

std::optional<qint64> localDayStartMillis(const QString &date)
{
    if (date.size() < 10)
        return std::nullopt;
    const QStringList parts = date.section(u'T', 0, 0).split(u'-');
    if (parts.size() != 3)
        return std::nullopt;
    int numbers[3] = {};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        numbers[i] = parts[i].toInt(&ok, 10);
        if (!ok)
            return std::nullopt;
    }
    // Months and days beyond their range roll over as a normalising calendar does: the 30th of February
    // is the 1st or 2nd of March, month 13 is January of the next year.
    const QDate firstOfYear(numbers[0], 1, 1);
    if (!firstOfYear.isValid())
        return std::nullopt;
    const QDate day = firstOfYear.addMonths(numbers[1] - 1).addDays(numbers[2] - 1);
    if (!day.isValid())
        return std::nullopt;
    return day.startOfDay(Qt::LocalTime).toMSecsSinceEpoch();
}

template <> TrafficLog fromJson<TrafficLog>(const Json &json)
{
    if (!json.is_object())
        json_detail::throwWrongKind(json, "object");
    qint64 recordAt = firstInt(json, {"record_at", "timestamp"}).value_or(0);
    if (recordAt == 0) {
        const Json &date = AccountJson::valueAt(json, "date");
        if (const std::optional<QString> text = AccountJson::textOf(date))
            recordAt = localDayStartMillis(*text).value_or(0);
    }
    return TrafficLog{
        .u = firstInt(json, {"u", "upload"}).value_or(0),
        .d = firstInt(json, {"d", "download"}).value_or(0),
        .recordAt = recordAt,
        .serverRate = firstText(json, {"server_rate", "traffic_ratio"}).value_or(QStringLiteral("1.0")),
    };
}

Json toJson(const TrafficLog &log)
{
    return Json{{"u", log.u}, {"d", log.d}, {"record_at", log.recordAt}, {"server_rate", log.serverRate}};
}

size_t qHash(const TrafficLog &log, size_t seed)
{
    return qHashMulti(seed, log.u, log.d, log.recordAt, log.serverRate);
}

QString textForm(const TrafficLog &log)
{
    return QStringLiteral("TrafficLog(u: %1, d: %2, recordAt: %3, serverRate: %4)")
        .arg(QString::number(log.u), QString::number(log.d), QString::number(log.recordAt), log.serverRate);
}
