/*
 * Checks how JSON reports from the core are read into Log, Traffic, TrackerInfo and Metadata
 * values and written back, and how log lines are filtered. Good input is compared field by field;
 * bad input must raise JsonReadError, whose path() names the key that failed. The connection tests
 * share connectionPayload, which parses a new value on each call, so a test can change one key
 * without touching the others.
 */
#include "models/core.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Looks at the shape only, so month 99 would pass. The fixed width with the year first also lets
// two such texts be compared as strings in time order.
bool isLogTime(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
    return pattern.match(text).hasMatch();
}

TEST(Log, ReadsTheCorePayloadAndStampsTheTimeOfReading)
{
    // The two stamps bracket the read: had the 1999 value in the JSON been kept, it would sort
    // below the first one.
    const QString before = logDateTime();
    const Log log = fromJson<Log>(
        Json{{"LogLevel", "warning"}, {"Payload", "dial tcp: timeout"}, {"dateTime", "1999-01-01 00:00:00"}});
    const QString after = logDateTime();

    EXPECT_EQ(log.logLevel, LogLevel::warning);
    EXPECT_EQ(log.payload, "dial tcp: timeout");
    EXPECT_TRUE(isLogTime(log.dateTime)) << log.dateTime.toStdString();
    EXPECT_GE(log.dateTime, before);
    EXPECT_LE(log.dateTime, after);
}

TEST(Log, MissingOrNullKeysGiveInfoAndEmptyPayload)
{
    for (const Json &json : {Json::object(), Json{{"LogLevel", nullptr}, {"Payload", nullptr}}}) {
        const Log log = fromJson<Log>(json);
        EXPECT_EQ(log.logLevel, LogLevel::info);
        EXPECT_EQ(log.payload, "");
    }
}

TEST(Log, BadLevelOrPayloadFails)
{
    // Level names must match exactly: neither a short form, another letter case nor a number is
    // accepted.
    for (const Json &json : {Json{{"LogLevel", "warn"}}, Json{{"LogLevel", "Warning"}}, Json{{"LogLevel", 2}},
                             Json{{"Payload", 5}}, Json("text")})
        EXPECT_THROW(fromJson<Log>(json), JsonReadError) << json.dump();
}

TEST(Log, ExportLineOfAnAppLineCopiedToError)
{
    Log log = Log::app(QStringLiteral("core exited"));
    EXPECT_EQ(log.logLevel, LogLevel::info);
    EXPECT_TRUE(isLogTime(log.dateTime));
    log.logLevel = LogLevel::error;
    EXPECT_EQ(textForm(log),
              QStringLiteral("Log(logLevel: LogLevel.error, payload: core exited, dateTime: ") +
                  log.dateTime + QStringLiteral(")"));
}

TEST(Log, WritesLevelNamePayloadAndTime)
{
    const Log log{LogLevel::debug, QStringLiteral("p"), QStringLiteral("2024-05-01 12:34:56")};
    EXPECT_EQ(toJson(log).dump(), R"({"LogLevel":"debug","Payload":"p","dateTime":"2024-05-01 12:34:56"})");
    // Milliseconds are cut, not rounded: 5.999 seconds stay 05.
    EXPECT_EQ(logDateTime(QDateTime(QDate(2024, 5, 1), QTime(8, 4, 5, 999))), "2024-05-01 08:04:05");
}

