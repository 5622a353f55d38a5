// A local panel for demo runs and manual testing: serves the legacy and/or PPanel dialect on 127.0.0.1 with
// the demo accounts until it is interrupted.
//
//     fake_panel --port 8901 --dialect both --demo ppanel
//
// With --demo it also serves /remote-config/demo.json, the remote configuration of the named dialect: a
// program built against that address signs in with either dialect's demo account, chosen when the panel
// starts.
#include "support/fake_panel.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <pthread.h>
#include <string>

namespace {

int usage(const char *program)
{
    std::cerr
        << "usage: " << program
        << " [--port N] [--dialect legacy|ppanel|both] [--demo legacy|ppanel] [--register-options all]\n";
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    testpanel::FakePanelOptions options;
    std::optional<testpanel::Dialect> demo;
    // Every optional row of the registration form (e-mail code, invitation, captcha, Turnstile, suffixes).
    bool allRegisterOptions = false;
    // The demo client downloads its profile from the row's own URL (real rows carry none).
    options.ppanelRowsCarrySubscribeUrl = true;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--port" && i + 1 < argc) {
            char *end = nullptr;
            const long port = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || port < 0 || port > 65535)
                return usage(argv[0]);
            options.port = static_cast<int>(port);
        } else if (argument == "--dialect" && i + 1 < argc) {
            const std::string dialect = argv[++i];
            if (dialect != "legacy" && dialect != "ppanel" && dialect != "both")
                return usage(argv[0]);
            options.legacy = dialect != "ppanel";
            options.ppanel = dialect != "legacy";
        } else if (argument == "--demo" && i + 1 < argc) {
            const std::string dialect = argv[++i];
            if (dialect != "legacy" && dialect != "ppanel")
                return usage(argv[0]);
            demo = dialect == "legacy" ? testpanel::Dialect::legacy : testpanel::Dialect::ppanel;
        } else if (argument == "--register-options" && i + 1 < argc) {
            if (std::string(argv[++i]) != "all")
                return usage(argv[0]);
            allRegisterOptions = true;
        } else {
            return usage(argv[0]);
        }
    }
    // The demo's dialect must be served.
    if (demo && !(*demo == testpanel::Dialect::legacy ? options.legacy : options.ppanel))
        return usage(argv[0]);

    // Taken by sigwait below rather than by a handler; blocked before any serving thread starts, so every
    // thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        testpanel::FakePanel panel(options);
        std::cout << "Fake panel listening on " << panel.origin().toStdString() << "\n";
        if (options.legacy) {
            std::cout << "  legacy API root:  " << panel.legacyApiRoot().toStdString() << "\n"
                      << "  legacy demo:      " << testpanel::FakePanel::legacyDemoEmail << " / "
                      << testpanel::FakePanel::legacyDemoPassword << "\n"
                      << "  remote config:    "
                      << panel.url("/remote-config/legacy.json").toString().toStdString() << "\n";
        }
        if (options.ppanel) {
            std::cout << "  PPanel API base:  " << panel.ppanelBase().toStdString() << "\n"
                      << "  PPanel demo:      " << testpanel::FakePanel::ppanelDemoEmail << " / "
                      << testpanel::FakePanel::ppanelDemoPassword << "\n"
                      << "  remote config:    "
                      << panel.url("/remote-config/ppanel.json").toString().toStdString() << "\n";
        }
        if (demo) {
            panel.installDemoRoutes(*demo);
            std::cout << "  demo config:      " << panel.url("/remote-config/demo.json").toString().toStdString()
                      << " (" << (*demo == testpanel::Dialect::legacy ? "legacy" : "ppanel") << " dialect)\n";
        }
        if (allRegisterOptions) {
            for (const testpanel::Dialect dialect :
                 {testpanel::Dialect::legacy, testpanel::Dialect::ppanel}) {
                if (dialect == testpanel::Dialect::legacy ? options.legacy : options.ppanel)
                    testpanel::setRegistrationOptions(panel, dialect,
                                                      testpanel::allRegistrationOptions(dialect));
            }
            std::cout << "  registration:     every option on (captcha answer "
                      << testpanel::FakePanel::captchaAnswer << "; Turnstile from "
                      << panel.origin().toStdString() << " when MORVANE_TURNSTILE_ORIGIN names it)\n";
        }
        std::cout << "  e-mail code:      " << testpanel::FakePanel::emailCode << "\n"
                  << "Press Ctrl+C to stop." << std::endl;
        int received = 0;
        sigwait(&stopSignals, &received);
        std::cout << "Stopping (" << panel.requestCount() << " requests served)." << std::endl;
        panel.stop();
    } catch (const std::exception &error) {
        std::cerr << "fake_panel: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
