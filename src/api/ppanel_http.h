#pragma once

#include "api/api_service.h"
#include "api/captcha_challenge.h"

#include <QObject>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

// The requests of the PPanel dialect. They leave through the panel client (ApiService::panelRequest),
// so they share its base URL, token header, size limit, retries, host failover and fallback route. Every
// request accepts every HTTP status and judges the reply itself: an envelope {"code", "msg" or
// "message", "data"} whose code PpanelAdapters::isOkEnvelope accepts.
//
// Failures are thrown as std::runtime_error holding the text to show (the server's own message where it
// gives one); transport failures pass as the client raised them.
class PpanelHttp : public QObject
{
    Q_OBJECT

  public:
    using Json = nlohmann::ordered_json;

    // Listens to `api` for the moments its caches must go (base URL changed, sign-out).
    explicit PpanelHttp(ApiService &api, QObject *parent = nullptr);

    // Content type "application/json" and every status accepted.
    PanelRequestOptions _jsonOpts() const;

    // Every request of the dialect: ApiService::panelRequest, and a signed-in request whose reply ends
    // the session (PpanelAdapters::endsSession) fails with the localised `loginStatusExpired`, which
    // isSessionInvalidApiError recognises, whatever the operation would have made of the reply.
    QCoro::Task<PanelResponse> _send(QByteArray method, QString path,
                                     nlohmann::ordered_json query = nlohmann::ordered_json::object(),
                                     nlohmann::ordered_json body = nlohmann::ordered_json::object(),
                                     PanelRequestOptions options = {});

    // Forgets the site configuration, the plan catalogue and the chosen user-subscribe row.
    void clearCaches();

    // ---- Before sign-in ----

    // POST "auth/login": the reply's "data" object, which holds a non-empty "auth_data", "token" or
    // "access_token".
    QCoro::Task<Json> login(QString email, QString password, std::optional<QString> cfToken = std::nullopt);
    // POST "common/send_code" with type 2 for a password reset, else 1.
    QCoro::Task<> sendEmailVerify(QString email, bool forPasswordReset);
    // POST "auth/captcha/generate": a challenge with a non-empty id.
    QCoro::Task<CaptchaChallenge> captchaGenerate();
    // POST "auth/register": the whole reply object. Empty optional arguments are not sent.
    QCoro::Task<Json> registerAccount(QString captcha, QString captchaId, QString cfToken, QString email,
                                      QString emailCode, QString inviteCode, QString password);
    // POST "auth/reset".
    QCoro::Task<> resetPassword(QString email, QString emailCode, QString password, QString cfToken = {});

    // ---- Site configuration ----

    // GET "common/site/config" turned into the legacy comm config (not cached here).
    QCoro::Task<Json> fetchSiteConfigAsCommConfig(CancelTokenPtr cancelToken = {});
    // The site configuration's "data" object: cached per panel base URL, else fetched. Every other
    // outcome than status 200 with an OK envelope and an object "data" fails with
    // `getWithdrawConfigFailedServerError`.
    QCoro::Task<Json> loadSiteConfigForWithdraw();

    // ---- Account data (ppanel_http_account.cpp) ----
    // GET "public/user/info", "public/user/subscribe" and "public/user/getStat". Failures are thrown
    // unmapped: the panel's message, the localised server-error text, or the transport failure.

    // The user reshaped into the legacy record; fails with `getUserInfoFailedServerError` unless the
    // status is 200.
    QCoro::Task<UserInfoResponse> fetchUserInfo();
    // The raw user record ("data" of an OK envelope, status 200); else `getUserInfoFailedServerError`.
    QCoro::Task<Json> _fetchUserRawMap();
    // The chosen user-subscribe row reshaped into the legacy record, its URL built from the site data
    // when the row carries none (the site data is fetched when not given, and once more when no URL
    // could be built without it).
    QCoro::Task<SubscribeResponse> fetchSubscribeInfo(std::optional<Json> siteData = std::nullopt);
    // The counters when "data" is a list of more than two; else none.
    QCoro::Task<std::optional<std::vector<qint64>>> fetchUserStat();

