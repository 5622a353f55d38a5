#pragma once

#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The inbound side of the mixed port: reading an HTTP proxy request or a SOCKS5 handshake from the
// bytes a client has sent so far. Every parser is pure: it looks at the buffer and says whether it
// needs more bytes, failed, or is done and how many bytes it used.
namespace devcore {

enum class ParseState { incomplete, done, failed };

inline constexpr std::size_t kMaxHttpHead = 64 * 1024;

struct HttpProxyRequest
{
    ParseState state = ParseState::incomplete;
    int errorStatus = 0;  // the status to answer with when failed (400, 431, 501)
    bool tunnel = false;  // CONNECT
    bool upgrade = false; // the client asked to switch protocols (keeps its Connection header)
    std::string method;
    std::string host; // without brackets for IPv6 literals
    quint16 port = 0;
    std::string originTarget;   // path and query for the origin server
    std::string absoluteTarget; // the absolute URI as an upstream proxy expects it
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers; // without hop-by-hop and proxy headers
    std::size_t consumed = 0;                                 // length of the head, blank line included
};

HttpProxyRequest parseHttpProxyRequest(std::string_view buffer);

// The head to send on: in origin form to the server itself, or in absolute form to an upstream HTTP
// proxy (then with extraHeaders such as its Proxy-Authorization). Adds "Connection: close" unless the
// client asked for an upgrade, since one forwarded request is served per connection.
std::string forwardHead(const HttpProxyRequest &request, bool absoluteForm,
                        const std::vector<std::pair<std::string, std::string>> &extraHeaders = {});

std::string httpErrorResponse(int status, std::string_view reason);

struct Socks5Greeting
{
    ParseState state = ParseState::incomplete;
    bool noAuthOffered = false;
    std::size_t consumed = 0;
};

Socks5Greeting parseSocks5Greeting(std::string_view buffer);

namespace socks5 {
inline constexpr std::uint8_t succeeded = 0x00;
inline constexpr std::uint8_t generalFailure = 0x01;
inline constexpr std::uint8_t notAllowed = 0x02;
inline constexpr std::uint8_t networkUnreachable = 0x03;
inline constexpr std::uint8_t hostUnreachable = 0x04;
inline constexpr std::uint8_t connectionRefused = 0x05;
inline constexpr std::uint8_t ttlExpired = 0x06;
inline constexpr std::uint8_t commandNotSupported = 0x07;
inline constexpr std::uint8_t addressTypeNotSupported = 0x08;
} // namespace socks5

struct Socks5Request
{
    ParseState state = ParseState::incomplete;
    std::uint8_t replyCode = socks5::succeeded; // what to answer when failed
    std::string host;
    quint16 port = 0;
    std::size_t consumed = 0;
};

Socks5Request parseSocks5Request(std::string_view buffer);

// A reply to a SOCKS5 request with the bound address 0.0.0.0:0.
std::string socks5Reply(std::uint8_t code);

// "HTTP/1.1 200 Connection established" and the blank line.
std::string_view tunnelEstablishedResponse();

// "user:pass" in the Basic scheme.
std::string basicCredentials(std::string_view user, std::string_view password);

} // namespace devcore
