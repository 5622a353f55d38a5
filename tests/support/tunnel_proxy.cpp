/*
 * Runs a loopback proxy for HTTP CONNECT and SOCKS5 on a thread of its own. The constructor starts
 * a listener there, and each accepted client gets a connection object that tells the protocol by
 * the first byte, checks the credentials, records the request, connects to the target and then
 * copies bytes both ways. The connections and the proxy object share one state block: its
 * credentials are set before the thread starts and only read afterwards, while its request list is
 * guarded by a mutex.
 */
#include "support/tunnel_proxy.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <atomic>
#include <mutex>

namespace testproxy {

namespace {
// One counter for every proxy in the process, so the numbers also order requests made through
// different proxies. The first request gets 1.
std::atomic<qint64> requestSequence{0};
} // namespace

struct TunnelProxy::Shared
{
    std::string username;
    std::string password;
    // Guards `requests` only.
    mutable std::mutex mutex;
    std::vector<Request> requests;
};

namespace {

// One client: reads its request, opens the target and relays both ways. Lives on the proxy's thread.
class TunnelConnection : public QObject
{
  public:
    TunnelConnection(QTcpSocket *client, std::shared_ptr<TunnelProxy::Shared> shared, QObject *parent)
        : QObject(parent), m_client(client), m_shared(std::move(shared))
    {
        client->setParent(this);
        connect(client, &QTcpSocket::readyRead, this, [this] { onClientReadable(); });
        connect(client, &QTcpSocket::disconnected, this, [this] { close(); });
    }

  private:
    // HTTP goes from sniffing straight to connecting. SOCKS5 passes through socksRequest first,
    // and through socksAuth before that when credentials are set.
    enum class Phase { sniffing, socksAuth, socksRequest, connecting, relaying, done };

    // One non-empty value is enough to demand credentials.
    bool wantsAuth() const { return !m_shared->username.empty() || !m_shared->password.empty(); }

    void onClientReadable()
    {
        // Bytes that arrive while connecting stay in the client socket; the connected handler in
        // open() reads them.
        if (m_phase == Phase::relaying || m_phase == Phase::connecting) {
            if (m_phase == Phase::relaying && m_target)
                m_target->write(m_client->readAll());
            return;
        }
        m_buffer += m_client->readAll().toStdString();
        handshake();
    }

