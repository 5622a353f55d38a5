#pragma once

#include "enums/enum_names.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

class CancelToken;
class QNetworkAccessManager;

// Why a request failed below the level of its content.
enum class TransportErrorKind {
    connectionTimeout,
    sendTimeout,
    receiveTimeout,
    badCertificate,
    // The server answered with a status outside 200 to 299.
    badResponse,
    cancel,
    connectionError,
    unknown,
};
template <> struct EnumNames<TransportErrorKind>
{
    static constexpr std::string_view typeName = "TransportErrorKind";
    static constexpr std::array<EnumEntry<TransportErrorKind>, 8> entries{{
        {TransportErrorKind::connectionTimeout, "connectionTimeout"},
        {TransportErrorKind::sendTimeout, "sendTimeout"},
        {TransportErrorKind::receiveTimeout, "receiveTimeout"},
        {TransportErrorKind::badCertificate, "badCertificate"},
        {TransportErrorKind::badResponse, "badResponse"},
        {TransportErrorKind::cancel, "cancel"},
        {TransportErrorKind::connectionError, "connectionError"},
        {TransportErrorKind::unknown, "unknown"},
    }};
};

struct HttpResponse
{
    int statusCode = 0;
    // As received, in order. The network layer joins the values of a repeated header with ", ".
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Where the body came from, after redirects.
    QUrl url;

    // The header's value (name compared without regard to case), or nothing when it is absent.
    std::optional<QString> header(QByteArrayView name) const;
};

// A failed exchange. Its text names the kind (and the status, or the network layer's error name) and
// never the URL, so it can be logged and shown as it is.
class TransportError : public std::runtime_error
{
  public:
    explicit TransportError(TransportErrorKind kind, std::optional<int> statusCode = std::nullopt,
                            const QString &detail = QString());

    // A badResponse failure with the response that was refused.
    TransportError(TransportErrorKind kind, HttpResponse response);
    // A failure before the connection was made (refused, host not found, no network, the proxy refused
    // it): not a byte of the request can have reached the server.
    static TransportError beforeConnection(TransportErrorKind kind, const QString &detail);

    TransportErrorKind kind() const { return m_kind; }
    std::optional<int> statusCode() const { return m_statusCode; }
    // The network layer's own name of the failure (or another short cause), empty when there is none.
    const QString &detail() const { return m_detail; }
    // The refused response of a badResponse failure, when the exchange kept it.
    const std::optional<HttpResponse> &response() const { return *m_response; }
    // True only when the request cannot have reached the server; every other failure (a time-out, a
    // connection closed or reset, a cut reply) may have come after the server read it.
    bool neverSent() const { return m_neverSent; }

  private:
    TransportErrorKind m_kind;
    std::optional<int> m_statusCode;
    QString m_detail;
    bool m_neverSent = false;
    // Shared so that copies of the exception stay cheap.
    std::shared_ptr<const std::optional<HttpResponse>> m_response;
};

// A request that is not repeated once sent lost its reply after it may have reached the server (the
// connection closed or the reply was cut, or it did not come in time): whether the server did what it
// asked is not known. Its text, chosen by the client that gave up, tells the user so and where to look.
class OutcomeUnknownError : public std::runtime_error
{
  public:
    OutcomeUnknownError(const QString &text, QString cause);

    // The network layer's account of the failure, for the log.
    const QString &cause() const { return m_cause; }

  private:
    QString m_cause;
};

// Whether `failure` is an OutcomeUnknownError.
bool isOutcomeUnknown(const std::exception_ptr &failure);

// The body grew past the caller's cap; the text is the localised `responseDataTooLarge`.
class ResponseTooLargeError : public std::runtime_error
{
  public:
    ResponseTooLargeError();
};


struct HttpOptions
{
    // Bound on the time until the request has gone out (also covers name lookup and TLS).
    std::optional<std::chrono::milliseconds> connectTimeout{};
    // Bound on each wait for more of the response once the request has gone out.
    std::optional<std::chrono::milliseconds> receiveTimeout{};
    // The exchange is aborted once more body bytes than this arrived (or are announced).
    std::optional<qint64> maxBytes{};
};

