#pragma once

#include "common/http_exchange.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class QNetworkAccessManager;
struct CaptchaChallenge;
struct UserInfoResponse;
struct SubscribeResponse;
struct PlanResponse;
struct PlanDetail;
struct OrderResponse;
struct OrderDetail;
struct PpanelOrderPre;
struct PaymentMethod;
struct CheckoutResult;
struct PurchaseResult;

// Reads the elements of a JSON reply's top-level "data" list while the body is decoded, one at a time,
// and leaves them out of the decoded body (it keeps an empty list there), so a long list never stands as a
// whole tree. Called where the body is decoded: on a worker for a large reply.
struct PanelListReader
{
    // A decoding starts (a retried request decodes again).
    std::function<void()> start;
    std::function<void(const nlohmann::ordered_json &element)> element;
    // The decoding ended (also when the body did not parse).
    std::function<void()> finish;
    // How deep `element` reads an element: 1 its members, 2 also what they hold, and so on (0: all of it).
    // A list or object deeper than that is handed over empty, as is one beside the list in the decoded
    // body: its insides are never built.
    int depth = 0;
};

// What a request changes on the panel, when sending it twice could do it twice.
enum class PanelChange {
    // Nothing: a read, or a change that is the same done twice. Retried, failed over and sent through
    // the fallback route as every request is.
    none,
    // Places or pays an order (purchase, renewal, reset, top-up, checkout): the orders tell what came of it.
    order,
    // Changes the account in another way (tickets, commission, password, check-in, gift cards, closing
    // an order).
    account,
};

// Options of one panel request.
struct PanelRequestOptions
{
    // "application/json" sends the body as JSON; "application/x-www-form-urlencoded" as form fields,
    // every key and value percent-encoded. Named in "Content-Type" only when a body is sent: a GET, and
    // a form without fields, name no type.
    QString contentType = QStringLiteral("application/json");
    // Which statuses count as a reply (acceptAnyStatus, acceptStatusBelow500, ...). Empty: 200 to 299; any
    // other status fails with TransportError of kind badResponse that carries the response.
    std::function<bool(int status)> acceptStatus{};
    // Added to the base headers ("Authorization", "Origin", "Referer" for the few calls that set them).
    QList<QPair<QByteArray, QByteArray>> headers{};
    // Default: the client's shared token.
    CancelTokenPtr cancelToken{};
    std::shared_ptr<const PanelListReader> dataListReader{};
    // Without a list reader: the lists that hold the reply's rows (a top-level "data" list, or a list
    // directly inside a top-level "data" object) keep at most this many elements; the rest are skipped
    // as the body is decoded, never built.
    std::optional<std::size_t> maxRows{};
    // With maxRows: what the program reads of a row (none: all of it), as member paths: "name" a single
    // value, "name.field" an object of such fields, "name[]" a list of single values, "name[].field" a list
    // of such objects. An object among the rows keeps only that, a list or object where the program reads a
    // single value is kept empty, and so is one beside the rows; the rest is skipped as the body is decoded,
    // never built.
    std::shared_ptr<const std::vector<std::string>> rowMembers{};
    // A request whose failure costs little (a later page of a list whose earlier rows show without it):
    // sent once, each of its waits at most this long, and its failure passes at once, with no retry,
    // other host or fallback route.
    std::optional<std::chrono::milliseconds> singleAttemptWait{};
    // Not repeatable once sent, unless `none`: the request goes out again (retry, other host, fallback
    // route) only after a failure that shows it never reached the panel (connection refused, host not
    // found). Once it may have been read, a lost, cut or late reply ends it with OutcomeUnknownError, and
    // any other failure of a later send ends it as it is.
    PanelChange change = PanelChange::none;
};

// `options` for a request that must not be repeated once sent (see PanelRequestOptions::change).
inline PanelRequestOptions sentOnce(PanelChange change, PanelRequestOptions options = {})
{
    options.change = change;
    return options;
}

