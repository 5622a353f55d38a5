#pragma once

#include "common/store/store.h"
#include "models/subscribe_info.h"
#include "models/user_info.h"

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The signed-in user and the subscription as app-wide state. Pages watch them; they are shown at once
// after a restart from encrypted caches (secure preferences "cached_user_info" and
// "cached_subscribe_info") and replaced by fetched data. Fetches never throw: a failure keeps what is on
// screen, and only a refused session acts (back to sign-in). Both live for the whole run.
//
// Sign-out (clearLocalPanelSession) empties both, removes their caches, clears the client notices and
// forgets PanelAction's refresh times; installAccountStateSessionHooks() registers that once.

// Parts of the account state that live elsewhere; each link is skipped while empty.
struct AccountStateLinks
{
    // Empties the dashboard's client notices (loaded, no entries).
    std::function<void()> clearClientNotices;
    // The shop's currency symbol: refresh (unforced) and restore from its cache.
    std::function<QCoro::Task<>()> refreshCurrencySymbol;
    std::function<QCoro::Task<>()> restoreCurrencySymbol;
    // Hands the user statistics to the unread-ticket badge ([0] pending orders, [1] open tickets).
    std::function<void(const std::vector<qint64> &stat)> updateUnreadFromStat;
};

// The process-wide links; tests replace members and restore them afterwards.
AccountStateLinks &accountStateLinks();

// Registers the sign-out clean-up of the account state with panelSessionHooks() unless it is there
// already. The state holders and PanelAction call it when they are made; calling it again is harmless.
void installAccountStateSessionHooks();

// The order in which an account record's fetches were asked for: the answer of a fetch asked for before
// the one shown (or before the record was set directly) is older news, whenever it arrives.
struct AccountRecordOrder
{
    quint64 asked = 0;
    quint64 shown = 0;
};

class UserInfoState : public store::AutoDisposeNotifierMixin<std::optional<UserInfo>>
{
  public:
    // Fetches at most once per this long through fetchUserInfoIfNeeded.
    static constexpr std::chrono::milliseconds fetchInterval{300'000};

    UserInfoState();
    ~UserInfoState() override;

    std::optional<UserInfo> build() { return std::nullopt; }

    // Fetches unless signed out, a throttled fetch runs, or the last one ended 300 s ago or less.
    QCoro::Task<> fetchUserInfoIfNeeded();
    // Fetches now and caches the result. Never throws; a refused session returns to sign-in. A forced
    // fetch sends a request of its own once the one in flight, asked for before, has ended.
    QCoro::Task<> fetchUserInfo(bool force = false);
    // Sets the state and rewrites the cache (not awaited).
    void updateUserInfo(UserInfo user);
    // Reads the cache into the state; a missing or damaged cache changes nothing. Never throws.
    QCoro::Task<> restoreUserInfoFromCache();
    // State and last fetch time none, cache removed (not awaited).
    void clearUserInfo();
    // Writes the cache; a failed write leaves the previous cache in place. Never throws.
    static QCoro::Task<> _persistUserInfoToPreferences(UserInfo user);

    // On the clock of appClock(); none until a fetch set the state.
    std::optional<std::chrono::milliseconds> lastFetchTime() const { return m_lastFetchTime; }
    bool isFetching() const { return m_isFetching; }

  private:
    std::optional<std::chrono::milliseconds> m_lastFetchTime;
    AccountRecordOrder m_order;
    bool m_isFetching = false;
    // Dropped with the object: a fetch that resumes afterwards leaves it alone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Kept for the whole run. Pages watch userInfoProvider, the same slice under a second name.
inline const store::NotifierProvider<UserInfoState> userInfoStateProvider{"userInfoStateProvider",
                                                                          store::Lifetime::KeepAlive};
inline const store::NotifierProvider<UserInfoState> &userInfoProvider = userInfoStateProvider;

class SubscribeInfoState : public store::AutoDisposeNotifierMixin<std::optional<SubscribeInfo>>
{
  public:
    // An unforced fetch does nothing this long after the last one.
    static constexpr std::chrono::milliseconds fetchInterval{300'000};
    // A forced fetch that had to wait for a running one repeats it only when that one is older.
    static constexpr std::chrono::milliseconds forcedRepeatAfter{2'000};

    SubscribeInfoState();
    ~SubscribeInfoState() override;

    // Empty while no account is signed in or its subscription is not known yet.
    std::optional<SubscribeInfo> build() { return std::nullopt; }

    // Throttled, one at a time: joins a fetch in flight (a forced call then fetches again unless that
    // fetch ended less than 2 s ago); an unforced call does nothing within 300 s of the last fetch.
    QCoro::Task<> fetchSubscribeInfoIfNeeded(bool force = false);
    // Fetches now (resolving the subscription URL) and caches the result. Never throws; a refused session
    // returns to sign-in.
    QCoro::Task<> fetchSubscribeInfo(bool forceRefresh = false);
    // Sets the state and rewrites the cache (not awaited).
    void updateSubscribeInfo(SubscribeInfo info);
    // Reads the cache into the state; a missing or damaged cache changes nothing. Never throws.
    QCoro::Task<> restoreSubscribeInfoFromCache();
    // State and last fetch time none, cache removed (not awaited).
    void clearSubscribeInfo();
    // Writes the cache; a failed write leaves the previous cache in place. Never throws.
    static QCoro::Task<> _persistSubscribeInfoToPreferences(SubscribeInfo info);

    std::optional<std::chrono::milliseconds> lastFetchTime() const { return m_lastFetchTime; }
    bool isFetchInFlight() const { return m_inFlight != nullptr; }

  private:
    struct Flight;
    std::optional<std::chrono::milliseconds> m_lastFetchTime;
    AccountRecordOrder m_order;
    std::shared_ptr<Flight> m_inFlight;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Kept for the whole run. subscribeInfoProvider is the same slice under a second name.
inline const store::NotifierProvider<SubscribeInfoState> subscribeInfoStateProvider{
    "subscribeInfoStateProvider", store::Lifetime::KeepAlive};
inline const store::NotifierProvider<SubscribeInfoState> &subscribeInfoProvider = subscribeInfoStateProvider;
