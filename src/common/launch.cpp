/*
 * Turns start at login on and off by writing or deleting a desktop entry, whose existence is the
 * only state consulted. Writes and deletes run on a worker thread and return error text, which
 * enable() and disable() turn back into exceptions. updateStatus() compares the present state with
 * the wanted one and starts the needed change through logFailure(), so a failed change ends in the
 * log and not at the caller.
 */
#include "common/launch.h"

#include "common/app_path.h"
#include "common/common_print.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <stdexcept>
#include <utility>

namespace {

QString runningExecutable()
{
    // applicationFilePath() needs the application object; before it exists, the /proc link gives
    // the path.
    if (QCoreApplication::instance()) {
        const QString path = QCoreApplication::applicationFilePath();
        if (!path.isEmpty())
            return path;
    }
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

// Worker bodies give their failure back as text: an exception would cross the thread without its text.
QString writeEntryBlocking(const QString &path, const QString &content)
{
    // An empty result means success; enable() throws on any other text.
    try {
        FileExt::safeWriteAsStringBlocking(path, content);
        return QString();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

QString deleteEntryBlocking(const QString &path)
{
    try {
        FileExt::safeDeleteBlocking(path);
        return QString();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

// The task is taken by value, so this coroutine's frame keeps it alive after updateStatus() has
// returned.
QCoro::Task<> logFailure(QCoro::Task<bool> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        commonPrint().log(QStringLiteral("auto launch update failed: ") + QString::fromUtf8(error.what()),
                          LogLevel::warning);
    }
}

} // namespace

AutoLaunch::AutoLaunch() : AutoLaunch(runningExecutable()) {}

AutoLaunch::AutoLaunch(QString executablePath) : m_executablePath(std::move(executablePath)) {}

QString AutoLaunch::desktopEntryPath()
{
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        home = QDir::homePath();
    return home + QStringLiteral("/.config/autostart/") + QLatin1String(appName) + QStringLiteral(".desktop");
}

QString AutoLaunch::execValue(const QString &path)
{
    // Inside the double quotes of an Exec argument, ", `, $ and \ take a backslash.
    QString quoted;
    quoted.reserve(path.size() + 8);
    quoted += QLatin1Char('"');
    for (const QChar c : path) {
        // First of two passes. A path /opt/a$b becomes "/opt/a\$b" here and "/opt/a\\$b" after the
        // second; a single backslash in the path ends up as four.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');

    // The value is a string before it is a command line: its own escapes are undone first, so every
    // backslash is doubled once more and line breaks are written as escapes. "%" would start a field code.
    QString value;
    value.reserve(quoted.size() + 8);
    for (const QChar c : quoted) {
        if (c == QLatin1Char('\\'))
            value += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            value += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            value += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            value += QStringLiteral("\\t");
        else if (c == QLatin1Char('%'))
            value += QStringLiteral("%%");
        else
            value += c;
    }
    return value;
}

QString AutoLaunch::desktopEntry() const
{
    const QString name = QLatin1String(appName);
    return QStringLiteral("[Desktop Entry]\n") + QStringLiteral("Type=Application\n") +
           QStringLiteral("Name=") + name + QStringLiteral("\n") + QStringLiteral("Comment=") + name +
           QStringLiteral(" startup script\n") + QStringLiteral("Exec=") + execValue(m_executablePath) +
           QStringLiteral("\n") + QStringLiteral("StartupNotify=false\n") +
           QStringLiteral("Terminal=false\n");
}

QCoro::Task<bool> AutoLaunch::isEnable()
{
    co_return QFileInfo::exists(desktopEntryPath());
}

QCoro::Task<bool> AutoLaunch::enable()
{
    const QString path = desktopEntryPath();
    // The entry text is built before the first suspension and the worker gets its own copies, so
    // it never touches this object.
    auto writing = QtConcurrent::run(writeEntryBlocking, path, desktopEntry());
    const QString error = co_await writing;
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
    co_return true;
}

QCoro::Task<bool> AutoLaunch::disable()
{
    const QString path = desktopEntryPath();
    auto deleting = QtConcurrent::run(deleteEntryBlocking, path);
    const QString error = co_await deleting;
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
    co_return true;
}

QCoro::Task<> AutoLaunch::updateStatus(bool wanted)
{
    auto checking = isEnable();
    const bool enabled = co_await std::move(checking);
    // Only existence is compared, so an entry already present is not rewritten, whatever
    // executable it names.
    if (enabled == wanted)
        co_return;
    // Started, not awaited: whoever asked goes on while the file is written.
    logFailure(wanted ? enable() : disable());
}

AutoLaunch &autoLaunch()
{
    // Initialisation of a local static is thread-safe. The executable path is looked up on the
    // first call and kept from then on.
    static AutoLaunch instance;
    return instance;
}
