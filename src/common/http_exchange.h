#pragma once

#include "common/request.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

// Lets one owner stop many requests at once (a reset of the panel host choice stops every request that
// still runs for the old host). A request that carries a cancelled token fails with the kind `cancel`.
class CancelToken : public QObject
{
    Q_OBJECT

  public:
    bool isCancelled() const { return m_cancelled; }
    const QString &reason() const { return m_reason; }

    // The first call wins; later calls do nothing.
    void cancel(const QString &reason = QString());

  Q_SIGNALS:
    void cancelled();

  private:
    bool m_cancelled = false;
    QString m_reason;
};

using CancelTokenPtr = std::shared_ptr<CancelToken>;

// One HTTP exchange as the program's own clients describe it.
struct HttpExchangeRequest
{
    // "GET", "POST", "PUT", ...
    QByteArray method = "GET";
    QUrl url;
    // Sent as given, in order (a later entry with the same name replaces an earlier one).
    QList<QPair<QByteArray, QByteArray>> headers;
    // Sent with every method but GET and HEAD.
    QByteArray body;

    // Until the connection is up (name lookup and TLS included) and the request has started to go out.
    std::optional<std::chrono::milliseconds> connectTimeout{};
    // While the request body goes out (only for a non-empty body).
    std::optional<std::chrono::milliseconds> sendTimeout{};
    // Each wait for more of the response once the request has gone out.
    std::optional<std::chrono::milliseconds> receiveTimeout{};
    // The exchange fails with ResponseTooLargeError once more body bytes than this arrived, or the
    // response announces more.
    std::optional<qint64> maxBytes{};

    // Which statuses count as a reply; every other status fails with TransportError of kind badResponse
    // that carries the response. Empty: 200 to 299.
    std::function<bool(int status)> acceptStatus{};

    // Redirects are followed by hand, at most this many: never from https to http, a 303 (and a 301 or 302
    // after a POST) continues as a GET without body, and the "Authorization" and "Cookie" headers are
    // dropped as soon as a redirect leaves the origin of the first URL. A request with a body is never
    // redirected to another origin (the exchange fails instead).
    int maxRedirects = 5;

    // The request goes out at most once: when the connection is lost after it was sent (before any byte
    // of the reply came), the network layer does not send it again on a new connection (as it would on
    // its own, a GET included), and the exchange fails with connectionError instead. For a request that
    // must not reach the server twice.
    bool sendOnce = false;

    // Stops the exchange when cancelled (also when it was cancelled before the start).
    CancelTokenPtr cancelToken{};
};

// Accepts every status (the caller judges the status itself).
bool acceptAnyStatus(int status);
// Accepts every status below 500.
bool acceptStatusBelow500(int status);

// Runs one exchange on `client` and gives the response of the last hop (its `url` is that hop's URL).
// Fails with:
//   - TransportError: kind cancel (the token), connectionTimeout / sendTimeout / receiveTimeout (the
//     bounds above), badResponse (a status the request does not accept; `response()` holds it),
//     connectionError (refused, reset, host not found, proxy failures), badCertificate (TLS), unknown
//     (unsupported URL, too many or unsafe redirects, anything else); neverSent() tells the failures
//     that came before any connection (refused, host not found) from those after which the server may
//     have read the request;
//   - ResponseTooLargeError past `maxBytes`.
// Only http and https URLs are fetched. Destroying the awaiting coroutine aborts the exchange.
QCoro::Task<HttpResponse> httpExchange(QNetworkAccessManager &client, HttpExchangeRequest request);
