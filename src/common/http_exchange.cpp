#include "common/http_exchange.h"

#include "common/clock.h"
#include "common/completer.h"

#include <QIODevice>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

void CancelToken::cancel(const QString &reason)
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    m_reason = reason;
    Q_EMIT cancelled();
}

bool acceptAnyStatus(int)
{
    return true;
}

bool acceptStatusBelow500(int status)
{
    return status < 500;
}

namespace {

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
    // The connection was lost after the body went out, and the body may not be sent again.
    case QNetworkReply::ContentReSendError:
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

// Failures that come before a connection to the server exists, so nothing of the request went out. A
// connection that was closed, reset or timed out may have carried the request already.
bool failsBeforeConnection(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return true;
    default:
        return false;
    }
}

QString errorName(QNetworkReply::NetworkError error)
{
    return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
}

bool isFetchable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool exchangeSameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == u"https" ? 443 : 80) == b.port(b.scheme() == u"https" ? 443 : 80);
}

// The reply of one hop, aborted and handed to deleteLater however the hop ends (also when the awaiting
// coroutine is destroyed while it waits).
struct ReplyGuard
{
    QPointer<QNetworkReply> reply;
    // The receiver of this exchange's own handlers, so they can be dropped without touching the reply's
    // other connections: the network layer tells its worker thread through one of them to stop reading,
    // and the awaiting coroutine may end (and this guard with it) inside the reply's abort(), before
    // that signal goes out. Cutting it would leave the connection downloading until the program ends.
    std::unique_ptr<QObject> handlers = std::make_unique<QObject>();

    ReplyGuard() = default;
    explicit ReplyGuard(QNetworkReply *r) : reply(r) {}
    ReplyGuard(const ReplyGuard &) = delete;
    ReplyGuard &operator=(const ReplyGuard &) = delete;
    ~ReplyGuard() { release(); }

    void release()
    {
        handlers.reset();
        if (!reply)
            return;
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
        reply.clear();
    }
};

enum class Phase { connecting, sending, receiving };

// Bookkeeping of one hop, shared by the reply's signal handlers and the awaiting coroutine.
struct Hop
{
    const HttpExchangeRequest *request = nullptr;
    QByteArray body;
    Phase phase = Phase::connecting;
    bool tooLarge = false;
    bool cancelled = false;
    bool redirect = false;
    bool collectQueued = false;
    std::optional<TransportErrorKind> timedOut;
    Timer deadline;
    Completer<> finished;
};

void armDeadline(const std::shared_ptr<Hop> &hop, QNetworkReply *reply)
{
    const HttpExchangeRequest &request = *hop->request;
    std::optional<std::chrono::milliseconds> bound;
    TransportErrorKind kind = TransportErrorKind::connectionTimeout;
    switch (hop->phase) {
    case Phase::connecting:
        bound = request.connectTimeout;
        break;
    case Phase::sending:
        bound = request.sendTimeout ? request.sendTimeout : request.connectTimeout;
        kind = TransportErrorKind::sendTimeout;
        break;
    case Phase::receiving:
        bound = request.receiveTimeout;
        kind = TransportErrorKind::receiveTimeout;
        break;
    }
    if (!bound) {
        hop->deadline.cancel();
        return;
    }
    QPointer<QNetworkReply> target(reply);
    std::weak_ptr<Hop> weak = hop;
    hop->deadline = appClock().start(*bound, [weak, target, kind] {
        const auto state = weak.lock();
        if (!state || !target || state->finished.isCompleted())
            return;
        state->timedOut = kind;
        target->abort();
    });
}

// What one pass of the event loop takes of a reply. A body of megabytes read at once took a pass of a
// fifth of a second, most of it spent touching the fresh memory it was copied into, page after page;
// the rest waits in the reply for the next pass.
constexpr qint64 bytesPerPass = 256 * 1024;

// Takes up to bytesPerPass of what the reply holds; true when it holds nothing more (or nothing more is
// wanted of it). The cap counts what arrived, read or not.
bool collect(const std::shared_ptr<Hop> &hop, QNetworkReply *reply)
{
    if (hop->tooLarge || hop->redirect)
        return true;
    const auto &maxBytes = hop->request->maxBytes;
    if (maxBytes && hop->body.size() + reply->bytesAvailable() > *maxBytes) {
        hop->tooLarge = true;
        hop->body.clear();
        reply->abort();
        return true;
    }
    const qint64 wanted = std::min(reply->bytesAvailable(), bytesPerPass);
    if (wanted > 0) {
        const qsizetype had = hop->body.size();
        // Grown without filling: only the pages the data lands on are touched.
        hop->body.resize(had + wanted);
        const qint64 read = reply->read(hop->body.data() + had, wanted);
        hop->body.resize(had + std::max<qint64>(read, 0));
    }
    return reply->bytesAvailable() <= 0;
}

