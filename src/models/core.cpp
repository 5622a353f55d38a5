/*
 * Filters log lines for the logs page and converts the core's traffic and connection reports
 * between JSON and records. A TrackerInfo contains a Metadata, so reading, writing or hashing the
 * first runs the matching Metadata code on the way. The hashes pass each result on as the next
 * seed and begin with the record's name, so that records of different types holding the same
 * values tend to hash apart.
 */
#include "models/core.h"

#include "models/record_support.h"

#include <cmath>
#include <limits>

namespace LogsStateExt {
QList<Log> list(const LogsState &state)
{
    // The query is lowered once, ahead of the loop, and each payload as it is compared. An empty
    // query accepts every line that passed the keywords.
    const QString query = state.query.toLower();
    QList<Log> shown;
    for (const Log &log : state.logs) {
        const QString level = qName(log.logLevel);
        // all_of is true for an empty list, so without keywords no line is dropped here. A line
        // has a single level, so two different keywords together match nothing.
        const bool keywordsPass = std::all_of(state.keywords.cbegin(), state.keywords.cend(),
                                              [&](const QString &keyword) { return keyword == level; });
        if (!keywordsPass)
            continue;
        if (query.isEmpty() || log.payload.toLower().contains(query) || level.contains(query))
            shown.append(log);
    }
    return shown;
}
} // namespace LogsStateExt

template <> Traffic fromJson<Traffic>(const Json &json)
{
    return Traffic{.up = readField<double>(json, "up"), .down = readField<double>(json, "down")};
}

namespace {
Json trafficAmount(double amount)
{
    // Byte counts beyond 2^53 are no longer exact in a double anyway; keep those as floating-point.
    constexpr double exactLimit = 9007199254740992.0;
    // Both tests guard the cast. 1536.0 becomes the integer 1536, while 0.5 fails the first test
    // and stays a double. Infinity equals its own truncation but fails the limit, and NaN never
    // equals itself, so neither reaches the cast, where it would be undefined behaviour.
    if (std::trunc(amount) == amount && std::fabs(amount) <= exactLimit)
        return static_cast<std::int64_t>(amount);
    return amount;
}
} // namespace

Json toJson(const Traffic &traffic)
{
    return Json{{"up", trafficAmount(traffic.up)}, {"down", trafficAmount(traffic.down)}};
}

size_t qHash(const Traffic &traffic, size_t seed)
{
    return qHashMulti(seed, QStringLiteral("Traffic"), traffic.up, traffic.down);
}

template <> Metadata fromJson<Metadata>(const Json &json)
{
    // No key is required here, so an empty object gives a default Metadata. The connection reader
    // still insists that the "metadata" key itself is there.
    return Metadata{
        .uid = readField<qint64>(json, "uid"),
        .network = readField<QString>(json, "network"),
        .sourceIP = readField<QString>(json, "sourceIP"),
        .sourcePort = readField<QString>(json, "sourcePort"),
        .destinationIP = readField<QString>(json, "destinationIP"),
        .destinationPort = readField<QString>(json, "destinationPort"),
        .host = readField<QString>(json, "host"),
        .dnsMode = readOptional<DnsMode>(json, "dnsMode"),
        .process = readField<QString>(json, "process"),
        .processPath = readField<QString>(json, "processPath"),
        .remoteDestination = readField<QString>(json, "remoteDestination"),
        .sourceGeoIP = readList<QString>(json, "sourceGeoIP"),
        .destinationGeoIP = readList<QString>(json, "destinationGeoIP"),
        .destinationIPASN = readField<QString>(json, "destinationIPASN"),
        .sourceIPASN = readField<QString>(json, "sourceIPASN"),
        .specialRules = readField<QString>(json, "specialRules"),
        .specialProxy = readField<QString>(json, "specialProxy"),
    };
}

Json toJson(const Metadata &metadata)
{
    return Json{
        {"uid", metadata.uid},
        {"network", metadata.network},
        {"sourceIP", metadata.sourceIP},
        {"sourcePort", metadata.sourcePort},
        {"destinationIP", metadata.destinationIP},
        {"destinationPort", metadata.destinationPort},
        {"host", metadata.host},
        {"dnsMode", metadata.dnsMode},
        {"process", metadata.process},
        {"processPath", metadata.processPath},
        {"remoteDestination", metadata.remoteDestination},
        {"sourceGeoIP", metadata.sourceGeoIP},
        {"destinationGeoIP", metadata.destinationGeoIP},
        {"destinationIPASN", metadata.destinationIPASN},
        {"sourceIPASN", metadata.sourceIPASN},
        {"specialRules", metadata.specialRules},
        {"specialProxy", metadata.specialProxy},
    };
}

size_t qHash(const Metadata &metadata, size_t seed)
{
    seed = qHashMulti(seed, QStringLiteral("Metadata"), metadata.uid, metadata.network, metadata.sourceIP,
                      metadata.sourcePort, metadata.destinationIP, metadata.destinationPort, metadata.host);
    // The optional needs its own hash call between the two groups. Every step must take the seed
    // returned by the one before; passing the original seed again would lose all fields mixed so
    // far.
    seed = record_hash::hashOf(metadata.dnsMode, seed);
    return qHashMulti(seed, metadata.process, metadata.processPath, metadata.remoteDestination,
                      metadata.sourceGeoIP, metadata.destinationGeoIP, metadata.destinationIPASN,
                      metadata.sourceIPASN, metadata.specialRules, metadata.specialProxy);
}

template <> TrackerInfo fromJson<TrackerInfo>(const Json &json)
{
    // Missing byte counts fall back to 0, but a missing speed stays empty and so remains distinct
    // from a reported speed of 0.
    return TrackerInfo{
        .id = readRequired<QString>(json, "id"),
        .upload = readField<qint64>(json, "upload"),
        .download = readField<qint64>(json, "download"),
        .start = readRequired<QDateTime>(json, "start"),
        .metadata = readRequired<Metadata>(json, "metadata"),
        .chains = readRequired<QList<QString>>(json, "chains"),
        .rule = readRequired<QString>(json, "rule"),
        .rulePayload = readRequired<QString>(json, "rulePayload"),
        .downloadSpeed = readOptional<qint64>(json, "downloadSpeed"),
        .uploadSpeed = readOptional<qint64>(json, "uploadSpeed"),
    };
}

Json toJson(const TrackerInfo &info)
{
    return Json{
        {"id", info.id},
        {"upload", info.upload},
        {"download", info.download},
        {"start", info.start},
        {"metadata", info.metadata},
        {"chains", info.chains},
        {"rule", info.rule},
        {"rulePayload", info.rulePayload},
        {"downloadSpeed", info.downloadSpeed},
        {"uploadSpeed", info.uploadSpeed},
    };
}

size_t qHash(const TrackerInfo &info, size_t seed)
{
    // The counters and speeds take part along with the id, so two samples of one connection are
    // normally different keys. To follow a connection over time, use its id rather than the whole
    // record.
    seed = qHashMulti(seed, QStringLiteral("TrackerInfo"), info.id, info.upload, info.download, info.start,
                      info.metadata, info.chains, info.rule, info.rulePayload);
    seed = record_hash::hashOf(info.downloadSpeed, seed);
    return record_hash::hashOf(info.uploadSpeed, seed);
}
