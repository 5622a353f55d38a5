/*
 * Carries one client connection from its first byte to its close. The first bytes are buffered and
 * parsed as SOCKS5 or HTTP, the router decides on the destination, an upstream socket is opened
 * directly, through one proxy or through a chain, and then bytes are copied both ways and counted.
 * phase_ ties this together: every socket signal and timeout is interpreted by it, so it has to
 * change before the calls that can raise such signals. One timer serves in turn as the limit for
 * handshake, connecting and closing. The session owns both sockets and deletes itself after
 * finished().
 */
#include "relay_session.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QUuid>

namespace devcore {
namespace {

constexpr int kHandshakeTimeoutMs = 30'000;
// Covers the whole way out, including all the hops of a chain, because the timer isn't restarted
// between them.
constexpr int kConnectTimeoutMs = 10'000;
constexpr int kLingerTimeoutMs = 30'000;
// The most that pump moves in one read, and so also how far a write queue can overshoot
// kHighWater.
constexpr qint64 kChunk = 64 * 1024;
// Reading stops while the other side still has this much to send, so a slow reader holds back a fast writer.
constexpr qint64 kHighWater = 512 * 1024;

// Errors without a case here, such as those from talking to an upstream proxy, become a general
// failure.
std::uint8_t socksCodeFor(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return socks5::connectionRefused;
    case QAbstractSocket::HostNotFoundError:
        return socks5::hostUnreachable;
    case QAbstractSocket::SocketTimeoutError:
        return socks5::ttlExpired;
    case QAbstractSocket::NetworkError:
        return socks5::networkUnreachable;
    default:
        return socks5::generalFailure;
    }
}

QNetworkProxy upstreamProxy(const ProxyNode &node)
{
    // Any type other than "socks5" is treated as an HTTP proxy. With this set on a socket, Qt
    // talks to the proxy itself, and connected() arrives once the way to the destination is open.
    QNetworkProxy proxy(node.type == "socks5" ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy,
                        QString::fromStdString(node.server), node.port);
    if (!node.username.empty() || !node.password.empty()) {
        proxy.setUser(QString::fromStdString(node.username));
        proxy.setPassword(QString::fromStdString(node.password));
    }
    return proxy;
}

} // namespace

