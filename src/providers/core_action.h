#pragma once

#include "common/store/store.h"
#include "models/common.h"

#include <QCoro/QCoroTask>

// Connecting the program to the proxy core, initialising it, restarting it, and obtaining the rights
// that TUN mode needs.
class CoreAction
{
  public:
    explicit CoreAction(const store::Ref &ref) : m_ref(ref) {}

    QCoro::Task<> connectCore();
    QCoro::Task<> initCore();
    // `startProxy`: start the proxy after the restart in any case.
    QCoro::Task<> restartCore(bool startProxy = false);
    // True when the link was down and the core was restarted (with the proxy started).
    QCoro::Task<bool> tryStartCore();
    // An error result means the core was just given the rights and restarted; the caller stops.
    QCoro::Task<Result<bool>> requestAdmin(bool enable);

  private:
    const store::Ref &m_ref;
};

inline const store::ActionProvider<CoreAction> coreActionProvider{"coreActionProvider"};
