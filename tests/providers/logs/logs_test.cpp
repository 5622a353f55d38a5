/*
 * Covers the log list from adding a line to exporting the file. Lines enter through the notifier
 * of either provider and are read back from `logsProvider`, which keeps a bounded list. Export
 * encodes that list into a temporary file and hands its path to a save callback, whose answer
 * decides the result.
 */
#include "providers/logs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QCoroTask>
#include <gtest/gtest.h>

#include <optional>

namespace {

Log line(const QString &payload)
{
    return Log{.logLevel = LogLevel::info, .payload = payload, .dateTime = QStringLiteral("2026-01-02 03:04:05")};
}

// Blocks until the coroutine has finished, so a test can use its result directly. The task is
// moved because it cannot be copied.
template <typename T>
T runTask(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

TEST(Logs, FullListDropsTheOldestAndEveryAddIsANewValue)
{
    store::Store store;
    int notifications = 0;
    auto subscription = store.listen(logsProvider, [&](const auto &, const auto &) { ++notifications; });
    auto &logs = store.notifier(logsProvider);
    for (int i = 0; i < Logs::initialCapacity; ++i)
        logs.addLog(line(QString::number(i)));
    // One add beyond the capacity: payload "0" falls out, "1" becomes the first, and dropping plus
    // adding still notifies once, giving capacity + 1 notifications.
    logs.addLog(line(QStringLiteral("newest")));

    const auto &list = store.read(logsProvider);
    ASSERT_EQ(list.size(), std::size_t(Logs::initialCapacity));
    EXPECT_EQ(list[0].payload, QStringLiteral("1"));
    EXPECT_EQ(list[list.size() - 1].payload, QStringLiteral("newest"));
    EXPECT_EQ(notifications, Logs::initialCapacity + 1);
}

TEST(Logs, AddedPayloadsAreMaskedAgain)
{
    store::Store store;
    // The line goes in through the action provider and is read from the list provider, so the
    // check covers the stored payload.
    store.notifier(logsActionProvider).addLog(line(QStringLiteral("core dial sub.example.org:443")));
    const auto &list = store.read(logsProvider);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(list[0].payload.contains(QStringLiteral("example.org")));
}

TEST(Logs, EncodingWritesOneTextFormPerLineWithoutAFinalBreak)
{
    EXPECT_EQ(encodeLogs({}), QString());
    const QString text = encodeLogs({line(QStringLiteral("a")), Log{.logLevel = LogLevel::error,
                                                                       .payload = QStringLiteral("b"),
                                                                       .dateTime = QStringLiteral("t")}});
    EXPECT_EQ(text, QStringLiteral("Log(logLevel: LogLevel.info, payload: a, dateTime: 2026-01-02 03:04:05)\n"
                                   "Log(logLevel: LogLevel.error, payload: b, dateTime: t)"));
}

struct ExportCase
{
    bool withLines;
    // False makes the callback return nothing, as when the user cancels; the export then reports
    // false although the file was written and offered.
    bool userSaves;
};

class LogsExport : public ::testing::TestWithParam<ExportCase>
{
};

TEST_P(LogsExport, WritesTheFileAndOffersIt)
{
    const auto [withLines, userSaves] = GetParam();
    QTemporaryDir dir;
    store::Store store;
    if (withLines)
        store.notifier(logsProvider).addLog(line(QStringLiteral("kept")));

    const QString temp = QDir(dir.path()).filePath(QStringLiteral("export.log"));
    QString offeredName;
    QByteArray offeredBytes;
    // The coroutine reaches its captures through this lambda object, so it has to stay a named
    // variable until the task is done. The source is read inside the callback, so the test does
    // not depend on the temporary file outliving the export.
    auto save = [&](QString name, QString source) -> QCoro::Task<std::optional<QString>> {
        offeredName = name;
        QFile file(source);
        if (file.open(QIODevice::ReadOnly))
            offeredBytes = file.readAll();
        co_return userSaves ? std::optional<QString>(QStringLiteral("/chosen")) : std::nullopt;
    };

    const bool saved = runTask(store.notifier(logsActionProvider).exportLogs(temp, save));
    EXPECT_EQ(saved, userSaves);
    EXPECT_TRUE(offeredName.startsWith(QStringLiteral("Morvane_")));
    EXPECT_TRUE(offeredName.endsWith(QStringLiteral(".log")));
    // With no lines the export still offers a file, and that file is empty.
    EXPECT_EQ(offeredBytes.isEmpty(), !withLines);
    if (withLines) {
        EXPECT_TRUE(offeredBytes.contains("payload: kept"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LogsExport,
                         ::testing::Values(ExportCase{true, true}, ExportCase{true, false},
                                           ExportCase{false, true}));

} // namespace
