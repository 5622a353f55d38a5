#include "fake_panel.h"

namespace testpanel {

void FakePanel::installShopRoutes(bool legacy, bool ppanel)
{
    (void)legacy;
    (void)ppanel;
}

} // namespace testpanel
