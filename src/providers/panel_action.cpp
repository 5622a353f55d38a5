/*
 * Refreshes account data under two separate single-flight guards, one for the whole refresh and
 * one for the user statistics. refreshPanelDataSilently waits for a run in progress or registers
 * its own Flight, then _runPanelDataRefresh fetches the user and currency, the subscription and
 * the statistics in that order. The coroutines may outlive the action, so they copy m_alive before
 * suspending and test it before using members again. A refused session met while fetching leads to
 * sign-in instead of an error. restorePanelCache stands apart and fills values from the caches.
 */
#include "providers/panel_action.h"

#include "api/api_service.h"
#include "api/panel_session.h"
#include "api/session_errors.h"
#include "common/clock.h"
#include "common/common_print.h"
#include "common/completer.h"
#include "common/exception_text.h"
#include "providers/account_state.h"

#include <QString>
#include <algorithm>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::vector<PanelAction *> &liveActions()
{
    static std::vector<PanelAction *> actions;
    return actions;
}

std::chrono::milliseconds panelNow()
{
    return appClock().now();
}

bool hasSession()
{
    const std::optional<QString> &base = ApiService::apiBaseUrl();
    return apiService()._getToken().has_value() && base && !base->isEmpty();
}

// The error's text and, since C++ exceptions carry no stack, its type.
QString describe(std::exception_ptr error)
{
    return exceptionMessage(error, QString()) + u'\n' + exceptionKind(error);
}

// Awaits `task`, keeping its failure instead of throwing it.
QCoro::Task<> awaitInto(QCoro::Task<> task, std::exception_ptr &failure)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // Two of these tasks may share one slot, so the earliest failure is kept.
        if (!failure)
            failure = std::current_exception();
    }
}

QCoro::Task<> nothing()
{
    co_return;
}

// The background refresh at start-up: nobody waits for it and nobody is told of its failures.
QCoro::Task<> refreshInBackground(PanelAction *action)
{
    std::exception_ptr failure;
    try {
        auto refreshing = action->refreshPanelDataSilently(true, false, {.includeCurrency = true});
        co_await std::move(refreshing);
    } catch (...) {
        failure = std::current_exception();
    }
    // The start-up wait in _runPanelDataRefresh lies outside its own error handling, so a refused
    // session is checked for here as well.
    if (failure && isSessionInvalidApiError(failure)) {
        try {
            auto navigating = navigateToLoginAfterSessionExpired();
            co_await std::move(navigating);
        } catch (...) {
        }
    }
}

} // namespace

// One run in progress, shared by its starter and its waiters. Each holds a shared_ptr, so the
// Completer outlives the member being reset.
struct PanelAction::Flight
{
    Completer<> done;
};

PanelAction::PanelAction(const store::Ref &ref) : m_ref(ref)
{
    liveActions().push_back(this);
    installAccountStateSessionHooks();
}

PanelAction::~PanelAction()
{
    *m_alive = false;
    std::erase(liveActions(), this);
}

store::Store &PanelAction::store() const
{
    return m_ref.store();
}

