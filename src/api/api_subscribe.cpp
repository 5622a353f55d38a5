// The account data half of ApiService: the user, the subscription (with the session preparation and
// the re-asks that a missing subscription URL calls for) and the user statistics, in both dialects.

#include "api/api_service.h"
#include "api/panel_reply.h"
#include "api/ppanel_http.h"
#include "api/ppanel_subscription.h"
#include "common/clock.h"
#include "common/completer.h"
#include "common/future_ext.h"
#include "l10n/app_localizations.h"
#include "models/remote_config.h"
#include "models/subscribe_info.h"
#include "models/user_info.h"
#include "remote_config/config_service.h"

#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

namespace {

using panelreply::fail;

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

bool hasToken(const std::optional<QString> &token)
{
    // Tests presence only: a token that is set but empty still counts as signed in here.
    return token.has_value();
}

// Legacy replies below 500 are answers the operation judges itself.
PanelRequestOptions legacyGetOptions()
{
    return PanelRequestOptions{.acceptStatus = acceptStatusBelow500};
}

// Null, "" and {} count as empty. Other shapes, an empty array for one, are left to the caller's
// test for a "data" object.
bool isEmptySubscribeBody(const Json &body)
{
    return body.is_null() || (body.is_string() && body.get<std::string>().empty()) ||
           (body.is_object() && body.empty());
}

// Runs before the callers' status checks, so that a text found by _messageWithoutData is reported
// in place of the general server error. Returns quietly when there is none.
void failOnSubscribeMessageWithoutData(const Json &body)
{
    if (const std::optional<QString> message = PpanelSubscription::_messageWithoutData(body))
        fail(*message);
}

// How long each step of the session preparation may take.
constexpr std::chrono::milliseconds preparationBound = 8s;
// A forced subscription fetch waits at most this long for the one in flight.
constexpr std::chrono::milliseconds forcedFetchWait = 30s;
// The pauses before asking again for a subscription that came without its URL.
constexpr std::array<std::chrono::milliseconds, 3> urlRetryDelays{800ms, 2000ms, 3000ms};

} // namespace

// The requests in flight. Each slot holds the shared result of the running request and a number that
// tells it apart from a later request in the same slot.
struct ApiService::AccountData
{
    // The completer is held by value: start, settle and every waiting caller keep copies that
    // share one result, so a waiter still gets its answer after the slot has been emptied.
    template <class T> struct Flight
    {
        Completer<T> done;
        quint64 id = 0;
    };
    // A pointer to member, so that one set of templates serves all three slots. It is applied as
    // (*self).*slot.
    template <class T> using Slot = std::optional<Flight<T>> AccountData::*;
    using Stat = std::optional<std::vector<qint64>>;

    std::optional<Flight<UserInfoResponse>> userInfo;
    std::optional<Flight<SubscribeResponse>> subscribeInfo;
    std::optional<Flight<Stat>> userStat;
    // Counts across all three slots and is raised before use, so the first request gets 1 and no
    // number is given out twice.
    quint64 lastId = 0;

    // Starts `task` as the slot's request and hands its outcome to every caller that joined.
    template <class T>
    static Completer<T> start(const std::shared_ptr<AccountData> &self, Slot<T> slot, QCoro::Task<T> task)
    {
        Completer<T> done;
        const quint64 id = ++self->lastId;
        (*self).*slot = Flight<T>{done, id};
        // The slot must be filled before this call. QCoro tasks start at once, so a request that
        // is already finished is settled right here, and filling the slot afterwards would leave a
        // dead flight for later callers to join. The returned task is dropped; settle runs on by
        // itself and keeps the data alive through its own shared pointer.
        settle(std::move(task), done, self, slot, id);
        return done;
    }

