#pragma once

#include "common/clock.h"
#include "models/state.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

// Keeps the desktop proxy in line with the proxy state of the store. The owner (the proxy manager of the
// application frame) calls initState once, then hands over every value of the proxy state and of the
// guard parameters, the first ones at once; dispose() ends it.
//
// Every switch runs as one job of a single serial chain, so a stop can never overtake the start before
// it and the desktop always ends in the state last asked for. A job that fails is logged and does not
// hold up the ones after it. The recovery at start-up and the stop on dispose run outside the chain.
//
// While the proxy guard is on, the desktop settings (and the marker) are rewritten every interval,
// undoing changes other programs made to them.
class ProxyManagerState : public QObject
{
    Q_OBJECT

  public:
    // Reads the guard parameters as they are now (the store's current value).
    using GuardReader = std::function<std::optional<ProxyGuardParams>()>;
    // Whether our core holds the port now. Without one every port counts as held.
    using PortCheck = std::function<bool(qint64 port)>;

    static constexpr int minGuardSeconds = 5;
    static constexpr int maxGuardSeconds = 600;

    explicit ProxyManagerState(QObject *parent = nullptr);
    // Disposes when the owner did not.
    ~ProxyManagerState() override;

    // Starts the clean-up after an abnormal exit, without waiting for it.
    void initState(GuardReader currentGuardParams);
    // A value equal to the previous one changes nothing; any other schedules a switch: on when the proxy
    // runs with the system-proxy setting on, else off (so the very first value switches off, marker or
    // not).
    void onProxyState(const ProxyState &state);
    // A value equal to the previous one changes nothing; any other replaces the guard timer (none for
    // an absent value).
    void onGuardParams(const std::optional<ProxyGuardParams> &params);
    // The desktop's proxy, from a proxy state or a guard tick, is pointed only at a port the check says
    // our core holds; otherwise it is switched off, so another program listening there never gets the
    // desktop's traffic.
    void setPortCheck(PortCheck check) { m_portCheck = std::move(check); }
    // The ports our core holds changed: the last proxy state is applied again, so the desktop's proxy
    // follows (on once the core holds the port, off once it no longer does).
    void recheck();
    // Stops the guard, ignores later values and switches the desktop proxy off (not awaited).
    void dispose();

    // True when no job is queued or running and the recovery and dispose stop are done.
    bool isIdle() const;
    // Waits until isIdle(), at most `timeout`; false when time ran out.
    QCoro::Task<bool> whenIdle(std::chrono::milliseconds timeout);
    bool guardActive() const { return m_guardTimer.isActive(); }

  Q_SIGNALS:
    void idle();

  private:
    using Job = std::function<QCoro::Task<>()>;

    void schedule(Job job);
    void scheduleUpdateProxy(const ProxyState &state);
    void scheduleGuardRefresh(const ProxyGuardParams &params);
    void syncGuardTimer(const std::optional<ProxyGuardParams> &params);
    void onGuardTick();
    QCoro::Task<> drain();
    QCoro::Task<> runDetached(QCoro::Task<> task);
    void notifyIfIdle();

    static QCoro::Task<> updateProxy(ProxyState state, PortCheck check);
    static QCoro::Task<> guardRefresh(ProxyGuardParams params, PortCheck check);
    static QCoro::Task<bool> startSystemProxy(qint64 port, QList<QString> bypass);
    // False, after switching the desktop's proxy off, when `check` says the port is not our core's.
    static QCoro::Task<bool> heldOrSwitchOff(qint64 port, PortCheck check);
    static QCoro::Task<> stopOutsideChain();

    GuardReader m_readGuard;
    PortCheck m_portCheck;
    std::optional<ProxyState> m_lastState;
    std::optional<ProxyGuardParams> m_lastGuard;
    Timer m_guardTimer;
    QList<Job> m_jobs;
    bool m_draining = false;
    int m_detached = 0;
    bool m_disposed = false;
};
