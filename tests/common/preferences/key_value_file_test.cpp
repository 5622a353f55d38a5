/*
 * Checks how setAsideDamagedFile moves a file out of the way: the new name carries the given time
 * in UTC, a counter is added when that name is taken, and an empty string reports failure. A
 * successful call leaves the original path free, so the test writes the file again before each
 * further call.
 */
#include "common/key_value_file.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimeZone>
#include <gtest/gtest.h>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

TEST(SetAsideDamagedFile, KeepsEveryEarlierCopyAndNamesTheNewOneByTime)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("shared_preferences.json"));
    const QDateTime at(QDate(2024, 1, 31), QTime(12, 5, 1), Qt::UTC);
    const QString base = path + QStringLiteral(".corrupt-20240131T120501Z");

    writeFile(path, "first");
    EXPECT_EQ(setAsideDamagedFile(path, at), base);
    writeFile(path, "second");
    EXPECT_EQ(setAsideDamagedFile(path, at), base + QStringLiteral("-2"));
    writeFile(path, "third");
    // The same instant reads 13:05:01 at one hour east, so a name built from local time would not
    // collide and would miss the -3.
    EXPECT_EQ(setAsideDamagedFile(path, at.toTimeZone(QTimeZone(3600))), base + QStringLiteral("-3"))
        << "the name is in UTC whatever zone the time is given in";

    EXPECT_EQ(readFile(base), "first");
    EXPECT_EQ(readFile(base + QStringLiteral("-2")), "second");
    EXPECT_EQ(readFile(base + QStringLiteral("-3")), "third");
    EXPECT_FALSE(QFile::exists(path));
}

TEST(SetAsideDamagedFile, FailsWhenThereIsNothingToMove)
{
    QTemporaryDir tmp;
    EXPECT_EQ(setAsideDamagedFile(tmp.filePath(QStringLiteral("missing.json"))), QString());
    EXPECT_EQ(setAsideDamagedFile(QString()), QString());
    // A failed call must not leave an empty target behind.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

} // namespace
