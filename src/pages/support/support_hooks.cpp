#include "pages/support/support_hooks.h"

#include "state.h"

#include <QDesktopServices>

SupportHooks &supportHooks()
{
    static SupportHooks hooks;
    return hooks;
}

void showSupportSnack(const QString &text)
{
    if (const auto show = supportHooks().showSnack) {
        show(text);
        return;
    }
    globalState().showNotifier(text);
}

bool openSupportLinkInBrowser(const QUrl &url)
{
    if (const auto open = supportHooks().openInBrowser)
        return open(url);
    return QDesktopServices::openUrl(url);
}