    // ---- Shop (ppanel_http_shop.cpp) ----

    // {"data": the catalogue}.
    QCoro::Task<PlanResponse> fetchPlans(CancelTokenPtr cancelToken = {});
    // The catalogue of the current PPanel language as legacy plan maps: cached per language, else
    // GET "public/subscribe/list"; fails with `gettingPlanInfoFailed`.
    QCoro::Task<Json> _fetchSubscribeCatalog(CancelTokenPtr cancelToken = {});
    // The legacy plan map of one plan: from the cached catalogue, else from the full list (hidden plans
    // included).
    QCoro::Task<Json> fetchPlanDetailJson(qint64 planId, CancelTokenPtr cancelToken = {});
    QCoro::Task<OrderResponse> fetchOrders();
    QCoro::Task<bool> cancelOrder(QString orderNo);
    QCoro::Task<qint64> checkOrderStatus(QString orderNo);
    QCoro::Task<OrderDetail> fetchOrderDetail(QString orderNo);
    QCoro::Task<QString> createOrder(qint64 planId, QString period, std::optional<QString> couponCode);
    // A plan order that names its payment method; "reset_price" orders the traffic reset of the current
    // subscription instead.
    QCoro::Task<PurchaseResult> purchasePlanWithPayment(std::optional<QString> couponCode,
                                                        qint64 paymentMethodId, QString period, qint64 planId,
                                                        std::optional<qint64> quantity);
    // POST "public/order/reset" for the subscription the user holds (fetched first when none is chosen
    // yet; none fails with `createOrderFailed`); the order number.
    QCoro::Task<QString> _resetTrafficOrder(std::optional<qint64> paymentMethodId);
    // The renewal of the subscription the user holds (POST "public/order/renewal"), naming its payment
    // method: the panel extends that subscription, where a purchase would sell a second one beside it.
    // Without a held subscription, even after fetching it, fails with `createOrderFailed`.
    // "reset_price" orders the traffic reset, as purchasePlanWithPayment does.
    QCoro::Task<PurchaseResult> renewSubscriptionWithPayment(std::optional<QString> couponCode,
                                                             qint64 paymentMethodId, QString period,
                                                             std::optional<qint64> quantity);
    // The user-subscribe id the last subscription fetch chose; the subscription is fetched first when
    // none has been chosen yet.
    QCoro::Task<std::optional<qint64>> _heldUserSubscribeId();
    // POSTs an order of `quantity` periods to `path`: `body` names what it is for (the plan, or the held
    // subscription); the payment method and the coupon complete it, in the panel's key order.
    QCoro::Task<PurchaseResult> _placePeriodOrder(QString path, Json body, qint64 quantity,
                                                  qint64 paymentMethodId, std::optional<QString> couponCode);
    // `paymentMethodId` 0: none chosen yet (the preview then carries no handling fee). A `renewal`'s
    // preview names the held subscription. A plan held as often as one user may fails with
    // PpanelQuotaRefusal.
    QCoro::Task<PpanelOrderPre> previewOrder(std::optional<QString> couponCode, qint64 quantity,
                                             qint64 planId, qint64 paymentMethodId = 0, bool renewal = false);
    QCoro::Task<Json> checkCoupon(QString code, qint64 planId);
    // "public/portal/payment-method", else "public/user/order/getPaymentMethod".
    QCoro::Task<QList<PaymentMethod>> fetchPaymentMethods();
    // The method rows at one path (an empty list when the panel has none).
    QCoro::Task<Json> _loadPaymentMethodRows(QString path);
    // A PPanel method row in the legacy shape (platform, fee and icon keys).
    static Json _normalizePpanelPaymentMethodRow(const Json &row);
    QCoro::Task<CheckoutResult> submitPayment(QString orderNo, QString token,
                                              std::optional<QString> returnUrl);
    QCoro::Task<PurchaseResult> createBalanceRechargeOrder(qint64 amountCents, qint64 paymentMethodId);
    QCoro::Task<bool> redeemGiftCard(QString code);
    QCoro::Task<bool> redeemXboardGiftCard(QString code);
    QCoro::Task<QString> checkIn();
    // The order number of a purchase, renewal, reset or top-up reply; fails with `checkCouponFailed` for a
    // refused coupon, else with the reply's own text or `createOrderFailedServerError`.
    static QString _orderNoFromResponse(const PanelResponse &reply);
    // The checkout a reply carries; none when it carries no payment data.
    static std::optional<CheckoutResult> _checkoutMapFromResponse(const PanelResponse &reply);

