/*
 * Drives TunnelHandshake without a network: the tests play the proxies, passing their answers to
 * feed() and comparing the bytes it returns for sending. begin() gives the first request and has
 * to come before any answer. Each later answer either moves the handshake on, towards the next hop
 * or the destination, or ends it in the failed state with an error that names the hop. Once it is
 * done, takeLeftover() hands over bytes that arrived behind the last answer.
 */
#include "tunnel_handshake.h"

#include <gtest/gtest.h>

using namespace devcore;

namespace {

// Credentials default to empty strings, which makes a hop without a login.
ProxyNode makeHop(const char *name, const char *type, const char *server, quint16 port, const char *user = "",
              const char *password = "")
{
    ProxyNode node;
    node.name = name;
    node.type = type;
    node.server = server;
    node.port = port;
    node.username = user;
    node.password = password;
    return node;
}

// Builds binary messages from ints, so that values above 127 need no cast at the call, and keeps
// zero bytes, at which a C string would end.
std::string octets(std::initializer_list<int> values)
{
    std::string out;
    for (const int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

// What each hop answers, in order, and what the handshake should send after each answer.
struct Exchange
{
    std::string answer;
    std::string expectedNext;
};

// Feeds the answers whole, or one byte at a time, and checks what goes out.
void play(const std::vector<ProxyNode> &hops, const Destination &destination, const std::string &first,
          const std::vector<Exchange> &exchanges, bool byteByByte)
{
    TunnelHandshake handshake(hops, destination);
    EXPECT_EQ(handshake.begin(), first);
    for (const Exchange &exchange : exchanges) {
        std::string sent;
        if (byteByByte) {
            // The output of all the single-byte feeds is joined before the comparison, so its
            // content is checked but not the byte at which it went out.
            for (const char c : exchange.answer)
                sent += handshake.feed(std::string_view(&c, 1));
        } else {
            sent = handshake.feed(exchange.answer);
        }
        EXPECT_EQ(sent, exchange.expectedNext);
    }
}

TEST(TunnelHandshake, AsksEachHopForTheNextWithItsCredentialsAndHandsOverWhatFollows)
{
    const std::vector<ProxyNode> hops{makeHop("node", "http", "10.0.0.1", 3128, "u", "p"),
                                      makeHop("landing", "socks5", "192.168.1.2", 1080, "me", "pw")};
    // The first hop is asked for the second hop's address, not for the destination. dTpw is the
    // Base64 form of "u:p", the first hop's own login.
    const std::string connect = "CONNECT 192.168.1.2:1080 HTTP/1.1\r\nHost: 192.168.1.2:1080\r\n"
                                "Proxy-Authorization: Basic dTpw\r\n\r\n";
    // After the 200 the SOCKS5 greeting offers two methods, 0 (none) and 2 (password). The choice
    // of 2 brings the login, with a length before each text: 2 "me", 2 "pw". Status 0 then brings
    // the connect request, where 3 marks a domain name, 11 is the length of "example.com" and 0,
    // 80 is the port.
    const std::vector<Exchange> exchanges{
        {"HTTP/1.1 200 Connection established\r\n\r\n", octets({5, 2, 0, 2})},
        {octets({5, 2}), octets({1, 2}) + "me" + octets({2}) + "pw"},
        {octets({1, 0}), octets({5, 1, 0, 3, 11}) + "example.com" + octets({0, 80})},
    };
    for (const bool byteByByte : {false, true}) {
        SCOPED_TRACE(byteByByte ? "byte by byte" : "whole answers");
        play(hops, Destination{"example.com", 80}, connect, exchanges, byteByByte);
    }

    // The last answer with the destination's first bytes behind it.
    TunnelHandshake handshake(hops, Destination{"10.1.2.3", 443});
    handshake.begin();
    handshake.feed("HTTP/1.1 200 OK\r\nVia: x\r\n\r\n");
    handshake.feed(octets({5, 2}));
    // An IPv4 destination goes out as address type 1 with four bytes, not as a name. The port is
    // high byte first: 1 * 256 + 187 = 443.
    EXPECT_EQ(handshake.feed(octets({1, 0})), octets({5, 1, 0, 1, 10, 1, 2, 3, 1, 187}));
    EXPECT_EQ(handshake.state(), TunnelHandshake::State::running);
    // The length of this answer depends on its address: five bytes up to the length 4, then "abcd"
    // and two port bytes, 11 in all. What follows belongs to the destination, although it looks
    // like a proxy's answer.
    handshake.feed(octets({5, 0, 0, 3, 4}) + "abcd" + octets({0, 1}) + "HTTP/1.1 200 OK");
    EXPECT_EQ(handshake.state(), TunnelHandshake::State::done);
    EXPECT_EQ(handshake.takeLeftover(), "HTTP/1.1 200 OK");
}

TEST(TunnelHandshake, FailsNamingTheHopThatRefused)
{
    struct Case
    {
        const char *name;
        std::vector<ProxyNode> hops;
        std::vector<std::string> answers;
        const char *error;
    };
    // The last answer of each case is the one that fails. In the second case the HTTP hop has
    // already agreed, so the error names "landing"; 0xFF is the SOCKS5 value for no acceptable
    // method. The code 5 in the fourth case is the second byte of the connect reply. In the last
    // case the first byte is "H" where version 5 belongs.
    const Case cases[] = {
        {"CONNECT refused",
         {makeHop("node", "http", "10.0.0.1", 3128), makeHop("landing", "socks5", "10.0.0.2", 1080)},
         {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"},
         "chained proxy node: CONNECT refused: HTTP/1.1 407 Proxy Authentication Required"},
        {"no acceptable method",
         {makeHop("node", "http", "10.0.0.1", 3128), makeHop("landing", "socks5", "10.0.0.2", 1080)},
         {"HTTP/1.0 200 OK\r\n\r\n", octets({5, 0xFF})},
         "chained proxy landing: no acceptable authentication method"},
        {"password refused",
         {makeHop("node", "socks5", "10.0.0.1", 1080, "u", "bad"), makeHop("landing", "http", "10.0.0.2", 8080)},
         {octets({5, 2}), octets({1, 1})},
         "chained proxy node: authentication failed"},
        {"connect refused",
         {makeHop("node", "socks5", "10.0.0.1", 1080), makeHop("landing", "http", "10.0.0.2", 8080)},
         {octets({5, 0}), octets({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})},
         "chained proxy node: connect refused with code 5"},
        {"not a proxy", {makeHop("node", "socks5", "10.0.0.1", 1080)}, {"HTTP/1.1 400 Bad Request\r\n\r\n"},
         "chained proxy node: not a SOCKS5 server"},
    };
    for (const Case &c : cases) {
        TunnelHandshake handshake(c.hops, Destination{"example.com", 443});
        handshake.begin();
        // The requests that feed() returns are ignored here; only the final state and the error
        // count.
        for (const std::string &answer : c.answers)
            handshake.feed(answer);
        EXPECT_EQ(handshake.state(), TunnelHandshake::State::failed) << c.name;
        EXPECT_EQ(handshake.error(), c.error) << c.name;
    }
}

} // namespace
