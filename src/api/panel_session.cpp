#include "api/panel_session.h"

#include "api/api_service.h"
#include "common/common_print.h"
#include "common/exception_text.h"

#include <QString>
#include <exception>

namespace {

// C++ exceptions carry no stack trace: the line names the failure's type instead.
QString failureLine(const QString &what, const std::exception_ptr &error)
{
    return what + exceptionMessage(error, QString()) + u'\n' + exceptionKind(error);
}

bool navigatingToLogin = false;

} // namespace

PanelSessionHooks &panelSessionHooks()
{
    static PanelSessionHooks hooks;
    return hooks;
}

QCoro::Task<> clearLocalPanelSession()
{
    auto clearing = apiService().clearSavedToken();
    co_await std::move(clearing);

    // Copied: a hook may register or remove hooks while it runs.
    const auto clearState = panelSessionHooks().clearAccountState;
    try {
        for (const auto &hook : clearState) {
            if (!hook)
                continue;
            auto running = hook();
            co_await std::move(running);
        }
    } catch (...) {
        commonPrint().log(failureLine(QStringLiteral("clearLocalPanelSession provider cleanup failed: "),
                                      std::current_exception()),
                          LogLevel::warning);
    }

    resetForNextAccount();
}

void resetForNextAccount()
{
    // Copies: a hook may register or replace hooks.
    for (const auto &hooks : {panelSessionHooks().resetSessionMarkers, panelSessionHooks().leaveAccountPages}) {
        for (const auto &hook : hooks) {
            if (hook)
                hook();
        }
    }
}

QCoro::Task<> navigateToLoginAfterSessionExpired()
{
    // Signed out already (the panel client ended the session as the refusal came in, or the user left):
    // nothing of the sign-in page, nor of whoever signs in next, is touched again.
    if (navigatingToLogin || !apiService()._getToken())
        co_return;
    const PanelSessionHooks &hooks = panelSessionHooks();
    // A hidden window keeps its session: it is checked again when the user comes back.
    if (hooks.isAppInForeground && !hooks.isAppInForeground())
        co_return;
    navigatingToLogin = true;
    try {
        auto clearing = clearLocalPanelSession();
        co_await std::move(clearing);
        if (const auto clearProfile = panelSessionHooks().clearSubscriptionProfile) {
            auto deleting = clearProfile();
            co_await std::move(deleting);
        }
        if (const auto show = panelSessionHooks().showLoginPage)
            show();
    } catch (...) {
        navigatingToLogin = false;
        throw;
    }
    navigatingToLogin = false;
}
