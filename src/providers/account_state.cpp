#include "providers/account_state.h"

#include "api/api_service.h"
#include "api/panel_session.h"
#include "api/session_errors.h"
#include "common/clock.h"
#include "common/completer.h"
#include "common/json_parse.h"
#include "common/secure_preferences.h"
#include "models/remote_config.h"
#include "providers/panel_action.h"
#include "providers/ticket_unread_state.h"

#include <QString>
#include <algorithm>
#include <exception>
#include <type_traits>

namespace {

using Json = nlohmann::ordered_json;

// The holders alive now, so that sign-out can empty them without a store at hand.
std::vector<UserInfoState *> &liveUserStates()
{
    static std::vector<UserInfoState *> states;
    return states;
}

std::vector<SubscribeInfoState *> &liveSubscribeStates()
{
    static std::vector<SubscribeInfoState *> states;
    return states;
}

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// The cached record as a JSON object; nothing for a missing, empty or damaged entry.
QCoro::Task<std::optional<Json>> readCache(const char *name)
{
    try {
        auto reading = securePreferences().getString(key(name));
        const std::optional<QString> text = co_await std::move(reading);
        if (!text || text->isEmpty())
            co_return std::nullopt;
        const Json decoded = jsontext::parse(*text);
        if (!decoded.is_object())
            co_return std::nullopt;
        co_return std::optional<Json>(normalizeStringKeyMap(decoded));
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<> writeCache(const char *name, Json value)
{
    try {
        // A failed write (the store unavailable, no encryption) leaves the previous entry as it was.
        auto writing = securePreferences().setString(key(name), QString::fromStdString(value.dump()));
        co_await std::move(writing);
    } catch (...) {
    }
}

QCoro::Task<> removeCache(const char *name)
{
    try {
        auto removing = securePreferences().remove(key(name));
        co_await std::move(removing);
    } catch (...) {
    }
}

// The fetch failed: a refused session returns to sign-in, anything else keeps what is shown.
QCoro::Task<> reactToFetchFailure(std::exception_ptr failure)
{
    if (!isSessionInvalidApiError(failure))
        co_return;
    try {
        auto navigating = navigateToLoginAfterSessionExpired();
        co_await std::move(navigating);
    } catch (...) {
    }
}

std::chrono::milliseconds now()
{
    return appClock().now();
}

using FetchTime = std::optional<std::chrono::milliseconds>;

// What the two holders share: `state` shows one record, `lastFetchTime` says when it was fetched,
// `alive` goes false with the holder and `cacheName` names its cache.

// Asks the panel through `fetch` (a task of a reply carrying the record as `data`) and, unless the
// holder went or the session changed meanwhile, shows the record, notes when and caches it. Never
// throws: a failure keeps what is shown, and a refused session returns to sign-in.
template <typename State, typename Fetch>
QCoro::Task<> fetchIntoState(State &state, std::shared_ptr<bool> alive, FetchTime &lastFetchTime,
                             AccountRecordOrder &order, const char *cacheName, Fetch fetch)
{
    const std::optional<QString> token = apiService()._getToken();
    if (!token)
        co_return;
    const quint64 asked = ++order.asked;
    using Reply = typename std::invoke_result_t<Fetch &>::value_type;
    std::exception_ptr failure;
    std::optional<Reply> reply;
    try {
        auto fetching = fetch();
        reply = co_await std::move(fetching);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        auto reacting = reactToFetchFailure(failure);
        co_await std::move(reacting);
        co_return;
    }
    // Signed out (or into another account) meanwhile: this answer belongs to nobody on screen.
    if (!*alive || apiService()._getToken() != token)
        co_return;
    // A slower answer to an earlier question (a refresh begun before a payment, say) does not undo a
    // newer one.
    if (asked < order.shown)
        co_return;
    order.shown = asked;
    state.setValue(reply->data);
    lastFetchTime = now();
    auto persisting = writeCache(cacheName, toJson(reply->data));
    co_await std::move(persisting);
}

// Shows the cached record; a missing or damaged cache changes nothing. Never throws.
template <typename Record, typename State>
QCoro::Task<> restoreIntoState(State &state, std::shared_ptr<bool> alive, const FetchTime &lastFetchTime,
                               const char *cacheName)
{
    const FetchTime fetchedBefore = lastFetchTime;
    auto reading = readCache(cacheName);
    const std::optional<Json> cached = co_await std::move(reading);
    // A fetch that ended while the cache was read has newer data than the cache.
    if (!cached || !*alive || lastFetchTime != fetchedBefore)
        co_return;
    try {
        state.setValue(fromJson<Record>(*cached));
    } catch (...) {
    }
}

// The sign-out clean-up of the account state. A plain function, so that its registration can be
// recognised and made only once.
QCoro::Task<> clearAccountStateOnSignOut()
{
    // Copies: clearing notifies watchers, which may make or drop holders.
    for (UserInfoState *state : std::vector(liveUserStates()))
        state->clearUserInfo();
    for (SubscribeInfoState *state : std::vector(liveSubscribeStates()))
        state->clearSubscribeInfo();
    if (const auto clearNotices = accountStateLinks().clearClientNotices)
        clearNotices();
    PanelAction::resetAllRefreshThrottles();
    TicketUnreadState::instance().reset();
    // The caches go also when no holder was made in this run; awaited so that sign-out ends with them
    // gone.
    auto removingUser = removeCache(SecureKeys::cachedUserInfo);
    co_await std::move(removingUser);
    auto removingSubscription = removeCache(SecureKeys::cachedSubscribeInfo);
    co_await std::move(removingSubscription);
}

} // namespace

AccountStateLinks &accountStateLinks()
{
    static AccountStateLinks links;
    return links;
}

void installAccountStateSessionHooks()
{
    addHookOnce(panelSessionHooks().clearAccountState, &clearAccountStateOnSignOut);
    installTicketUnreadLinks();
}

// ---- UserInfoState ----

UserInfoState::UserInfoState()
{
    liveUserStates().push_back(this);
    installAccountStateSessionHooks();
}

UserInfoState::~UserInfoState()
{
    *m_alive = false;
    std::erase(liveUserStates(), this);
}

QCoro::Task<> UserInfoState::fetchUserInfoIfNeeded()
{
    if (!apiService()._getToken() || m_isFetching)
        co_return;
    if (m_lastFetchTime && now() - *m_lastFetchTime <= fetchInterval)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    m_isFetching = true;
    auto fetching = fetchUserInfo();
    co_await std::move(fetching);
    if (*alive)
        m_isFetching = false;
}

QCoro::Task<> UserInfoState::fetchUserInfo(bool force)
{
    return fetchIntoState(*this, m_alive, m_lastFetchTime, m_order, SecureKeys::cachedUserInfo,
                          [force] { return apiService().fetchUserInfo(force); });
}

void UserInfoState::updateUserInfo(UserInfo user)
{
    m_order.shown = ++m_order.asked;
    setValue(user);
    _persistUserInfoToPreferences(std::move(user));
}

QCoro::Task<> UserInfoState::restoreUserInfoFromCache()
{
    return restoreIntoState<UserInfo>(*this, m_alive, m_lastFetchTime, SecureKeys::cachedUserInfo);
}

void UserInfoState::clearUserInfo()
{
    setValue(std::nullopt);
    m_lastFetchTime.reset();
    removeCache(SecureKeys::cachedUserInfo);
}

QCoro::Task<> UserInfoState::_persistUserInfoToPreferences(UserInfo user)
{
    auto writing = writeCache(SecureKeys::cachedUserInfo, toJson(user));
    co_await std::move(writing);
}

// ---- SubscribeInfoState ----

struct SubscribeInfoState::Flight
{
    Completer<> done;
};

SubscribeInfoState::SubscribeInfoState()
{
    liveSubscribeStates().push_back(this);
    installAccountStateSessionHooks();
}

SubscribeInfoState::~SubscribeInfoState()
{
    *m_alive = false;
    std::erase(liveSubscribeStates(), this);
}

QCoro::Task<> SubscribeInfoState::fetchSubscribeInfoIfNeeded(bool force)
{
    if (!apiService()._getToken())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;

    if (m_inFlight) {
        const std::shared_ptr<Flight> running = m_inFlight;
        try {
            co_await running->done;
        } catch (...) {
        }
        if (!*alive || !force)
            co_return;
        if (m_lastFetchTime && now() - *m_lastFetchTime < forcedRepeatAfter)
            co_return;
    } else if (!force && m_lastFetchTime && now() - *m_lastFetchTime <= fetchInterval) {
        co_return;
    }

    // Another caller woken by the same fetch may have started the next one already.
    if (m_inFlight) {
        const std::shared_ptr<Flight> running = m_inFlight;
        try {
            co_await running->done;
        } catch (...) {
        }
        co_return;
    }

    const auto flight = std::make_shared<Flight>();
    m_inFlight = flight;
    std::exception_ptr failure;
    try {
        auto fetching = fetchSubscribeInfo(force);
        co_await std::move(fetching);
    } catch (...) {
        failure = std::current_exception();
    }
    if (*alive && m_inFlight == flight)
        m_inFlight.reset();
    if (failure) {
        flight->done.completeError(failure);
        std::rethrow_exception(failure);
    }
    flight->done.complete();
}

QCoro::Task<> SubscribeInfoState::fetchSubscribeInfo(bool forceRefresh)
{
    return fetchIntoState(
        *this, m_alive, m_lastFetchTime, m_order, SecureKeys::cachedSubscribeInfo,
        [forceRefresh] { return apiService().fetchSubscribeInfoResolvingUrl(forceRefresh); });
}

void SubscribeInfoState::updateSubscribeInfo(SubscribeInfo info)
{
    m_order.shown = ++m_order.asked;
    setValue(info);
    _persistSubscribeInfoToPreferences(std::move(info));
}

QCoro::Task<> SubscribeInfoState::restoreSubscribeInfoFromCache()
{
    return restoreIntoState<SubscribeInfo>(*this, m_alive, m_lastFetchTime, SecureKeys::cachedSubscribeInfo);
}

void SubscribeInfoState::clearSubscribeInfo()
{
    setValue(std::nullopt);
    m_lastFetchTime.reset();
    removeCache(SecureKeys::cachedSubscribeInfo);
}

QCoro::Task<> SubscribeInfoState::_persistSubscribeInfoToPreferences(SubscribeInfo info)
{
    auto writing = writeCache(SecureKeys::cachedSubscribeInfo, toJson(info));
    co_await std::move(writing);
}