// A panel reply.
struct PanelResponse
{
    int statusCode = 0;
    QList<QPair<QByteArray, QByteArray>> headers{};
    // The decoded JSON when the body is JSON, else the body as a JSON string; null when the body is empty.
    nlohmann::ordered_json body{};
    // Where the reply came from.
    QUrl url{};
    // The size of the body as received.
    qsizetype bodyBytes = 0;
};

// The program's only client of the panel server, for both dialects.
class ApiService : public QObject
{
    Q_OBJECT

  public:
    static constexpr qint64 maxReplyBytes = 10'485'760;
    static constexpr int maxGatedRequests = 10;

    explicit ApiService(QObject *parent = nullptr);
    ~ApiService() override;

    // ---- Transport (api_service.cpp) ----

    // One request relative to the panel base URL (see the class comment of the transport for the join of
    // base and path). `query` is an object whose values are sent as their text forms; `body` an object
    // (ignored for GET). Fails with TransportError / ResponseTooLargeError after the recovery chain, or
    // with OutcomeUnknownError for a request that must not be repeated once sent.
    QCoro::Task<PanelResponse> panelRequest(QByteArray method, QString path,
                                            nlohmann::ordered_json query = nlohmann::ordered_json::object(),
                                            nlohmann::ordered_json body = nlohmann::ordered_json::object(),
                                            PanelRequestOptions options = {});

    // Notes a request that makes or pays an order (PanelChange::order) before it leaves, so that it is not
    // forgotten when the program ends before its answer: the request waits until the note is made, and
    // hands the function it gives whether its outcome became known (an answer, or a failure that shows the
    // panel made nothing) or was lost (OutcomeUnknownError). A request that never ends hands it nothing.
    using OrderRequestNote = std::function<QCoro::Task<std::function<void(bool outcomeKnown)>>()>;
    void setOrderRequestNote(OrderRequestNote note) { m_orderRequestNote = std::move(note); }

    // Runs `operation` under the request gate: at most ten at once, first come first served.
    QCoro::Task<nlohmann::ordered_json>
    _executeRequest(std::function<QCoro::Task<nlohmann::ordered_json>(CancelTokenPtr)> operation);

    // What an operation throws for a caught failure (`error`), with its localised `fallback` text.
    static std::exception_ptr _handleError(std::exception_ptr error, const QString &fallback);
    // The server's message of a legacy reply body.
    static std::optional<QString> _apiErrorFromBody(const nlohmann::ordered_json &body);

    // The session token, exactly as the panel gave it; none when signed out.
    std::optional<QString> _getToken() const { return m_authToken; }
    // Which sign-in is current: another number after every sign-out (see m_signIn).
    quint64 signInNumber() const { return m_signIn; }
    // An operation of several requests belongs to the sign-in it started under (`startedUnder`): once that
    // has ended it stops here, failing as a request of an ended sign-in does, rather than sending its next
    // request with the token of whoever signed in after it.
    void requireSignIn(quint64 startedUnder, const char *operation) const;
    // The e-mail the signed-in account signed in with (trimmed); none while signed out, or when a token
    // restored at start came without one. What the program keeps per account is keyed by it.
    const std::optional<QString> &accountEmail() const { return m_accountEmail; }
    // True when a remote configuration is loaded and declares the PPanel dialect.
    bool _isPpanel() const;

    // The panel base URL of the process (PPanel: normalised, ending in "/"), none until set.
    static const std::optional<QString> &apiBaseUrl();

    // ApiServiceAuth: base URL operations.
    void updateBaseUrl(std::optional<QString> url);
    QCoro::Task<> persistApiBaseUrl();
    QCoro::Task<> loadSavedApiBaseUrl();

    // The client every panel request leaves through (PpanelHttp sends over it too).
    QNetworkAccessManager &httpClient();

    // "Origin" and "Referer" of the panel for the checkout calls, from the panel base URL (else the
    // client's base URL); none when that names no scheme and host.
    QList<QPair<QByteArray, QByteArray>> _checkoutContextHeaders() const;

    // Hands the remote-configuration service this client's base URL operations and the embedded
    // fallback route. apiService() calls it once; tests call it after putting another service in place.
    void installPanelClientLinks();

    // ---- Session and sign-in (api_session.cpp) ----

