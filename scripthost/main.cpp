#include "script_evaluator.h"
#include "script_host_protocol.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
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
    const Evaluation evaluation = evaluateOverride(script, config);
    const std::string_view status = evaluation.ok ? ScriptHostProtocol::kOk : ScriptHostProtocol::kError;
    if (!writeAll(replyFd, status) || !writeAll(replyFd, evaluation.text))
        return 3;
    ::close(replyFd);
    return 0;
}
