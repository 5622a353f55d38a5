#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// Start at login: a desktop entry in the user's autostart folder, "$HOME/.config/autostart/Morvane.desktop",
// that starts this program's executable without arguments. The entry exists exactly while start at login
// is on.
//
//     co_await autoLaunch().updateStatus(settings.autoLaunch);
//
// Nothing here is shown to the user: a file that cannot be written or deleted fails the task.
class AutoLaunch
{
  public:
    static constexpr char appName[] = "Morvane";

    // Starts the executable the operating system started for this process.
    AutoLaunch();
    // Starts the executable at `executablePath` (tests).
    explicit AutoLaunch(QString executablePath);

    const QString &executablePath() const { return m_executablePath; }
    // Read from HOME on every call, so the entry follows the environment of the moment.
    static QString desktopEntryPath();
    // The whole file: seven lines, each ended by a newline.
    QString desktopEntry() const;
    // The Exec value for `path`: one argument in double quotes, escaped as desktop entries require
    // (quoting, then the escapes of a string value), with "%" doubled so it is no field code.
    static QString execValue(const QString &path);

    // True when the entry file exists.
    QCoro::Task<bool> isEnable();
    // Writes the entry (replacing any file there), creating the folder when missing. Yields true.
    QCoro::Task<bool> enable();
    // Deletes the entry when it exists. Yields true.
    QCoro::Task<bool> disable();
    // Starts enable or disable, without waiting for it, when the entry does not match `wanted`.
    QCoro::Task<> updateStatus(bool wanted);

  private:
    QString m_executablePath;
};

// The process-wide instance, created on first use.
AutoLaunch &autoLaunch();
