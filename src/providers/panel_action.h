#pragma once

#include "common/store/store.h"

#include <QCoro/QCoroTask>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

// The named flags of PanelAction::refreshPanelDataSilently.
struct PanelRefreshOptions
{
    // Also refresh the shop's currency symbol, alongside the user.
    bool includeCurrency = false;
    // Swallow failures other than a refused session (which always returns to sign-in) instead of
    // passing the first one to the caller.
    bool swallowErrors = true;
};

// Refreshes all panel data in the background under one throttle, and restores the account caches at
// start-up. The account pages call refreshPanelDataSilently when they open (silent: unforced, errors
// swallowed) or when the user asks (visible: forced, with the subscription, errors passed on). Lives for
// the whole run; everything runs on the event loop, so the guards are plain fields.
class PanelAction
{
  public:
    // An unforced refresh does nothing within this long of the last unforced one.
    static constexpr std::chrono::milliseconds panelRefreshInterval{30'000};
    // An unforced statistics refresh does nothing within this long of the last one that did not fail.
    static constexpr std::chrono::milliseconds userStatInterval{300'000};

    explicit PanelAction(const store::Ref &ref);
    ~PanelAction();
    PanelAction(const PanelAction &) = delete;
    PanelAction &operator=(const PanelAction &) = delete;

    // Does nothing while signed out or without a panel base URL. One refresh at a time: a caller that
    // finds one running waits for it (its failure reaches this caller too); a forced caller then runs
    // once more. Only an unforced run that succeeds moves the 30 s window.
    QCoro::Task<> refreshPanelDataSilently(bool force = false, bool includeSubscribe = false,
                                           PanelRefreshOptions options = {});
    // One refresh: the start-up session (10 s forced, else 4 s), the user together with the currency
    // symbol, the subscription, the statistics.
    QCoro::Task<> _runPanelDataRefresh(bool force, bool includeCurrency, bool includeSubscribe,
                                       bool swallowErrors);
    // The user statistics to the unread-ticket badge: single-flight, unforced at most once per 300 s.
    // Never throws.
    QCoro::Task<> refreshUserStatSilently(bool force = false);
    // Returns to sign-in when `error` shows a refused session; otherwise nothing.
    QCoro::Task<> reactToSessionExpiredError(std::exception_ptr error);
    // The next refreshes are not throttled (sign-out).
    void resetRefreshThrottle();
    // resetRefreshThrottle of every PanelAction alive (the sign-out clean-up has no store at hand).
    static void resetAllRefreshThrottles();

    // ---- Start-up ----

    // Restores the user and the subscription from their caches (only when still empty), then the
    // currency symbol. Never fails.
    QCoro::Task<> restorePanelCache();
    // Starts a forced refresh with the currency symbol and without the subscription; returns at once.
    void refreshPanelDataInBackground();

    std::optional<std::chrono::milliseconds> lastPanelRefreshTime() const { return m_lastPanelRefreshTime; }
    std::optional<std::chrono::milliseconds> lastUserStatRefreshTime() const
    {
        return m_lastUserStatRefreshTime;
    }

  private:
    struct Flight;

    store::Store &store() const;

    const store::Ref &m_ref;
    std::optional<std::chrono::milliseconds> m_lastPanelRefreshTime;
    std::shared_ptr<Flight> m_panelRefreshInFlight;
    std::optional<std::chrono::milliseconds> m_lastUserStatRefreshTime;
    std::shared_ptr<Flight> m_userStatRefreshInFlight;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

inline const store::ActionProvider<PanelAction> panelActionProvider{"panelActionProvider"};
