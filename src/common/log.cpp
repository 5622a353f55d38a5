/*
 * Builds log lines from the program's own text or from a JSON event, stamps them with formatted
 * time, and turns them into JSON, an export line or a hash.
 */
#include "common/log.h"

#include <QHashFunctions>

QString logDateTime(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

Log Log::app(const QString &payload)
{
    return Log{.logLevel = LogLevel::info, .payload = payload, .dateTime = logDateTime()};
}

template <> Log fromJson<Log>(const Json &json)
{
    return Log{
        .logLevel = readField<LogLevel>(json, "LogLevel", LogLevel::info),
        .payload = readField<QString>(json, "Payload"),
        .dateTime = logDateTime(),
    };
}

Json toJson(const Log &log)
{
    return Json{{"LogLevel", log.logLevel}, {"Payload", log.payload}, {"dateTime", log.dateTime}};
}

QString textForm(const Log &log)
{
    return QStringLiteral("Log(logLevel: ") + textForm(log.logLevel) + QStringLiteral(", payload: ") +
           log.payload + QStringLiteral(", dateTime: ") + log.dateTime + QStringLiteral(")");
}

// Mixes the same three fields that the defaulted equality compares, so equal lines hash alike
// under one seed.
size_t qHash(const Log &log, size_t seed)
{
    return qHashMulti(seed, QStringLiteral("Log"), log.logLevel, log.payload, log.dateTime);
}