TEST(LogsStateExt, FiltersByKeywordsAndQuery)
{
    const auto line = [](LogLevel level, const char *payload) {
        return Log{level, QString::fromUtf8(payload), QStringLiteral("2024-05-01 00:00:00")};
    };
    const Log errorLine = line(LogLevel::error, "connect refused by host");
    const Log warningLine = line(LogLevel::warning, "connect refused by host");
    const Log otherWarning = line(LogLevel::warning, "nothing alike");
    const Log infoLine = line(LogLevel::info, "started");
    LogsState state;
    state.logs = {errorLine, warningLine, otherWarning, infoLine};

    // Every keyword has to match the level name, case included, so "warning" with "error" finds
    // nothing while a repeated keyword changes nothing. The query is looser: it ignores case and
    // may sit anywhere in the payload or the level name.
    const struct
    {
        QList<QString> keywords;
        QString query;
        QList<Log> expected;
    } cases[] = {
        {{}, "", {errorLine, warningLine, otherWarning, infoLine}},
        {{"error"}, "REFUSED", {errorLine}},
        {{}, "REFUSED", {errorLine, warningLine}},
        // A query inside the level name shows every line of that level, whatever its payload.
        {{}, "arn", {warningLine, otherWarning}},
        {{"warning"}, "", {warningLine, otherWarning}},
        {{"warning", "error"}, "", {}},
        {{"warning", "warning"}, "", {warningLine, otherWarning}},
        {{"Warning"}, "", {}},
    };
    for (const auto &c : cases) {
        LogsState filtered = state;
        filtered.keywords = c.keywords;
        filtered.query = c.query;
        EXPECT_EQ(LogsStateExt::list(filtered), c.expected)
            << c.keywords.join(',').toStdString() << " / " << c.query.toStdString();
    }
}

TEST(Traffic, ReadsIntegersAndFloatsAsSent)
{
    EXPECT_EQ(fromJson<Traffic>(Json::object()), (Traffic{0, 0}));
    EXPECT_EQ(fromJson<Traffic>(Json{{"up", nullptr}, {"down", nullptr}}), (Traffic{0, 0}));
    const Traffic traffic = fromJson<Traffic>(Json{{"up", 1536}, {"down", 2.5}});
    EXPECT_EQ(traffic, (Traffic{1536, 2.5}));
    const Json written = toJson(traffic);
    // An equal value could still have turned into 1536.0, so the number kind and the dumped text
    // are checked too.
    EXPECT_TRUE(written["up"].is_number_integer());
    EXPECT_EQ(written.dump(), R"({"up":1536,"down":2.5})");
    EXPECT_THROW(fromJson<Traffic>(Json{{"up", "1"}}), JsonReadError);
}

TEST(TrafficShow, ShowJoinsValueAndUnit)
{
    EXPECT_EQ(TrafficShowExt::show(TrafficShow{QStringLiteral("1.5"), QStringLiteral("MB")}), "1.5MB");
}

// The fractions in upload and uid, the nanoseconds and the +08:00 offset are there to show what
// reading cuts or converts.
Json connectionPayload()
{
    return Json::parse(R"({
        "id": "c1", "upload": 120.9, "download": 4096,
        "start": "2024-05-01T12:34:56.123456789+08:00",
        "metadata": {"network": "tcp", "host": "example.com", "destinationPort": "443", "uid": 1000.7,
                     "dnsMode": "fake-ip", "sourceGeoIP": ["CN"]},
        "chains": ["node-a", "Proxy"], "rule": "MATCH", "rulePayload": ""
    })");
}

TEST(TrackerInfo, ReadsTheCoreConnection)
{
    const TrackerInfo info = fromJson<TrackerInfo>(connectionPayload());
    EXPECT_EQ(info.id, "c1");
    EXPECT_EQ(info.upload, 120);
    EXPECT_EQ(info.download, 4096);
    // 12:34:56 at +08:00 is 04:34:56 UTC, and .123456789 is cut to 123 milliseconds.
    EXPECT_EQ(info.start, QDateTime(QDate(2024, 5, 1), QTime(4, 34, 56, 123), Qt::UTC));
    EXPECT_EQ(info.metadata.uid, 1000);
    EXPECT_EQ(info.metadata.dnsMode, DnsMode::fakeIp);
    EXPECT_EQ(info.metadata.destinationPort, "443");
    EXPECT_EQ(info.metadata.sourceGeoIP, QList<QString>{"CN"});
    EXPECT_EQ(info.metadata.destinationGeoIP, QList<QString>{});
    EXPECT_EQ(info.metadata.process, "");
    EXPECT_EQ(info.chains, (QList<QString>{"node-a", "Proxy"}));
    EXPECT_EQ(info.downloadSpeed, std::nullopt);
    EXPECT_EQ(info.uploadSpeed, std::nullopt);

    const Json written = toJson(info);
    // The offset survives the read, but only three fraction digits do. The value read back equals
    // info because info had already lost the rest.
    EXPECT_EQ(written["start"], "2024-05-01T12:34:56.123+08:00");
    EXPECT_EQ(written["metadata"]["dnsMode"], "fake-ip");
    EXPECT_TRUE(written["downloadSpeed"].is_null());
    EXPECT_EQ(fromJson<TrackerInfo>(written), info);

    TrackerInfo faster = info;
    faster.downloadSpeed = 10;
    EXPECT_NE(faster, info);
    EXPECT_EQ(fromJson<TrackerInfo>(toJson(faster)), faster);
}

