/*
 * Runs a real MixedListener on a local port inside the test process and talks to it as a client
 * would, over plain HTTP, CONNECT and SOCKS5. The fixture's route callback reads its profile at
 * the moment of each decision, so a test can swap the configuration while the listener is already
 * running. Replies are checked from the client's side, while listener signals, the traffic meter
 * and the heads recorded by the origin or upstream show what happened in between. Client, listener
 * and servers share one event loop, so waiting has to go through waitFor, which lets them make
 * progress.
 */
#include "core_harness.h"
#include "delay_tester.h"
#include "mixed_listener.h"
#include "support/free_port.h"

#include <QTcpSocket>
#include <optional>
#include <gtest/gtest.h>

using namespace devcore;
using namespace devcore_test;

namespace {

// A listener in this process, routing by a profile the test sets up.
struct ListenerFixture : ::testing::Test
{
    // Members are built in this order: the listener takes the address of meter and its callback
    // reads profile, so both must be declared before it. The empty object gives a profile without
    // rules, which sends traffic direct.
    Profile profile = Profile::load(Json::object(), QString());
    TrafficMeter meter;
    MixedListener listener{[this](const Destination &d) { return profile.decide(d); }, &meter};
    std::vector<Json> opened;
    std::vector<QString> lines;

    // The signals are connected before start, so no connection or log line can be missed. Port 0
    // lets the system pick a free port, which tests then read from listener.port().
    void SetUp() override
    {
        QObject::connect(&listener, &MixedListener::connectionOpened,
                         [this](const Json &t) { opened.push_back(t); });
        QObject::connect(&listener, &MixedListener::logLine,
                         [this](LogLevel, const QString &line) { lines.push_back(line); });
        QString error;
        ASSERT_TRUE(listener.start(0, &error)) << error.toStdString();
    }

    // Assigns to the member the route callback reads, so connections decided after this call
    // follow the new rules without restarting the listener.
    void useConfig(const std::string &yaml) { profile = Profile::load(parseYaml(yaml), QString()); }
};

// Exchanges raw bytes with the listener: writes, then collects until the peer closes.
std::string exchange(quint16 port, const std::string &bytes)
{
    // The write is issued before the connection is up; Qt buffers it and sends it once connected.
    // Passing the length explicitly keeps zero bytes, which the SOCKS5 requests contain. The
    // result of the wait is not checked: if the peer never closes, the caller gets whatever had
    // arrived and its comparison fails.
    QTcpSocket socket;
    std::string received;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll().toStdString(); });
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.write(bytes.data(), static_cast<qint64>(bytes.size()));
    waitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
    return received;
}

