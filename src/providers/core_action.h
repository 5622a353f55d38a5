#pragma once

#include "common/store/store.h"
#include "models/common.h"

#include <QCoro/QCoroTask>
#include <chrono>
#include <memory>

// Connecting the program to the proxy core, initialising it, restarting it, and obtaining the rights
// that TUN mode needs.
class CoreAction
{
  public:
    // The connection is never reported sooner than this, so the connecting state does not flicker.
    static constexpr std::chrono::milliseconds minimumConnectTime{300};

    explicit CoreAction(const store::Ref &ref) : m_ref(ref) {}

    QCoro::Task<> connectCore();
    QCoro::Task<> initCore();
    // `startProxy`: start the proxy after the restart in any case. One restart at a time: a call that
    // comes during a restart waits for the running one (whose start of the proxy it may still ask for).
    // A new core lost before the restart ends is replaced once; lost again, the restart fails with the
    // reason (CoreError).
    QCoro::Task<> restartCore(bool startProxy = false);
    // True when the link was down and the core was restarted (with the proxy started).
    QCoro::Task<bool> tryStartCore();
    // An error result means the core was just given the rights and restarted; the caller stops.
    QCoro::Task<Result<bool>> requestAdmin(bool enable);
    // The connected core went away on its own (a crash). A running proxy stops showing as running, and
    // the next restart of the core starts it again.
    QCoro::Task<> handleCoreLost();
    // Whether the next restart starts the proxy because it ran when the core was lost.
    bool resumesProxy() const { return m_resumeProxy; }
    // Whether a restart is under way (a core lost before it ends is replaced by the restart itself).
    bool isRestarting() const { return m_restart != nullptr; }

  private:
    QCoro::Task<> restartOnce(std::shared_ptr<struct PendingRestart> restart);
    // One stop, start, initialisation and set-up; yields whether the new core connected.
    QCoro::Task<bool> restartSteps(std::shared_ptr<struct PendingRestart> restart);

    const store::Ref &m_ref;
    std::shared_ptr<struct PendingRestart> m_restart;
    bool m_resumeProxy = false;
};

inline const store::ActionProvider<CoreAction> coreActionProvider{"coreActionProvider"};