    // The slot is emptied before the callers resume, so that a caller woken here starts anew; a newer
    // request in the slot is left alone.
    template <class T>
    static QCoro::Task<> settle(QCoro::Task<T> task, Completer<T> done, std::shared_ptr<AccountData> self,
                                Slot<T> slot, quint64 id)
    {
        // Nobody awaits settle, so an exception escaping it would be lost and the joined callers
        // would wait without end. Value or failure is therefore kept here and passed on through
        // the completer.
        std::optional<T> value;
        std::exception_ptr failure;
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            failure = std::current_exception();
        }
        auto &flight = (*self).*slot;
        // Example: request 4 is running, a forced fetch gives up waiting and starts request 5 in
        // the same slot. When 4 ends, the slot holds 5, the numbers differ and 5 stays joinable.
        if (flight && flight->id == id)
            flight.reset();
        if (failure)
            done.completeError(failure);
        else
            done.complete(std::move(*value));
    }

    // The running request of the slot, or a new one from `perform`.
    template <class T>
    static QCoro::Task<T> join(std::shared_ptr<AccountData> self, Slot<T> slot,
                               std::function<QCoro::Task<T>()> perform)
    {
        const auto &flight = (*self).*slot;
        // perform is called only when the slot is empty. The completer is copied out, because
        // settle clears the slot before it wakes the waiters.
        const Completer<T> running = flight ? flight->done : start(self, slot, perform());
        co_return co_await running;
    }

    // A request sent after this call: a caller that wants a fresh answer (after a payment, say) waits
    // for the running one, which may have been answered before the change, but does not race it.
    template <class T>
    static QCoro::Task<T> fresh(std::shared_ptr<AccountData> self, Slot<T> slot,
                                std::function<QCoro::Task<T>()> perform)
    {
        if (const auto &flight = (*self).*slot) {
            // A copy again: the flight this refers to is gone from the slot by the time the wait
            // ends.
            const Completer<T> running = flight->done;
            try {
                // The T{} given on a timeout is thrown away and only ends the wait. The older
                // request is not stopped and still answers its own callers. Its failure is
                // swallowed below, since it says nothing about the request sent next.
                TimeoutOptions<T> options{.limit = forcedFetchWait, .onTimeout = [] { return T{}; }};
                auto waiting = withTimeout(running.future(), std::move(options));
                co_await std::move(waiting);
            } catch (...) {
            }
        }
        // Starts without looking at the slot again, so whatever another caller put there during
        // the wait is replaced. The replaced request still completes for those who hold its
        // completer.
        const Completer<T> sent = start(self, slot, perform());
        co_return co_await sent;
    }
};

ApiService::AccountData &ApiService::accountData()
{
    // Made on first use. Callers must come through here before they pass m_accountData to join or
    // fresh, which use the pointer without testing it.
    if (!m_accountData)
        m_accountData = std::make_shared<AccountData>();
    return *m_accountData;
}

// ---- User ----

QCoro::Task<UserInfoResponse> ApiService::fetchUserInfo(bool force)
{
    if (!hasToken(_getToken()))
        fail(appLocalizations().notLoggedInCannotGetUserInfo());
    // Called for its side effect, so that m_accountData is not null when it is copied below.
    accountData();
    // Captures a bare this, so the service has to outlive the requests it has running.
    const auto perform = [this] { return _performFetchUserInfo(); };
    auto fetching = force
                        ? AccountData::fresh<UserInfoResponse>(m_accountData, &AccountData::userInfo, perform)
                        : AccountData::join<UserInfoResponse>(m_accountData, &AccountData::userInfo, perform);
    co_return co_await std::move(fetching);
}

