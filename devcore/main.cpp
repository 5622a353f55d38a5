#include "common/config_encrypt.h"
#include "dev_core.h"

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <exception>
#include <sys/auxv.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

// tarvoCore <socket path> <session secret>
int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (argc != 3) {
        std::fprintf(stderr, "usage: tarvoCore <socket path> <session secret>\n");
        return 2;
    }

    // Made set-user-id root for TUN, the core runs with other rights than the user who started it and
    // chose its environment. It runs all the same (Qt refuses that unless allowed), but with an empty
    // environment: no variable (plugin and library paths, logging rules, the test scenario) may steer a
    // privileged process. Nothing it does needs one.
    if (::getauxval(AT_SECURE) != 0) {
        ::clearenv();
        QCoreApplication::setSetuidAllowed(true);
    }

    QCoreApplication app(argc, argv);
    // Outbound traffic goes exactly where the configuration routes it, never through a proxy picked up
    // from the environment.
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);

    devcore::DevCore::Options options;
    options.socketPath = arguments[1];
    options.secret = arguments[2].toStdString();
    options.decrypt = [](std::string_view stored) { return decryptConfig(stored); };
    options.arguments = arguments.mid(1);
    try {
        options.scenario = devcore::Scenario::fromEnvironment();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "tarvoCore: %s\n", error.what());
        return 2;
    }

    devcore::DevCore core(std::move(options));
    QObject::connect(&core, &devcore::DevCore::finished, &app,
                     [](int code) { QCoreApplication::exit(code); });

    // Signals only write a byte; the loop turns it into a clean stop.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        std::perror("tarvoCore: socketpair");
        return 1;
    }
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &core, [&core] {
        char byte = 0;
        [[maybe_unused]] const auto n = ::read(signalPipe[0], &byte, 1);
        if (!core.ignoresTermination())
            core.stop(0);
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    core.start();
    return app.exec();
}