// Makes three requests one after another, so index 0, 1 and 2 in heads and opened stand for plain
// HTTP, CONNECT and SOCKS5.
TEST_F(ListenerFixture, RelaysDirectlyOverHttpConnectAndSocks5AndReportsTheConnections)
{
    OriginServer origin;
    const std::string url = origin.url(QStringLiteral("/a")).toStdString();
    EXPECT_NE(httpGetViaProxy(listener.port(), url).find("hello from origin"), std::string::npos);
    EXPECT_NE(httpGetViaConnect(listener.port(), "127.0.0.1", origin.port(), "/b").find("hello from origin"),
              std::string::npos);
    EXPECT_NE(httpGetViaSocks5(listener.port(), "localhost", origin.port(), "/c").find("hello from origin"),
              std::string::npos);

    // The origin sees origin-form requests without proxy headers.
    ASSERT_EQ(origin.heads.size(), 3u);
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // client sent an absolute URI; the listener must have cut it down to the path.
    EXPECT_EQ(origin.heads[0].rfind("GET /a HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(origin.heads[0].find("Proxy-Connection"), std::string::npos);

    ASSERT_EQ(opened.size(), 3u);
    const char *types[] = {"HTTP", "HTTPS", "Socks5"};
    for (std::size_t i = 0; i < opened.size(); ++i) {
        EXPECT_EQ(opened[i]["metadata"]["type"], types[i]);
        EXPECT_EQ(opened[i]["chains"], Json({"DIRECT"}));
        EXPECT_EQ(opened[i]["metadata"]["destinationPort"], std::to_string(origin.port()));
        EXPECT_TRUE(opened[i]["start"].is_string());
    }
    // A name the client gave stays in host, while a literal address is reported as destinationIP.
    // Hence the SOCKS5 request uses localhost and the CONNECT request 127.0.0.1.
    EXPECT_EQ(opened[2]["metadata"]["host"], "localhost");
    EXPECT_EQ(opened[1]["metadata"]["destinationIP"], "127.0.0.1");

    // total(false) covers direct traffic too; total(true) counts only what went through an
    // upstream proxy.
    const TrafficAmount total = meter.total(false);
    EXPECT_GT(total.up, 0u);
    EXPECT_GT(total.down, 0u);
    EXPECT_EQ(meter.total(true), TrafficAmount{}); // nothing left through a proxy
}

// Every refusal must reach the client in its own protocol, followed by a close, because exchange
// reads until the listener hangs up.
TEST_F(ListenerFixture, AnswersRequestsItCannotServe)
{
    useConfig(R"(
proxies: [{name: vm, type: vmess, server: v.test, port: 443}]
rules: ["DOMAIN,blocked.test,REJECT", "DOMAIN,vmess.test,vm", "MATCH,DIRECT"]
)");
    const quint16 port = listener.port();
    // Nothing listens on this port, so dialling it fails and gives the unreachable cases for HTTP
    // and SOCKS5.
    const quint16 closed = testsupport::freePort();
    struct Case
    {
        std::string request;
        std::string replyStart;
    };
    // Byte strings carry an explicit length because a plain literal would end at its first zero.
    // Greeting and request are sent in one write, 3 + 10 = 13 bytes for UDP ASSOCIATE, so the
    // listener must keep the bytes that follow the greeting. Their expected reply is the two-byte
    // greeting answer and then the start of the request's answer. The literal before blocked.test
    // is split off since its b would otherwise be read as part of \x0C, the name's length of 12.
    // The port goes high byte first: 50000 becomes C3 50.
    const Case cases[] = {
        {"GET /not-a-proxy-request HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400"},
        {"GET http://blocked.test/ HTTP/1.1\r\n\r\n", "HTTP/1.1 403"},
        {"GET http://vmess.test/ HTTP/1.1\r\n\r\n", "HTTP/1.1 502"},
        {"GET http://127.0.0.1:" + std::to_string(closed) + "/ HTTP/1.1\r\n\r\n", "HTTP/1.1 502"},
        {std::string("\x05\x01\x02", 3), std::string("\x05\xFF", 2)}, // no method we accept
        {std::string("\x05\x01\x00\x05\x03\x00\x01\x7F\x00\x00\x01\x00\x50", 13),
         std::string("\x05\x00\x05\x07", 4)}, // UDP ASSOCIATE
        {std::string("\x05\x01\x00\x05\x01\x00\x03\x0C", 8) + "blocked.test" + std::string("\x00\x50", 2),
         std::string("\x05\x00\x05\x02", 4)},
        {std::string("\x05\x01\x00\x05\x01\x00\x01\x7F\x00\x00\x01", 11) +
             std::string{static_cast<char>(closed >> 8), static_cast<char>(closed & 0xFF)},
         std::string("\x05\x00\x05\x05", 4)},
    };
    for (const auto &c : cases) {
        const std::string reply = exchange(port, c.request);
        EXPECT_EQ(reply.substr(0, c.replyStart.size()), c.replyStart) << c.request.substr(0, 40);
    }
    // A refused or failed request must not be announced as an opened connection.
    EXPECT_TRUE(opened.empty());
    const bool refusedLogged = std::any_of(lines.begin(), lines.end(), [](const QString &l) {
        return l.contains(QLatin1String("refused")) &&
               l.contains(QLatin1String("type vmess is not supported"));
    });
    EXPECT_TRUE(refusedLogged);
}

TEST_F(ListenerFixture, SendsPlainRequestsToAnHttpUpstreamAsProxyRequestsWithItsCredentials)
{
    // A raw upstream that records what it was sent and answers itself.
    QTcpServer upstream;
    ASSERT_TRUE(upstream.listen(QHostAddress::LocalHost, 0));
    // Collects across reads, since a request head may arrive in several pieces; the answer waits
    // for the blank line that ends it.
    std::string seen;
    QObject::connect(&upstream, &QTcpServer::newConnection, [&] {
        QTcpSocket *s = upstream.nextPendingConnection();
        // The socket is also the context object, so the handler goes away with it. The pointer is
        // captured by value because the local s is gone once the outer handler returns.
        QObject::connect(s, &QTcpSocket::readyRead, s, [&, s] {
            seen += s->readAll().toStdString();
            if (seen.find("\r\n\r\n") != std::string::npos) {
                s->write("HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\nupstream");
                s->disconnectFromHost();
            }
        });
    });
    // The configuration can be built only now, because the upstream's port is known after listen.
    useConfig(
        "proxies: [{name: up, type: http, server: 127.0.0.1, port: " + std::to_string(upstream.serverPort()) +
        ", username: user, password: pw}]\nrules: [\"MATCH,up\"]\n");

    const std::string response = httpGetViaProxy(listener.port(), "http://origin.test:81/path?q=1");
    EXPECT_NE(response.find("upstream"), std::string::npos);
    // Unlike the direct case, the request line keeps the absolute URI, as the next proxy needs it
    // to find the origin.
    EXPECT_EQ(seen.rfind("GET http://origin.test:81/path?q=1 HTTP/1.1\r\n", 0), 0u) << seen;
    // The value is the Base64 form of user:pw from the configuration above.
    EXPECT_NE(seen.find("Proxy-Authorization: Basic dXNlcjpwdw==\r\n"), std::string::npos);
    EXPECT_EQ(seen.find("Proxy-Connection"), std::string::npos);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]["chains"], Json({"up"}));
    EXPECT_EQ(opened[0]["rule"], "Match");
    EXPECT_GT(meter.total(true).down, 0u);
}