QCoro::Task<UserInfoResponse> ApiService::_performFetchUserInfo()
{
    // Checked a second time because a forced fetch may have waited up to 30 s for the earlier
    // request, long enough for the user to sign out.
    if (!hasToken(_getToken()))
        fail(appLocalizations().notLoggedInCannotGetUserInfo());
    // This dialect returns early, so its errors reach the caller as they are, without passing
    // through _handleError.
    if (_isPpanel()) {
        auto fetching = ppanelHttp().fetchUserInfo();
        co_return co_await std::move(fetching);
    }

    std::exception_ptr failure;
    try {
        auto sending = panelRequest("GET", QStringLiteral("/user/info"), Json::object(), Json::object(),
                                    legacyGetOptions());
        const PanelResponse reply = co_await std::move(sending);
        if (!reply.body.is_object())
            fail(appLocalizations().getUserInfoFailedServerError());
        // The message is looked for before the status. A 403, which legacyGetOptions lets through,
        // can thus end with the panel's own words, and only a reply without them gets the general
        // text.
        failOnSubscribeMessageWithoutData(reply.body);
        if (reply.statusCode != 200)
            fail(appLocalizations().getUserInfoFailedServerError());
        co_return fromJson<UserInfoResponse>(reply.body);
    } catch (...) {
        // Catches the failures raised by fail above as well as transport and parsing errors. All
        // of them leave through _handleError, which is given the text for this operation.
        failure = std::current_exception();
    }
    std::rethrow_exception(_handleError(failure, appLocalizations().getUserInfoFailed()));
}

// ---- Subscription ----

QCoro::Task<SubscribeResponse> ApiService::fetchSubscribeInfo(bool force)
{
    if (!hasToken(_getToken()))
        fail(appLocalizations().notLoggedInCannotGetSubscribe());
    accountData();
    const auto perform = [this] { return _performFetchSubscribeInfoRequest(); };
    auto fetching =
        force ? AccountData::fresh<SubscribeResponse>(m_accountData, &AccountData::subscribeInfo, perform)
              : AccountData::join<SubscribeResponse>(m_accountData, &AccountData::subscribeInfo, perform);
    co_return co_await std::move(fetching);
}

QCoro::Task<SubscribeResponse> ApiService::_performFetchSubscribeInfoRequest()
{
    if (!hasToken(_getToken()))
        fail(appLocalizations().notLoggedInCannotGetSubscribe());
    if (_isPpanel()) {
        auto fetching = _fetchPpanelSubscribeInfo();
        co_return co_await std::move(fetching);
    }

    std::exception_ptr failure;
    try {
        auto sending = panelRequest("GET", _resolveV2SubscribeApiPath(), Json::object(), Json::object(),
                                    legacyGetOptions());
        const PanelResponse reply = co_await std::move(sending);
        // Comes before the shape test below, because a reply that carries only a message has no
        // "data" object and would otherwise end as a general server error.
        failOnSubscribeMessageWithoutData(reply.body);
        // Without a "data" object the reply is no answer (a proxy's page, cut-off JSON), not a user
        // without a subscription: reading it as one would remove the managed profile.
        if (reply.statusCode != 200 || isEmptySubscribeBody(reply.body) ||
            !panelreply::member(reply.body, "data").is_object())
            fail(appLocalizations().getSubscribeInfoFailedServerError());
        co_return fromJson<SubscribeResponse>(reply.body);
    } catch (...) {
        failure = std::current_exception();
    }
    std::rethrow_exception(_handleError(failure, appLocalizations().getSubscribeInfoFailed()));
}

// Builds the path from the trimmed subPath: blank gives the default, "sub" gives "/user/sub",
// "api/sub" gives "/api/sub" and "/api/sub" stays as it is. A slash anywhere thus means a path
// from the root and not a name below "/user/".
QString ApiService::_resolveV2SubscribeApiPath()
{
    const std::optional<RemoteConfig> &config = currentRemoteConfig();
    const QString subPath = config ? config->subPath.trimmed() : QString();
    if (subPath.isEmpty())
        return QStringLiteral("/user/getSubscribe");
    if (!subPath.contains(u'/'))
        return QStringLiteral("/user/") + subPath;
    return subPath.startsWith(u'/') ? subPath : u'/' + subPath;
}

QCoro::Task<SubscribeResponse> ApiService::_fetchPpanelSubscribeInfo()
{
    // Taken before the first wait, so that requireSignIn can tell afterwards whether the fetch
    // still belongs to the same sign-in.
    const quint64 signIn = m_signIn;
    auto loading = _loadPpanelSiteDataIfNeeded();
    // May be empty when the site data could not be loaded; the subscription is asked for all the
    // same.
    std::optional<Json> siteData = co_await std::move(loading);
    requireSignIn(signIn, "the subscription");
    auto fetching = ppanelHttp().fetchSubscribeInfo(std::move(siteData));
    co_return co_await std::move(fetching);
}

