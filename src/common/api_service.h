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
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
struct CaptchaChallenge;
struct UserInfoResponse;
struct SubscribeResponse;

// Options of one panel request.
struct PanelRequestOptions
{
    // "application/json" sends the body as JSON; "application/x-www-form-urlencoded" as form fields,
    // every key and value percent-encoded.
    QString contentType = QStringLiteral("application/json");
    // Which statuses count as a reply (acceptAnyStatus, acceptStatusBelow500, ...). Empty: 200 to 299; any
    // other status fails with TransportError of kind badResponse that carries the response.
    std::function<bool(int status)> acceptStatus{};
    // Added to the base headers ("Authorization", "Origin", "Referer" for the few calls that set them).
    QList<QPair<QByteArray, QByteArray>> headers{};
    // Default: the client's shared token.
    CancelTokenPtr cancelToken{};
};

// A panel reply.
struct PanelResponse
{
    int statusCode = 0;
    QList<QPair<QByteArray, QByteArray>> headers{};
    // The decoded JSON when the body is JSON, else the body as a JSON string; null when the body is empty.
    nlohmann::ordered_json body{};
    // Where the reply came from.
    QUrl url{};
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
    // (ignored for GET). Fails with TransportError / ResponseTooLargeError after the recovery chain.
    QCoro::Task<PanelResponse> panelRequest(QByteArray method, QString path,
                                            nlohmann::ordered_json query = nlohmann::ordered_json::object(),
                                            nlohmann::ordered_json body = nlohmann::ordered_json::object(),
                                            PanelRequestOptions options = {});

    // Runs `operation` under the request gate: at most ten at once, first come first served.
    QCoro::Task<nlohmann::ordered_json>
    _executeRequest(std::function<QCoro::Task<nlohmann::ordered_json>(CancelTokenPtr)> operation);

    // What an operation throws for a caught failure (`error`), with its localised `fallback` text.
    static std::exception_ptr _handleError(std::exception_ptr error, const QString &fallback);
    // The server's message of a legacy reply body.
    static std::optional<QString> _apiErrorFromBody(const nlohmann::ordered_json &body);

    // The session token, exactly as the panel gave it; none when signed out.
    std::optional<QString> _getToken() const { return m_authToken; }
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
    QCoro::Task<> saveToken(QString token);
    QCoro::Task<> loadSavedToken();
    QCoro::Task<> clearSavedToken();
    QCoro::Task<bool> refreshTokenOnAppStartup();
    QCoro::Task<> awaitStartupSessionReady(std::chrono::milliseconds timeout = std::chrono::seconds(12));

    // ---- Before sign-in: comm config, e-mail codes, captcha, registration, reset (api_auth_ops.cpp) ----

    QCoro::Task<nlohmann::ordered_json> fetchEmailWhitelistConfig();
    QCoro::Task<> sendEmailVerify(QString email, bool forPasswordReset);
    QCoro::Task<CaptchaChallenge> fetchPpanelCaptchaGenerate();
    QCoro::Task<nlohmann::ordered_json> registerAccount(QString captcha, QString captchaId, QString cfToken,
                                                        QString email, QString emailCode, QString inviteCode,
                                                        QString password);
    QCoro::Task<> resetPassword(QString email, QString emailCode, QString password);

    // ---- Account data (api/api_subscribe.cpp) ----
    // The user, the subscription and the user statistics. Each public fetch is single-flight: callers
    // that arrive while its request runs share that request's result (or failure); a failed request
    // leaves nothing behind. Include models/user_info.h and models/subscribe_info.h to call them.

    // Fails with `notLoggedInCannotGetUserInfo` without a token. Legacy failures are mapped by
    // _handleError (fallback `getUserInfoFailed`); PPanel failures pass unmapped.
    QCoro::Task<UserInfoResponse> fetchUserInfo();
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

    // ---- Support, content and account: tickets, knowledge, notices, invitations, commission, traffic,
    //      DNS lookups (api/api_content_ops.cpp) ----

  Q_SIGNALS:
    // The PPanel caches and the notices cache must be forgotten: the base URL changed, or the saved token
    // was cleared. PpanelHttp and the notices cache listen.
    void panelCachesCleared();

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
