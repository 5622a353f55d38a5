#pragma once

#include "common/json_read.h"
#include "enums/enums.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// What the proxy core reports while it runs (log lines, traffic, connections), and the program's own
// log lines.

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

// View state of the logs page. It has no JSON form.
struct LogsState
{
    QList<Log> logs;
    // Matched against the level name of each line.
    QList<QString> keywords;
    QString query;
    bool autoScrollToEnd = true;

    bool operator==(const LogsState &) const = default;
};

namespace LogsStateExt {
// The lines the logs page shows, in their order: every keyword must equal the line's level name,
// and the query (ignoring case) must occur in the payload or the level name.
QList<Log> list(const LogsState &state);
} // namespace LogsStateExt

// One traffic sample in bytes: the rate for the traffic query, the running total for the total query.
// The core sends integers or floating-point numbers; both are kept as they are.
struct Traffic
{
    double up = 0;
    double down = 0;

    bool operator==(const Traffic &) const = default;
};

template <> Traffic fromJson<Traffic>(const Json &json);
// Whole amounts are written as integers, so an integer sample reads back and writes out unchanged.
Json toJson(const Traffic &traffic);
size_t qHash(const Traffic &traffic, size_t seed = 0);

// A formatted traffic amount: the number and one of the TrafficUnit names. It has no JSON form.
struct TrafficShow
{
    QString value;
    QString unit;

    bool operator==(const TrafficShow &) const = default;
};

namespace TrafficShowExt {
inline QString show(const TrafficShow &traffic)
{
    return traffic.value + traffic.unit;
}
} // namespace TrafficShowExt

// Addresses, process and routing details of one connection. Ports are texts, as the core sends them.
struct Metadata
{
    qint64 uid = 0;
    QString network;
    QString sourceIP;
    QString sourcePort;
    QString destinationIP;
    QString destinationPort;
    QString host;
    std::optional<DnsMode> dnsMode;
    QString process;
    QString processPath;
    QString remoteDestination;
    QList<QString> sourceGeoIP;
    QList<QString> destinationGeoIP;
    QString destinationIPASN;
    QString sourceIPASN;
    QString specialRules;
    QString specialProxy;

    bool operator==(const Metadata &) const = default;
};

template <> Metadata fromJson<Metadata>(const Json &json);
Json toJson(const Metadata &metadata);
size_t qHash(const Metadata &metadata, size_t seed = 0);

// One connection or request as the core describes it.
struct TrackerInfo
{
    QString id;
    qint64 upload = 0;
    qint64 download = 0;
    QDateTime start;
    Metadata metadata;
    QList<QString> chains;
    QString rule;
    QString rulePayload;
    std::optional<qint64> downloadSpeed;
    std::optional<qint64> uploadSpeed;

    bool operator==(const TrackerInfo &) const = default;
};

// "id", "start", "metadata", "chains", "rule" and "rulePayload" are required.
template <> TrackerInfo fromJson<TrackerInfo>(const Json &json);
Json toJson(const TrackerInfo &info);
size_t qHash(const TrackerInfo &info, size_t seed = 0);
