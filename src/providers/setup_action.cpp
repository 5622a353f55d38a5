#include "providers/setup_action.h"

void SetupAction::applyProfileDebounce(bool) {}
QCoro::Task<> SetupAction::applyProfile(bool, bool, std::function<void()>) { co_return; }
QCoro::Task<bool> SetupAction::needSetup() { co_return false; }
QCoro::Task<> SetupAction::updateStatus(bool, bool) { co_return; }
QCoro::Task<> SetupAction::handleStop() { co_return; }
void SetupAction::changeMode(Mode) {}
void SetupAction::updateConfigDebounce() {}
void SetupAction::fullSetup() {}
QCoro::Task<> SetupAction::syncCoreTestUrl() { co_return; }
QCoro::Task<> SetupAction::initStatus() { co_return; }
QCoro::Task<nlohmann::ordered_json> SetupAction::getProfile(ClashConfig, SetupState) { co_return nlohmann::ordered_json::object(); }
QCoro::Task<> SetupAction::setupConfig(std::function<void()>) { co_return; }
QCoro::Task<> SetupAction::ensureCoreInitialized() { co_return; }
QCoro::Task<> SetupAction::handleStart() { co_return; }
SetupParams SetupAction::setupParams() const { return {}; }
