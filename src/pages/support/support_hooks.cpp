/*
 * Routes support messages and links to the hooks set in one shared static object, or else to the
 * defaults.
 */
#include "pages/support/support_hooks.h"

#include "state.h"

#include <QDesktopServices>

SupportHooks &supportHooks()
{
    static SupportHooks hooks;
    return hooks;
}

void showSupportSnack(const QString &text, MessageTone tone)
{
    // Does not end the call: the text still goes on to showSnack or the notifier.
    if (const auto toned = supportHooks().showToned)
        toned(text, tone);
    if (const auto show = supportHooks().showSnack) {
        show(text);
        return;
    }
    globalState().showNotifier(text, tone);
}

bool openSupportLinkInBrowser(const QUrl &url)
{
    if (const auto open = supportHooks().openInBrowser)
        return open(url);
    return QDesktopServices::openUrl(url);
}