    // Runs again on each new piece of input. A return on a short buffer leaves phase and bytes
    // untouched, so parsing resumes at the same message. The SOCKS steps are separate ifs, so one
    // read that carries several messages is worked through in a single call.
    void handshake()
    {
        if (m_phase == Phase::sniffing && !m_buffer.empty()) {
            if (m_buffer[0] == '\x05') {
                // The greeting is version, method count, methods: 05 02 00 02 needs 2 + 2 = 4
                // bytes. The unsigned cast keeps a count above 127 from turning negative.
                if (m_buffer.size() < 2 || m_buffer.size() < std::size_t(2 + std::uint8_t(m_buffer[1])))
                    return;
                const std::string methods = m_buffer.substr(2, std::uint8_t(m_buffer[1]));
                m_buffer.erase(0, 2 + methods.size());
                m_protocol = "socks5";
                if (wantsAuth()) {
                    if (methods.find('\x02') == std::string::npos)
                        return refuse(std::string{'\x05', '\xFF'});
                    m_client->write(QByteArray("\x05\x02", 2));
                    m_phase = Phase::socksAuth;
                } else {
                    // The explicit length keeps the zero byte, at which a plain string literal
                    // would end.
                    m_client->write(QByteArray("\x05\x00", 2));
                    m_phase = Phase::socksRequest;
                }
            } else {
                const auto end = m_buffer.find("\r\n\r\n");
                if (end == std::string::npos)
                    return;
                const std::string head = m_buffer.substr(0, end);
                // Whatever follows the blank line is already tunnel data and stays in the buffer
                // for the target.
                m_buffer.erase(0, end + 4);
                m_protocol = "http";
                if (head.rfind("CONNECT ", 0) != 0)
                    return refuse("HTTP/1.1 405 Method Not Allowed\r\n\r\n");
                // 8 is the length of "CONNECT ". In "CONNECT example.com:443 HTTP/1.1" the next
                // space is at 23, so 15 characters are taken: "example.com:443".
                const auto space = head.find(' ', 8);
                m_target = nullptr;
                m_asked = head.substr(8, space - 8);
                const auto auth = head.find("Proxy-Authorization: Basic ");
                if (auth != std::string::npos) {
                    // No line end is found when this is the last header, because the closing blank
                    // line was cut off with the head; the value then runs to the end.
                    const auto lineEnd = head.find("\r\n", auth);
                    const std::string encoded = head.substr(auth + 27, lineEnd == std::string::npos
                                                                           ? std::string::npos
                                                                           : lineEnd - auth - 27);
                    const std::string decoded = QByteArray::fromBase64(QByteArray::fromStdString(encoded)).toStdString();
                    // Splits at the first colon, so a password may contain colons: "u:a:b" gives
                    // "u" and "a:b".
                    const auto colon = decoded.find(':');
                    m_username = decoded.substr(0, colon);
                    m_password = colon == std::string::npos ? std::string() : decoded.substr(colon + 1);
                }
                if (wantsAuth() && (m_username != m_shared->username || m_password != m_shared->password))
                    return refuse("HTTP/1.1 407 Proxy Authentication Required\r\n\r\n");
                return open();
            }
        }
        if (m_phase == Phase::socksAuth) {
            if (m_buffer.size() < 2)
                return;
            // For user "ab" and password "xyz" the message is 01 02 a b 03 x y z: the second
            // length sits at index 2 + 2 = 4, and the whole takes 3 + 2 + 3 = 8 bytes.
            const std::size_t userLength = std::uint8_t(m_buffer[1]);
            if (m_buffer.size() < 3 + userLength)
                return;
            const std::size_t passwordLength = std::uint8_t(m_buffer[2 + userLength]);
            if (m_buffer.size() < 3 + userLength + passwordLength)
                return;
            m_username = m_buffer.substr(2, userLength);
            m_password = m_buffer.substr(3 + userLength, passwordLength);
            m_buffer.erase(0, 3 + userLength + passwordLength);
            if (m_username != m_shared->username || m_password != m_shared->password)
                return refuse(std::string{'\x01', '\x01'});
            m_client->write(QByteArray("\x01\x00", 2));
            m_phase = Phase::socksRequest;
        }
        if (m_phase == Phase::socksRequest) {
            // Four header bytes and the first address byte, which is the length when the address
            // is a host name.
            if (m_buffer.size() < 5)
                return;
            std::string host;
            std::size_t at = 4;
            if (m_buffer[3] == '\x01') {
                // Four header bytes, four of IPv4 address and two of port.
                if (m_buffer.size() < 10)
                    return;
                host = QHostAddress(quint32(std::uint8_t(m_buffer[4])) << 24 | quint32(std::uint8_t(m_buffer[5])) << 16 |
                                    quint32(std::uint8_t(m_buffer[6])) << 8 | quint32(std::uint8_t(m_buffer[7])))
                           .toString()
                           .toStdString();
                at = 8;
            } else if (m_buffer[3] == '\x03') {
                const std::size_t length = std::uint8_t(m_buffer[4]);
                if (m_buffer.size() < 5 + length + 2)
                    return;
                host = m_buffer.substr(5, length);
                at = 5 + length;
            } else {
                // Reply code 8 says the address type is not supported; IPv6 addresses end here.
                return refuse(std::string{'\x05', '\x08', '\x00', '\x01', 0, 0, 0, 0, 0, 0});
            }
            // The port comes high byte first: 01 BB is 256 + 187 = 443.
            const int port = std::uint8_t(m_buffer[at]) << 8 | std::uint8_t(m_buffer[at + 1]);
            m_buffer.erase(0, at + 2);
            m_asked = host + ":" + std::to_string(port);
            open();
        }
    }