    QCoro::Task<nlohmann::ordered_json> login(QString email, QString password,
                                              std::optional<QString> cfToken = std::nullopt);
    // Stores the token of a sign-in; `accountEmail` names the account it belongs to (the sign-in of the
    // start-up refresh names the same account again).
    QCoro::Task<> saveToken(QString token, std::optional<QString> accountEmail = std::nullopt);
    // The token of the last sign-in, with the e-mail saved beside it as its account.
    QCoro::Task<> loadSavedToken();
    // Ends the sign-in: the token and the PPanel caches are forgotten, and no request of it is sent again
    // or joined by a request of the next one.
    QCoro::Task<> clearSavedToken();
    QCoro::Task<bool> refreshTokenOnAppStartup();
    QCoro::Task<> awaitStartupSessionReady(std::chrono::milliseconds timeout = std::chrono::seconds(12));

    // ---- Before sign-in: comm config, e-mail codes, captcha, registration, reset (api_auth_ops.cpp) ----

    QCoro::Task<nlohmann::ordered_json> fetchEmailWhitelistConfig();
    // `cfToken`: the Turnstile answer a legacy site that guards its code requests asks for (empty: none
    // sent); the legacy dialect sends it as "cf_token" and as "turnstile_token", the names its servers read.
    QCoro::Task<> sendEmailVerify(QString email, bool forPasswordReset, QString cfToken = {});
    QCoro::Task<CaptchaChallenge> fetchPpanelCaptchaGenerate();
    QCoro::Task<nlohmann::ordered_json> registerAccount(QString captcha, QString captchaId, QString cfToken,
                                                        QString email, QString emailCode, QString inviteCode,
                                                        QString password);
    // `cfToken`: the Turnstile answer a site asks for when it verifies resets (empty: none sent).
    QCoro::Task<> resetPassword(QString email, QString emailCode, QString password, QString cfToken = {});

    // ---- Account data (api/api_subscribe.cpp) ----
    // The user, the subscription and the user statistics. Each public fetch is single-flight: callers
    // that arrive while its request runs share that request's result (or failure); a failed request
    // leaves nothing behind. Include models/user_info.h and models/subscribe_info.h to call them.

    // Fails with `notLoggedInCannotGetUserInfo` without a token. Legacy failures are mapped by
    // _handleError (fallback `getUserInfoFailed`); PPanel failures pass unmapped. A forced call waits (at
    // most 30 s) for the request in flight, then sends its own, which later unforced callers join.
    QCoro::Task<UserInfoResponse> fetchUserInfo(bool force = false);
    QCoro::Task<UserInfoResponse> _performFetchUserInfo();
    // Fails with `notLoggedInCannotGetSubscribe` without a token. A forced call waits (at most 30 s) for
    // the request in flight, then sends its own, which later unforced callers join.
    QCoro::Task<SubscribeResponse> fetchSubscribeInfo(bool force = false);
    QCoro::Task<SubscribeResponse> _performFetchSubscribeInfoRequest();
    // The legacy subscription path from the remote configuration's "SubPath" ("/user/getSubscribe" when
    // blank; a bare name goes under "/user/").
    static QString _resolveV2SubscribeApiPath();
    QCoro::Task<SubscribeResponse> _fetchPpanelSubscribeInfo();
    // The PPanel site data of the configuration service, fetched and handed to it when it has none;
    // none when it cannot be had.
    QCoro::Task<std::optional<nlohmann::ordered_json>> _loadPpanelSiteDataIfNeeded();
    // Makes a subscription fetch likely to carry its URL: waits for a running availability check and the
    // start-up session (8 s), checks availability again when the host is not known ready (8 s) and
    // loads the PPanel site data. Never fails.
    QCoro::Task<> prepareSubscribeSession();
    // fetchSubscribeInfo, asked again after 0.8 s, 2 s and 3 s (forced) while the reply carries no
    // subscription URL; the last reply is returned with or without one. Failures pass at once.
    QCoro::Task<SubscribeResponse> fetchSubscribeInfoResolvingUrl(bool force = false,
                                                                  bool sessionPrepared = false);
    static bool _hasClientSubscribeUrl(const SubscribeResponse &response);
    // At least three counters: [0] pending orders, [1] open tickets. None without a token or when the
    // panel gives fewer; the legacy dialect never fails, PPanel transport failures pass on.
    QCoro::Task<std::optional<std::vector<qint64>>> fetchUserStat();
    QCoro::Task<std::optional<std::vector<qint64>>> _performFetchUserStat();
    // A list of integers, numbers truncated and decimal texts parsed; none when not a list or when any
    // element cannot be read.
    static std::optional<std::vector<qint64>> _coerceIntList(const nlohmann::ordered_json &value);

