#pragma once

#include "models/remote_config.h"

#include <QString>
#include <optional>

// The link a new user opens to register with an invitation code filled in. The code is percent-encoded
// as a query value (letters and digits stay as they are), so a code can never add parameters or change
// the address. With the configuration's "InviteLink": the code is appended to it ("...code=", "...invite="
// or "...=" get the code directly; otherwise "?" or "&" and the parameter). Without one: the origin of
// the panel base URL with the web front end's hash route ("/#/register?code=" on a legacy panel,
// "/#/auth?invite=" on a PPanel panel). Without either, the bare code.
QString inviteLinkFor(const QString &code, const std::optional<RemoteConfig> &config,
                      const std::optional<QString> &apiBaseUrl);

// The same with the configuration in force and the panel client's base URL.
QString generateInviteLink(const QString &code);

// The suggested file name of a saved QR image: "invite_code_" + code + ".png", with "/", "\", NUL and
// every other control character left out of the code.
QString inviteQrFileName(const QString &code);
