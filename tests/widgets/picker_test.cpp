/*
 * Runs a Picker against scripted dialogs and real files, with every path under one temporary
 * directory. The fixture builds an AppPath over that directory and holds an override for it while
 * the test runs. Each test hands a ScriptedDialogs to a Picker, waits for the returned task, then
 * checks three things: the path given back, the bytes on disk and the folders the dialogs were
 * asked to open in.
 */
#include "common/app_path.h"
#include "widget_fixture.h"
#include "widgets/picker.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace {

// Answers the dialogs as a user would: with a fixed path, or by cancelling.
class ScriptedDialogs final : public FileDialogs
{
  public:
    explicit ScriptedDialogs(std::optional<QString> answer) : answer_(std::move(answer)) {}

    QCoro::Task<std::optional<QString>> openFile(QString directory) override
    {
        // Recorded before the answer is given, cancelled or not, so an empty list proves that
        // neither dialog was opened.
        directories.append(directory);
        co_return answer_;
    }
    QCoro::Task<std::optional<QString>> saveFile(QString directory, QString suggestedName) override
    {
        directories.append(directory);
        suggested.append(suggestedName);
        co_return answer_;
    }

    QStringList directories;
    QStringList suggested;

  private:
    // No value stands for a cancelled dialog. The same answer serves each call, so one object can
    // stand behind several picks and saves.
    std::optional<QString> answer_;
};

class PickerTest : public WidgetTest
{
  protected:
    PickerTest()
    {
        AppPath::Directories dirs;
        dirs.home = root.filePath(QStringLiteral("home"));
        dirs.temp = root.filePath(QStringLiteral("tmp"));
        dirs.downloads = root.filePath(QStringLiteral("downloads"));
        for (const QString &dir : {dirs.home, dirs.temp, dirs.downloads})
            QDir().mkpath(dir);
        paths = std::make_unique<AppPath>(dirs);
        use = std::make_unique<AppPathOverride>(*paths);
    }

    // Blocks until the task finishes while the event loop keeps turning, which lets a test body
    // stay an ordinary function.
    template <typename T> static T run(QCoro::Task<T> task) { return QCoro::waitFor(std::move(task)); }

    // A file that cannot be opened reads as empty too, so an empty result alone does not show that
    // the file exists.
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Members are destroyed in reverse order: the override goes before the AppPath it was given,
    // and the directory is removed last.
    QTemporaryDir root;
    std::unique_ptr<AppPath> paths;
    std::unique_ptr<AppPathOverride> use;
};

TEST_F(PickerTest, SavesTheBytesWhereTheUserChoseAndStartsInDownloads)
{
    const QString target = root.filePath(QStringLiteral("chosen.png"));
    auto dialogs = std::make_unique<ScriptedDialogs>(target);
    // Taken before the move, since the picker owns the dialogs afterwards; the pointer is good
    // only while that picker lives.
    ScriptedDialogs *seen = dialogs.get();
    Picker picker(std::move(dialogs));
    EXPECT_EQ(run(picker.saveFile(QStringLiteral("invite.png"), QByteArray("PNG"))), target);
    EXPECT_EQ(read(target), QByteArray("PNG"));
    EXPECT_EQ(seen->suggested, QStringList{QStringLiteral("invite.png")});
    EXPECT_EQ(seen->directories.first(), paths->downloadDirPath());

    Picker cancelled(std::make_unique<ScriptedDialogs>(std::nullopt));
    EXPECT_EQ(run(cancelled.saveFile(QStringLiteral("x"), QByteArray("y"))), std::nullopt);
    EXPECT_EQ(run(cancelled.pickerFile()), std::nullopt);
}

TEST_F(PickerTest, ExportFromThePrivateTemporaryFileRemovesItEitherWay)
{
    const QString exported = paths->createTempFile();
    {
        // The inner block closes the file, flushing its buffered bytes to disk before the picker
        // reads them.
        QFile file(exported);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("log lines");
    }
    const QString target = root.filePath(QStringLiteral("Morvane.log"));
    Picker picker(std::make_unique<ScriptedDialogs>(target));
    EXPECT_EQ(run(picker.saveFileWithPath(QStringLiteral("Morvane.log"), exported)), target);
    EXPECT_EQ(read(target), QByteArray("log lines"));
    EXPECT_FALSE(QFile::exists(exported));

    // Cancelled: nothing saved, the temporary file still goes.
    const QString again = paths->createTempFile();
    Picker cancelled(std::make_unique<ScriptedDialogs>(std::nullopt));
    EXPECT_EQ(run(cancelled.saveFileWithPath(QStringLiteral("a.log"), again)), std::nullopt);
    EXPECT_FALSE(QFile::exists(again));

    // A missing file is offered empty and leaves nothing behind.
    const QString missing = paths->tempFilePath();
    const QString emptyTarget = root.filePath(QStringLiteral("empty.log"));
    Picker saves(std::make_unique<ScriptedDialogs>(emptyTarget));
    EXPECT_EQ(run(saves.saveFileWithPath(QStringLiteral("e.log"), missing)), emptyTarget);
    EXPECT_TRUE(read(emptyTarget).isEmpty());
    EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(PickerTest, RefusesFilesOutsideThePrivateTemporaryDirectory)
{
    const QString outside = root.filePath(QStringLiteral("home/keep.txt"));
    {
        QFile file(outside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("precious");
    }
    auto dialogs = std::make_unique<ScriptedDialogs>(root.filePath(QStringLiteral("copy.txt")));
    ScriptedDialogs *seen = dialogs.get();
    Picker picker(std::move(dialogs));
    EXPECT_EQ(run(picker.saveFileWithPath(QStringLiteral("keep.txt"), outside)), std::nullopt);
    // Starts with the private directory's own path yet climbs two levels out of it, so comparing
    // the beginning of the string would not be enough to refuse it.
    const QString escaping = paths->privateTempDirPath() + QStringLiteral("/../../home/keep.txt");
    EXPECT_EQ(run(picker.saveFileWithPath(QStringLiteral("keep.txt"), escaping)), std::nullopt);
    EXPECT_EQ(read(outside), QByteArray("precious"));
    // Both refusals came before any dialog was shown.
    EXPECT_TRUE(seen->directories.isEmpty());
}

} // namespace