    // ---- Shop: plans, orders, payments, top-up, gift cards, check-in (api/api_shop_ops.cpp) ----
    // Include models/plan.h, models/order.h and models/payment_method.h to call them. Each fails with its
    // own not-signed-in text before any request. Legacy failures pass through _handleError with the
    // operation's fallback text; PPanel failures reach the caller unmapped unless said otherwise.

    // Plans and plan detail run under the request gate; neither maps errors. A plan row that cannot be
    // read is left out of the list.
    QCoro::Task<PlanResponse> fetchPlans();
    QCoro::Task<PlanDetail> fetchPlanDetail(qint64 planId);
    // The orders (PPanel: ten a page, read as panelpages::readPages reads); an order row that cannot be
    // read is left out.
    QCoro::Task<OrderResponse> fetchOrders();
    // Whether the panel reports the order closed.
    QCoro::Task<bool> cancelOrder(QString orderNo);
    // The legacy order status (OrderStatus).
    QCoro::Task<qint64> checkOrderStatus(QString orderNo);
    QCoro::Task<OrderDetail> fetchOrderDetail(QString orderNo);
    // The new order's number. `period` is a price key or a PPanel period code ("reset_price" orders a
    // traffic reset of the current PPanel subscription). PPanel failures are mapped here too.
    QCoro::Task<QString> createOrder(qint64 planId, QString period, std::optional<QString> couponCode);
    // PPanel only: creates the order and names the payment method in one request.
    QCoro::Task<PurchaseResult> createPpanelPlanOrderWithPayment(std::optional<QString> couponCode,
                                                                 qint64 paymentMethodId, QString period,
                                                                 qint64 planId,
                                                                 std::optional<qint64> quantity);
    // PPanel only (std::logic_error on a legacy panel, before any request): renews the subscription the
    // user holds, naming the payment method (the panel extends it; a purchase would sell a second
    // subscription beside it).
    QCoro::Task<PurchaseResult> createPpanelRenewalOrderWithPayment(std::optional<QString> couponCode,
                                                                    qint64 paymentMethodId, QString period,
                                                                    std::optional<qint64> quantity);
    // PPanel only (std::logic_error on a legacy panel, before any request): the panel's price preview.
    // `paymentMethodId` 0 while none is chosen; a `renewal`'s preview names the held subscription.
    QCoro::Task<PpanelOrderPre> previewPpanelOrder(std::optional<QString> couponCode, qint64 quantity,
                                                   qint64 planId, qint64 paymentMethodId = 0,
                                                   bool renewal = false);
    // The coupon data (read it with fromJson<Coupon>).
    QCoro::Task<nlohmann::ordered_json> checkCoupon(QString code, qint64 planId);
    // Rows that are not objects are left out.
    QCoro::Task<QList<PaymentMethod>> fetchPaymentMethods();
    // The checkout of an order. A link type whose data is not an http(s) URL fails: such a link is never
    // handed on.
    QCoro::Task<CheckoutResult> submitPayment(QString orderNo, qint64 paymentMethodId);
    // A balance top-up order of `amountCents`; its number (both dialects, failures always mapped).
    QCoro::Task<QString> createBalanceRechargeOrder(qint64 amountCents, qint64 paymentMethodId);
    // PPanel top-up: the number and, when the panel sent one, the checkout.
    QCoro::Task<PurchaseResult> createPpanelBalanceRechargeOrder(qint64 amountCents, qint64 paymentMethodId);
    // True, or a failure.
    QCoro::Task<bool> redeemGiftCard(QString code);
    QCoro::Task<bool> redeemXboardGiftCard(QString code);
    // The text to show (the panel's own wording of the reward, or `checkinSuccess`).
    QCoro::Task<QString> checkIn();

