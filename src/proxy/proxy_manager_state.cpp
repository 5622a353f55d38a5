/*
 * Turns proxy states, guard ticks and port changes into jobs on one queue, which a single drain
 * coroutine runs one after another. Each job carries its own copy of its values and of the port
 * check, so a running job needs nothing from the object and can finish after it is destroyed.
 * Before switching on, a job asks the port check and switches off instead when the port is not
 * held. Start-up recovery and the final stop bypass the queue and are counted separately, so being
 * idle needs both an empty queue and a zero count.
 */
#include "proxy/proxy_manager_state.h"

#include "common/common_print.h"
#include "proxy/network_cleanup.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <algorithm>
#include <exception>
#include <utility>

namespace {
void warn(const QString &text)
{
    commonPrint().log(text, LogLevel::warning);
}
} // namespace

ProxyManagerState::ProxyManagerState(QObject *parent) : QObject(parent) {}

ProxyManagerState::~ProxyManagerState()
{
    dispose();
}

void ProxyManagerState::initState(GuardReader currentGuardParams)
{
    m_readGuard = std::move(currentGuardParams);
    runDetached(networkCleanup().recoverFromAbnormalExit());
}

void ProxyManagerState::onProxyState(const ProxyState &state)
{
    if (m_disposed || m_lastState == state)
        return;
    m_lastState = state;
    scheduleUpdateProxy(state);
}

void ProxyManagerState::onGuardParams(const std::optional<ProxyGuardParams> &params)
{
    if (m_disposed || m_lastGuard == params)
        return;
    m_lastGuard = params;
    syncGuardTimer(params);
}

void ProxyManagerState::recheck()
{
    // Goes round the equality test of onProxyState: the state is the same, only the holder of its
    // port has changed.
    if (!m_disposed && m_lastState && m_lastState->isStart && m_lastState->systemProxy)
        scheduleUpdateProxy(*m_lastState);
}

void ProxyManagerState::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_guardTimer.cancel();
    m_readGuard = nullptr;
    // May be called from the destructor: the stop is a static coroutine, and runDetached tests its
    // QPointer before touching members again.
    runDetached(stopOutsideChain());
}

bool ProxyManagerState::isIdle() const
{
    return !m_draining && m_jobs.isEmpty() && m_detached == 0;
}

QCoro::Task<bool> ProxyManagerState::whenIdle(std::chrono::milliseconds timeout)
{
    QPointer<ProxyManagerState> self(this);
    // Tested again after each signal, since another receiver of idle() may already have queued new
    // work.
    while (self && !isIdle()) {
        auto wait = qCoro(this, &ProxyManagerState::idle, timeout);
        const auto signalled = co_await wait;
        if (!signalled)
            co_return self &&isIdle();
    }
    co_return true;
}

void ProxyManagerState::schedule(Job job)
{
    m_jobs.append(std::move(job));
    // A running drain picks the new job up itself; a second one would let two switches overlap.
    if (!m_draining)
        drain();
}

void ProxyManagerState::scheduleUpdateProxy(const ProxyState &state)
{
    // The check is copied at queueing time, so setPortCheck affects only jobs queued later.
    schedule([state, check = m_portCheck] { return updateProxy(state, check); });
}

void ProxyManagerState::scheduleGuardRefresh(const ProxyGuardParams &params)
{
    schedule([params, check = m_portCheck] { return guardRefresh(params, check); });
}

void ProxyManagerState::syncGuardTimer(const std::optional<ProxyGuardParams> &params)
{
    m_guardTimer.cancel();
    if (!params)
        return;
    // The store already keeps the interval within bounds; a stray 0 must still never spin.
    const int seconds = std::clamp(params->duration, minGuardSeconds, maxGuardSeconds);
    // After clamping, a duration of 0 ticks every 5 seconds and one of 1000 every 600.
    m_guardTimer = appClock().startRepeating(std::chrono::seconds(seconds), [this] { onGuardTick(); });
}