QCoro::Task<std::optional<nlohmann::ordered_json>> ApiService::_loadPpanelSiteDataIfNeeded()
{
    // Held data is returned without a request. The in_place tag puts the Json into the optional
    // directly, with no implicit conversion of a type that converts from almost anything.
    if (const std::optional<Json> &held = configService().ppanelSiteData())
        co_return std::optional<Json>(std::in_place, *held);
    try {
        auto loading = ppanelHttp().loadSiteConfigForWithdraw();
        const Json data = co_await std::move(loading);
        // Cached only after a successful load, so a failure leaves nothing behind and the next
        // call tries again.
        configService().cachePpanelSiteData(data);
        co_return std::optional<Json>(std::in_place, data);
    } catch (...) {
    }
    co_return std::nullopt;
}

// Best effort: each step swallows its failure, and the caller goes on with whatever state was
// reached. The two waits and the availability check are given 8 s each, about 24 s together; the
// site data load at the end has no limit here.
QCoro::Task<> ApiService::prepareSubscribeSession()
{
    try {
        TimeoutOptions<void> inFlight{.limit = preparationBound, .onTimeout = [] {}};
        auto checking = withTimeout(configService().awaitAvailabilityCheckIfInFlight(), std::move(inFlight));
        co_await std::move(checking);
    } catch (...) {
    }
    try {
        auto waiting = awaitStartupSessionReady(preparationBound);
        co_await std::move(waiting);
    } catch (...) {
    }

    // Read only after both waits, as a check that was in flight may have just supplied the
    // configuration and the host.
    const std::optional<RemoteConfig> &config = currentRemoteConfig();
    const std::optional<QString> &base = apiBaseUrl();
    // The order matters: config and base are dereferenced only once the test to their left has
    // found them present.
    const bool needsCheck = !config || config->subscribeUa.trimmed().isEmpty() || !base || base->isEmpty() ||
                            !configService().isHostReady();
    if (needsCheck) {
        try {
            // The false given on a timeout is not looked at. The limit only keeps a slow check
            // from holding up the subscription.
            TimeoutOptions<bool> bounded{.limit = preparationBound, .onTimeout = [] { return false; }};
            auto checking = withTimeout(configService().checkAvailability(), std::move(bounded));
            co_await std::move(checking);
        } catch (...) {
        }
    }

    // Fills the cache that _fetchPpanelSubscribeInfo consults first, so that the fetch itself need
    // not wait for the site data.
    if (_isPpanel()) {
        try {
            auto loading = _loadPpanelSiteDataIfNeeded();
            co_await std::move(loading);
        } catch (...) {
        }
    }
}

// Pass sessionPrepared as true only after prepareSubscribeSession has run. Up to four fetches are
// made, with 0.8 + 2 + 3 = 5.8 s of pauses between them. If none brings a URL, the last response
// is returned without an error, so the caller must still test for the URL. A fetch that throws
// ends the retries.
QCoro::Task<SubscribeResponse> ApiService::fetchSubscribeInfoResolvingUrl(bool force, bool sessionPrepared)
{
    const quint64 signIn = m_signIn;
    if (!sessionPrepared) {
        auto preparing = prepareSubscribeSession();
        co_await std::move(preparing);
        requireSignIn(signIn, "the subscription");
    }
    auto fetching = fetchSubscribeInfo(force);
    SubscribeResponse response = co_await std::move(fetching);
    if (_hasClientSubscribeUrl(response))
        co_return SubscribeResponse(response);

    // The panel may not have the URL ready right after a purchase or a sign-in: ask again a few times.
    for (const std::chrono::milliseconds pause : urlRetryDelays) {
        co_await appClock().delay(pause);
        // The user may have signed out or changed during the pause; another request would then
        // answer for the wrong session.
        requireSignIn(signIn, "the subscription");
        if (ConfigService::ossDeclaresPpanel(currentRemoteConfig())) {
            try {
                // Loads directly and overwrites the cache. _loadPpanelSiteDataIfNeeded would only
                // hand back the copy already held, which did not lead to a URL.
                auto loading = ppanelHttp().loadSiteConfigForWithdraw();
                const Json data = co_await std::move(loading);
                configService().cachePpanelSiteData(data);
            } catch (...) {
            }
            requireSignIn(signIn, "the subscription");
        }
        // Always forced: joining a request that was already running could bring the same answer
        // from before the pause.
        auto again = fetchSubscribeInfo(true);
        response = co_await std::move(again);
        if (_hasClientSubscribeUrl(response))
            co_return SubscribeResponse(response);
    }
    co_return SubscribeResponse(response);
}