    // ---- Support, content and account: tickets, knowledge, notices, invitations, commission, traffic,
    //      DNS lookups (api/api_content_ops.cpp) ----
    // Include models/ticket.h, knowledge.h, notice.h, invite.h, commission.h, traffic_log.h and
    // remote_config.h to call them. Every operation checks for a token first and fails with its own
    // not-signed-in text before any request (the PPanel knowledge base alone is public); legacy failures
    // pass through _handleError with the operation's fallback text, PPanel failures arrive unmapped.

    using TicketList = QList<struct Ticket>;
    using TrafficLogList = QList<struct TrafficLog>;
    using NoticeList = QList<nlohmann::ordered_json>;

    // Tickets and knowledge (api/api_content_ops.cpp).
    QCoro::Task<TicketList> fetchTickets();
    QCoro::Task<struct Ticket> fetchTicketDetail(qint64 id);
    // `level` 0, 1 or 2 (the PPanel dialect does not send it).
    QCoro::Task<bool> createTicket(QString subject, qint64 level, QString message);
    QCoro::Task<bool> closeTicket(qint64 id);
    QCoro::Task<bool> replyTicket(qint64 id, QString message);
    // `language` is the page's language code (the PPanel dialect does not send it).
    QCoro::Task<struct KnowledgeListResponse> fetchKnowledgeList(QString language);
    QCoro::Task<struct KnowledgeDetailResponse> fetchKnowledgeDetail(qint64 id, QString language);

