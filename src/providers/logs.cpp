#include "providers/logs.h"

#include "common/utils.h"

#include <QFile>
#include <QSaveFile>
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

    QSaveFile file(tempFilePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        throw std::runtime_error("could not write the log export file");

    const auto chosen = co_await saveFile(Utils::logFile(), tempFilePath);
    co_return chosen.has_value();
}
