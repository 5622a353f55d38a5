// The start page's extras in the demo run.
#include "support/fake_panel.h"

namespace testpanel {

void addHomeExtrasDemoConfig(Json &config)
{
    // The demo accounts' subscriptions run out in the future, so the start page offers the check-in.
    config["checkIn"] = 1;
}

} // namespace testpanel
