#pragma once

#include "providers/status_manager.h"

#include <QString>
#include <QUrl>
#include <functional>

// Where the support pages send what leaves them: short messages (the snackbar) and addresses the chat
// views hand to the desktop's browser. Empty members use the defaults (the window's status toast, the
// desktop's URL handler); tests record them instead.
struct SupportHooks
{
    std::function<void(const QString &text)> showSnack;
    // Told the tone of each message shown through showSnack (tests read it).
    std::function<void(const QString &text, MessageTone tone)> showToned;
    std::function<bool(const QUrl &url)> openInBrowser;
};
SupportHooks &supportHooks();

void showSupportSnack(const QString &text, MessageTone tone = MessageTone::plain);
bool openSupportLinkInBrowser(const QUrl &url);
