#include "api/panel_session.h"

#include "api/api_service.h"
#include "common/common_print.h"
#include "common/exception_text.h"
#include "models/profile.h"
#include "providers/derived_state.h"
#include "providers/profiles_action.h"
#include "state.h"

#include <QString>
#include <algorithm>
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

    const auto resetMarkers = panelSessionHooks().resetSessionMarkers;
    for (const auto &reset : resetMarkers) {
        if (reset)
            reset();
    }
}

QCoro::Task<> clearSubscriptionProfile(store::Store &store)
{
    try {
        const QList<Profile> &profiles = store.read(profilesProvider);
        const bool present = std::any_of(profiles.cbegin(), profiles.cend(), [](const Profile &profile) {
            return profile.id == Profile::subscriptionProfileId;
        });
        if (!present)
            co_return;
        auto deleting = store.read(profilesActionProvider).deleteProfile(Profile::subscriptionProfileId);
        co_await std::move(deleting);
        commonPrint().log(QStringLiteral("已清除订阅配置文件"), LogLevel::info);
    } catch (...) {
        commonPrint().log(
            failureLine(QStringLiteral("clearSubscriptionProfile failed: "), std::current_exception()),
            LogLevel::warning);
    }
}

QCoro::Task<> clearSubscriptionProfile()
{
    // Before start-up has made the store there is no profile to delete.
    if (!globalState().hasContainer())
        co_return;
    auto clearing = clearSubscriptionProfile(globalState().container());
    co_await std::move(clearing);
}

QCoro::Task<> navigateToLoginAfterSessionExpired()
{
    if (navigatingToLogin)
        co_return;
    const PanelSessionHooks &hooks = panelSessionHooks();
    // A hidden window keeps its session: it is checked again when the user comes back.
    if (hooks.isAppInForeground && !hooks.isAppInForeground())
        co_return;
    navigatingToLogin = true;
    try {
        auto clearing = clearLocalPanelSession();
        co_await std::move(clearing);
        auto deleting = clearSubscriptionProfile();
        co_await std::move(deleting);
        if (const auto show = panelSessionHooks().showLoginPage)
            show();
    } catch (...) {
        navigatingToLogin = false;
        throw;
    }
    navigatingToLogin = false;
}