QCoro::Task<> PanelAction::refreshPanelDataSilently(bool force, bool includeSubscribe,
                                                    PanelRefreshOptions options)
{
    const std::shared_ptr<bool> alive = m_alive;
    // Everything is checked again after each wait, as the session may have ended or another caller
    // may have started a run. If two forced callers wait for the same run, the first to resume
    // starts its own and the second finds that one and waits again.
    for (;;) {
        if (!hasSession())
            co_return;
        if (!m_panelRefreshInFlight)
            break;
        // Its failure reaches this caller too.
        const std::shared_ptr<Flight> running = m_panelRefreshInFlight;
        co_await running->done;
        // The finished run is enough for an unforced caller. The alive test comes first because
        // another round would read members.
        if (!*alive || !force)
            co_return;
    }

    // With the last run stamped at 100 s, a call at 129 s returns here and one at 130 s goes
    // ahead.
    if (!force && m_lastPanelRefreshTime && panelNow() - *m_lastPanelRefreshTime < panelRefreshInterval)
        co_return;

    const auto flight = std::make_shared<Flight>();
    // Nothing suspends between the in-flight check above and this line, so two callers cannot both
    // register a run.
    m_panelRefreshInFlight = flight;
    std::exception_ptr failure;
    try {
        auto running =
            _runPanelDataRefresh(force, options.includeCurrency, includeSubscribe, options.swallowErrors);
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (*alive) {
        // A forced refresh leaves the window of the silent ones where it was.
        if (!failure && !force)
            m_lastPanelRefreshTime = panelNow();
        // The slot is emptied before the flight completes, so that woken waiters do not find a
        // finished flight and wait on it again.
        if (m_panelRefreshInFlight == flight)
            m_panelRefreshInFlight.reset();
    }
    if (failure) {
        // This and the completion below also run when the action is gone, since the waiters would
        // otherwise never resume.
        flight->done.completeError(failure);
        std::rethrow_exception(failure);
    }
    flight->done.complete();
}

QCoro::Task<> PanelAction::_runPanelDataRefresh(bool force, bool includeCurrency, bool includeSubscribe,
                                                bool swallowErrors)
{
    const std::shared_ptr<bool> alive = m_alive;
    auto waiting = apiService().awaitStartupSessionReady(force ? 10s : 4s);
    co_await std::move(waiting);
    // The token is tested again because the user may have signed out during the wait.
    if (!*alive || !apiService()._getToken())
        co_return;

    std::exception_ptr failure;
    try {
        UserInfoState &user = store().notifier(userInfoStateProvider);
        // The user and the currency symbol together; both are awaited before a failure counts.
        auto fetchingUser = awaitInto(force ? user.fetchUserInfo() : user.fetchUserInfoIfNeeded(), failure);
        const auto refreshCurrency = accountStateLinks().refreshCurrencySymbol;
        auto refreshingCurrency =
            awaitInto(includeCurrency && refreshCurrency ? refreshCurrency() : nothing(), failure);
        co_await std::move(fetchingUser);
        co_await std::move(refreshingCurrency);
        // A failed user or currency fetch skips the subscription and the statistics.
        if (!failure && *alive && includeSubscribe) {
            auto fetchingSubscription =
                store().notifier(subscribeInfoStateProvider).fetchSubscribeInfoIfNeeded(force);
            co_await std::move(fetchingSubscription);
        }
        if (!failure && *alive) {
            auto refreshingStat = refreshUserStatSilently(force);
            co_await std::move(refreshingStat);
        }
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (isSessionInvalidApiError(failure)) {
        // A refused session is handled here, so the calling page never shows it.
        if (*alive) {
            auto reacting = reactToSessionExpiredError(failure);
            co_await std::move(reacting);
        }
        co_return;
    }
    // A swallowed failure looks like a normal finish to the caller and to those waiting on the
    // flight.
    if (!swallowErrors)
        std::rethrow_exception(failure);
}

QCoro::Task<> PanelAction::refreshUserStatSilently(bool force)
{
    if (!apiService()._getToken())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    // Unlike the panel refresh, a forced caller that meets a run in progress only waits for it and
    // does not run again. The catch is there because this method must not throw.
    if (m_userStatRefreshInFlight) {
        const std::shared_ptr<Flight> running = m_userStatRefreshInFlight;
        try {
            co_await running->done;
        } catch (...) {
        }
        co_return;
    }
    if (!force && m_lastUserStatRefreshTime && panelNow() - *m_lastUserStatRefreshTime < userStatInterval)
        co_return;

    const auto flight = std::make_shared<Flight>();
    m_userStatRefreshInFlight = flight;
    std::exception_ptr failure;
    try {
        auto fetching = apiService().fetchUserStat();
        const std::optional<std::vector<qint64>> stat = co_await std::move(fetching);
        if (stat) {
            // The link is an optional hook, so the counters are dropped when none is installed.
            if (const auto update = accountStateLinks().updateUnreadFromStat)
                update(*stat);
        }
        // Also without counters: the panel answered, so the next unforced refresh may wait.
        if (*alive)
            m_lastUserStatRefreshTime = panelNow();
    } catch (...) {
        // The time stamp stays as it was after a failure, so the next unforced call is not held
        // back by this one.
        failure = std::current_exception();
    }
    if (*alive && m_userStatRefreshInFlight == flight)
        m_userStatRefreshInFlight.reset();
    // Waiters are released without an error and before the navigation below, so they are not held
    // up by the move to sign-in.
    flight->done.complete();
    if (failure && isSessionInvalidApiError(failure)) {
        try {
            auto navigating = navigateToLoginAfterSessionExpired();
            co_await std::move(navigating);
        } catch (...) {
        }
    }
}

QCoro::Task<> PanelAction::reactToSessionExpiredError(std::exception_ptr error)
{
    if (!isSessionInvalidApiError(error))
        co_return;
    auto navigating = navigateToLoginAfterSessionExpired();
    co_await std::move(navigating);
}

void PanelAction::resetRefreshThrottle()
{
    m_lastPanelRefreshTime.reset();
    m_lastUserStatRefreshTime.reset();
}

void PanelAction::resetAllRefreshThrottles()
{
    // Resetting clears two fields and leaves the list alone, so no copy is needed here.
    for (PanelAction *action : liveActions())
        action->resetRefreshThrottle();
}

QCoro::Task<> PanelAction::restorePanelCache()
{
    const std::shared_ptr<bool> alive = m_alive;
    try {
        // A value already shown (fetched, or restored by the gate page) is never replaced by the cache.
        if (!store().read(userInfoStateProvider)) {
            auto restoring = store().notifier(userInfoStateProvider).restoreUserInfoFromCache();
            co_await std::move(restoring);
        }
        // The next step reaches the store through m_ref, which must not be used once the action is
        // gone.
        if (!*alive)
            co_return;
        if (!store().read(subscribeInfoStateProvider)) {
            auto restoring = store().notifier(subscribeInfoStateProvider).restoreSubscribeInfoFromCache();
            co_await std::move(restoring);
        }
        // This hook is reached without any member, so it runs without another alive test.
        if (const auto restoreCurrency = accountStateLinks().restoreCurrencySymbol) {
            auto restoring = restoreCurrency();
            co_await std::move(restoring);
        }
    } catch (...) {
        // A failure in one step skips the steps after it; it is logged and goes no further.
        commonPrint().log(QStringLiteral("restorePanelCache failed: ") + describe(std::current_exception()),
                          LogLevel::warning);
    }
}

void PanelAction::refreshPanelDataInBackground()
{
    // The returned task is dropped on purpose: a QCoro coroutine keeps running without its task
    // object, and refreshInBackground catches its own failures.
    refreshInBackground(this);
}
