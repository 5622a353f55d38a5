#include "providers/core_action.h"

QCoro::Task<> CoreAction::connectCore() { co_return; }
QCoro::Task<> CoreAction::initCore() { co_return; }
QCoro::Task<> CoreAction::restartCore(bool) { co_return; }
QCoro::Task<bool> CoreAction::tryStartCore() { co_return false; }
QCoro::Task<Result<bool>> CoreAction::requestAdmin(bool enable) { co_return Result<bool>::success(enable); }
