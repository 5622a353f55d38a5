/*
 * Pins the text form, equality and hashing of a traffic log record. The hash test reads a record
 * back from its own JSON, then edits one field at a time to show that each field counts.
 */
#include "models/traffic_log.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

TEST(TrafficLogRecord, TextFormNamesEveryFieldInOrder)
{
    const TrafficLog log{.u = 1024, .d = 2048, .recordAt = 1714521600, .serverRate = QStringLiteral("1.5")};
    EXPECT_EQ(textForm(log).toStdString(),
              "TrafficLog(u: 1024, d: 2048, recordAt: 1714521600, serverRate: 1.5)");
    EXPECT_EQ(textForm(TrafficLog{}).toStdString(), "TrafficLog(u: 0, d: 0, recordAt: 0, serverRate: 1.0)");
}

TEST(TrafficLogRecord, EqualRecordsHashAlikeAndEachFieldTells)
{
    const TrafficLog base{.u = 1, .d = 2, .recordAt = 3, .serverRate = QStringLiteral("1.0")};
    const Json json = toJson(base);
    const TrafficLog read = fromJson<TrafficLog>(json);
    ASSERT_EQ(read, base);
    EXPECT_EQ(qHash(read), qHash(base));
    // Equal records must agree under a non-zero seed too, as QSet may use one.
    EXPECT_EQ(qHash(read, 7), qHash(base, 7));

    auto other = [&](auto edit) {
        TrafficLog copy = base;
        edit(copy);
        return copy;
    };
    const QList<TrafficLog> changed = {
        other([](TrafficLog &l) { l.u = 9; }),
        other([](TrafficLog &l) { l.d = 9; }),
        other([](TrafficLog &l) { l.recordAt = 9; }),
        other([](TrafficLog &l) { l.serverRate = QStringLiteral("2"); }),
    };
    QSet<TrafficLog> set{base};
    for (const TrafficLog &log : changed) {
        EXPECT_NE(log, base);
        // Unequal values may share a hash in principle; for these fixed ones a match would suggest
        // a field left out of qHash.
        EXPECT_NE(qHash(log), qHash(base)) << textForm(log).toStdString();
        set.insert(log);
    }
    set.insert(read);
    // The base and its four edits make 5; the record read back equals the base and adds nothing.
    EXPECT_EQ(set.size(), 5);
}

} // namespace
