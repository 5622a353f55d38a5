#include "state.h"

#include "common/store/store.h"

#include <stdexcept>

namespace {
GlobalState *g_override = nullptr;
}

GlobalState::GlobalState() = default;
GlobalState::~GlobalState() = default;

QCoro::Task<store::Store *> GlobalState::init(int) { co_return m_container; }

store::Store &GlobalState::container() const
{
    if (!m_container)
        throw std::logic_error("the state store is not made yet");
    return *m_container;
}

void GlobalState::setContainer(store::Store *store)
{
    if (m_container)
        throw std::logic_error("the state store is made once");
    m_container = store;
}

QString GlobalState::ua() const { return {}; }
QString GlobalState::browserUserAgent() const { return {}; }

QCoro::Task<bool> GlobalState::safeRun(std::function<QCoro::Task<>()> task, SafeRunOptions options)
{
    if (options.onStart)
        options.onStart();
    bool ok = true;
    try {
        auto running = task();
        co_await std::move(running);
    } catch (...) {
        ok = false;
    }
    if (options.onEnd)
        options.onEnd();
    co_return ok;
}

QCoro::Task<bool> GlobalState::loadingRun(std::function<QCoro::Task<>()> task, std::optional<LoadingTag>, bool silence)
{
    SafeRunOptions options;
    options.silence = silence;
    auto run = safeRun(std::move(task), std::move(options));
    co_return co_await std::move(run);
}

QCoro::Task<std::optional<bool>> GlobalState::showMessage(QString, std::optional<QString>) { co_return std::nullopt; }
void GlobalState::showNotifier(const QString &) {}
QCoro::Task<> GlobalState::startUpdateTasks(std::optional<QList<UpdateTask>>) { co_return; }
QCoro::Task<> GlobalState::executorUpdateTask() { co_return; }
void GlobalState::stopUpdateTasks() {}
QCoro::Task<> GlobalState::resumeUpdateTasks() { co_return; }
void GlobalState::setLowPowerUpdateMode(bool on) { lowPowerUpdateMode = on; }
QCoro::Task<> GlobalState::handleStart(QList<UpdateTask>) { co_return; }
QCoro::Task<> GlobalState::handleStop()
{
    startTime.reset();
    co_return;
}
bool GlobalState::isStart() const { return startTime.has_value(); }
void GlobalState::cancelUpdateTimersOnly() {}

GlobalState &globalState()
{
    if (g_override)
        return *g_override;
    static GlobalState instance;
    return instance;
}

GlobalStateOverride::GlobalStateOverride(GlobalState &state) : m_previous(g_override) { g_override = &state; }
GlobalStateOverride::~GlobalStateOverride() { g_override = m_previous; }
