/*
 * Asks nmcli for the active Wi-Fi network and turns its terse listing into an optional name.
 * getSsid locates the program, runs it, awaits its end and sorts the outcome: a machine that
 * cannot tell gives no name, while a timeout, a crash or an unexpected exit status throws
 * WifiSsidError. After exit status 0 the output goes to parseActiveSsid, which cuts each line with
 * splitTerseLine.
 */
#include "wifi_ssid/wifi_ssid_manager.h"

#include "common/common_print.h"

#include <QCoroProcess>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <memory>

namespace {

// nmcli's terse mode escapes ':' and '\' inside values with a backslash.
QStringList splitTerseLine(const QString &line)
{
    QStringList fields;
    QString current;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // The bound check keeps a lone backslash at the end of the line as an ordinary character
        // instead of reading past it.
        if (c == u'\\' && i + 1 < line.size()) {
            // Stepping i consumes the escaped character, so it is not seen again as a separator:
            // `yes:Home\:5G` gives "yes" and "Home:5G".
            current.append(line.at(++i));
        } else if (c == u':') {
            fields.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    // The last field has no ':' after it, so it is added here; `yes:` gives two fields, the second
    // one empty.
    fields.append(current);
    return fields;
}

QString resolveProgram(const QString &program)
{
    // A name with a slash is taken as a path and not searched for in PATH; an empty result means
    // nothing can be run.
    if (program.contains(u'/')) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

} // namespace

WifiSsidManager::WifiSsidManager(QString program) : m_program(std::move(program)) {}

QStringList WifiSsidManager::arguments()
{
    // "--rescan no": the list NetworkManager already has; a rescan would take seconds.
    return {QStringLiteral("-t"),       QStringLiteral("-f"),   QStringLiteral("ACTIVE,SSID"),
            QStringLiteral("device"),   QStringLiteral("wifi"), QStringLiteral("list"),
            QStringLiteral("--rescan"), QStringLiteral("no")};
}

std::optional<QString> WifiSsidManager::parseActiveSsid(const QByteArray &output)
{
    const QStringList lines = QString::fromUtf8(output).split(u'\n');
    for (const QString &raw : lines) {
        const QString line = raw.endsWith(u'\r') ? raw.chopped(1) : raw;
        if (line.isEmpty())
            continue;
        const QStringList fields = splitTerseLine(line);
        // Matching "yes" relies on the untranslated output that getSsid asks for through LC_ALL.
        if (fields.size() < 2 || fields.at(0) != QLatin1String("yes"))
            continue;
        // The SSID itself may hold ':'; splitTerseLine already joined escaped ones.
        const QString ssid = fields.mid(1).join(u':');
        // Ends the search instead of going on, so a nameless active network is not replaced by a
        // later entry.
        if (ssid.isEmpty() || ssid == QLatin1String("--"))
            return std::nullopt;
        return ssid;
    }
    return std::nullopt;
}

void WifiSsidManager::logUnavailableOnce(const QString &why)
{
    // One flag serves all reasons: once "not found" is logged, a later "not running" stays silent.
    if (m_loggedUnavailable)
        return;
    m_loggedUnavailable = true;
    commonPrint().log(QStringLiteral("Wi-Fi name lookup unavailable: ") + why, LogLevel::info);
}

QCoro::Task<std::optional<QString>> WifiSsidManager::getSsid()
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Field values must not be translated, and names must come out as UTF-8.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::SeparateChannels);

    // A missing tool is the usual case on desktops without NetworkManager; find it first, as a start
    // that fails is only noticed late.
    const QString program = resolveProgram(m_program);
    if (program.isEmpty()) {
        logUnavailableOnce(m_program + QStringLiteral(" not found"));
        co_return std::nullopt;
    }
    process->start(program, arguments(), QIODevice::ReadOnly);
    auto coroProcess = qCoro(*process);
    auto finishTask = coroProcess.waitForFinished(lookupTimeout);
    const bool finished = co_await finishTask;
    if (!finished) {
        if (process->error() == QProcess::FailedToStart) {
            logUnavailableOnce(m_program + QStringLiteral(" could not be started"));
            co_return std::nullopt;
        }
        // The process must be gone before the unique_ptr destroys its QProcess, so it is killed
        // and given up to 500 ms, which blocks this thread.
        process->kill();
        process->waitForFinished(500);
        throw WifiSsidError("Wi-Fi name lookup timed out");
    }
    // Checked before the exit code, which means nothing after a crash.
    if (process->exitStatus() != QProcess::NormalExit)
        throw WifiSsidError("Wi-Fi name lookup crashed");
    const int code = process->exitCode();
    if (code == exitServiceNotRunning) {
        logUnavailableOnce(QStringLiteral("NetworkManager is not running"));
        co_return std::nullopt;
    }
    if (code == exitNoSuchDevice)
        co_return std::nullopt;
    if (code != 0)
        throw WifiSsidError("Wi-Fi name lookup failed with exit status " + std::to_string(code));
    co_return parseActiveSsid(process->readAllStandardOutput());
}

WifiSsidManager &wifiSsidManager()
{
    static WifiSsidManager manager;
    return manager;
}
