#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

// How the picker asks the user for a file. The program shows the platform's file dialogs; tests
// answer on the user's behalf.
class FileDialogs
{
  public:
    virtual ~FileDialogs() = default;
    // The chosen existing file, or nothing when cancelled.
    virtual QCoro::Task<std::optional<QString>> openFile(QString directory) = 0;
    // The chosen target path, or nothing when cancelled.
    virtual QCoro::Task<std::optional<QString>> saveFile(QString directory, QString suggestedName) = 0;
};

std::unique_ptr<FileDialogs> makeQtFileDialogs();

// Writing the chosen file failed; the text names the reason, not the path.
class PickerError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// The file open and save dialogs of the program, all starting in the downloads directory.
class Picker
{
  public:
    explicit Picker(std::unique_ptr<FileDialogs> dialogs);

    // The program's picker over the platform dialogs, made on first use.
    static Picker &instance();

    // Any file; nothing when cancelled.
    QCoro::Task<std::optional<QString>> pickerFile();
    // Saves `bytes` to the path the user chooses (suggested name `fileName`) and returns that path;
    // nothing when cancelled. Throws PickerError when the file cannot be written.
    QCoro::Task<std::optional<QString>> saveFile(QString fileName, QByteArray bytes);
    // Offers the file at `path` for saving under `fileName`, then deletes it whether or not the user
    // saved. Only files inside the program's private temporary directory are handled: any other path
    // gives nothing and is left untouched. A missing file is offered empty.
    QCoro::Task<std::optional<QString>> saveFileWithPath(QString fileName, QString path);

  private:
    std::unique_ptr<FileDialogs> dialogs_;
};
