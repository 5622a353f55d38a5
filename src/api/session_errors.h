#pragma once

#include <QString>
#include <exception>

// Whether a failure shows that the panel no longer accepts the sign-in: its text mentions an ended or
// missing sign-in ("未登录", "登录已过期", "token is expired", "Unauthorized", "HTTP 401", the localised
// expired-session and not-signed-in texts, ...). A transport failure refused with status 401 or 403
// counts too, whatever its text. Callers that get true send the user back to sign-in
// (navigateToLoginAfterSessionExpired).
bool isSessionInvalidApiError(const QString &text);
bool isSessionInvalidApiError(const std::exception &error);
bool isSessionInvalidApiError(std::exception_ptr error);
