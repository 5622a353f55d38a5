/*
 * Registers fixed update documents on the panel, most of them copies of one base document with a
 * single field changed, so that a different outcome can be put down to that field.
 */
#include "fake_panel_update.h"

#include "common/package_info.h"

namespace testpanel {

void installUpdateDocuments(FakePanel &panel)
{
    const Json newer{{"version", "99.0.0"},
                     {"forceUpdate", 0},
                     {"body", "Faster start-up and a quieter tray."},
                     {"platforms", Json{{"linux", Json{{"download_url", "https://example.invalid/morvane/linux"}}}}}};
    panel.route("GET", "/update/newer.json", Reply::json(newer));
    panel.route("GET", "/update/same.json",
                Reply::json(Json{{"version", PackageInfo::version().toStdString()},
                                 {"body", "This build."},
                                 {"download_url", "https://example.invalid/morvane/linux"}}));
    // A copy, so `newer` stays as it is for the next variant. The flag is the string "1" here but
    // the number 0 in the base, so both types reach the reader.
    Json forced = newer;
    forced["forceUpdate"] = "1";
    panel.route("GET", "/update/forced.json", Reply::json(forced));
    Json fileLink = newer;
    fileLink["platforms"]["linux"]["download_url"] = "file:///etc/passwd";
    panel.route("GET", "/update/file-link.json", Reply::json(fileLink));
    panel.route("GET", "/update/broken.json", Reply::text(200, "{\"version\": \"99.0.0\", ", "application/json"));
}

} // namespace testpanel
