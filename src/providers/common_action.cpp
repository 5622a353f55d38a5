/*
 * Copies the run time from the global state, and traffic figures from the core, into store
 * providers.
 */
#include "providers/common_action.h"

#include "core/core_controller.h"
#include "models/core.h"
#include "providers/config.h"
#include "providers/runtime_state.h"
#include "state.h"

void CommonAction::updateRunTime()
{
    m_ref.store().notifier(runTimeProvider).setValue(globalState().runTime());
}

QCoro::Task<> CommonAction::updateTraffic()
{
    // Read once before the first wait, so the sample and the total are requested with the same
    // flag even if the setting changes meanwhile.
    const bool onlyStatisticsProxy = m_ref.store().read(appSettingProvider).onlyStatisticsProxy;
    auto sampleTask = coreController().getTraffic(onlyStatisticsProxy);
    const Traffic sample = co_await std::move(sampleTask);
    m_ref.store().notifier(trafficsProvider).addTraffic(sample);
    auto totalTask = coreController().getTotalTraffic(onlyStatisticsProxy);
    const Traffic total = co_await std::move(totalTask);
    m_ref.store().notifier(totalTrafficProvider).setValue(total);
}
