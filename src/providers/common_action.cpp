#include "providers/common_action.h"

void CommonAction::updateRunTime() {}
QCoro::Task<> CommonAction::updateTraffic() { co_return; }