RelaySession::RelaySession(QTcpSocket *client, Router router, TrafficMeter *meter, QObject *parent)
    : QObject(parent), id_(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      start_(QDateTime::currentDateTimeUtc()), client_(client), router_(std::move(router)), meter_(meter)
{
    // The socket becomes a child of the session and is destroyed with it.
    client->setParent(this);
    // Without a limit Qt would keep reading from the network into memory even while pump holds
    // back. With it the buffer fills, TCP slows the sender, and a slow reader on one side really
    // does hold back the other.
    client->setReadBufferSize(kHighWater);
    deadline_.setSingleShot(true);
    // While connecting, the client is waiting for an answer and gets one. In the other timed
    // phases it either hasn't finished its handshake or is too slow to close, so the connection is
    // cut.
    connect(&deadline_, &QTimer::timeout, this, [this] {
        if (phase_ == Phase::connecting)
            failConnect(QStringLiteral("timed out"), socks5::ttlExpired, 504);
        else
            abort();
    });
    deadline_.start(kHandshakeTimeoutMs);
    connect(client, &QTcpSocket::readyRead, this, &RelaySession::onClientReadable);
    // Data sent to the client makes room in its queue, so a transfer that pump stopped at the
    // high-water mark resumes here. Without this it could stall, as readyRead need not come again
    // for bytes already buffered.
    connect(client, &QTcpSocket::bytesWritten, this, [this] {
        if (phase_ == Phase::relaying && upstream_)
            pump(upstream_, client_, false, false);
    });
    connect(client, &QTcpSocket::disconnected, this, &RelaySession::onClientClosed);
    // Bytes that arrived before the connect above gave their signal to nobody. The call is queued
    // so that whoever creates the session can connect to its signals before anything is emitted.
    if (client->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &RelaySession::onClientReadable, Qt::QueuedConnection);
}

RelaySession::~RelaySession() = default;

QString RelaySession::peerText() const
{
    if (!client_)
        return QStringLiteral("?");
    return client_->peerAddress().toString() + ':' + QString::number(client_->peerPort());
}

QString RelaySession::destinationText() const
{
    const QString host = QString::fromStdString(destination_.host);
    // An IPv6 host gets brackets, as in "[::1]:443", to keep its colons apart from the port.
    return (host.contains(':') ? '[' + host + ']' : host) + ':' + QString::number(destination_.port);
}

QString RelaySession::routeText() const
{
    const auto &chain = decision_.route.chain;
    if (chain.empty())
        return QStringLiteral("DIRECT");
    if (chain.size() == 1)
        return QString::fromStdString(chain.front());
    // A longer chain shows its last entry with the first in brackets: A, B, C becomes "C[A]".
    return QString::fromStdString(chain.back()) + '[' + QString::fromStdString(chain.front()) + ']';
}

Json RelaySession::trackerJson() const
{
    const QHostAddress literal(QString::fromStdString(destination_.host));
    Json chains = Json::array();
    for (const auto &name : decision_.route.chain)
        chains.push_back(name);
    // Every CONNECT request is labelled HTTPS, whatever protocol runs inside the tunnel.
    const char *type = inbound_ == Inbound::socks5 ? "Socks5" : (http_.tunnel ? "HTTPS" : "HTTP");
    Json metadata{
        {"network", "tcp"},
        {"type", type},
        {"sourceIP", client_ ? client_->peerAddress().toString().toStdString() : std::string()},
        {"sourcePort", client_ ? std::to_string(client_->peerPort()) : std::string()},
        {"destinationIP", literal.isNull() ? std::string() : destination_.host},
        {"destinationPort", std::to_string(destination_.port)},
        {"host", literal.isNull() ? destination_.host : std::string()},
        {"dnsMode", "normal"},
        {"uid", 0},
        {"process", ""},
        {"processPath", ""},
        {"remoteDestination", upstream_ ? upstream_->peerAddress().toString().toStdString() : std::string()},
        {"specialProxy", ""},
        {"specialRules", ""},
    };
    return Json{
        {"id", id_.toStdString()},         {"upload", upload_},
        {"download", download_},           {"start", start_.toString(Qt::ISODateWithMs).toStdString()},
        {"metadata", std::move(metadata)}, {"chains", std::move(chains)},
        {"rule", decision_.rule},          {"rulePayload", decision_.rulePayload},
    };
}

void RelaySession::onClientReadable()
{
    if (!client_)
        return;
    switch (phase_) {
    case Phase::sniffing:
    case Phase::httpHead:
    case Phase::socksGreeting:
    case Phase::socksRequest: {
        const QByteArray bytes = client_->read(kHighWater);
        buffer_.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        processHandshake();
        return;
    }
    case Phase::connecting:
        // Bytes sent ahead of our answer wait in the socket until the way out is open.
        return;
    case Phase::relaying:
        if (upstream_)
            pump(client_, upstream_, true, false);
        return;
    case Phase::closing:
    case Phase::done:
        // Once closing has begun, further input from the client is read and thrown away.
        client_->readAll();
        return;
    }
}

// Advances as far as the buffered bytes allow. The phases are separate ifs rather than an else
// chain, so a client that sends its greeting and request together is served in one call.
// Incomplete input returns with the buffer intact, and the next readyRead parses it again from the
// start.
void RelaySession::processHandshake()
{
    if (phase_ == Phase::sniffing) {
        if (buffer_.empty())
            return;
        // The first byte tells the protocols apart: a SOCKS client opens with its version number,
        // and an HTTP request begins with the letters of its method.
        const auto first = static_cast<std::uint8_t>(buffer_[0]);
        if (first == 0x05) {
            inbound_ = Inbound::socks5;
            phase_ = Phase::socksGreeting;
        } else if (first == 0x04) {
            abort(); // SOCKS4 is not served
            return;
        } else {
            inbound_ = Inbound::http;
            phase_ = Phase::httpHead;
        }
    }
    if (phase_ == Phase::httpHead) {
        http_ = parseHttpProxyRequest(buffer_);
        if (http_.state == ParseState::incomplete)
            return;
        if (http_.state == ParseState::failed) {
            const int status = http_.errorStatus;
            refuseClient(
                httpErrorResponse(status, status == 431 ? "Request Header Fields Too Large" : "Bad Request"));
            return;
        }
        // What is left after the head, such as the start of a POST body, stays in buffer_ until
        // openRelay sends it on.
        buffer_.erase(0, http_.consumed);
        destination_ = {http_.host, http_.port};
        route();
        return;
    }
    if (phase_ == Phase::socksGreeting) {
        const Socks5Greeting greeting = parseSocks5Greeting(buffer_);
        if (greeting.state == ParseState::incomplete)
            return;
        if (greeting.state == ParseState::failed || !greeting.noAuthOffered) {
            // 0xFF tells a SOCKS5 client that none of its offered methods is accepted. A malformed
            // greeting gets the same answer.
            refuseClient(std::string{'\x05', '\xFF'});
            return;
        }
        buffer_.erase(0, greeting.consumed);
        // The length is given because the second byte, the chosen method "no authentication", is
        // zero.
        client_->write("\x05\x00", 2);
        phase_ = Phase::socksRequest;
    }
    if (phase_ == Phase::socksRequest) {
        const Socks5Request request = parseSocks5Request(buffer_);
        if (request.state == ParseState::incomplete)
            return;
        if (request.state == ParseState::failed) {
            refuseClient(socks5Reply(request.replyCode));
            return;
        }
        buffer_.erase(0, request.consumed);
        destination_ = {request.host, request.port};
        route();
    }
}

void RelaySession::route()
{
    decision_ = router_(destination_);
    const Route &route = decision_.route;
    const QString match = decision_.rule.empty() ? QString()
                                                 : QStringLiteral(" match %1(%2)")
                                                       .arg(QString::fromStdString(decision_.rule),
                                                            QString::fromStdString(decision_.rulePayload));
    if (route.kind == Route::Kind::reject) {
        Q_EMIT logLine(LogLevel::info, QStringLiteral("[TCP] %1 --> %2%3 rejected by %4")
                                           .arg(peerText(), destinationText(), match, routeText()));
        // Both kinds of refusal look the same to a SOCKS5 client, while an HTTP client sees 403
        // for a reject and 502 for a refused route.
        refuseClient(inbound_ == Inbound::socks5 ? socks5Reply(socks5::notAllowed)
                                                 : httpErrorResponse(403, "Forbidden"));
        return;
    }
    if (route.kind == Route::Kind::refused) {
        Q_EMIT logLine(LogLevel::warning,
                       QStringLiteral("[TCP] %1 --> %2%3 refused: %4")
                           .arg(peerText(), destinationText(), match, QString::fromStdString(route.reason)));
        refuseClient(inbound_ == Inbound::socks5 ? socks5Reply(socks5::notAllowed)
                                                 : httpErrorResponse(502, "Bad Gateway"));
        return;
    }

    Q_EMIT logLine(
        LogLevel::info,
        QStringLiteral("[TCP] %1 --> %2%3 using %4").arg(peerText(), destinationText(), match, routeText()));
    viaProxy_ = route.kind == Route::Kind::upstream;
    // Set before dialing because the upstream handlers act on connection results in this phase
    // alone. Starting the timer again replaces what was left of the handshake limit.
    phase_ = Phase::connecting;
    deadline_.start(kConnectTimeoutMs);

    auto *upstream = new QTcpSocket(this);
    upstream_ = upstream;
    upstream->setReadBufferSize(kHighWater);
    connect(upstream, &QTcpSocket::connected, this, &RelaySession::onUpstreamConnected);
    connect(upstream, &QTcpSocket::errorOccurred, this, &RelaySession::onUpstreamError);
    connect(upstream, &QTcpSocket::disconnected, this, &RelaySession::onUpstreamClosed);
    connect(upstream, &QTcpSocket::readyRead, this, &RelaySession::onUpstreamReadable);
    // The counterpart of the client's bytesWritten handler: room in the upstream queue resumes
    // reading from the client.
    connect(upstream, &QTcpSocket::bytesWritten, this, [this] {
        if (phase_ == Phase::relaying && client_)
            pump(client_, upstream_, true, false);
    });

    const QString host = QString::fromStdString(destination_.host);
    if (route.kind == Route::Kind::direct) {
        // Set explicitly so that a proxy configured for the whole application isn't used for this
        // connection. The other branches that dial without upstreamProxy do the same.
        upstream->setProxy(QNetworkProxy::NoProxy);
        // dialHost replaces the address that is dialed, while the port and the logged destination
        // stay the same.
        upstream->connectToHost(route.dialHost.empty() ? host : QString::fromStdString(route.dialHost),
                                destination_.port);
        return;
    }
    const ProxyNode &node = route.node;
    // A route with a single hop falls through and is handled by its node below.
    if (route.hops.size() > 1) {
        // A chain: connect to the first hop ourselves and ask each hop for the next one.
        tunnel_.emplace(route.hops, destination_);
        const ProxyNode &first = route.hops.front();
        upstream->setProxy(QNetworkProxy::NoProxy);
        upstream->connectToHost(QString::fromStdString(first.server), first.port);
        return;
    }
    if (node.type == "http" && inbound_ == Inbound::http && !http_.tunnel) {
        // A plain request goes to an HTTP upstream as a proxy request of its own; that works with proxies
        // that refuse CONNECT to ports other than 443.
        forwardViaHttpUpstream_ = true;
        upstream->setProxy(QNetworkProxy::NoProxy);
        upstream->connectToHost(QString::fromStdString(node.server), node.port);
        return;
    }
    // The socket is told to connect to the destination, not to the proxy, since Qt handles the
    // step in between.
    upstream->setProxy(upstreamProxy(node));
    upstream->connectToHost(host, destination_.port);
}

void RelaySession::onUpstreamConnected()
{
    if (phase_ != Phase::connecting || !client_ || !upstream_)
        return;
    // For a chain, being connected means just that the first hop is reached. The relay has to wait
    // until the tunnel handshake reports done in onUpstreamReadable.
    if (tunnel_) {
        const std::string request = tunnel_->begin();
        upstream_->write(request.data(), static_cast<qint64>(request.size()));
        return;
    }
    openRelay({});
}

void RelaySession::onUpstreamReadable()
{
    if (phase_ == Phase::relaying && client_) {
        pump(upstream_, client_, false, false);
        return;
    }
    if (phase_ != Phase::connecting || !tunnel_ || !upstream_)
        return;
    // During a chain handshake the input goes to the tunnel, not to the client. An empty answer
    // while running means there is nothing to send yet.
    const QByteArray bytes = upstream_->readAll();
    const std::string next = tunnel_->feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    switch (tunnel_->state()) {
    case TunnelHandshake::State::running:
        if (!next.empty())
            upstream_->write(next.data(), static_cast<qint64>(next.size()));
        return;
    case TunnelHandshake::State::failed:
        failConnect(QString::fromStdString(tunnel_->error()), socks5::generalFailure, 502);
        return;
    case TunnelHandshake::State::done:
        // The last read can hold bytes beyond the end of the handshake. They come from the
        // destination and are handed on so the client doesn't lose them.
        openRelay(tunnel_->takeLeftover());
        return;
    }
}

// Starts the relay once the way out is open. The client's success reply is written before any
// bytes from the destination, and the rewritten head before any buffered body, because each peer
// expects that order. Stopping the timer leaves a running relay without a time limit.
void RelaySession::openRelay(const std::string &leftover)
{
    deadline_.stop();
    phase_ = Phase::relaying;
    established_ = true;

    std::string first;
    if (inbound_ == Inbound::socks5) {
        client_->write(QByteArray::fromStdString(socks5Reply(socks5::succeeded)));
    } else if (http_.tunnel) {
        const std::string_view ok = tunnelEstablishedResponse();
        client_->write(ok.data(), static_cast<qint64>(ok.size()));
    } else if (forwardViaHttpUpstream_) {
        std::vector<std::pair<std::string, std::string>> extra;
        const ProxyNode &node = decision_.route.node;
        if (!node.username.empty() || !node.password.empty())
            extra.emplace_back("Proxy-Authorization", basicCredentials(node.username, node.password));
        first = forwardHead(http_, true, extra);
    } else {
        first = forwardHead(http_, false);
    }
    // Bytes the client sent early follow the head, or stand alone for SOCKS5 and CONNECT, where
    // the head is empty. The upload count includes the rewritten head, but the success replies to
    // the client aren't counted as download.
    first += buffer_;
    buffer_.clear();
    if (!first.empty()) {
        upstream_->write(first.data(), static_cast<qint64>(first.size()));
        upload_ += first.size();
        if (meter_)
            meter_->add(viaProxy_, first.size(), 0);
    }
    if (!leftover.empty()) {
        client_->write(leftover.data(), static_cast<qint64>(leftover.size()));
        download_ += leftover.size();
        if (meter_)
            meter_->add(viaProxy_, 0, leftover.size());
    }
    // Emitted after the first bytes are counted, so the JSON already includes them.
    Q_EMIT established(trackerJson());
    // Bytes may have been waiting in either socket since before the relay started, and no new
    // readyRead is certain for them, so both directions are pumped once by hand.
    pump(client_, upstream_, true, false);
    pump(upstream_, client_, false, false);
}

void RelaySession::onUpstreamError()
{
    if (!upstream_)
        return;
    if (phase_ == Phase::connecting) {
        const auto error = upstream_->error();
        // The error code and text are taken before failConnect aborts the socket.
        failConnect(upstream_->errorString(), socksCodeFor(error),
                    error == QAbstractSocket::SocketTimeoutError ? 504 : 502);
    }
    // Errors while relaying end in disconnected(), handled there.
}

void RelaySession::failConnect(const QString &why, int socksCode, int httpStatus)
{
    Q_EMIT logLine(LogLevel::warning, QStringLiteral("[TCP] dial %1 %2 --> %3 error: %4")
                                          .arg(routeText(), peerText(), destinationText(), why));
    // phase_ is still connecting here, so onUpstreamClosed ignores a disconnected() caused by this
    // abort.
    if (upstream_)
        upstream_->abort();
    refuseClient(inbound_ == Inbound::socks5
                     ? socks5Reply(static_cast<std::uint8_t>(socksCode))
                     : httpErrorResponse(httpStatus, httpStatus == 504 ? "Gateway Timeout" : "Bad Gateway"));
}

// Moves what is buffered in one socket to the other. upward tells which counter to raise and has
// to match the order of the sockets. drain ignores the high-water mark: it is used when the source
// has closed and its remaining bytes must be taken now.
void RelaySession::pump(QTcpSocket *from, QTcpSocket *to, bool upward, bool drain)
{
    if (!from || !to)
        return;
    const bool toOpen = to->state() == QAbstractSocket::ConnectedState;
    while (from->bytesAvailable() > 0) {
        // Checked before each read, so a queue just under 512 KiB can still take one 64 KiB chunk.
        // The unread rest stays in the source until bytesWritten calls pump again.
        if (!drain && to->bytesToWrite() >= kHighWater)
            return;
        const QByteArray chunk = from->read(kChunk);
        if (chunk.isEmpty())
            return;
        if (!toOpen)
            continue; // the other side is gone; what is left has nowhere to go
        to->write(chunk);
        const auto size = static_cast<quint64>(chunk.size());
        if (upward)
            upload_ += size;
        else
            download_ += size;
        if (meter_)
            meter_->add(viaProxy_, upward ? size : 0, upward ? 0 : size);
    }
}

void RelaySession::onClientClosed()
{
    if (phase_ == Phase::relaying || phase_ == Phase::closing) {
        // The client's last bytes are queued before the upstream is closed. disconnectFromHost
        // waits for pending writes, so they still go out.
        pump(client_, upstream_, true, true);
        if (upstream_ && upstream_->state() == QAbstractSocket::ConnectedState)
            upstream_->disconnectFromHost();
        // The second socket to close also comes through here, and must not restart the limit set
        // by the first.
        if (phase_ != Phase::closing) {
            phase_ = Phase::closing;
            deadline_.start(kLingerTimeoutMs);
        }
        finishIfClosed();
        return;
    }
    // Before the relay runs there is nothing to deliver, so a client that leaves ends the attempt
    // at once.
    abort();
}

void RelaySession::onUpstreamClosed()
{
    if (phase_ == Phase::relaying || phase_ == Phase::closing) {
        pump(upstream_, client_, false, true);
        if (client_ && client_->state() == QAbstractSocket::ConnectedState)
            client_->disconnectFromHost();
        if (phase_ != Phase::closing) {
            phase_ = Phase::closing;
            deadline_.start(kLingerTimeoutMs);
        }
        finishIfClosed();
    }
    // Before the relay runs, a closed upstream already went through onUpstreamError.
}

// Sends a last answer and closes gracefully: disconnectFromHost lets the reply go out first, and
// the timer cuts off a client that doesn't let the close complete. The upstream is aborted before
// the phase changes, so its close signal isn't taken for the end of a relay.
void RelaySession::refuseClient(const std::string &reply)
{
    if (upstream_)
        upstream_->abort();
    if (!client_) {
        finish();
        return;
    }
    phase_ = Phase::closing;
    deadline_.start(kLingerTimeoutMs);
    client_->write(reply.data(), static_cast<qint64>(reply.size()));
    client_->disconnectFromHost();
    // Covers a socket that is already closed at this point. If its disconnected() has led to
    // finish() before, the guard there makes this call harmless.
    finishIfClosed();
}

void RelaySession::finishIfClosed()
{
    // A socket that doesn't exist counts as closed, as with a refusal made before any upstream was
    // opened.
    const auto closed = [](QTcpSocket *s) { return !s || s->state() == QAbstractSocket::UnconnectedState; };
    if (closed(client_) && closed(upstream_))
        finish();
}

void RelaySession::abort()
{
    if (phase_ == Phase::done)
        return;
    // Silence both sockets first: their own close signals must not start a graceful close now.
    if (upstream_) {
        upstream_->disconnect(this);
        upstream_->abort();
    }
    if (client_) {
        client_->disconnect(this);
        client_->abort();
    }
    finish();
}

// Several paths can arrive here for the same session, and the guard makes finished() go out once.
// The phase is set before the signal so that a slot calling back finds the session done.
// deleteLater is needed because this often runs inside a signal of a socket the session owns,
// which must not be destroyed until that signal has returned.
void RelaySession::finish()
{
    if (phase_ == Phase::done)
        return;
    phase_ = Phase::done;
    deadline_.stop();
    Q_EMIT finished();
    deleteLater();
}

} // namespace devcore
