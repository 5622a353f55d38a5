#include "providers/logs.h"

#include "common/app_path.h"
#include "common/utils.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <stdexcept>

void Logs::addLog(const Log &log)
{
    auto next = value().copyWith();
    next.add(Log{.logLevel = log.logLevel,
                 .payload = Utils::filterSensitiveDomains(log.payload),
                 .dateTime = log.dateTime});
    setValue(std::move(next));
}

QString encodeLogs(const std::vector<Log> &logs)
{
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(logs.size()));
    for (const Log &log : logs) {
        lines.append(textForm(Log{.logLevel = log.logLevel,
                                  .payload = Utils::filterSensitiveDomains(log.payload),
                                  .dateTime = log.dateTime}));
    }
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<QString> encodeLogsTask(std::vector<Log> logs)
{
    // Awaited through a named future: g++ 12 destroys a temporary awaited in place twice.
    auto encoded = QtConcurrent::run([logs = std::move(logs)] { return encodeLogs(logs); });
    co_return co_await encoded;
}

void LogsAction::addLog(const Log &log)
{
    _ref.store().notifier(logsProvider).addLog(log);
}

QCoro::Task<bool> LogsAction::exportLogs(QString tempFilePath, SaveFile saveFile)
{
    // A fixed copy: lines added while the export runs do not change it.
    const std::vector<Log> snapshot = _ref.read(logsProvider).list();
    const QString text = co_await encodeLogsTask(snapshot);

    // Log lines name the user's servers: the export is private (0600) from its first byte.
    try {
        FileExt::safeWriteAsStringBlocking(tempFilePath, text);
    } catch (const std::exception &) {
        throw std::runtime_error("could not write the log export file");
    }

    const auto chosen = co_await saveFile(Utils::logFile(), tempFilePath);
    co_return chosen.has_value();
}
