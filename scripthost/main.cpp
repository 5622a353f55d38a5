#include "script_evaluator.h"
#include "script_host_protocol.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

// morvaneScriptHost: runs one override script for the program and exits. The script runs here rather
// than in the program so that a script that never ends, or one that takes the engine down, costs only
// this process: the program kills it when its time is up. See script_host_protocol.h for the exchange.

namespace {

bool readExactly(int fd, std::string &out, std::size_t size)
{
    out.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, out.data() + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += std::size_t(got);
    }
    return true;
}

bool readHeaderLine(int fd, std::string &line)
{
    line.clear();
    char byte = 0;
    while (line.size() < ScriptHostProtocol::kMaxHeaderBytes) {
        const ssize_t got = ::read(fd, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        if (byte == '\n')
            return true;
        line.push_back(byte);
    }
    return false;
}

bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t put = ::write(fd, data.data(), data.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data.remove_prefix(std::size_t(put));
    }
    return true;
}

void guardAgainstOrphaning()
{
    // Should the program die while a script spins, this process must not spin on: it dies with its
    // parent, and a CPU allowance well past the program's own time limit ends it in any case.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const rlimit cpu{60, 61};
    ::setrlimit(RLIMIT_CPU, &cpu);
}

// The process's data memory (the limit of RLIMIT_DATA counts these pages), read from /proc/self/statm
// with async-signal-safe calls only, since the crash handler reads it too.
std::optional<std::size_t> dataBytes()
{
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char text[160];
    const ssize_t got = ::read(fd, text, sizeof text);
    ::close(fd);
    // Fields: size resident shared text lib data dt, in pages.
    std::size_t field = 0;
    std::size_t value = 0;
    for (ssize_t i = 0; i < got; ++i) {
        if (text[i] == ' ') {
            if (field == 5)
                return value * std::size_t(::sysconf(_SC_PAGESIZE));
            ++field;
            value = 0;
        } else if (text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + std::size_t(text[i] - '0');
        }
    }
    return std::nullopt;
}

std::size_t g_memoryCap = 0;
struct sigaction g_previousActions[NSIG];

// Where the engine cannot fail an allocation with its RangeError it stops the process instead (an
// abort or a trap). Such a crash with the memory at the cap is the cap at work, and says so by the exit
// status; any other crash goes on as it would have.
extern "C" void onFatalSignal(int signal, siginfo_t *info, void *context)
{
    // An allocation that failed may have been a large one, so "at the cap" allows some room.
    constexpr std::size_t margin = std::size_t{64} << 20;
    const std::optional<std::size_t> used = dataBytes();
    if (g_memoryCap != 0 && used && *used + margin >= g_memoryCap)
        ::_exit(ScriptHostProtocol::kExitOutOfMemory);

    const struct sigaction &previous = g_previousActions[signal];
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Lets the script have the engine take kMemoryAllowanceBytes more than the process holds now. Measured
// after the engine started, which reserves tens of gigabytes of address space it never fills; a limit on
// the whole address space would stop the engine itself, one on the data memory taken from here bounds
// what the script adds.
void capMemory()
{
    const std::optional<std::size_t> used = dataBytes();
    if (!used) {
        std::fprintf(stderr, "morvaneScriptHost: cannot read the memory in use, running without a cap\n");
        return;
    }
    g_memoryCap = *used + ScriptHostProtocol::kMemoryAllowanceBytes;
    const rlimit data{g_memoryCap, g_memoryCap};
    if (::setrlimit(RLIMIT_DATA, &data) != 0) {
        std::fprintf(stderr, "morvaneScriptHost: cannot cap the memory, running without a cap\n");
        g_memoryCap = 0;
        return;
    }
    std::set_new_handler([] { ::_exit(ScriptHostProtocol::kExitOutOfMemory); });
    for (const int signal : {SIGABRT, SIGILL, SIGTRAP, SIGSEGV, SIGBUS}) {
        struct sigaction action = {};
        action.sa_sigaction = onFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO;
        ::sigaction(signal, &action, &g_previousActions[signal]);
    }
}

} // namespace

int main()
{
    guardAgainstOrphaning();

    // The reply goes out on a private copy of standard output; whatever the engine or a library prints
    // lands on standard error instead of corrupting the reply.
    const int replyFd = ::dup(STDOUT_FILENO);
    if (replyFd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::fprintf(stderr, "morvaneScriptHost: cannot set up the reply channel\n");
        return 2;
    }

    std::string header;
    std::string script;
    std::string config;
    std::optional<ScriptHostProtocol::RequestSizes> sizes;
    if (!readHeaderLine(STDIN_FILENO, header) || !(sizes = ScriptHostProtocol::parseRequestHeader(header)) ||
        !readExactly(STDIN_FILENO, script, sizes->scriptBytes) ||
        !readExactly(STDIN_FILENO, config, sizes->configBytes)) {
        std::fprintf(stderr, "morvaneScriptHost: malformed request\n");
        return 2;
    }

    configureScriptEngine();
    capMemory();
    const Evaluation evaluation = evaluateOverride(script, config);
    if (evaluation.outOfMemory)
        return ScriptHostProtocol::kExitOutOfMemory;
    const std::string_view status = evaluation.ok ? ScriptHostProtocol::kOk : ScriptHostProtocol::kError;
    if (!writeAll(replyFd, status) || !writeAll(replyFd, evaluation.text))
        return 3;
    ::close(replyFd);
    return 0;
}
