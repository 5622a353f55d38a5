/*
 * Fetches resources over HTTP through three network managers and turns failures into typed errors.
 * get() picks a manager and User-Agent by client, fills an exchange description and leaves the
 * transfer to httpExchange(). getFileResponseForUrl() builds on get() and replaces some failures
 * with localised texts, while getTextResponseForUrl() fills its own exchange so that a timer can
 * bound it as a whole. Callers reach one shared instance through request(), which a
 * RequestOverride can redirect for its lifetime.
 */
#include "common/request.h"

#include "common/clock.h"
#include "common/common_print.h"
#include "common/http_exchange.h"
#include "common/string_ext.h"
#include "common/user_agent.h"
#include "l10n/app_localizations.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <memory>
#include <utility>

namespace {

QString transportErrorText(TransportErrorKind kind, std::optional<int> statusCode, const QString &detail)
{
    QString text = QString::fromLatin1(toName(kind).data(), qsizetype(toName(kind).size()));
    // The status wins over the detail: a 404 gives "badResponse (status 404)", and a detail passed
    // along with it is left out of the text.
    if (statusCode)
        text += QStringLiteral(" (status %1)").arg(*statusCode);
    else if (!detail.isEmpty())
        text += QStringLiteral(" (") + detail + u')';
    return text;
}

} // namespace

// m_response points to an empty optional rather than being null, because response() dereferences
// it without a check.
TransportError::TransportError(TransportErrorKind kind, std::optional<int> statusCode, const QString &detail)
    : std::runtime_error(transportErrorText(kind, statusCode, detail).toStdString()), m_kind(kind),
      m_statusCode(statusCode), m_detail(detail),
      m_response(std::make_shared<const std::optional<HttpResponse>>())
{
}

// Members are initialised in declaration order, so the status is copied out before m_response,
// declared last, takes the response over.
TransportError::TransportError(TransportErrorKind kind, HttpResponse response)
    : std::runtime_error(transportErrorText(kind, response.statusCode, QString()).toStdString()), m_kind(kind),
      m_statusCode(response.statusCode),
      m_response(std::make_shared<const std::optional<HttpResponse>>(std::move(response)))
{
}

TransportError TransportError::beforeConnection(TransportErrorKind kind, const QString &detail)
{
    TransportError error(kind, std::nullopt, detail);
    error.m_neverSent = true;
    return error;
}

OutcomeUnknownError::OutcomeUnknownError(const QString &text, QString cause)
    : std::runtime_error(text.toStdString()), m_cause(std::move(cause))
{
}

bool isOutcomeUnknown(const std::exception_ptr &failure)
{
    // std::rethrow_exception() must not be given a null pointer, so the case of no failure is
    // answered here.
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const OutcomeUnknownError &) {
        return true;
    } catch (...) {
        return false;
    }
}

ResponseTooLargeError::ResponseTooLargeError()
    : std::runtime_error(appLocalizations().responseDataTooLarge().toStdString())
{
}