// The program's own HTTP clients (the global `request`): three network access managers with their
// settings. All follow at most 5 redirects, never from https to http, and accept only statuses 200 to
// 299; server certificates are checked in the ordinary way. Only http and https URLs are fetched.
//
//   general       User-Agent: the browser User-Agent read at construction; route: the process-wide
//                 choice (VantorHttpOverrides)
//   proxyRouted   User-Agent: the effective subscription User-Agent read for every request; route: the
//                 process-wide choice
//   subscription  User-Agent: the subscription User-Agent read for every request; always direct;
//                 12 s to connect, 12 s for each wait while receiving, 10 MiB body cap
//
// Lives on the main thread.
class Request : public QObject
{
    Q_OBJECT

  public:
    enum class Client { general, proxyRouted, subscription };

    // Where the User-Agent texts come from; the global state provides them in the program.
    struct UserAgents
    {
        // The in-app browser User-Agent.
        std::function<QString()> browser;
        // The effective subscription User-Agent (the core patch configuration's global User-Agent
        // when it is set, else the subscription User-Agent).
        std::function<QString()> effective;
        // The subscription User-Agent from the version, the remote configuration and the build's tag.
        std::function<QString()> subscription;
    };

    static constexpr std::chrono::milliseconds subscriptionTimeout{12000};
    static constexpr int maxRedirects = 5;
    static constexpr qint64 subscriptionMaxBytes = 10'485'760;
    static constexpr std::chrono::milliseconds textTransferTimeout{30000};
    static constexpr qint64 textMaxBytes = 10'485'760;

    // The User-Agents used until the global state provides its own: the subscription form without a
    // remote configuration for the subscription and effective ones.
    static UserAgents defaultUserAgents();

    explicit Request(UserAgents userAgents = defaultUserAgents(), QObject *parent = nullptr);
    ~Request() override;

    QNetworkAccessManager &client(Client which);

    // GET through one of the clients, the body read as raw bytes. Fails with TransportError (a status
    // outside 200 to 299 is badResponse; too many or unsafe redirects and unsupported URLs are unknown)
    // or ResponseTooLargeError. A cancelled `cancelToken` stops it (TransportError of kind cancel).
    QCoro::Task<HttpResponse> get(Client which, QUrl url, HttpOptions options = {},
                                  std::shared_ptr<CancelToken> cancelToken = {});

    // The subscription download: a direct GET with the subscription User-Agent. Fails with the localised
    // `subscribeUrlNotHttp` text before any request when the URL is not an absolute http(s) URL, the
    // localised `unknownNetworkError` text for an unclassified failure, the localised `networkException` text
    // for an error status, ResponseTooLargeError past 10 MiB, and the TransportError itself for time-outs,
    // connection failures, cancellation (by `cancelToken`) and certificate errors. Never retries.
    QCoro::Task<HttpResponse> getFileResponseForUrl(QUrl url, std::shared_ptr<CancelToken> cancelToken = {});

    // A text fetched for the user (the editor's import): a GET through the proxy-routed client with
    // nothing but its User-Agent. Bounded here, since the caller waits on it with a page open: only http
    // and https URLs (anything else fails with the localised `urlTip` text before any request), the whole
    // exchange within textTransferTimeout (on appClock(); then a TransportError of kind receiveTimeout)
    // and at most textMaxBytes received (ResponseTooLargeError). A status outside 200 to 299 and network
    // failures come as TransportError. The body is left as bytes: the caller decides how strictly to
    // decode it.
    QCoro::Task<HttpResponse> getTextResponseForUrl(QUrl url);

    // Bounds of the subscription client; tests shorten them.
    void setSubscriptionOptions(HttpOptions options) { m_subscriptionOptions = options; }

  private:
    QString userAgentFor(Client which) const;

    UserAgents m_userAgents;
    QString m_browserUserAgent;
    HttpOptions m_subscriptionOptions;
    QNetworkAccessManager *m_general;
    QNetworkAccessManager *m_proxyRouted;
    QNetworkAccessManager *m_subscription;
};

// The process-wide instance, built on first use (on the main thread).
Request &request();

// Makes request() return `instance` while this object lives (tests); overrides nest.
class RequestOverride
{
  public:
    explicit RequestOverride(Request &instance);
    ~RequestOverride();
    RequestOverride(const RequestOverride &) = delete;
    RequestOverride &operator=(const RequestOverride &) = delete;

  private:
    Request *m_previous;
};
