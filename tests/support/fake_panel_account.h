#pragma once

#include "fake_panel.h"

#include <cstdint>

// The account centre's part of the fake panel: invitation codes that can be created up to ten, a longer
// commission log, and the support switches of the remote configuration.
namespace testpanel {

// The remote-configuration switches that show every support entry: the website and the group on this
// panel ("/demo/website", "/demo/group"), customer service, gift cards (`exchange`), traffic detail,
// tickets and the knowledge base.
void addAccountSupportSwitches(const FakePanel &panel, Json &config, int exchange = 1);

// Legacy invitation codes kept by the panel: `initialCodes` at the start, one more per "save" request up to
// ten (then a refusal), the statistics [4, 2400, the commission balance, 10], and `commissionRows` rows of
// commission log (both dialects).
void serveAccountInvitations(FakePanel &panel, int initialCodes, int commissionRows);

// The demo run: the switches above in the demo remote configuration, nine codes (one short of the
// limit), twelve commission rows and the two support pages. Called by installDemoRoutes.
void installAccountDemo(FakePanel &panel, Dialect dialect);

} // namespace testpanel