std::optional<QString> HttpResponse::header(QByteArrayView name) const
{
    // The first match in received order wins, even if its value is empty; the value is read as
    // UTF-8.
    for (const auto &[key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(value);
    }
    return std::nullopt;
}

Request::UserAgents Request::defaultUserAgents()
{
    // Read on every use: the remote configuration and the core patch may change them at any time.
    return UserAgents{
        .browser = [] { return userAgentSource().browserUserAgent(); },
        .effective = [] { return userAgentSource().ua(); },
        .subscription = [] { return userAgentSource().subscriptionUserAgent(); },
    };
}

// The browser text is read from m_userAgents, not from the parameter, which has been moved from by
// then; this relies on m_userAgents being declared first. An empty function gives an empty text
// instead of a std::bad_function_call.
Request::Request(UserAgents userAgents, QObject *parent)
    : QObject(parent), m_userAgents(std::move(userAgents)),
      m_browserUserAgent(m_userAgents.browser ? m_userAgents.browser() : QString()),
      m_subscriptionOptions{.connectTimeout = subscriptionTimeout,
                            .receiveTimeout = subscriptionTimeout,
                            .maxBytes = subscriptionMaxBytes},
      m_general(new QNetworkAccessManager(this)), m_proxyRouted(new QNetworkAccessManager(this)),
      m_subscription(new QNetworkAccessManager(this))
{
    // A subscription is fetched from the server itself, never through the proxy it configures.
    m_subscription->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

Request::~Request() = default;

QNetworkAccessManager &Request::client(Client which)
{
    switch (which) {
    case Client::general:
        return *m_general;
    case Client::proxyRouted:
        return *m_proxyRouted;
    case Client::subscription:
        break;
    }
    return *m_subscription;
}

QString Request::userAgentFor(Client which) const
{
    switch (which) {
    case Client::general:
        return m_browserUserAgent;
    case Client::proxyRouted:
        return m_userAgents.effective ? m_userAgents.effective() : QString();
    case Client::subscription:
        break;
    }
    return m_userAgents.subscription ? m_userAgents.subscription() : QString();
}

QCoro::Task<HttpResponse> Request::get(Client which, QUrl url, HttpOptions options,
                                       CancelTokenPtr cancelToken)
{
    HttpExchangeRequest exchange;
    exchange.url = std::move(url);
    const QString userAgent = userAgentFor(which);
    if (!userAgent.isEmpty())
        exchange.headers.append({QByteArrayLiteral("User-Agent"), userAgent.toUtf8()});
    exchange.connectTimeout = options.connectTimeout;
    exchange.receiveTimeout = options.receiveTimeout;
    exchange.maxBytes = options.maxBytes;
    exchange.maxRedirects = maxRedirects;
    exchange.cancelToken = std::move(cancelToken);
    auto pending = httpExchange(client(which), std::move(exchange));
    co_return co_await std::move(pending);
}

QCoro::Task<HttpResponse> Request::getFileResponseForUrl(QUrl url, CancelTokenPtr cancelToken)
{
    // A javascript:, file: or data: link is nothing to download; saying so beats a network error.
    if (!StringExtension::isHttpLink(url.toString()))
        throw std::runtime_error(appLocalizations().subscribeUrlNotHttp().toStdString());
    try {
        auto pending =
            get(Client::subscription, std::move(url), m_subscriptionOptions, std::move(cancelToken));
        co_return co_await std::move(pending);
    } catch (const std::exception &error) {
        commonPrint().log(QStringLiteral("getFileResponseForUrl error ") + QString::fromUtf8(error.what()));
        // A bare throw keeps the original object and its dynamic type; throwing `error` would
        // slice it to std::exception.
        if (dynamic_cast<const ResponseTooLargeError *>(&error))
            throw;
        // A null pointer means the failure was no TransportError at all; it is reported like an
        // unclassified one.
        const auto *transport = dynamic_cast<const TransportError *>(&error);
        if (!transport || transport->kind() == TransportErrorKind::unknown)
            throw std::runtime_error(appLocalizations().unknownNetworkError().toStdString());
        if (transport->kind() == TransportErrorKind::badResponse)
            throw std::runtime_error(appLocalizations().networkException().toStdString());
        throw;
    }
}

QCoro::Task<HttpResponse> Request::getTextResponseForUrl(QUrl url)
{
    if (!StringExtension::isHttpLink(url.toString()))
        throw std::runtime_error(appLocalizations().urlTip(appLocalizations().value()).toStdString());
    HttpExchangeRequest exchange;
    exchange.url = std::move(url);
    const QString userAgent = userAgentFor(Client::proxyRouted);
    if (!userAgent.isEmpty())
        exchange.headers.append({QByteArrayLiteral("User-Agent"), userAgent.toUtf8()});
    exchange.maxBytes = textMaxBytes;
    exchange.maxRedirects = maxRedirects;
    // One bound on the whole exchange: a server that trickles a byte now and then must not hold the
    // import open for ever.
    auto token = std::make_shared<CancelToken>();
    // Cancellation looks the same whoever asks for it, so this flag records that the deadline did.
    // It is set before cancel(), in case cancelling resumes the coroutine at once and the handler
    // below reads it. Token and flag are captured by value, so the callback keeps both alive.
    auto expired = std::make_shared<bool>(false);
    Timer deadline = appClock().start(textTransferTimeout, [token, expired] {
        *expired = true;
        token->cancel();
    });
    exchange.cancelToken = token;
    try {
        auto pending = httpExchange(client(Client::proxyRouted), std::move(exchange));
        co_return co_await std::move(pending);
    } catch (const TransportError &error) {
        // Both conditions count: a connection error that arrives as the time runs out keeps its
        // own kind, and only a cancellation after the deadline has fired becomes receiveTimeout.
        if (*expired && error.kind() == TransportErrorKind::cancel)
            throw TransportError(TransportErrorKind::receiveTimeout);
        throw;
    }
}

namespace {
Request *requestOverride = nullptr;
}

Request &request()
{
    if (requestOverride)
        return *requestOverride;
    // Never deleted, so the managers are not torn down during static destruction, when the
    // application object may already be gone.
    static Request *instance = new Request;
    return *instance;
}

RequestOverride::RequestOverride(Request &instance) : m_previous(requestOverride)
{
    // Overrides must end in reverse order of creation: with A then B, ending B restores A and
    // ending A restores what came before. The instance is only referenced and must outlive the
    // override.
    requestOverride = &instance;
}

RequestOverride::~RequestOverride()
{
    requestOverride = m_previous;
}
