#include "shutdown.h"

#include "common/common_print.h"
#include "common/store/store.h"
#include "providers/system_action.h"
#include "proxy/network_cleanup.h"
#include "state.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

// Written by the signal handler, read on the event loop. Set once, before any handler is installed.
int g_signalPipe[2] = {-1, -1};

extern "C" void onShutdownSignal(int signal)
{
    // Only async-signal-safe calls here; errno belongs to whatever the signal interrupted.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = savedErrno;
}

QCoro::Task<> ignoringResult(QCoro::Task<bool> task)
{
    co_await std::move(task);
}

QCoro::Task<> runCleanup()
{
    try {
        auto cleanup = shutdownCleanup();
        co_await std::move(cleanup);
    } catch (const std::exception &error) {
        commonPrint().log(QStringLiteral("shutdown cleanup failed: ") + QString::fromUtf8(error.what()),
                          LogLevel::error);
    } catch (...) {
        commonPrint().log(QStringLiteral("shutdown cleanup failed"), LogLevel::error);
    }
}

void onSignalReadable()
{
    unsigned char bytes[16];
    for (;;) {
        const ssize_t count = ::read(g_signalPipe[0], bytes, sizeof bytes);
        if (count <= 0)
            return;
        for (ssize_t i = 0; i < count; ++i) {
            const int signal = bytes[i];
            const char *abbreviation = sigabbrev_np(signal);
            const QString name = abbreviation ? QStringLiteral("SIG") + QString::fromLatin1(abbreviation)
                                              : QString::number(signal);
            commonPrint().log(QStringLiteral("received ") + name + QStringLiteral(", cleaning up..."));
            runCleanup();
        }
    }
}

bool install(int signal)
{
    // A program started under nohup was asked to outlive its terminal: it keeps ignoring the hang-up.
    struct sigaction current = {};
    if (signal == SIGHUP && ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
        return true;
    struct sigaction action = {};
    action.sa_handler = onShutdownSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(signal, &action, nullptr) == 0;
}

} // namespace

void registerShutdownSignalHandlers()
{
    if (g_signalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
        g_signalPipe[0] = g_signalPipe[1] = -1;
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        commonPrint().log(QStringLiteral("cannot watch shutdown signals: ") + reason, LogLevel::error);
        return;
    }
    auto *notifier =
        new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { onSignalReadable(); });

    // SIGHUP (the session or terminal went away) and SIGQUIT would otherwise end the program on the
    // spot, leaving the desktop proxy on a port nobody listens on; SIGQUIT gives up its core dump for it.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        if (!install(signal))
            commonPrint().log(QStringLiteral("cannot watch signal ") + QString::number(signal),
                              LogLevel::error);
    }
}

QCoro::Task<> shutdownCleanup()
{
    return shutdownCleanup(globalState().container());
}

QCoro::Task<> shutdownCleanup(store::Store &store)
{
    // Bounded like the exit's own step: a desktop that does not answer must not keep a signalled program
    // alive, and the exit tries once more anyway.
    auto stopping = SystemAction::exitStep(ignoringResult(networkCleanup().stopSystemProxy()),
                                           SystemAction::systemProxyStepTimeout);
    co_await std::move(stopping);

    SystemAction &action = store.notifier(systemActionProvider);
    if (action.isExiting())
        co_return;
    auto exiting = action.handleExit();
    co_await std::move(exiting);
}