    // Both protocols arrive here with m_asked as "host:port". The request is recorded before the
    // connection is tried, so the list includes targets that cannot be reached but not clients
    // refused earlier.
    void open()
    {
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->requests.push_back(
                TunnelProxy::Request{m_protocol, m_asked, m_username, m_password, ++requestSequence});
        }
        m_phase = Phase::connecting;
        const auto colon = m_asked.rfind(':');
        auto *target = new QTcpSocket(this);
        m_target = target;
        connect(target, &QTcpSocket::connected, this, [this] {
            m_phase = Phase::relaying;
            if (m_protocol == "http")
                m_client->write("HTTP/1.1 200 Connection established\r\n\r\n");
            else
                m_client->write(QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
            // Bytes read along with the handshake go first, then those that waited in the socket,
            // which keeps the client's order.
            if (!m_buffer.empty())
                m_target->write(QByteArray::fromStdString(std::exchange(m_buffer, std::string())));
            m_target->write(m_client->readAll());
        });
        connect(target, &QTcpSocket::readyRead, this, [this] {
            if (m_client)
                m_client->write(m_target->readAll());
        });
        connect(target, &QTcpSocket::disconnected, this, [this] { targetClosed(); });
        connect(target, &QTcpSocket::errorOccurred, this, [this] {
            // Once the tunnel is up, a refusal would end up inside the relayed stream, so later
            // errors write nothing.
            if (m_phase == Phase::connecting)
                refuse(m_protocol == "http" ? std::string("HTTP/1.1 502 Bad Gateway\r\n\r\n")
                                            : std::string{'\x05', '\x05', '\x00', '\x01', 0, 0, 0, 0, 0, 0});
        });
        target->connectToHost(QString::fromStdString(m_asked.substr(0, colon)),
                              quint16(std::stoi(m_asked.substr(colon + 1))));
    }

    void refuse(const std::string &reply)
    {
        m_client->write(QByteArray::fromStdString(reply));
        // Closes only after the pending reply has been written; the client's disconnected signal
        // then leads to close().
        m_client->disconnectFromHost();
        m_phase = Phase::done;
    }

    // The client is gone: so is the way to the target, and this connection once both are let go.
    void close()
    {
        m_phase = Phase::done;
        if (m_target)
            m_target->disconnectFromHost();
        // Deferred because this runs inside a signal of the client socket, a child that would be
        // destroyed along with this object.
        deleteLater();
    }

    // The target closed: what it sent last still reaches the client, which is then closed (and that
    // closes this connection).
    void targetClosed()
    {
        if (!m_client)
            return;
        m_client->write(m_target->readAll());
        m_client->disconnectFromHost();
    }

    QPointer<QTcpSocket> m_client;
    QPointer<QTcpSocket> m_target;
    std::shared_ptr<TunnelProxy::Shared> m_shared;
    Phase m_phase = Phase::sniffing;
    std::string m_buffer;
    std::string m_protocol;
    std::string m_asked;
    std::string m_username;
    std::string m_password;
};

} // namespace

TunnelProxy::TunnelProxy(std::string username, std::string password)
    : m_shared(std::make_shared<Shared>()), m_thread(std::make_unique<QThread>())
{
    m_shared->username = std::move(username);
    m_shared->password = std::move(password);
    // Has no parent, since Qt does not move an object with a parent to another thread. It is
    // deleted when the thread finishes, and its connections go with it as children.
    auto *server = new QTcpServer;
    server->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, server, &QObject::deleteLater);
    m_thread->start();
    std::shared_ptr<Shared> shared = m_shared;
    // Blocks until the lambda has run on the proxy's thread, so the port is known when the
    // constructor returns and writing m_port through `this` needs no lock.
    QMetaObject::invokeMethod(
        server,
        [this, server, shared] {
            server->listen(QHostAddress::LocalHost, 0);
            m_port = server->serverPort();
            QObject::connect(server, &QTcpServer::newConnection, server, [server, shared] {
                // One signal may stand for several waiting clients, so the queue is emptied.
                while (QTcpSocket *client = server->nextPendingConnection())
                    new TunnelConnection(client, shared, server);
            });
        },
        Qt::BlockingQueuedConnection);
}

TunnelProxy::~TunnelProxy()
{
    // Waiting ensures that no connection is still running once the proxy object is gone.
    m_thread->quit();
    m_thread->wait();
}

std::vector<TunnelProxy::Request> TunnelProxy::requests() const
{
    // The proxy's thread may be appending meanwhile, so the copy is made under the lock.
    std::lock_guard lock(m_shared->mutex);
    return m_shared->requests;
}

} // namespace testproxy
