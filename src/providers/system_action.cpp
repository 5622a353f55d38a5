#include "providers/system_action.h"

#include "common/common_print.h"
#include "common/debouncer.h"
#include "common/future_ext.h"
#include "common/system.h"
#include "common/utils.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "enums/enums.h"
#include "models/config_preferences.h"
#include "providers/app_state.h"
#include "providers/config.h"
#include "proxy/network_cleanup.h"

#include <exception>
#include <typeinfo>
#include <utility>

namespace {

QCoro::Task<> ignoringResult(QCoro::Task<bool> task)
{
    co_await std::move(task);
}

// The error's own text; the type's name where an error carries no text of its own.
QString describeSystemFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        const QString what = QString::fromUtf8(e.what());
        return what.isEmpty() ? QString::fromUtf8(typeid(e).name()) : what;
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

SystemAction::Services SystemAction::Services::defaults()
{
    return Services{
        .disposeCoreEvents = [] { coreEventManager().dispose(); },
        .hasSystemProxyPlatform = [] { return networkCleanup().platform() != nullptr; },
        .stopSystemProxy = [] { return networkCleanup().stopSystemProxy(); },
        .destroyCore = []() -> QCoro::Task<> {
            auto destroying = coreController().destroy();
            co_await std::move(destroying);
        },
        .forceKillCore = [] { coreController().forceKillLocalCoreProcess(); },
        .saveConfig = [](Config config) { return ::saveConfig(config); },
        .back = [] { return systemService().back(); },
        .localIpAddress = [] { return Utils::getLocalIpAddress(); },
        .endProcess = [] { systemService().forceExit(); },
    };
}

SystemAction::SystemAction(const store::Ref &ref) : m_ref(ref), m_services(Services::defaults()) {}

SystemAction::~SystemAction() = default;

bool SystemAction::hasWindow() const
{
    return m_shell.hasWindow && m_shell.hasWindow();
}

bool SystemAction::hasTray() const
{
    return m_shell.hasTray && m_shell.hasTray();
}

QCoro::Task<> SystemAction::handleClose()
{
    const std::weak_ptr<bool> alive = m_alive;
    if (m_ref.read(appSettingProvider).minimizeOnExit) {
        const Config config = m_ref.read(configProvider);
        auto saving = m_services.saveConfig(config);
        co_await std::move(saving);
        if (alive.expired())
            co_return;
        auto hiding = m_services.back();
        co_await std::move(hiding);
        co_return;
    }
    auto exiting = handleExit();
    co_await std::move(exiting);
}

QCoro::Task<> SystemAction::handleExit()
{
    if (m_isExiting)
        co_return;
    m_isExiting = true;
    const std::weak_ptr<bool> alive = m_alive;

    m_watchdog = appClock().start(watchdogTimeout, [this] {
        commonPrint().log(QStringLiteral("exit watchdog fired, force exit"));
        endProcess();
    });

    std::exception_ptr failure;
    try {
        auto steps = runExitSteps();
        co_await std::move(steps);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return;

    if (failure) {
        // C++ exceptions carry no stack trace; the error's text has to say which step failed.
        commonPrint().log(QStringLiteral("handleExit error: ") + describeSystemFailure(failure), LogLevel::error);
        auto cleanup = forceCleanup();
        co_await std::move(cleanup);
        if (alive.expired())
            co_return;
    }

    m_watchdog.cancel();
    endProcess();
}

QCoro::Task<> SystemAction::runExitSteps()
{
    const std::weak_ptr<bool> alive = m_alive;
    if (hasWindow() && m_shell.hideWindow)
        m_shell.hideWindow();

    m_services.disposeCoreEvents();

    if (m_services.hasSystemProxyPlatform()) {
        auto step = exitStep(ignoringResult(m_services.stopSystemProxy()), systemProxyStepTimeout);
        co_await std::move(step);
        if (alive.expired())
            co_return;
    }

    // No time-out of its own: a core that never goes is cut off by the watchdog.
    auto destroying = m_services.destroyCore();
    co_await std::move(destroying);
    if (alive.expired())
        co_return;

    if (hasTray() && m_shell.destroyTray) {
        auto step = exitStep(m_shell.destroyTray(), trayStepTimeout);
        co_await std::move(step);
        if (alive.expired())
            co_return;
    }

    if (hasWindow() && m_shell.closeWindow) {
        auto step = exitStep(m_shell.closeWindow(), windowStepTimeout);
        co_await std::move(step);
        if (alive.expired())
            co_return;
    }

    commonPrint().log(QStringLiteral("exit"));
}

QCoro::Task<> SystemAction::forceCleanup()
{
    try {
        m_services.forceKillCore();
        if (m_services.hasSystemProxyPlatform()) {
            // A failure here counts as "not cleared"; there is nothing left to try.
            try {
                auto stopping = m_services.stopSystemProxy();
                co_await std::move(stopping);
            } catch (...) {
            }
        }
    } catch (...) {
    }
}

QCoro::Task<> SystemAction::exitStep(std::optional<QCoro::Task<>> step, std::chrono::milliseconds timeout)
{
    if (!step)
        co_return;
    try {
        auto bounded =
            withTimeout(std::move(*step), TimeoutOptions<void>{.limit = timeout, .onTimeout = [] {}});
        co_await std::move(bounded);
    } catch (...) {
        // A step that failed is passed over like one that hung.
    }
}

void SystemAction::endProcess()
{
    // The real end never returns; a replaced one (tests) is told once, however the exit got there.
    if (m_ended)
        return;
    m_ended = true;
    m_watchdog.cancel();
    m_services.endProcess();
}

QCoro::Task<> SystemAction::updateTray()
{
    if (hasTray() && m_shell.updateTray)
        m_shell.updateTray();
    co_return;
}

void SystemAction::updateAutoLaunch()
{
    m_ref.store().notifier(appSettingProvider).update([](AppSettingProps props) {
        props.autoLaunch = !props.autoLaunch;
        return props;
    });
}

void SystemAction::updateSystemProxy()
{
    m_ref.store().notifier(networkSettingProvider).update([](NetworkProps props) {
        props.systemProxy = !props.systemProxy;
        return props;
    });
}

void SystemAction::updateTun()
{
    m_ref.store().notifier(patchClashConfigProvider).update([](ClashConfig config) {
        config.tun.enable = !config.tun.enable;
        return config;
    });
}

void SystemAction::updateLocalIpDebounced()
{
    debouncer().call(FunctionTag::updateLocalIp, [alive = std::weak_ptr<bool>(m_alive), this] {
        if (alive.expired())
            return;
        // Nobody waits for a debounced refresh: its failure is logged and dropped here.
        [](QCoro::Task<> refresh) -> QCoro::Task<> {
            try {
                co_await std::move(refresh);
            } catch (const std::exception &error) {
                commonPrint().log(QStringLiteral("updateLocalIp failed: ") + QString::fromUtf8(error.what()),
                                  LogLevel::warning);
            } catch (...) {
            }
        }(updateLocalIp());
    });
}

QCoro::Task<> SystemAction::updateLocalIp()
{
    const std::weak_ptr<bool> alive = m_alive;
    const qint64 generation = ++m_localIpGeneration;
    m_ref.store().notifier(localIpProvider).setValue(std::optional<QString>());

    co_await appClock().delay(localIpDelay);
    if (alive.expired() || m_localIpGeneration != generation)
        co_return;

    auto lookup = m_services.localIpAddress();
    const QString address = co_await std::move(lookup);
    // The lookup takes its time too: a refresh started meanwhile owns the result now.
    if (alive.expired() || m_localIpGeneration != generation)
        co_return;
    m_ref.store().notifier(localIpProvider).setValue(std::optional<QString>(address));
}
