#pragma once

#include "common/json_read.h"
#include "common/log.h"
#include "common/traffic_show.h"
#include "enums/enums.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// What the proxy core reports while it runs: log lines (common/log.h), traffic and connections.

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