TEST(TrackerInfo, RequiredKeysAndKindsFail)
{
    const struct
    {
        const char *key;
        Json value; // null removes the key
        // A list index is part of the path: in ["a", 1] the second element fails, giving
        // chains[1].
        std::string path;
    } cases[] = {
        {"rulePayload", nullptr, "rulePayload"},
        {"id", nullptr, "id"},
        {"id", 7, "id"},
        {"start", nullptr, "start"},
        {"start", "2024-05-01 noon", "start"},
        {"metadata", nullptr, "metadata"},
        {"metadata", "tcp", "metadata"},
        {"chains", Json::array({"a", 1}), "chains[1]"},
        {"chains", "a", "chains"},
        {"rule", nullptr, "rule"},
        {"upload", "12", "upload"},
        {"downloadSpeed", "fast", "downloadSpeed"},
    };
    for (const auto &c : cases) {
        // A fresh payload per case keeps one bad key at a time; a leftover from an earlier case
        // could fail first and give the wrong path.
        Json payload = connectionPayload();
        if (c.value.is_null())
            payload.erase(c.key);
        else
            payload[c.key] = c.value;
        try {
            fromJson<TrackerInfo>(payload);
            ADD_FAILURE() << c.key << " " << c.value.dump();
        } catch (const JsonReadError &error) {
            EXPECT_EQ(error.path(), c.path);
        }
    }
}

TEST(Metadata, DnsModeByWireNameOnly)
{
    EXPECT_EQ(fromJson<Metadata>(Json{{"dnsMode", "fake-ip"}}).dnsMode, DnsMode::fakeIp);
    EXPECT_EQ(fromJson<Metadata>(Json{{"dnsMode", nullptr}}).dnsMode, std::nullopt);
    EXPECT_EQ(fromJson<Metadata>(Json::object()), Metadata{});
    try {
        // Reading through TrackerInfo shows the outer key being put in front of the inner one. The
        // enumerator's own spelling, fakeIp, is refused; the JSON must say fake-ip.
        fromJson<TrackerInfo>([] {
            Json payload = connectionPayload();
            payload["metadata"]["dnsMode"] = "fakeIp";
            return payload;
        }());
        FAIL();
    } catch (const JsonReadError &error) {
        EXPECT_EQ(error.path(), "metadata.dnsMode");
    }
}

TEST(CoreRecords, HashFollowsEquality)
{
    const TrackerInfo info = fromJson<TrackerInfo>(connectionPayload());
    TrackerInfo copy = info;
    EXPECT_EQ(qHash(copy), qHash(info));
    copy.metadata.dnsMode.reset();
    // Equal values must hash alike, but unequal ones may collide in general. This line pins down
    // that dnsMode, nested in metadata, takes part in the hash.
    EXPECT_NE(qHash(copy), qHash(info));
    const Log log{LogLevel::info, QStringLiteral("a"), QStringLiteral("t")};
    // Both sides use seed 3, since hashes are comparable only under the same seed.
    EXPECT_EQ(qHash(log, 3), qHash(Log(log), 3));
}

} // namespace
