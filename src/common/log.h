#pragma once

#include "common/json_read.h"
#include "enums/enums.h"

#include <QDateTime>
#include <QString>

// One line of a log: the proxy core's, or the program's own as the logger hands it to the log list.

// The local time as log lines carry it, to the second: "2024-05-01 12:34:56".
QString logDateTime(const QDateTime &time = QDateTime::currentDateTime());

struct Log
{
    LogLevel logLevel = LogLevel::info;
    QString payload;
    QString dateTime = logDateTime();

    // A line of the program's own, at level info, stamped now.
    static Log app(const QString &payload);

    bool operator==(const Log &) const = default;
};

// The core's log event payload: keys "LogLevel" (level name) and "Payload". A "dateTime" it carries
// is ignored; the line is stamped with the time of reading.
template <> Log fromJson<Log>(const Json &json);
Json toJson(const Log &log);
// The export line: "Log(logLevel: LogLevel.info, payload: ..., dateTime: ...)".
QString textForm(const Log &log);
size_t qHash(const Log &log, size_t seed = 0);
