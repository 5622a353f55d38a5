#pragma once

#include "fake_panel.h"

// The update documents the fake panel serves beside its default one (/update/app.json), one per outcome
// of the update check:
//   GET /update/newer.json      version 99.0.0, an https download link for Linux
//   GET /update/same.json       the version of this build: nothing newer
//   GET /update/forced.json     version 99.0.0, forced ("forceUpdate": "1")
//   GET /update/file-link.json  version 99.0.0 whose link is a file: URL (never opened)
//   GET /update/broken.json     a body that is not JSON
namespace testpanel {

void installUpdateDocuments(FakePanel &panel);

} // namespace testpanel
