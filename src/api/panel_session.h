#pragma once

#include <QCoro/QCoroTask>
#include <algorithm>
#include <functional>
#include <vector>

// What ending a panel session touches beyond the panel client itself. The account state holders, the
// home frame and the window register here when they are made; a hook left empty does nothing.
struct PanelSessionHooks
{
    // Run by ApiService::login once the new token is stored: prepares the subscription session.
    std::function<QCoro::Task<>()> prepareSubscribeSession;
    // Empty the signed-in user's state (currency symbol, user, subscription, client notices, refresh
    // throttle), in the order registered. The first failure stops the rest and is logged.
    std::vector<std::function<QCoro::Task<>()>> clearAccountState;
    // Reset the once-per-run markers (the dashboard's check-in and notice pop-ups), so that the next
    // sign-in considers them again.
    std::vector<std::function<void()>> resetSessionMarkers;
    // Close what the window shows of the account that is leaving (the pages opened in the home frame's
    // tabs), so that whoever signs in next starts at the roots. Run at sign-out and as a sign-in ends.
    std::vector<std::function<void()>> leaveAccountPages;
    // True while the window is in the foreground: its life-cycle state is unknown or "resumed". Empty:
    // always in the foreground.
    std::function<bool()> isAppInForeground;
    // Replaces every route by the sign-in page ("/login"); empty while there is no navigator.
    std::function<void()> showLoginPage;
    // Deletes the managed subscription profile when there is one; set when the global state is made.
    // Never fails.
    std::function<QCoro::Task<>()> clearSubscriptionProfile;
};

// The process-wide hooks; tests replace members and restore them afterwards.
PanelSessionHooks &panelSessionHooks();

// Adds `hook` to `hooks` unless it is there already: a plain function, so that a holder made more than
// once (or hooks replaced by a test) registers it once.
template <class Result> void addHookOnce(std::vector<std::function<Result()>> &hooks, Result (*hook)())
{
    const bool present =
        std::any_of(hooks.cbegin(), hooks.cend(), [hook](const std::function<Result()> &held) {
            const auto *target = held.template target<Result (*)()>();
            return target && *target == hook;
        });
    if (!present)
        hooks.emplace_back(hook);
}

// Sign-out on this device: forgets the token (and the caches that belong to it), empties the account
// state through the hooks and resets the session markers. Never fails.
QCoro::Task<> clearLocalPanelSession();

// Runs the resetSessionMarkers hooks, then the leaveAccountPages ones: whoever signs in next starts
// afresh. Run at sign-out and as a sign-in ends.
void resetForNextAccount();

// The reaction to a session the panel no longer accepts: while the window is in the foreground, clears
// the local session and the subscription profile and shows the sign-in page. The panel client runs it as
// a refusal of the token comes in; calls made while one runs, while signed out or while the window is
// hidden do nothing. A failure of the clean-up or the navigation is passed on.
QCoro::Task<> navigateToLoginAfterSessionExpired();
