/*
 * Runs the core as a child process and talks to it over a local socket on which the harness is the
 * listening side. Requests go out as framed JSON with a generated id, and incoming messages are
 * sorted into replies, filed by that id, and events, whose id is empty. Nothing arrives unless the
 * Qt event loop turns, so the waiting helpers all go through waitFor. A small origin server and
 * raw proxy clients, also driven by that loop, let tests fetch a known body through a proxy port
 * over plain HTTP, CONNECT or SOCKS5.
 */
#include "core_harness.h"

#include "common/config_encrypt.h"
#include "support/built_program.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

namespace devcore_test {

// Spins a nested event loop in 5 ms slices between checks, which is what lets socket and process
// signals fire while a test waits. The predicate is tested before the clock, so a condition that
// already holds succeeds even with a zero timeout. It may run many times and must tolerate that.
bool waitFor(const std::function<bool()> &pred, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

namespace {

std::string randomSecret()
{
    QByteArray bytes(32, Qt::Uninitialized);
    // Eight 32-bit words fill exactly the 32 uninitialized bytes; a different buffer size needs a
    // matching count.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), 8);
    return bytes.toBase64(QByteArray::Base64UrlEncoding).toStdString();
}

} // namespace

CoreHarness::CoreHarness(const Json &scenario) : secret_(randomSecret())
{
    QDir(dir_.path()).mkpath(QStringLiteral("home"));
    QObject::connect(&server_, &QLocalServer::newConnection, [this] {
        // One newConnection signal can stand for several pending sockets, so the queue is drained.
        // socket_ stays set after a disconnect, so a later connection is turned away too.
        while (QLocalSocket *socket = server_.nextPendingConnection()) {
            if (socket_) {
                socket->abort(); // one core at a time
                socket->deleteLater();
                continue;
            }
            socket_ = socket;
            QObject::connect(socket, &QLocalSocket::readyRead, [this] { onReadyRead(); });
            QObject::connect(socket, &QLocalSocket::disconnected, [this] { closed_ = true; });
        }
    });
    // Listening starts here, before launch can start the process, so the core finds the socket as
    // soon as it runs.
    server_.listen(socketPath());
    if (!scenario.is_null()) {
        hasScenario_ = true;
        QFile file(path(QStringLiteral("scenario.json")));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::fromStdString(scenario.dump()));
    }
    QObject::connect(&process_, &QProcess::readyReadStandardError,
                     [this] { console_ += QString::fromUtf8(process_.readAllStandardError()); });
}

CoreHarness::~CoreHarness()
{
    // The child is killed and reaped before the members it uses, such as the directory and the
    // server, are destroyed. The wait is capped at 3 seconds.
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

QString CoreHarness::socketPath() const
{
    return path(QStringLiteral("core.sock"));
}

QString CoreHarness::homeDir() const
{
    return path(QStringLiteral("home"));
}

QString CoreHarness::path(const QString &name) const
{
    return QDir(dir_.path()).filePath(name);
}

bool CoreHarness::launch(bool waitForConnection)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Drops a value inherited from the test's own environment, so a run without a scenario does
    // not pick one up by accident.
    env.remove(QStringLiteral("MORVANE_CORE_SCENARIO"));
    if (hasScenario_)
        env.insert(QStringLiteral("MORVANE_CORE_SCENARIO"), path(QStringLiteral("scenario.json")));
    process_.setProcessEnvironment(env);
    process_.start(testsupport::devCoreBinary(), {socketPath(), QString::fromStdString(secret_)});
    if (!process_.waitForStarted(5000))
        return false;
    return !waitForConnection || waitFor([this] { return isConnected(); });
}

bool CoreHarness::isConnected() const
{
    return socket_ && socket_->state() == QLocalSocket::ConnectedState;
}

std::string CoreHarness::send(const std::string &method, const Json &data)
{
    return sendWithAuth(method, data, secret_);
}

// Taking auth as a parameter lets a test send a secret other than secret_. The counter keeps ids
// unique: with counter_ at 4, method "x" gets "x#5". Without a socket nothing is written but the
// id is still returned, so waiting for its reply times out.
std::string CoreHarness::sendWithAuth(const std::string &method, const Json &data, const std::string &auth)
{
    const std::string id = method + "#" + std::to_string(++counter_);
    const Json message{{"method", method}, {"data", data}, {"id", id}, {"auth", auth}};
    if (socket_)
        socket_->write(QByteArray::fromStdString(ipc_wire::encodeFrame(message.dump())));
    return id;
}

// The reply stays stored after it is returned, so the same id can be waited for again.
std::optional<Json> CoreHarness::waitReply(const std::string &id, int timeoutMs)
{
    if (!waitFor([&] { return replies_.count(id) > 0; }, timeoutMs))
        return std::nullopt;
    return replies_.at(id);
}

Json CoreHarness::request(const std::string &method, const Json &data, int timeoutMs)
{
    const auto reply = waitReply(send(method, data), timeoutMs);
    EXPECT_TRUE(reply.has_value()) << "no reply to " << method;
    return reply.value_or(Json());
}

// A reply object without a code counts as success, and one without data yields a null Json. A
// nonzero code marks the test as failed but does not stop it.
Json CoreHarness::call(const std::string &method, const Json &data, int timeoutMs)
{
    const Json reply = request(method, data, timeoutMs);
    EXPECT_EQ(reply.value("code", 0), 0) << method << " failed: " << reply.dump();
    return reply.value("data", Json());
}

void CoreHarness::init()
{
    // The parameters are dumped to text first, so the data field is a JSON string that itself
    // contains JSON. ipc-auth carries the same secret that send puts in each message.
    const Json params{{"home-dir", homeDir().toStdString()}, {"version", 0}, {"ipc-auth", secret_}};
    ASSERT_EQ(call("initClash", params.dump()), Json(true));
}

void CoreHarness::writeConfig(const std::string &yaml)
{
    QFile file(QDir(homeDir()).filePath(QStringLiteral("config.yaml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(encryptConfig(yaml)));
}

// Events are nested twice: {"data": {"type": "t", "data": 5}} matches type "t" and contributes 5.
std::vector<Json> CoreHarness::eventsOf(const std::string &type) const
{
    std::vector<Json> out;
    for (const auto &event : events_)
        if (event["data"].value("type", std::string()) == type)
            out.push_back(event["data"]["data"]);
    return out;
}

// Searches all events received so far, so one that arrived before the call also matches. To wait
// for a new event, the predicate must tell it from older ones.
bool CoreHarness::waitEvent(const std::string &type, const std::function<bool(const Json &)> &pred,
                            int timeoutMs)
{
    return waitFor(
        [&] {
            for (const auto &data : eventsOf(type))
                if (pred(data))
                    return true;
            return false;
        },
        timeoutMs);
}

// Reveals duplicate answers, which replies_ cannot show because it keeps only the latest reply per
// id.
int CoreHarness::replyCount(const std::string &id) const
{
    const auto it = replyCounts_.find(id);
    return it == replyCounts_.end() ? 0 : it->second;
}

QString CoreHarness::consoleOutput()
{
    // Collects output whose signal has not been delivered yet. readAll consumes what it returns,
    // so the handler does not append it twice.
    console_ += QString::fromUtf8(process_.readAllStandardError());
    return console_;
}

bool CoreHarness::waitExit(int timeoutMs)
{
    return waitFor([this] { return process_.state() == QProcess::NotRunning; }, timeoutMs);
}

void CoreHarness::terminate()
{
    // The state check matters because processId is 0 once the process has ended, and kill with pid
    // 0 would signal the test's own process group.
    if (process_.state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
}

void CoreHarness::closeConnection()
{
    if (socket_)
        socket_->disconnectFromServer();
}

void CoreHarness::onReadyRead()
{
    const QByteArray bytes = socket_->readAll();
    reader_.feed(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // One read may complete several messages or none, so the reader is drained each time. Text
    // that is not JSON, or has no string id, is set aside and the loop goes on.
    while (auto message = reader_.next()) {
        Json json;
        try {
            json = Json::parse(*message);
        } catch (const Json::exception &) {
            unreadable_.push_back(*message);
            continue;
        }
        if (!json.is_object() || !json.contains("id") || !json["id"].is_string()) {
            unreadable_.push_back(*message);
            continue;
        }
        const std::string id = json["id"].get<std::string>();
        if (id.empty()) {
            events_.push_back(json);
        } else {
            replies_[id] = json;
            ++replyCounts_[id];
            replyOrder_.push_back(id);
        }
    }
    // Checked after the loop, so messages decoded before the failure are kept.
    if (reader_.failed()) {
        oversized_ = true;
        socket_->abort();
    }
}

OriginServer::OriginServer(QByteArray body) : body_(std::move(body))
{
    // Port 0 lets the system pick a free port, which url then reports.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
        while (QTcpSocket *socket = server_.nextPendingConnection()) {
            // Each connection has its own buffer, kept alive by the handler, because a request
            // head may arrive in pieces.
            auto buffer = std::make_shared<std::string>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll().toStdString();
                const auto end = buffer->find("\r\n\r\n");
                if (end == std::string::npos)
                    return;
                heads.push_back(buffer->substr(0, end));
                buffer->clear();
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body_.size()) +
                              "\r\nConnection: close\r\n\r\n" + body_);
                // Pending data is still sent before the close, and the close is what ends
                // waitClosed in the clients.
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString OriginServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

namespace {

// Connects, then runs steps: each writes something and waits until the reply holds what it needs.
struct RawClient
{
    QTcpSocket socket;
    std::string received;

    explicit RawClient(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead,
                         [this] { received += socket.readAll().toStdString(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
        waitFor([this] {
            return socket.state() == QAbstractSocket::ConnectedState ||
                   socket.state() == QAbstractSocket::UnconnectedState;
        });
    }

    bool ok() const { return socket.state() == QAbstractSocket::ConnectedState; }
    void write(const std::string &bytes) { socket.write(bytes.data(), static_cast<qint64>(bytes.size())); }
    bool waitBytes(std::size_t n)
    {
        // The wait also ends on a disconnect, so the size is tested again to tell enough data from
        // an early close.
        return waitFor([&] {
                   return received.size() >= n || socket.state() == QAbstractSocket::UnconnectedState;
               }) &&
               received.size() >= n;
    }
    bool waitText(const std::string &text)
    {
        return waitFor([&] {
                   return received.find(text) != std::string::npos ||
                          socket.state() == QAbstractSocket::UnconnectedState;
               }) &&
               received.find(text) != std::string::npos;
    }
    // Returns whatever has arrived, even if the wait times out before the peer closes.
    std::string waitClosed()
    {
        waitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
        return received;
    }
};

std::string getRequest(const std::string &host, quint16 port, const std::string &path)
{
    return "GET " + path + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) + "\r\n\r\n";
}

} // namespace

// The Host header differs from the URL on purpose of the check: the origin is reached only if the
// proxy takes the target from the request line. Each extra header must bring its own CRLF.
std::string httpGetViaProxy(quint16 proxyPort, const std::string &absoluteUrl,
                            const std::string &extraHeaders)
{
    RawClient client(proxyPort);
    if (!client.ok())
        return {};
    client.write("GET " + absoluteUrl +
                 " HTTP/1.1\r\nHost: ignored.invalid\r\nProxy-Connection: keep-alive\r\n" + extraHeaders +
                 "\r\n");
    return client.waitClosed();
}

std::string httpGetViaConnect(quint16 proxyPort, const std::string &host, quint16 port,
                              const std::string &path)
{
    RawClient client(proxyPort);
    if (!client.ok())
        return {};
    client.write("CONNECT " + host + ":" + std::to_string(port) + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    if (!client.waitText("\r\n\r\n"))
        return client.received;
    if (client.received.rfind("HTTP/1.1 200", 0) != 0)
        return client.waitClosed();
    // Discards the CONNECT reply so that the result holds only what came through the tunnel.
    client.received.clear();
    client.write(getRequest(host, port, path));
    return client.waitClosed();
}

std::string httpGetViaSocks5(quint16 proxyPort, const std::string &host, quint16 port,
                             const std::string &path)
{
    RawClient client(proxyPort);
    if (!client.ok())
        return {};
    // The explicit length keeps the trailing zero byte, which a plain C string would lose.
    client.write(std::string("\x05\x01\x00", 3));
    if (!client.waitBytes(2) || client.received.substr(0, 2) != std::string("\x05\x00", 2))
        return {};
    client.received.clear();
    std::string request("\x05\x01\x00\x03", 4);
    // The host length must fit in one byte, so names are limited to 255 characters.
    request += static_cast<char>(host.size());
    request += host;
    // The port goes out high byte first: 8080 is 0x1F90, sent as 0x1F then 0x90.
    request += static_cast<char>(port >> 8);
    request += static_cast<char>(port & 0xFF);
    client.write(request);
    // Ten bytes are a full reply with an IPv4 address: 4 of header, 4 of address, 2 of port. The
    // second byte is the status, so a refusal with 5 returns "socks5 reply 5", and -1 means it
    // never arrived.
    if (!client.waitBytes(10) || client.received[1] != 0x00)
        return "socks5 reply " + std::to_string(client.received.size() > 1 ? int(client.received[1]) : -1);
    client.received.clear();
    client.write(getRequest(host, port, path));
    return client.waitClosed();
}

} // namespace devcore_test
