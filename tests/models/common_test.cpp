/*
 * Exercises the small shared records and the storage of script texts on disk. Script metadata goes
 * through JSON and text forms, while the script body lives in a separate file that ScriptExt
 * writes and reads asynchronously; the tests run those tasks to their end with QCoro::waitFor
 * inside temporary folders. File modes and symbolic links are inspected directly, since they are
 * part of what saving promises. The remaining tests cover equality and text forms of Result, Field
 * and FileInfo.
 */
#include "models/common.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>

namespace {

// Local time without an offset, which is why the JSON form below carries no zone suffix.
const QDateTime kNoon(QDate(2024, 5, 1), QTime(12, 0, 0, 0));

// The error text a task ends with, or nothing when it succeeds. (A task that throws would leave
// QCoro::waitFor's loop running, so the failure is caught inside a coroutine.)
template <typename T> QCoro::Task<std::optional<std::string>> failureOf(QCoro::Task<T> task)
{
    try {
        // The task's value is dropped; only whether it throws matters here.
        co_await task;
    } catch (const std::exception &error) {
        // The message is copied into a string because the exception object does not outlive the
        // handler.
        co_return std::string(error.what());
    }
    co_return std::nullopt;
}

TEST(Script, EqualityComparesTheWholeTime)
{
    const Script a{42, QStringLiteral("rules"), kNoon};
    Script b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // One millisecond is enough to make two scripts differ.
    b.lastUpdateTime = kNoon.addMSecs(1);
    EXPECT_NE(a, b);
}

TEST(Script, JsonAndTextForm)
{
    // The id does not fit into 32 bits and the time has a fraction of a second, so narrowing or
    // rounding would show up in the dump.
    const Script script{7340032123456, QStringLiteral("my script"), kNoon.addMSecs(250)};
    const Json written = toJson(script);
    EXPECT_EQ(written.dump(),
              R"({"id":7340032123456,"label":"my script","lastUpdateTime":"2024-05-01T12:00:00.250"})");
    EXPECT_EQ(fromJson<Script>(written), script);
    EXPECT_EQ(textForm(script),
              "Script(id: 7340032123456, label: my script, lastUpdateTime: 2024-05-01 12:00:00.250)");
}

TEST(Script, CreateGivesFreshIdsAndTheCurrentTime)
{
    // The creation time is bracketed by two clock readings, because its exact value cannot be
    // known in advance.
    const QDateTime before = QDateTime::currentDateTime();
    const Script a = Script::create(QStringLiteral("a"));
    const Script b = Script::create(QStringLiteral("a"));
    EXPECT_EQ(a.label, "a");
    // Ids rise from one call to the next, even when the labels are equal.
    EXPECT_GT(b.id, a.id);
    EXPECT_GE(a.lastUpdateTime, before);
    EXPECT_LE(a.lastUpdateTime, QDateTime::currentDateTime());
}

TEST(ScriptExt, ContentOfAMissingFileIsNothingNotEmpty)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Script script{5, QStringLiteral("s"), kNoon};
    // The file name comes from the id alone, so renaming a script does not move its file.
    EXPECT_EQ(ScriptExt::path(script, dir.path()), dir.filePath(QStringLiteral("5.js")));
    EXPECT_EQ(QCoro::waitFor(ScriptExt::content(script, dir.path())), std::nullopt);

