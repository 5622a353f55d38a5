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
    if (const auto toned = supportHooks().showToned)
        toned(text, tone);
    if (const auto show = supportHooks().showSnack) {
        show(text);
        return;
    }
    switch (tone) {
    case MessageTone::success:
        showSuccessNotifier(text);
        break;
    case MessageTone::error:
        showErrorNotifier(text);
        break;
    case MessageTone::plain:
        globalState().showNotifier(text);
        break;
    }
}

bool openSupportLinkInBrowser(const QUrl &url)
{
    if (const auto open = supportHooks().openInBrowser)
        return open(url);
    return QDesktopServices::openUrl(url);
}