    // Notices (api/api_content_ops.cpp): served from a cache for 60 s to unforced callers; every caller,
    // forced or not, joins the fetch in flight. Rows in the legacy shape, each a JSON object.
    static constexpr std::chrono::milliseconds noticesCacheAge{60'000};
    QCoro::Task<NoticeList> fetchNotices(bool forceRefresh = false);
    QCoro::Task<NoticeList> _performFetchNotices();
    void _clearNoticesCache();

    // Invitations, commission, traffic and account (api/api_account_ops.cpp).
    QCoro::Task<struct InviteCodeResponse> fetchInviteCodes();
    QCoro::Task<TrafficLogList> fetchTrafficLogs();
    // PPanel: {"currency_symbol", "withdraw_methods"}; legacy: the panel's own map.
    QCoro::Task<nlohmann::ordered_json> fetchWithdrawConfig();
    // True on success; a refusal is thrown, never returned as false.
    QCoro::Task<bool> changePassword(QString oldPassword, QString newPassword);
    QCoro::Task<> startNextSubscriptionPeriod();
    // The commission log, every page of it (legacy ten a page, PPanel fifty; read as panelpages::readPages
    // reads).
    QCoro::Task<struct CommissionRecordsResponse> fetchCommissionDetails();
    QCoro::Task<> createInviteCode();
    QCoro::Task<bool> submitWithdraw(QString account, QString method);
    // `cents` of commission moved into the balance.
    QCoro::Task<bool> transferCommission(qint64 cents);

    // The "More" page links and the update document, each at an http(s) URL or in the TXT records of a
    // DNS name read through two DNS-over-HTTPS resolvers raced against each other (api/api_dns_ops.cpp).
    // Nothing here fails: every failure gives none.
    struct DohResolvers
    {
        // Origins of the resolvers' JSON endpoints; the paths ("/resolve", "/dns-query") are fixed.
        QString aliDns = QStringLiteral("https://dns.alidns.com");
        QString cloudflare = QStringLiteral("https://cloudflare-dns.com");
    };
    static DohResolvers &dohResolvers();
    QCoro::Task<std::optional<struct MoreLinkConfig>> fetchMoreLinkConfig(QString source);
    QCoro::Task<std::optional<struct MoreLinkConfig>> _fetchMoreConfigFromDnsTxtRecord(QString name);
    QCoro::Task<std::optional<struct MoreLinkConfig>> _fetchMoreConfigFromAliDnsTxtRecord(QString name);
    QCoro::Task<std::optional<struct MoreLinkConfig>>
    _fetchMoreConfigFromCloudflareDnsTxtRecord(QString name);
    static std::optional<struct MoreLinkConfig>
    _processMoreConfigDnsTxtResponse(const nlohmann::ordered_json &answer);
    QCoro::Task<std::optional<nlohmann::ordered_json>> _fetchUpdateFromDnsTxtRecord(QString name);
    QCoro::Task<std::optional<nlohmann::ordered_json>> _fetchUpdateFromAliDnsTxtRecord(QString name);
    QCoro::Task<std::optional<nlohmann::ordered_json>> _fetchUpdateFromCloudflareDnsTxtRecord(QString name);
    static std::optional<nlohmann::ordered_json>
    _processUpdateDnsTxtResponse(const nlohmann::ordered_json &answer);

    // The update information of this platform: {"version", "forceUpdate", "body", "download_url"?} from
    // the remote configuration's update location, else its inline "appUpdate", else the built-in
    // location (api/api_dns_ops.cpp). None when there is no document or anything fails.
    QCoro::Task<std::optional<nlohmann::ordered_json>> checkAppUpdate();
    // An http(s) location fetched without the panel token (2xx only; transport failures are thrown); any
    // other text read from DNS TXT records. None when it holds no JSON object.
    QCoro::Task<std::optional<nlohmann::ordered_json>> _fetchUpdateJsonFromUrl(QString location);
    static nlohmann::ordered_json _extractPlatformSpecificUpdateInfo(const nlohmann::ordered_json &document);
    static QString _getPlatformType() { return QStringLiteral("linux"); }
    // Where the update document is read when the remote configuration names none; none: the build's.
    static std::optional<QString> &builtInUpdateLocationOverride();

  private:
    struct ContentData;
    ContentData &contentData();
    std::shared_ptr<ContentData> m_contentData;
    // A GET of an absolute URL that never carries the panel token: through the panel client (its retries
    // and fallback route) when the URL lies outside the panel's origin, else straight on its client.
    QCoro::Task<PanelResponse> _getWithoutToken(QString url, QList<QPair<QByteArray, QByteArray>> headers,
                                                bool acceptAny);

  public:
  Q_SIGNALS:
    // The PPanel caches and the notices cache must be forgotten: the base URL changed, or the saved token
    // was cleared. PpanelHttp and the notices cache listen.
    void panelCachesCleared();
    // The signed-in account changed: a sign-in, a sign-out, or the token restored at start.
    void accountChanged();

  private:
    friend class ApiServiceTestAccess;

    // Transport state (api_service.cpp).
    void applyBaseUrl();
    void _clearPpanelCaches();
    // Test seam: shorter time-outs and retry pauses (the pauses are `retryPauseUnit` times 1, 2, 3).
    void setTransportTimings(std::chrono::milliseconds connect, std::chrono::milliseconds send,
                             std::chrono::milliseconds receive, std::chrono::milliseconds retryPauseUnit);
    // Gated requests running now, and waiting for a slot.
    qint64 gatedInFlight() const;
    qsizetype gatedWaiting() const;

    std::optional<QString> m_authToken;
    // Which sign-in the token belongs to: a new one starts each time the token is cleared (sign-out, an
    // expired session), which every change of account goes through. The start-up re-sign-in that
    // replaces the token of the account signed in goes on with the same one.
    quint64 m_signIn = 0;
    std::optional<QString> m_accountEmail;
    OrderRequestNote m_orderRequestNote;
    struct Transport;
    std::unique_ptr<Transport> m_transport;

    // Session state (api_session.cpp): made there, so its type stays private to that file.
    struct Session;
    static std::shared_ptr<Session> makeSession(ApiService &owner);
    std::shared_ptr<Session> m_session;

    // ---- Account data (api/api_subscribe.cpp) ----
    // The requests in flight; made on first use, its type private to that file.
    struct AccountData;
    AccountData &accountData();
    std::shared_ptr<AccountData> m_accountData;
};

// The process-wide client, made on first use.
ApiService &apiService();
