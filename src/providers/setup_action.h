#pragma once

#include "common/store/store.h"
#include "enums/enums.h"
#include "models/clash_config.h"
#include "core/core_params.h"
#include "providers/setup_state.h"

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>
#include <functional>

// Brings the proxy core in line with the current profile and the settings: decides whether a set-up is
// due, has the final configuration built and written encrypted to the file the core reads, sends
// setupConfig, starts and stops the proxy, pushes live setting changes and changes the outbound mode.
class SetupAction
{
  public:
    explicit SetupAction(const store::Ref &ref) : m_ref(ref) {}

    void applyProfileDebounce(bool force = false);
    QCoro::Task<> applyProfile(bool force, bool silence = false, std::function<void()> preloadInvoke = {});
    QCoro::Task<bool> needSetup();
    QCoro::Task<> updateStatus(bool isStart, bool isInit = false);
    QCoro::Task<> handleStop();
    void changeMode(Mode mode);
    void updateConfigDebounce();
    void fullSetup();
    QCoro::Task<> syncCoreTestUrl();
    QCoro::Task<> initStatus();
    // The final configuration for the current profile under `patch`.
    QCoro::Task<nlohmann::ordered_json> getProfile(ClashConfig patch, SetupState state);

  private:
    QCoro::Task<> setupConfig(std::function<void()> preloadInvoke);
    QCoro::Task<> ensureCoreInitialized();
    QCoro::Task<> handleStart();
    SetupParams setupParams() const;

    const store::Ref &m_ref;
};

inline const store::ActionProvider<SetupAction> setupActionProvider{"setupActionProvider"};