    QFile empty(dir.filePath(QStringLiteral("5.js")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    // An existing file without bytes gives a present, empty text, unlike the nullopt for a missing
    // file above.
    EXPECT_EQ(QCoro::waitFor(ScriptExt::content(script, dir.path())), QString());
}

TEST(ScriptExt, SaveCreatesTheFolderAndStampsTheCopy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Neither of the two folder levels exists yet, so saving has to create both.
    const QString scripts = dir.filePath(QStringLiteral("nested/scripts"));
    const Script script{9, QStringLiteral("s"), kNoon};
    // The last character is outside ASCII and shows that the encoding survives the write and the
    // read.
    const QString text = QStringLiteral("const main = (config) => config; // ü");

    // The new time is in the returned copy only; the script passed in keeps the old one.
    const Script saved = QCoro::waitFor(ScriptExt::save(script, text, scripts));
    EXPECT_EQ(saved.id, script.id);
    EXPECT_EQ(saved.label, script.label);
    EXPECT_GT(saved.lastUpdateTime, kNoon);
    EXPECT_EQ(QCoro::waitFor(ScriptExt::content(saved, scripts)), text);

    // A second save replaces the text whole.
    QCoro::waitFor(ScriptExt::save(saved, QStringLiteral("x"), scripts));
    EXPECT_EQ(QCoro::waitFor(ScriptExt::content(saved, scripts)), QStringLiteral("x"));
}

// The mode a path has, without following a link.
mode_t modeOf(const QString &path)
{
    struct stat st
    {
    };
    // lstat looks at a link itself. The failure value cannot equal a mode tested below, since real
    // results are masked to the lowest twelve bits.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return mode_t(-1);
    // Removes the file type bits and keeps the permission, set-id and sticky bits.
    return st.st_mode & 07777;
}

TEST(ScriptExt, SavedScriptsArePrivateFromTheFirstWrite)
{
    // A permissive umask, as a desktop session usually has: the modes must not come from it.
    const mode_t previous = ::umask(022);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString nested = dir.filePath(QStringLiteral("support"));
    const QString scripts = nested + QStringLiteral("/scripts");
    const Script script{11, QStringLiteral("s"), kNoon};

    QCoro::waitFor(ScriptExt::save(script, QStringLiteral("a"), scripts));
    const QString file = ScriptExt::path(script, scripts);
    EXPECT_EQ(modeOf(file), mode_t(0600));
    EXPECT_EQ(modeOf(scripts), mode_t(0700));
    // The parent folder that was created on the way must be private as well, not only the last
    // one.
    EXPECT_EQ(modeOf(nested), mode_t(0700));

    // Rewriting a file someone loosened gives a private file again, and a link at the target is
    // replaced rather than written through.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    QCoro::waitFor(ScriptExt::save(script, QStringLiteral("b"), scripts));
    EXPECT_EQ(modeOf(file), mode_t(0600));
    const QString outside = dir.filePath(QStringLiteral("outside.txt"));
    QFile target(outside);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("keep");
    target.close();
    // The name has to be free first, because creating a link does not replace an existing file.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QFile::link(outside, file));
    QCoro::waitFor(ScriptExt::save(script, QStringLiteral("c"), scripts));
    EXPECT_FALSE(QFileInfo(file).isSymLink());
    EXPECT_EQ(modeOf(file), mode_t(0600));
    // The file behind the former link must still hold its own text, which proves that nothing was
    // written through the link.
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), QByteArray("keep"));
    // Nothing half-written is left beside the script.
    EXPECT_EQ(QDir(scripts).entryList(QDir::Files | QDir::Hidden).size(), 1);
    ::umask(previous);
}

TEST(ScriptExt, SaveFailureIsReported)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A file where the folder should be.
    const QString blocked = dir.filePath(QStringLiteral("scripts"));
    // A regular file at this path makes creating the folder fail whatever rights the test runs
    // with.
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const std::optional<std::string> failure =
        QCoro::waitFor(failureOf(ScriptExt::save(Script{1, "s", kNoon}, QStringLiteral("x"), blocked)));
    ASSERT_TRUE(failure.has_value());
    // Only the fixed beginning is compared, since the rest may depend on the system.
    EXPECT_NE(failure->find("cannot write script file: "), std::string::npos) << *failure;
}

TEST(Result, SuccessAndError)
{
    const auto list = Result<QList<QString>>::success({"a", "b"});
    EXPECT_EQ(list, Result<QList<QString>>::success(QList<QString>{"a", "b"}));
    EXPECT_NE(list, Result<QList<QString>>::success(QList<QString>{"b", "a"}));
    EXPECT_EQ(list.type, ResultType::success);
    EXPECT_EQ(list.message, "");

    // The type decides about failure, not the message: an error with an empty message is still an
    // error and has no data.
    const auto error = Result<bool>::error(QString());
    EXPECT_EQ(error.type, ResultType::error);
    EXPECT_EQ(error.data, std::nullopt);
    // A failed result must not be mistaken for a successful one that carries false.
    EXPECT_NE(error, Result<bool>::success(false));

    EXPECT_EQ(textForm(list).toStdString(),
              "Result<QStringList>(data: [a, b], type: ResultType.success, message: )");
    EXPECT_EQ(textForm(Result<bool>::error(QStringLiteral("boom"))),
              "Result<bool>(data: null, type: ResultType.error, message: boom)");
}

TEST(Field, ValidatorsTakePartInEquality)
{
    // The validator is a shared object that copies of a field go on pointing to.
    const auto unique = makeValidator([](const QString &value) -> std::optional<QString> {
        return value == QStringLiteral("taken") ? std::optional<QString>(QStringLiteral("exists"))
                                                : std::nullopt;
    });
    const Field field{QStringLiteral("Domain"), QStringLiteral("a.example"), unique};
    const Field copy = field;
    EXPECT_EQ(field, copy);
    EXPECT_EQ(field.validate(QStringLiteral("taken")), QStringLiteral("exists"));
    EXPECT_EQ(field.validate(QStringLiteral("free")), std::nullopt);

    // A new validator built from the same function behaves the same but is another object, so the
    // fields are unequal.
    const Field sameBehaviour{field.label, field.value, makeValidator(*unique)};
    EXPECT_NE(field, sameBehaviour);
    // Without a validator every value is accepted, even the one refused above.
    const Field none{field.label, field.value, nullptr};
    EXPECT_EQ(none.validate(QStringLiteral("taken")), std::nullopt);
    EXPECT_EQ(textForm(none), "Field(label: Domain, value: a.example, validator: null)");
}

TEST(FileInfo, TextFormAndEquality)
{
    const FileInfo info{1024, kNoon};
    EXPECT_EQ(textForm(info), "FileInfo(size: 1024, lastModified: 2024-05-01 12:00:00.000)");
    EXPECT_NE(info, (FileInfo{1025, kNoon}));
}

} // namespace