// Reads what the reply holds on the passes to come, one slice a pass.
void collectLater(const std::shared_ptr<Hop> &hop, QNetworkReply *reply, QObject *handlers)
{
    if (hop->collectQueued)
        return;
    hop->collectQueued = true;
    QTimer::singleShot(0, handlers, [hop, target = QPointer<QNetworkReply>(reply), handlers] {
        hop->collectQueued = false;
        if (target && !collect(hop, target))
            collectLater(hop, target, handlers);
    });
}

// Resumes the awaiting coroutine on a later pass of the event loop.
Completer<> nextPass(QObject *context)
{
    Completer<> done;
    QTimer::singleShot(0, context, [done]() mutable { safeCompleter(done); });
    return done;
}

// A body the network layer can read once: it rewinds it only before the first byte was read, so a
// request that was lost after it went out is not sent again on a new connection. (Not a QBuffer: the
// network layer reads a QBuffer's bytes directly and rewinds those itself.) An empty body (a GET) is
// never rewound: nothing read tells its first send from a later one, and the network layer asks to
// rewind only before sending the request again.
class BodyReadOnce : public QIODevice
{
  public:
    BodyReadOnce(QByteArray body, QObject *parent) : QIODevice(parent), m_body(std::move(body))
    {
        open(QIODevice::ReadOnly);
    }
    qint64 size() const override { return m_body.size(); }
    bool reset() override { return !m_body.isEmpty() && pos() == 0 && QIODevice::reset(); }
    bool seek(qint64 position) override { return position >= pos() && QIODevice::seek(position); }

  protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = std::min(maxSize, qint64(m_body.size()) - pos());
        if (count <= 0)
            return 0;
        std::memcpy(data, m_body.constData() + pos(), std::size_t(count));
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

  private:
    QByteArray m_body;
};

QNetworkReply *send(QNetworkAccessManager &client, const HttpExchangeRequest &request, const QUrl &url,
                    const QByteArray &method, const QList<QPair<QByteArray, QByteArray>> &headers,
                    const QByteArray &body)
{
    QNetworkRequest outgoing(url);
    outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : headers)
        outgoing.setRawHeader(name, value);
    if (method == "HEAD")
        return client.head(outgoing);
    if (!request.sendOnce) {
        if (method == "GET")
            return client.get(outgoing);
        return client.sendCustomRequest(outgoing, method, body);
    }
    // Even without a body: the network layer sends a request again on a connection closed before the
    // reply began unless what it sends cannot be rewound. Read where it lies, never copied into a buffer
    // of the network layer's own that it could rewind.
    outgoing.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto *device = new BodyReadOnce(body, nullptr);
    QNetworkReply *reply = client.sendCustomRequest(outgoing, method, device);
    device->setParent(reply);
    return reply;
}

} // namespace