void ProxyManagerState::onGuardTick()
{
    if (m_disposed)
        return;
    // Read at each tick, so the refresh uses the current port and bypass list; an absent value
    // skips the tick.
    const std::optional<ProxyGuardParams> current = m_readGuard ? m_readGuard() : m_lastGuard;
    if (current)
        scheduleGuardRefresh(*current);
}

QCoro::Task<> ProxyManagerState::drain()
{
    QPointer<ProxyManagerState> self(this);
    m_draining = true;
    // The object may be destroyed while a job is suspended, so self is tested before m_jobs; jobs
    // still queued go with it.
    while (self && !m_jobs.isEmpty()) {
        const Job job = m_jobs.takeFirst();
        // An exception leaving the loop would keep m_draining true, and no later job would ever
        // start.
        try {
            auto run = job();
            co_await run;
        } catch (const std::exception &error) {
            warn(QStringLiteral("update system proxy failed: ") + QString::fromUtf8(error.what()));
        } catch (...) {
            warn(QStringLiteral("update system proxy failed: unknown error"));
        }
    }
    if (!self)
        co_return;
    m_draining = false;
    notifyIfIdle();
}

QCoro::Task<> ProxyManagerState::runDetached(QCoro::Task<> task)
{
    QPointer<ProxyManagerState> self(this);
    // The count drops only when the task ends normally, so tasks passed here must handle their own
    // errors.
    ++m_detached;
    co_await task;
    if (!self)
        co_return;
    --m_detached;
    notifyIfIdle();
}

void ProxyManagerState::notifyIfIdle()
{
    if (isIdle())
        Q_EMIT idle();
}

QCoro::Task<> ProxyManagerState::updateProxy(ProxyState state, PortCheck check)
{
    bool ok = false;
    if (state.isStart && state.systemProxy) {
        // With port 7890 not held, for example, this switches the desktop proxy off and the job
        // ends without a start.
        auto held = heldOrSwitchOff(state.port, check);
        if (!co_await held)
            co_return;
        auto start = startSystemProxy(state.port, state.bypassDomain);
        ok = co_await start;
    } else {
        auto stop = networkCleanup().stopSystemProxy();
        ok = co_await stop;
    }
    if (!ok)
        warn(QStringLiteral("update system proxy failed"));
}

QCoro::Task<> ProxyManagerState::guardRefresh(ProxyGuardParams params, PortCheck check)
{
    auto held = heldOrSwitchOff(params.port, check);
    if (!co_await held)
        co_return;
    auto refresh = startSystemProxy(params.port, params.bypassDomain);
    if (!co_await refresh)
        warn(QStringLiteral("proxy guard refresh failed"));
}

QCoro::Task<bool> ProxyManagerState::startSystemProxy(qint64 port, QList<QString> bypass)
{
    if (port <= 0) {
        warn(QStringLiteral("skip system proxy: invalid mixed port ") + QString::number(port));
        co_return false;
    }
    auto start = networkCleanup().startSystemProxy(port, std::move(bypass));
    co_return co_await start;
}

QCoro::Task<bool> ProxyManagerState::heldOrSwitchOff(qint64 port, PortCheck check)
{
    // Asked when the job runs, not when it was queued. A port of 0 or less passes, because
    // startSystemProxy refuses it with its own warning.
    if (!check || port <= 0 || check(port))
        co_return true;
    warn(QStringLiteral("skip system proxy: port ") + QString::number(port) +
         QStringLiteral(" is not held by the core"));
    auto stop = networkCleanup().stopSystemProxy();
    if (!co_await stop)
        warn(QStringLiteral("update system proxy failed"));
    co_return false;
}

QCoro::Task<> ProxyManagerState::stopOutsideChain()
{
    // No drain loop surrounds this call, so errors are logged here.
    try {
        auto stop = networkCleanup().stopSystemProxy();
        if (!co_await stop)
            warn(QStringLiteral("update system proxy failed"));
    } catch (const std::exception &error) {
        warn(QStringLiteral("update system proxy failed: ") + QString::fromUtf8(error.what()));
    }
}
