#include "common/request.h"

#include "common/clock.h"
#include "common/common_print.h"
#include "common/completer.h"
#include "l10n/app_localizations.h"
#include "state.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <memory>
#include <utility>

namespace {

QString transportErrorText(TransportErrorKind kind, std::optional<int> statusCode, const QString &detail)
{
    QString text = QString::fromLatin1(toName(kind).data(), qsizetype(toName(kind).size()));
    if (statusCode)
        text += QStringLiteral(" (status %1)").arg(*statusCode);
    else if (!detail.isEmpty())
        text += QStringLiteral(" (") + detail + u')';
    return text;
}

TransportErrorKind kindOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
        return TransportErrorKind::connectionTimeout;
    case QNetworkReply::OperationCanceledError:
        return TransportErrorKind::cancel;
    case QNetworkReply::SslHandshakeFailedError:
        return TransportErrorKind::badCertificate;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return TransportErrorKind::connectionError;
    default:
        return TransportErrorKind::unknown;
    }
}

QString errorName(QNetworkReply::NetworkError error)
{
    return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
}

bool isSuccessStatus(int status)
{
    return status >= 200 && status <= 299;
}

bool isFetchable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

// The reply of one exchange, aborted and handed to deleteLater however the exchange ends (also when the
// awaiting coroutine is destroyed while it waits).
struct ReplyGuard
{
    QPointer<QNetworkReply> reply;

    ~ReplyGuard()
    {
        if (!reply)
            return;
        QObject::disconnect(reply, nullptr, nullptr, nullptr);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
};

// Bookkeeping of one exchange, shared by the reply's signal handlers and the awaiting coroutine.
struct Exchange
{
    HttpOptions options;
    QByteArray body;
    bool sent = false;
    bool tooLarge = false;
    std::optional<TransportErrorKind> timedOut;
    Timer deadline;
    Completer<> finished;
};

void armDeadline(const std::shared_ptr<Exchange> &exchange, QNetworkReply *reply)
{
    const auto bound = exchange->sent ? exchange->options.receiveTimeout : exchange->options.connectTimeout;
    if (!bound) {
        exchange->deadline.cancel();
        return;
    }
    QPointer<QNetworkReply> target(reply);
    std::weak_ptr<Exchange> weak = exchange;
    exchange->deadline = appClock().start(*bound, [weak, target] {
        const auto state = weak.lock();
        if (!state || !target || state->finished.isCompleted())
            return;
        state->timedOut =
            state->sent ? TransportErrorKind::receiveTimeout : TransportErrorKind::connectionTimeout;
        target->abort();
    });
}

void collect(const std::shared_ptr<Exchange> &exchange, QNetworkReply *reply)
{
    exchange->body += reply->readAll();
    if (exchange->options.maxBytes && exchange->body.size() > *exchange->options.maxBytes) {
        exchange->tooLarge = true;
        exchange->body.clear();
        reply->abort();
    }
}

} // namespace

TransportError::TransportError(TransportErrorKind kind, std::optional<int> statusCode, const QString &detail)
    : std::runtime_error(transportErrorText(kind, statusCode, detail).toStdString()), m_kind(kind),
      m_statusCode(statusCode)
{
}

ResponseTooLargeError::ResponseTooLargeError()
    : std::runtime_error(appLocalizations().responseDataTooLarge().toStdString())
{
}

std::optional<QString> HttpResponse::header(QByteArrayView name) const
{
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
        .browser = [] { return globalState().browserUserAgent(); },
        .effective = [] { return globalState().ua(); },
        .subscription = [] { return globalState().subscriptionUserAgent(); },
    };
}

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

QCoro::Task<HttpResponse> Request::get(Client which, QUrl url, HttpOptions options)
{
    if (!isFetchable(url))
        throw TransportError(TransportErrorKind::unknown, std::nullopt, QStringLiteral("unsupported URL"));

    QNetworkRequest outgoing(url);
    outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                          QNetworkRequest::NoLessSafeRedirectPolicy);
    outgoing.setMaximumRedirectsAllowed(maxRedirects);
    const QString userAgent = userAgentFor(which);
    if (!userAgent.isEmpty())
        outgoing.setHeader(QNetworkRequest::UserAgentHeader, userAgent);

    auto exchange = std::make_shared<Exchange>();
    exchange->options = options;
    ReplyGuard guard{client(which).get(outgoing)};
    QNetworkReply *reply = guard.reply;

    QObject::connect(reply, &QNetworkReply::requestSent, reply, [exchange, reply] {
        exchange->sent = true;
        armDeadline(exchange, reply);
    });
    QObject::connect(reply, &QNetworkReply::redirected, reply,
                     [exchange, reply] { armDeadline(exchange, reply); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [exchange, reply] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A declared length past the cap fails at once; redirect answers carry no body we keep.
        if (exchange->options.maxBytes && status.isValid() && isSuccessStatus(status.toInt()) &&
            length.isValid() && length.toLongLong() > *exchange->options.maxBytes) {
            exchange->tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [exchange, reply] {
        exchange->sent = true;
        collect(exchange, reply);
        if (!exchange->tooLarge)
            armDeadline(exchange, reply);
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [exchange] {
        exchange->deadline.cancel();
        safeCompleter(exchange->finished);
    });
    armDeadline(exchange, reply);

    if (!reply->isFinished()) {
        Completer<> finished = exchange->finished;
        co_await finished;
    }

    if (exchange->tooLarge)
        throw ResponseTooLargeError();
    if (exchange->timedOut)
        throw TransportError(*exchange->timedOut);

    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::TooManyRedirectsError || error == QNetworkReply::InsecureRedirectError)
        throw TransportError(TransportErrorKind::unknown, std::nullopt, errorName(error));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && !isSuccessStatus(status.toInt()))
        throw TransportError(TransportErrorKind::badResponse, status.toInt());
    if (error != QNetworkReply::NoError)
        throw TransportError(kindOf(error), std::nullopt, errorName(error));
    if (!status.isValid())
        throw TransportError(TransportErrorKind::unknown, std::nullopt, QStringLiteral("no status"));

    collect(exchange, reply);
    if (exchange->tooLarge)
        throw ResponseTooLargeError();

    HttpResponse response;
    response.statusCode = status.toInt();
    response.headers = reply->rawHeaderPairs();
    response.body = std::move(exchange->body);
    response.url = reply->url();
    co_return response;
}

QCoro::Task<HttpResponse> Request::getFileResponseForUrl(QUrl url)
{
    try {
        auto pending = get(Client::subscription, std::move(url), m_subscriptionOptions);
        co_return co_await std::move(pending);
    } catch (const std::exception &error) {
        commonPrint().log(QStringLiteral("getFileResponseForUrl error ") + QString::fromUtf8(error.what()));
        if (dynamic_cast<const ResponseTooLargeError *>(&error))
            throw;
        const auto *transport = dynamic_cast<const TransportError *>(&error);
        if (!transport || transport->kind() == TransportErrorKind::unknown)
            throw std::runtime_error(appLocalizations().unknownNetworkError().toStdString());
        if (transport->kind() == TransportErrorKind::badResponse)
            throw std::runtime_error(appLocalizations().networkException().toStdString());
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
    static Request *instance = new Request;
    return *instance;
}

RequestOverride::RequestOverride(Request &instance) : m_previous(requestOverride)
{
    requestOverride = &instance;
}

RequestOverride::~RequestOverride()
{
    requestOverride = m_previous;
}