QCoro::Task<HttpResponse> httpExchange(QNetworkAccessManager &client, HttpExchangeRequest request)
{
    QUrl url = request.url;
    if (!isFetchable(url))
        throw TransportError(TransportErrorKind::unknown, std::nullopt, QStringLiteral("unsupported URL"));
    if (request.cancelToken && request.cancelToken->isCancelled())
        throw TransportError(TransportErrorKind::cancel, std::nullopt, request.cancelToken->reason());

    const QUrl firstUrl = url;
    QByteArray method = request.method.isEmpty() ? QByteArray("GET") : request.method.toUpper();
    QList<QPair<QByteArray, QByteArray>> headers = request.headers;
    QByteArray body = request.body;

    for (int redirects = 0;; ++redirects) {
        auto hop = std::make_shared<Hop>();
        hop->request = &request;
        ReplyGuard guard(send(client, request, url, method, headers, body));
        QNetworkReply *reply = guard.reply;
        QObject *handlers = guard.handlers.get();

        QObject::connect(reply, &QNetworkReply::uploadProgress, handlers, [hop, reply](qint64 sent, qint64) {
            if (hop->phase == Phase::connecting && sent > 0) {
                hop->phase = Phase::sending;
                armDeadline(hop, reply);
            }
        });
        QObject::connect(reply, &QNetworkReply::requestSent, handlers, [hop, reply] {
            hop->phase = Phase::receiving;
            armDeadline(hop, reply);
        });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, handlers, [hop, reply] {
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (status.isValid() && isRedirectStatus(status.toInt())) {
                hop->redirect = true;
                return;
            }
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            const auto &maxBytes = hop->request->maxBytes;
            // A declared length past the cap fails at once.
            if (maxBytes && length.isValid() && length.toLongLong() > *maxBytes) {
                hop->tooLarge = true;
                reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::readyRead, handlers, [hop, reply, handlers] {
            hop->phase = Phase::receiving;
            // Taken on the next pass: the network layer hands over its pieces in queued calls, and a
            // pass that delivers many of them must not read a slice for each.
            collectLater(hop, reply, handlers);
            if (!hop->tooLarge)
                armDeadline(hop, reply);
        });
        QObject::connect(reply, &QNetworkReply::finished, handlers, [hop] {
            hop->deadline.cancel();
            safeCompleter(hop->finished);
        });
        QMetaObject::Connection cancelConnection;
        if (request.cancelToken) {
            QPointer<QNetworkReply> target(reply);
            cancelConnection =
                QObject::connect(request.cancelToken.get(), &CancelToken::cancelled, handlers, [hop, target] {
                    hop->cancelled = true;
                    if (target && target->isRunning())
                        target->abort();
                });
        }
        armDeadline(hop, reply);

        if (!reply->isFinished()) {
            Completer<> finished = hop->finished;
            co_await finished;
        }
        QObject::disconnect(cancelConnection);

        if (hop->cancelled || (request.cancelToken && request.cancelToken->isCancelled()))
            throw TransportError(TransportErrorKind::cancel, std::nullopt,
                                 request.cancelToken ? request.cancelToken->reason() : QString());
        if (hop->tooLarge)
            throw ResponseTooLargeError();
        if (hop->timedOut)
            throw TransportError(*hop->timedOut);

        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError error = reply->error();
        if (!statusAttribute.isValid()) {
            // After a redirect the server has read the request once already.
            if (redirects == 0 && failsBeforeConnection(error))
                throw TransportError::beforeConnection(kindOf(error), errorName(error));
            if (error != QNetworkReply::NoError)
                throw TransportError(kindOf(error), std::nullopt, errorName(error));
            throw TransportError(TransportErrorKind::unknown, std::nullopt, QStringLiteral("no status"));
        }
        const int status = statusAttribute.toInt();
        // A network-level failure after the status line (the connection dropped in the middle of the body)
        // must not pass as a short reply; HTTP error statuses are judged by their status below.
        if (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
            throw TransportError(kindOf(error), std::nullopt, errorName(error));

        if (isRedirectStatus(status)) {
            const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
            if (location.isEmpty())
                throw TransportError(TransportErrorKind::unknown, std::nullopt,
                                     QStringLiteral("redirect without location"));
            const QUrl next = url.resolved(location);
            if (redirects >= request.maxRedirects)
                throw TransportError(TransportErrorKind::unknown, std::nullopt,
                                     errorName(QNetworkReply::TooManyRedirectsError));
            if (!isFetchable(next))
                throw TransportError(TransportErrorKind::unknown, std::nullopt, QStringLiteral("unsupported URL"));
            if (url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 &&
                next.scheme().compare(u"https", Qt::CaseInsensitive) != 0)
                throw TransportError(TransportErrorKind::unknown, std::nullopt,
                                     errorName(QNetworkReply::InsecureRedirectError));
            // Credentials stay with the origin they were meant for. A request body (a sign-in's e-mail
            // and password) is never carried to another origin by a 307 or 308, and the answer to it
            // (a session token) never comes from one after a 301, 302 or 303 either.
            if (!exchangeSameOrigin(next, firstUrl)) {
                if (!request.body.isEmpty())
                    throw TransportError(TransportErrorKind::unknown, std::nullopt,
                                         errorName(QNetworkReply::InsecureRedirectError));
                headers.removeIf([](const QPair<QByteArray, QByteArray> &header) {
                    return header.first.compare("authorization", Qt::CaseInsensitive) == 0 ||
                           header.first.compare("cookie", Qt::CaseInsensitive) == 0;
                });
            }
            if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
                if (method != "HEAD")
                    method = "GET";
                body.clear();
                headers.removeIf([](const QPair<QByteArray, QByteArray> &header) {
                    return header.first.compare("content-type", Qt::CaseInsensitive) == 0;
                });
            }
            url = next;
            continue;
        }

        while (!collect(hop, reply)) {
            Completer<> pass = nextPass(handlers);
            co_await pass;
            if (!guard.reply)
                throw TransportError(TransportErrorKind::unknown, std::nullopt, QStringLiteral("reply gone"));
        }
        if (request.cancelToken && request.cancelToken->isCancelled())
            throw TransportError(TransportErrorKind::cancel, std::nullopt, request.cancelToken->reason());
        if (hop->tooLarge)
            throw ResponseTooLargeError();

        HttpResponse response;
        response.statusCode = status;
        response.headers = reply->rawHeaderPairs();
        response.body = std::move(hop->body);
        response.url = reply->url();

        const bool accepted = request.acceptStatus ? request.acceptStatus(status) : (status >= 200 && status <= 299);
        if (!accepted)
            throw TransportError(TransportErrorKind::badResponse, std::move(response));
        co_return response;
    }
}