    // ---- Support, content and account (ppanel_http_content.cpp) ----
    // The PPanel halves of ApiService's ticket, knowledge, notice, invitation, commission, traffic and
    // account operations; rows come back reshaped by PpanelContentAdapters into the legacy shapes.

    QCoro::Task<QList<struct Ticket>> fetchTickets();
    QCoro::Task<struct Ticket> fetchTicketDetail(qint64 id);
    QCoro::Task<bool> createTicket(QString subject, QString message);
    QCoro::Task<bool> closeTicket(qint64 id);
    QCoro::Task<bool> replyTicket(qint64 id, QString content);
    QCoro::Task<struct KnowledgeListResponse> fetchKnowledgeList();
    QCoro::Task<struct KnowledgeDetailResponse> fetchKnowledgeDetail(qint64 id, QString language);
    // The first page of 50 announcements as legacy notice rows, newest first.
    QCoro::Task<std::vector<Json>> fetchNotices();
    QCoro::Task<struct InviteCodeResponse> fetchInviteCodes();
    QCoro::Task<QList<struct TrafficLog>> fetchTrafficLogs();
    // Legacy traffic-log rows read and sorted newest first (by the record time in milliseconds).
    static QList<struct TrafficLog> _trafficLogsFromMaps(const std::vector<Json> &rows);
    QCoro::Task<Json> fetchWithdrawConfig();
    QCoro::Task<bool> changePassword(QString oldPassword, QString newPassword);
    QCoro::Task<> startNextSubscriptionPeriod();
    QCoro::Task<struct CommissionRecordsResponse> fetchCommissionDetails();
    QCoro::Task<> createInviteCode();
    QCoro::Task<bool> submitWithdraw(QString account, QString method);
    QCoro::Task<bool> transferCommission(qint64 cents);

    // ---- Caches (the plan catalogue is filled by the plan requests) ----

    const std::optional<Json> &siteConfigData() const { return m_siteConfigData; }
    const std::optional<QString> &siteConfigBaseUrl() const { return m_siteConfigBaseUrl; }
    std::optional<Json> subscribeCatalog;
    // The PPanel language the catalogue was fetched in.
    std::optional<QString> subscribeCatalogLanguage;

    // ---- Reply rules shared with the legacy dialect ----

    // The "data" object of a sign-in reply when it holds a token; otherwise fails with
    // loginFailedEmptyData (no body), loginFailedFormatError + "（status）" (a body that is no object), or
    // the server's "message" / "msg", else loginFailedRetry.
    static Json _loginDataFromReply(const PanelResponse &reply);
    // The first non-null of "auth_data", "token", "access_token" as text; nothing when that is empty.
    static std::optional<QString> _loginToken(const Json &data);
    // The failure text of a reply with a status other than 200: the server's "message", else its "msg",
    // when either is a non-blank text; else serverErrorWithStatus(status).
    static QString _statusFailureText(const Json &body, int status);

  private:
    ApiService &m_api;
    std::optional<Json> m_siteConfigData;
    std::optional<QString> m_siteConfigBaseUrl;
};

// The process-wide PPanel client over apiService(), made on first use.
PpanelHttp &ppanelHttp();
