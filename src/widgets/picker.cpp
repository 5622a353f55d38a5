/*
 * Asks the user for a file to open or a place to save, and writes saved bytes to the place chosen.
 * Each request is a coroutine: it works out a starting directory, awaits a dialog behind the
 * FileDialogs interface and goes on once the user has answered. Cancelling comes back as an empty
 * optional, a failed write as a PickerError through the awaited task. Saving from a temporary file
 * first checks that the file lies inside the private directory, because that file is deleted
 * afterwards.
 */
#include "widgets/picker.h"

#include "common/app_path.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

namespace {

class QtFileDialogs final : public FileDialogs
{
  public:
    QCoro::Task<std::optional<QString>> openFile(QString directory) override
    {
        QPointer<QFileDialog> dialog = makeDialog(directory);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        co_return co_await run(dialog);
    }

    QCoro::Task<std::optional<QString>> saveFile(QString directory, QString suggestedName) override
    {
        QPointer<QFileDialog> dialog = makeDialog(directory);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->selectFile(suggestedName);
        co_return co_await run(dialog);
    }

  private:
    static QFileDialog *makeDialog(const QString &directory)
    {
        auto *dialog = new QFileDialog(QApplication::activeWindow(), QString(), directory);
        // run() still reads the selection after the dialog has closed, so closing must not delete
        // it; run() does that itself.
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        dialog->setWindowModality(Qt::WindowModal);
        return dialog;
    }

    static QCoro::Task<std::optional<QString>> run(QPointer<QFileDialog> dialog)
    {
        dialog->open();
        auto finished = qCoro(dialog.data(), &QFileDialog::finished);
        const std::optional<int> result = co_await finished;
        // The dialog may be destroyed together with its parent window during the wait, so the
        // guard is tested before the dialog is used again.
        if (!dialog)
            co_return std::nullopt;
        std::optional<QString> chosen;
        if (result && *result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
            chosen = dialog->selectedFiles().constFirst();
        // Deferred because this coroutine may be resuming from inside the dialog's own finished
        // signal, where a direct delete would destroy the sender.
        dialog->deleteLater();
        co_return chosen;
    }
};

QString downloadsDirectory()
{
    try {
        return appPath().downloadDirPath();
    } catch (const std::exception &) {
        return QDir::homePath();
    }
}

bool isInside(const QString &path, const QString &directory)
{
    const QString dir = QFileInfo(directory).canonicalFilePath();
    if (dir.isEmpty())
        return false;
    // The file may be missing: judge by its directory, which must exist.
    const QFileInfo info(path);
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (parent.isEmpty() || info.fileName().isEmpty() || info.fileName() == QLatin1String("..") ||
        info.fileName() == QLatin1String("."))
        return false;
    if (info.exists() && info.isSymLink())
        return false;
    // The slash keeps sibling names apart: with dir /tmp/app, a parent of /tmp/app/x passes while
    // /tmp/application does not.
    return parent == dir || parent.startsWith(dir + QLatin1Char('/'));
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and replaces the target on commit(), so a failed or
    // short write leaves an existing target as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw PickerError(("cannot open the file for writing: " + file.errorString()).toStdString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw PickerError(("cannot write the file: " + file.errorString()).toStdString());
}

} // namespace

std::unique_ptr<FileDialogs> makeQtFileDialogs()
{
    return std::make_unique<QtFileDialogs>();
}

Picker::Picker(std::unique_ptr<FileDialogs> dialogs) : dialogs_(std::move(dialogs)) {}

Picker &Picker::instance()
{
    // Never destroyed: a dialog may still be open while the program winds down.
    static Picker *picker = new Picker(makeQtFileDialogs());
    return *picker;
}

QCoro::Task<std::optional<QString>> Picker::pickerFile()
{
    auto chosen = dialogs_->openFile(downloadsDirectory());
    co_return co_await chosen;
}

QCoro::Task<std::optional<QString>> Picker::saveFile(QString fileName, QByteArray bytes)
{
    auto chosen = dialogs_->saveFile(downloadsDirectory(), fileName);
    const std::optional<QString> path = co_await chosen;
    if (!path)
        co_return std::nullopt;
    writeBytes(*path, bytes);
    co_return path;
}

QCoro::Task<std::optional<QString>> Picker::saveFileWithPath(QString fileName, QString path)
{
    QString privateTemp;
    try {
        privateTemp = appPath().privateTempDirPath();
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    if (!isInside(path, privateTemp))
        co_return std::nullopt;

    // Read before the dialog opens, so what gets saved is the content at the time of the call. The
    // inner scope closes the file again, as some systems refuse to remove an open one.
    QByteArray bytes;
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    auto chosen = dialogs_->saveFile(downloadsDirectory(), fileName);
    std::optional<QString> target;
    try {
        target = co_await chosen;
        if (target)
            writeBytes(*target, bytes);
    } catch (...) {
        QFile::remove(path);
        throw;
    }
    QFile::remove(path);
    co_return target;
}
