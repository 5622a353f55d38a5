#include "providers/core_action.h"

#include "common/clock.h"
#include "common/common_print.h"
#include "common/completer.h"
#include "common/system.h"
#include "core/core_controller.h"
#include "core/core_texts.h"
#include "providers/proxies_action.h"
#include "providers/runtime_state.h"
#include "providers/setup_action.h"
#include "providers/setup_state.h"
#include "state.h"

#include <exception>
#include <utility>

// The restart in flight. Callers that join it may still ask for the proxy to be started, up to the
// moment the restart decides between applying the profile and starting the proxy.
struct PendingRestart
{
    Completer<> done;
    bool startProxy = false;
    bool decided = false;
};

namespace {

// A restart whose core is lost on the way tries with a new core this many times in all.
constexpr int kRestartAttempts = 2;

QCoro::Task<> waitAtLeast(std::chrono::milliseconds duration)
{
    co_await appClock().delay(duration);
}

} // namespace

QCoro::Task<> CoreAction::connectCore()
{
    store::Store &store = m_ref.store();
    store.notifier(coreStatusProvider).setValue(CoreStatus::connecting);
    // Both start now; the slower one decides when the outcome is shown.
    auto minimum = waitAtLeast(minimumConnectTime);
    auto preloading = coreController().preload();
    const QString text = co_await preloading;
    co_await minimum;
    if (!text.isEmpty()) {
        store.notifier(coreStatusProvider).setValue(CoreStatus::disconnected);
        globalState().showNotifier(text);
        co_return;
    }
    store.notifier(coreStatusProvider).setValue(CoreStatus::connected);
}

QCoro::Task<> CoreAction::initCore()
{
    store::Store &store = m_ref.store();
    auto asking = coreController().isInit();
    if (co_await asking) {
        auto updating = store.notifier(proxiesActionProvider).updateGroups();
        co_await updating;
        co_return;
    }
    const int version = store.read(versionProvider);
    auto initialising = coreController().init(version);
    const bool result = co_await initialising;
    commonPrint().log(QStringLiteral("init result: ") +
                      (result ? QStringLiteral("true") : QStringLiteral("false")));
}

QCoro::Task<> CoreAction::restartCore(bool startProxy)
{
    if (const auto running = m_restart) {
        const bool tooLate = startProxy && running->decided && !running->startProxy;
        running->startProxy = running->startProxy || startProxy;
        const Completer<> done = running->done;
        co_await done;
        // The running restart had already chosen not to start the proxy: start it as asked.
        if (tooLate && !m_ref.store().read(isStartProvider)) {
            auto starting = m_ref.store().notifier(setupActionProvider).updateStatus(true, true);
            co_await starting;
        }
        co_return;
    }
    const auto restart = std::make_shared<PendingRestart>();
    restart->startProxy = startProxy;
    m_restart = restart;
    try {
        auto running = restartOnce(restart);
        co_await running;
    } catch (...) {
        if (m_restart == restart)
            m_restart.reset();
        restart->done.completeError(std::current_exception());
        throw;
    }
    if (m_restart == restart)
        m_restart.reset();
    restart->done.complete();
}

QCoro::Task<> CoreAction::restartOnce(std::shared_ptr<PendingRestart> restart)
{
    // A core that came and was lost again before the restart ended (it crashed, or sent a frame the link
    // refuses) is replaced once; a second loss fails the restart with the reason, instead of reporting a
    // restart that left no core.
    for (int attempt = 1;; ++attempt) {
        auto running = restartSteps(restart);
        const bool came = co_await running;
        if (!came || coreController().isCompleted())
            co_return;
        commonPrint().log(QStringLiteral("the core was lost during the restart"), LogLevel::warning);
        if (attempt == kRestartAttempts)
            throw CoreError(core_texts::coreNotConnected());
    }
}

QCoro::Task<bool> CoreAction::restartSteps(std::shared_ptr<PendingRestart> restart)
{
    store::Store &store = m_ref.store();
    const bool wasConnected = store.read(coreStatusProvider) != CoreStatus::disconnected;
    // Disconnected first, so the lost link the shutdown causes is not taken for a crash.
    store.notifier(coreStatusProvider).setValue(CoreStatus::disconnected);
    auto stopping = coreController().shutdown(wasConnected);
    co_await stopping;
    auto connecting = connectCore();
    co_await connecting;
    const bool came = store.read(coreStatusProvider) == CoreStatus::connected;
    // A core that did not come fails the restart here; a proxy that ran before the core was lost is
    // still started by the next restart.
    auto initialising = initCore();
    co_await initialising;

    restart->decided = true;
    const bool resume = std::exchange(m_resumeProxy, false);
    SetupAction &setup = store.notifier(setupActionProvider);
    if (!restart->startProxy && !resume && !store.read(isStartProvider)) {
        auto applying = setup.applyProfile(true);
        co_await applying;
        co_return came;
    }
    auto starting = setup.updateStatus(true, true);
    co_await starting;
    co_return came;
}

QCoro::Task<> CoreAction::handleCoreLost()
{
    store::Store &store = m_ref.store();
    if (!store.read(isStartProvider))
        co_return;
    m_resumeProxy = true;
    auto ending = store.notifier(setupActionProvider).endRunWithoutCore();
    co_await ending;
}

QCoro::Task<bool> CoreAction::tryStartCore()
{
    if (coreController().isCompleted())
        co_return false;
    auto restarting = restartCore(true);
    co_await restarting;
    co_return true;
}

QCoro::Task<Result<bool>> CoreAction::requestAdmin(bool enable)
{
    store::Store &store = m_ref.store();
    const bool real = store.read(realTunEnableProvider);
    if (enable != real && !real) {
        auto authorizing = systemService().authorizeCore();
        const AuthorizeCode code = co_await authorizing;
        if (code == AuthorizeCode::error) {
            enable = false;
        } else if (code == AuthorizeCode::success) {
            // The new core runs with the rights and the restart applied the profile again: the caller's
            // own set-up stops here.
            auto restarting = restartCore();
            co_await restarting;
            co_return Result<bool>::error(QString());
        }
    }
    store.notifier(realTunEnableProvider).setValue(enable);
    co_return Result<bool>::success(enable);
}
