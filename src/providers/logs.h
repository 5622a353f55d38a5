#pragma once

#include "common/fixed_list.h"
#include "common/store/store.h"
#include "models/core.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The in-memory log list shown by the logs view: the program's own lines and the core's log events,
// newest last, bounded so that the oldest lines drop out.
class Logs : public store::AutoDisposeNotifierMixin<FixedList<Log>>
{
public:
    static constexpr int initialCapacity = 1000;

    FixedList<Log> build() { return FixedList<Log>(initialCapacity); }

    // Masks the payload once more and stores a new list with the entry appended, so watchers see a new
    // value on every line.
    void addLog(const Log &log);
};

inline const store::NotifierProvider<Logs> logsProvider{"logsProvider", store::Lifetime::KeepAlive};

// The export text: one line per entry in its text form, oldest first, payloads masked again, joined by
// "\n" without a final line break.
QString encodeLogs(const std::vector<Log> &logs);
// The same on a background worker, from a copy of the entries.
QCoro::Task<QString> encodeLogsTask(std::vector<Log> logs);

class LogsAction
{
public:
    // Offers the file at `sourcePath` for saving under `suggestedName`; yields the chosen path, or
    // nothing when the user cancelled. The save dialog removes the source file.
    using SaveFile = std::function<QCoro::Task<std::optional<QString>>(QString suggestedName, QString sourcePath)>;

    explicit LogsAction(const store::Ref &ref) : _ref(ref) {}

    void addLog(const Log &log);

    // Writes the current list to `tempFilePath` (replacing anything there) and offers it through
    // `saveFile` as "Morvane_<date>.log". True when the user saved it, false when cancelled; a failed
    // write or dialog fails the task for the logs view to report.
    QCoro::Task<bool> exportLogs(QString tempFilePath, SaveFile saveFile);

private:
    const store::Ref &_ref;
};

inline const store::ActionProvider<LogsAction> logsActionProvider{"logsActionProvider"};