bool ApiService::_hasClientSubscribeUrl(const SubscribeResponse &response)
{
    // A URL made of spaces counts as missing and keeps the retries going.
    return response.data.subscribeUrl && !response.data.subscribeUrl->trimmed().isEmpty();
}

// ---- Statistics ----

QCoro::Task<std::optional<std::vector<qint64>>> ApiService::fetchUserStat()
{
    accountData();
    // There is no forced variant, so callers that overlap share one request.
    auto joining = AccountData::join<AccountData::Stat>(m_accountData, &AccountData::userStat,
                                                        [this] { return _performFetchUserStat(); });
    co_return co_await std::move(joining);
}

QCoro::Task<std::optional<std::vector<qint64>>> ApiService::_performFetchUserStat()
{
    // Being signed out is no error here, unlike for the user and the subscription: the caller
    // simply gets no counters.
    if (!hasToken(_getToken()))
        co_return std::nullopt;
    if (_isPpanel()) {
        auto fetching = ppanelHttp().fetchUserStat();
        co_return co_await std::move(fetching);
    }
    try {
        auto sending = panelRequest("GET", QStringLiteral("/user/getStat"), Json::object(), Json::object(),
                                    legacyGetOptions());
        const PanelResponse reply = co_await std::move(sending);
        if (reply.body.is_object()) {
            const auto data = reply.body.find("data");
            if (data != reply.body.end() && data->is_array()) {
                std::optional<std::vector<qint64>> list = _coerceIntList(*data);
                // At least three counters are needed: [1, 2] gives nothing, [1, 2, 3] is returned.
                if (list && list->size() > 2)
                    co_return std::optional<std::vector<qint64>>(*list);
            }
        }
    } catch (...) {
        // The counters are a badge: a failure leaves the last ones shown.
    }
    co_return std::nullopt;
}

// All or nothing, since the callers go by position: one unreadable element discards the list. [3,
// 2.9, " 7 "] gives 3, 2, 7, while [3, null] gives nothing. An empty array gives an empty list.
std::optional<std::vector<qint64>> ApiService::_coerceIntList(const nlohmann::ordered_json &value)
{
    if (!value.is_array())
        return std::nullopt;
    std::vector<qint64> result;
    result.reserve(value.size());
    for (const Json &element : value) {
        if (element.is_number_integer()) {
            // Values from 9223372036854775808 up do not fit qint64 and would turn negative in the
            // conversion.
            if (element.is_number_unsigned() &&
                element.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            result.push_back(element.get<qint64>());
            continue;
        }
        if (element.is_number_float()) {
            const double number = std::trunc(element.get<double>());
            // The bounds lie just inside the qint64 range of about 9.22e18, because converting a
            // double beyond that range is undefined.
            if (!std::isfinite(number) || number < -9.2e18 || number > 9.2e18)
                return std::nullopt;
            result.push_back(qint64(number));
            continue;
        }
        // Other types are tried as their JSON text, so true, null and nested values fail the parse
        // below and reject the list.
        const QString text = element.is_string() ? QString::fromStdString(element.get<std::string>())
                                                 : QString::fromStdString(element.dump());
        bool ok = false;
        const qint64 parsed = text.trimmed().toLongLong(&ok, 10);
        if (!ok)
            return std::nullopt;
        result.push_back(parsed);
    }
    return result;
}
