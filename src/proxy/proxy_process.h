#pragma once

#include "proxy/proxy_command.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <optional>
#include <stdexcept>

// Running the desktop's settings tools as child processes: no shell, the program's environment
// inherited, standard input closed, and every wait bounded so a hung tool cannot stall the switcher.

struct ProxyCommandResult
{
    // Absent when the process could not be started, crashed or did not finish in time.
    std::optional<int> exitCode;
    // Why it failed, for the log: the start error, the time-out, or the tool's first line of output.
    QString problem;
};

// The `which` probe itself could not be run: nothing can be known about the tools.
class ProxyProbeError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

namespace ProxyProcess {
inline constexpr std::chrono::milliseconds defaultTimeout{5000};

QCoro::Task<ProxyCommandResult> run(ProxyCommand command, std::chrono::milliseconds timeout);

// Whether `which <executable>` exits with 0. Throws ProxyProbeError when `which` cannot be started;
// a probe that does not answer in time counts as "not available".
QCoro::Task<bool> isAvailable(QString executable, std::chrono::milliseconds timeout);
} // namespace ProxyProcess
