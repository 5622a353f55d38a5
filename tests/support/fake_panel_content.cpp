#include "fake_panel.h"

namespace testpanel {

void FakePanel::installContentRoutes(bool legacy, bool ppanel)
{
    (void)legacy;
    (void)ppanel;
}

} // namespace testpanel
