#pragma once

#include "common/store/store.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>

// The periodic tasks of the running proxy (run time and traffic) and the hand-off of update checks.
class CommonAction
{
  public:
    explicit CommonAction(const store::Ref &ref) : m_ref(ref) {}

    // The tick task: the run time from the start time, or empty when the proxy is stopped.
    void updateRunTime();
    // The update task: the current sample and the total from the core.
    QCoro::Task<> updateTraffic();

  private:
    const store::Ref &m_ref;
};

inline const store::ActionProvider<CommonAction> commonActionProvider{"commonActionProvider"};