TEST_F(ListenerFixture, RelaysLargeBodiesIntactAndCountsEveryByte)
{
    // The buffer starts uninitialized and is filled with a repeating alphabet. Its period of 26
    // does not divide a power of two, so losing a 64 KiB block would shift the letters by 65536 %
    // 26 = 16 and show up in the comparison.
    QByteArray body(6 * 1024 * 1024, Qt::Uninitialized);
    for (int i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + i % 26);
    OriginServer origin(body);
    const std::string response = httpGetViaConnect(listener.port(), "127.0.0.1", origin.port(), "/big");
    const auto bodyStart = response.find("\r\n\r\n");
    ASSERT_NE(bodyStart, std::string::npos);
    EXPECT_EQ(response.substr(bodyStart + 4), body.toStdString());
    // Everything the client got after the tunnel opened came through the relay.
    EXPECT_EQ(meter.total(false).down, response.size());
}

// The client has sent nothing, so the connection is cut before its protocol is known. The listener
// reports itself stopped at once, while the close reaches the client through the event loop and
// has to be waited for.
TEST_F(ListenerFixture, StopEndsOpenConnections)
{
    QTcpSocket idle;
    idle.connectToHost(QHostAddress::LocalHost, listener.port());
    ASSERT_TRUE(waitFor([&] { return idle.state() == QAbstractSocket::ConnectedState; }));
    listener.stop();
    EXPECT_FALSE(listener.isListening());
    EXPECT_TRUE(waitFor([&] { return idle.state() == QAbstractSocket::UnconnectedState; }));
}

} // namespace

// Traffic should run from the listener to first, then second, then the origin. Each hop records
// the destination it was asked for, which proves the order rather than only the final answer.
TEST_F(ListenerFixture, AChainedProxyAndItsDelayTestGoThroughEveryHopInOrder)
{
    // Two more listeners in this process stand for the hops; each goes direct.
    const Profile direct = Profile::load(Json::object(), QString());
    const auto route = [&direct](const Destination &d) { return direct.decide(d); };
    MixedListener first{route, nullptr};
    MixedListener second{route, nullptr};
    std::vector<std::string> order;
    // Builds one handler per hop. The name is copied into it, while order is shared, so entries of
    // both hops land in one list in the order they occur.
    const auto record = [&order](const char *hop) {
        return [&order, hop](const Json &tracker) {
            order.push_back(std::string(hop) + " -> " + tracker["metadata"]["destinationIP"].get<std::string>() +
                            ":" + tracker["metadata"]["destinationPort"].get<std::string>());
        };
    };
    QObject::connect(&first, &MixedListener::connectionOpened, record("first"));
    QObject::connect(&second, &MixedListener::connectionOpened, record("second"));
    QString error;
    ASSERT_TRUE(first.start(0, &error)) << error.toStdString();
    ASSERT_TRUE(second.start(0, &error)) << error.toStdString();
    // dialer-proxy makes second reachable only through first, although the rule names second
    // alone.
    useConfig("proxies:\n"
              "  - {name: first, type: http, server: 127.0.0.1, port: " + std::to_string(first.port()) + "}\n"
              "  - {name: second, type: socks5, server: 127.0.0.1, port: " + std::to_string(second.port()) +
              ", dialer-proxy: first}\n"
              "rules: [\"MATCH,second\"]\n");

    OriginServer origin;
    const std::string viaChain = httpGetViaProxy(listener.port(), origin.url(QStringLiteral("/chained")).toStdString());
    EXPECT_NE(viaChain.find("hello from origin"), std::string::npos) << viaChain;
    const std::string originPort = std::to_string(origin.port());
    // The first hop must be asked for the second's port, not the origin's; only the second learns
    // the real destination.
    EXPECT_EQ(order, (std::vector<std::string>{"first -> 127.0.0.1:" + std::to_string(second.port()),
                                               "second -> 127.0.0.1:" + originPort}));
    ASSERT_EQ(origin.heads.size(), 1u);
    // The last hop speaks SOCKS5, a plain tunnel, so the listener itself has to write the
    // origin-form request.
    EXPECT_EQ(origin.heads[0].rfind("GET /chained HTTP/1.1\r\n", 0), 0u) << origin.heads[0];

    // The delay test of the chained proxy takes the same way.
    order.clear();
    DelayTester tester;
    std::optional<int> delay;
    // The tester gets the resolved route directly and bypasses the fixture's listener, so the two
    // recorded entries come from the hops alone. The optional tells "no callback yet" apart from
    // any reported number.
    tester.test(profile.resolve("second"), origin.url(QStringLiteral("/delay")), 10'000, [&delay](int ms) { delay = ms; });
    ASSERT_TRUE(waitFor([&] { return delay.has_value(); }, 15'000));
    EXPECT_GT(*delay, 0);
    EXPECT_EQ(order.size(), 2u);
    EXPECT_EQ(origin.heads.back().rfind("HEAD /delay HTTP/1.1\r\n", 0), 0u) << origin.heads.back();
}
