/*
 * Feeds byte strings to the HTTP and SOCKS5 parsers and compares the results, with no sockets
 * involved. A parser looks at what has been received so far and answers done, incomplete or
 * failed; consumed then tells where the bytes after the message begin. The parsed HTTP request is
 * also the input of forwardHead, which writes the head for the next server.
 */
#include "proxy_protocol.h"

#include <gtest/gtest.h>

using namespace devcore;

namespace {

// One request and its expected result. The fields after errorStatus count only when the state is
// done; for other rows they are placeholders.
struct HttpCase
{
    std::string head;
    ParseState state;
    int errorStatus;
    bool tunnel;
    std::string host;
    quint16 port;
    std::string originTarget;
};

TEST(ProxyProtocol, ReadsHttpProxyRequests)
{
    // The host loses its brackets and any user:pw@ part but keeps its letter case, a fragment is
    // dropped, and an empty path becomes /. Port 80 is assumed for http, while CONNECT must name a
    // port from 1 to 65535. The last head has no end and exceeds kMaxHttpHead: it must fail with
    // 431, since reporting it as incomplete would let a client make the buffer grow without limit.
    const HttpCase cases[] = {
        {"GET http://example.com/a?b=1 HTTP/1.1\r\nHost: example.com\r\n\r\n", ParseState::done, 0, false,
         "example.com", 80, "/a?b=1"},
        {"GET http://Example.com:8080 HTTP/1.1\r\n\r\n", ParseState::done, 0, false, "Example.com", 8080,
         "/"},
        {"POST http://user:pw@[::1]:81/x#frag HTTP/1.0\r\n\r\n", ParseState::done, 0, false, "::1", 81, "/x"},
        {"CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n\r\n", ParseState::done, 0, true,
         "example.com", 443, ""},
        {"CONNECT [2001:db8::1]:8443 HTTP/1.1\r\n\r\n", ParseState::done, 0, true, "2001:db8::1", 8443, ""},
        {"GET http://example.com/ HTTP/1.1\r\nHost: x\r\n", ParseState::incomplete, 0, false, "", 0, ""},
        {"GET /origin-form HTTP/1.1\r\nHost: x\r\n\r\n", ParseState::failed, 400, false, "", 0, ""},
        {"GET https://example.com/ HTTP/1.1\r\n\r\n", ParseState::failed, 400, false, "", 0, ""},
        {"CONNECT example.com HTTP/1.1\r\n\r\n", ParseState::failed, 400, false, "", 0, ""},
        {"CONNECT example.com:0 HTTP/1.1\r\n\r\n", ParseState::failed, 400, false, "", 0, ""},
        {"CONNECT example.com:70000 HTTP/1.1\r\n\r\n", ParseState::failed, 400, false, "", 0, ""},
        {"GET http://example.com/ SPDY/3\r\n\r\n", ParseState::failed, 400, false, "", 0, ""},
        {"GET http://example.com/ HTTP/1.1\r\nno colon here\r\n\r\n", ParseState::failed, 400, false, "", 0,
         ""},
        {"GET http://example.com/ HTTP/1.1\r\nX: " + std::string(kMaxHttpHead, 'a'), ParseState::failed, 431,
         false, "", 0, ""},
    };
    for (const auto &c : cases) {
        const HttpProxyRequest r = parseHttpProxyRequest(c.head);
        SCOPED_TRACE(c.head.substr(0, 60));
        ASSERT_EQ(r.state, c.state);
        EXPECT_EQ(r.errorStatus, c.errorStatus);
        if (c.state != ParseState::done)
            continue;
        EXPECT_EQ(r.tunnel, c.tunnel);
        EXPECT_EQ(r.host, c.host);
        EXPECT_EQ(r.port, c.port);
        EXPECT_EQ(r.originTarget, c.originTarget);
        // These heads have no body behind them, so the whole input must be used up.
        EXPECT_EQ(r.consumed, c.head.size());
    }
}

TEST(ProxyProtocol, ForwardHeadDropsProxyHeadersAndClosesAfterOneRequest)
{
    const std::string head = "GET http://example.com:8080/p HTTP/1.1\r\nHost: example.com:8080\r\n"
                             "Proxy-Connection: keep-alive\r\nProxy-Authorization: Basic eDp5\r\n"
                             "Connection: keep-alive\r\nAccept: */*\r\n\r\nBODY";
    const HttpProxyRequest r = parseHttpProxyRequest(head);
    ASSERT_EQ(r.state, ParseState::done);
    // Parsing stops right after the blank line, leaving the body for the caller to pass on.
    EXPECT_EQ(head.substr(r.consumed), "BODY");

    // The client's keep-alive is replaced by close, so the connection ends after this one answer.
    EXPECT_EQ(forwardHead(r, false), "GET /p HTTP/1.1\r\nHost: example.com:8080\r\nAccept: */*\r\n"
                                     "Connection: close\r\n\r\n");
    // With true the absolute URI stays, as another proxy expects. The client's own
    // Proxy-Authorization is removed before the given one is added, so only one is sent.
    EXPECT_EQ(forwardHead(r, true, {{"Proxy-Authorization", "Basic dTpw"}}),
              "GET http://example.com:8080/p HTTP/1.1\r\nHost: example.com:8080\r\nAccept: */*\r\n"
              "Proxy-Authorization: Basic dTpw\r\nConnection: close\r\n\r\n");

    // A missing Host is supplied from the URI; an upgrade keeps its Connection header.
    const HttpProxyRequest upgrade = parseHttpProxyRequest(
        "GET http://[::1]:81/ws HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n");
    // The address gets its brackets back in Host, since otherwise its colons could not be told
    // from the one before the port.
    EXPECT_EQ(forwardHead(upgrade, false),
              "GET /ws HTTP/1.1\r\nHost: [::1]:81\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
}

TEST(ProxyProtocol, ReadsSocks5Greetings)
{
    struct Case
    {
        std::string bytes;
        ParseState state;
        bool noAuth;
    };
    // The second byte announces how many methods follow. 05 02 00 promises two and brings one, so
    // it is incomplete even though the wanted method is already there. A list without that method
    // is still well formed: it is done, and noAuth is false.
    const Case cases[] = {
        {std::string("\x05\x01\x00", 3), ParseState::done, true},
        {std::string("\x05\x02\x02\x00", 4), ParseState::done, true},
        {std::string("\x05\x01\x02", 3), ParseState::done, false},
        {std::string("\x05\x02\x00", 3), ParseState::incomplete, false},
        {std::string("\x05\x00", 2), ParseState::failed, false},
        {std::string("\x04\x01", 2), ParseState::failed, false},
    };
    for (const auto &c : cases) {
        const Socks5Greeting g = parseSocks5Greeting(c.bytes);
        EXPECT_EQ(g.state, c.state);
        EXPECT_EQ(g.noAuthOffered, c.noAuth);
    }
}

TEST(ProxyProtocol, ReadsSocks5Requests)
{
    struct Case
    {
        std::string bytes;
        ParseState state;
        std::uint8_t reply;
        std::string host;
        quint16 port;
    };
    // Fifteen zero bytes and a 1 form the address ::1; the port follows high byte first, 1 * 256 +
    // 187 = 443.
    std::string v6("\x05\x01\x00\x04", 4);
    v6 += std::string(15, '\0') + '\x01' + std::string("\x01\xBB", 2);
    // 0x0B announces a name of 11 bytes, so example.com makes 4 + 1 + 11 + 2 = 18 bytes, and the
    // row with only seven letters is incomplete. 1F 90 is 31 * 256 + 144 = 8080. The name is a
    // separate literal because its first e would otherwise be read as part of the escape before
    // it.
    const Case cases[] = {
        {std::string("\x05\x01\x00\x01\x7F\x00\x00\x01\x00\x50", 10), ParseState::done, 0, "127.0.0.1", 80},
        {std::string("\x05\x01\x00\x03\x0B"
                     "example.com"
                     "\x1F\x90",
                     18),
         ParseState::done, 0, "example.com", 8080},
        {v6, ParseState::done, 0, "::1", 443},
        {std::string("\x05\x01\x00\x03\x0B"
                     "example",
                     12),
         ParseState::incomplete, 0, "", 0},
        {std::string("\x05\x03\x00\x01\x7F\x00\x00\x01\x00\x50", 10), ParseState::failed,
         socks5::commandNotSupported, "", 0},
        {std::string("\x05\x01\x00\x07\x00\x00", 6), ParseState::failed, socks5::addressTypeNotSupported, "",
         0},
    };
    for (const auto &c : cases) {
        const Socks5Request r = parseSocks5Request(c.bytes);
        ASSERT_EQ(r.state, c.state);
        // On failure the parser also supplies the reply code to send, so the listener can tell the
        // client why; it is 0 in the other rows.
        EXPECT_EQ(r.replyCode, c.reply);
        if (c.state == ParseState::done) {
            EXPECT_EQ(r.host, c.host);
            EXPECT_EQ(r.port, c.port);
            EXPECT_EQ(r.consumed, c.bytes.size());
        }
    }
}

} // namespace
