/*
 * Turns the bytes a client has sent so far into an HTTP proxy request or a SOCKS5 greeting and
 * request, and builds the replies and heads that are sent back or onward. The parsers keep no
 * state between calls: the caller appends to its buffer, parses again from the start, and on done
 * drops the consumed bytes, because what follows them belongs to the next step. A plain HTTP
 * request ends up with both an origin and an absolute target, and forwardHead later picks one. A
 * SOCKS5 client passes through two parsers in order, greeting first and request second.
 */
#include "proxy_protocol.h"

#include <QByteArray>
#include <QHostAddress>
#include <algorithm>
#include <cctype>
#include <charconv>

namespace devcore {
namespace {

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because this form of std::equal trusts b to be as long as a.
    // The casts matter too: std::tolower is undefined for negative values, which a plain char
    // above 0x7F can be.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Accepts decimal digits that fill the whole text and give 1 to 65535. "443" passes, while "",
// "+80", "80x", "0" and "65536" fail and leave port untouched.
bool parsePort(std::string_view text, quint16 &port)
{
    unsigned value = 0;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || p != text.data() + text.size() || value == 0 || value > 65535)
        return false;
    port = static_cast<quint16>(value);
    return true;
}

// "host", "host:port", "[v6]" or "[v6]:port"; userinfo is dropped.
bool parseAuthority(std::string_view authority, quint16 defaultPort, std::string &host, quint16 &port)
{
    // The last '@' ends the userinfo, so "user:p@ss@host:81" still leaves "host:81".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (authority.empty())
        return false;
    std::string_view portText;
    if (authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        // With close as the index of ']', the address has close - 1 characters: "[::1]:443" has
        // close 4 and gives "::1". After the bracket there may be nothing or a colon, so "[::1]x"
        // fails.
        host = std::string(authority.substr(1, close - 1));
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return false;
            portText = rest.substr(1);
        }
    } else {
        const auto colon = authority.rfind(':');
        if (colon != std::string_view::npos) {
            host = std::string(authority.substr(0, colon));
            portText = authority.substr(colon + 1);
        } else {
            host = std::string(authority);
        }
    }
    if (host.empty())
        return false;
    // A missing port and a bare trailing colon, as in "host:", both end here. CONNECT passes 0 as
    // the default and so must name its port, while plain requests fall back to 80.
    if (portText.empty()) {
        if (defaultPort == 0)
            return false;
        port = defaultPort;
        return true;
    }
    return parsePort(portText, port);
}

bool isHopByHop(std::string_view name)
{
    for (std::string_view hop : {"Connection", "Proxy-Connection", "Keep-Alive", "Proxy-Authorization",
                                 "Proxy-Authenticate", "TE", "Trailer"})
        if (equalsIgnoreCase(name, hop))
            return true;
    return false;
}

// Starts from a fresh result, so fields filled before the error was found don't reach the caller
// and consumed stays 0.
HttpProxyRequest failed(int status)
{
    HttpProxyRequest r;
    r.state = ParseState::failed;
    r.errorStatus = status;
    return r;
}

} // namespace

HttpProxyRequest parseHttpProxyRequest(std::string_view buffer)
{
    const auto end = buffer.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        // Without this limit a client that sends no blank line would make the caller's buffer grow
        // forever. The check below applies the same limit to a head that arrived complete,
        // counting its four closing bytes.
        if (buffer.size() > kMaxHttpHead)
            return failed(431);
        return {};
    }
    if (end + 4 > kMaxHttpHead)
        return failed(431);

    HttpProxyRequest request;
    request.consumed = end + 4;
    const std::string_view head = buffer.substr(0, end);
    const auto lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);

    // The method ends at the first space and the version starts after the last. In "CONNECT
    // example.com:443 HTTP/1.1" these are at 7 and 23, so the target is the 15 characters from
    // index 8. A line with no space or just one is refused.
    const auto firstSpace = requestLine.find(' ');
    const auto lastSpace = requestLine.rfind(' ');
    if (firstSpace == std::string_view::npos || lastSpace == firstSpace)
        return failed(400);
    request.method = std::string(requestLine.substr(0, firstSpace));
    const std::string_view target = trimmed(requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1));
    request.version = std::string(requestLine.substr(lastSpace + 1));
    if (!request.version.starts_with("HTTP/1.") || request.method.empty() || target.empty())
        return failed(400);

    bool connectionUpgrade = false;
    bool hasHost = false;
    std::string_view rest = lineEnd == std::string_view::npos ? std::string_view{} : head.substr(lineEnd + 2);
    while (!rest.empty()) {
        // The head was cut before its closing blank line, so the last header has no line break
        // after it. find then returns npos, which makes the line run to the end and empties rest.
        const auto next = rest.find("\r\n");
        const std::string_view line = rest.substr(0, next);
        rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 2);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return failed(400);
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimmed(line.substr(colon + 1));
        // Must come before the hop-by-hop test, which drops this header. The wish to upgrade
        // survives as a flag, found by substring so that a list such as "keep-alive, Upgrade" also
        // counts, and forwardHead writes a new Connection header from it.
        if (equalsIgnoreCase(name, "Connection")) {
            std::string lowered(value);
            std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            connectionUpgrade = lowered.find("upgrade") != std::string::npos;
        }
        if (isHopByHop(name))
            continue;
        if (equalsIgnoreCase(name, "Host"))
            hasHost = true;
        request.headers.emplace_back(std::string(name), std::string(value));
    }

    if (equalsIgnoreCase(request.method, "CONNECT")) {
        request.tunnel = true;
        if (!parseAuthority(target, 0, request.host, request.port))
            return failed(400);
        request.state = ParseState::done;
        return request;
    }

    // A proxy is asked in absolute form; an origin-form request means the client took us for a server.
    constexpr std::string_view scheme = "http://";
    if (target.size() <= scheme.size() || !equalsIgnoreCase(target.substr(0, scheme.size()), scheme))
        return failed(400);
    const std::string_view afterScheme = target.substr(scheme.size());
    const auto pathStart = afterScheme.find_first_of("/?#");
    const std::string_view authority = afterScheme.substr(0, pathStart);
    if (!parseAuthority(authority, 80, request.host, request.port))
        return failed(400);
    std::string path =
        pathStart == std::string_view::npos ? std::string() : std::string(afterScheme.substr(pathStart));
    if (const auto hash = path.find('#'); hash != std::string::npos)
        path.erase(hash);
    if (path.empty() || path.front() != '/')
        path.insert(0, "/");
    request.originTarget = path;
    // Rebuilt from host and port, so credentials written into the URI go no further.
    std::string hostPort =
        request.host.find(':') != std::string::npos ? "[" + request.host + "]" : request.host;
    // A host containing a colon has been given its brackets back by now, so the port can't be
    // mistaken for part of an IPv6 address. Port 80 is left out: "::1" with 8080 gives
    // "[::1]:8080", with 80 just "[::1]".
    if (request.port != 80)
        hostPort += ":" + std::to_string(request.port);
    request.absoluteTarget = "http://" + hostPort + path;
    request.upgrade = connectionUpgrade;
    if (!hasHost)
        request.headers.insert(request.headers.begin(), {"Host", hostPort});
    request.state = ParseState::done;
    return request;
}

std::string forwardHead(const HttpProxyRequest &request, bool absoluteForm,
                        const std::vector<std::pair<std::string, std::string>> &extraHeaders)
{
    std::string out;
    out += request.method;
    out += ' ';
    // Both targets stay empty for a CONNECT request, so this function is for plain requests.
    out += absoluteForm ? request.absoluteTarget : request.originTarget;
    out += ' ';
    out += request.version;
    out += "\r\n";
    for (const auto &[name, value] : request.headers)
        out += name + ": " + value + "\r\n";
    for (const auto &[name, value] : extraHeaders)
        out += name + ": " + value + "\r\n";
    out += request.upgrade ? "Connection: Upgrade\r\n" : "Connection: close\r\n";
    out += "\r\n";
    return out;
}

std::string httpErrorResponse(int status, std::string_view reason)
{
    const std::string body = std::string(reason) + "\n";
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    out += "Content-Type: text/plain; charset=utf-8\r\n";
    // Counts bytes including the newline added to the body: "Forbidden" gives 10.
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += body;
    return out;
}

Socks5Greeting parseSocks5Greeting(std::string_view buffer)
{
    Socks5Greeting greeting;
    if (buffer.size() < 2)
        return greeting;
    // The first byte is the protocol version and the second the number of method bytes that
    // follow. Both can be judged before the methods arrive, so a wrong version or an empty list
    // fails early.
    if (static_cast<std::uint8_t>(buffer[0]) != 0x05 || buffer[1] == 0) {
        greeting.state = ParseState::failed;
        return greeting;
    }
    const std::size_t count = static_cast<std::uint8_t>(buffer[1]);
    if (buffer.size() < 2 + count)
        return greeting;
    for (std::size_t i = 0; i < count; ++i)
        if (buffer[2 + i] == 0x00)
            greeting.noAuthOffered = true;
    greeting.consumed = 2 + count;
    greeting.state = ParseState::done;
    return greeting;
}

Socks5Request parseSocks5Request(std::string_view buffer)
{
    Socks5Request request;
    if (buffer.size() < 4)
        return request;
    // Captures request by reference and returns a copy, so the result keeps whatever had been
    // filled in up to that point.
    const auto fail = [&](std::uint8_t code) {
        request.state = ParseState::failed;
        request.replyCode = code;
        return request;
    };
    if (static_cast<std::uint8_t>(buffer[0]) != 0x05)
        return fail(socks5::generalFailure);
    const std::uint8_t command = static_cast<std::uint8_t>(buffer[1]);
    const std::uint8_t addressType = static_cast<std::uint8_t>(buffer[3]);
    // Index of the next unread byte. Each case waits for its address and the two port bytes
    // together, then moves this past the address, so the port can be read the same way for all
    // types.
    std::size_t at = 4;
    switch (addressType) {
    case 0x01: {
        if (buffer.size() < at + 4 + 2)
            return request;
        const auto *b = reinterpret_cast<const unsigned char *>(buffer.data() + at);
        request.host = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
                       std::to_string(b[3]);
        at += 4;
        break;
    }
    case 0x03: {
        if (buffer.size() < at + 1)
            return request;
        const std::size_t length = static_cast<std::uint8_t>(buffer[at]);
        // One length byte, the name and two port bytes. For "example.com" the whole request is 4 +
        // 1 + 11 + 2 = 18 bytes, and the port starts at index 16.
        if (buffer.size() < at + 1 + length + 2)
            return request;
        if (length == 0)
            return fail(socks5::generalFailure);
        request.host = std::string(buffer.substr(at + 1, length));
        at += 1 + length;
        break;
    }
    case 0x04: {
        if (buffer.size() < at + 16 + 2)
            return request;
        request.host =
            QHostAddress(reinterpret_cast<const quint8 *>(buffer.data() + at)).toString().toStdString();
        at += 16;
        break;
    }
    default:
        return fail(socks5::addressTypeNotSupported);
    }
    // The port is sent high byte first: 0x01 0xBB gives 256 + 187 = 443. The casts keep bytes
    // above 0x7F from being sign-extended.
    request.port = static_cast<quint16>((static_cast<std::uint8_t>(buffer[at]) << 8) |
                                        static_cast<std::uint8_t>(buffer[at + 1]));
    request.consumed = at + 2;
    if (command != 0x01) // only CONNECT: no BIND, and UDP ASSOCIATE needs a relay this core does not run
        return fail(socks5::commandNotSupported);
    request.state = ParseState::done;
    return request;
}

std::string socks5Reply(std::uint8_t code)
{
    // Built from a character list because a string literal would end at the first zero byte. The
    // reply is 10 bytes: version, code, reserved, address type 1 for IPv4, four address bytes and
    // two port bytes.
    return std::string{
        '\x05', static_cast<char>(code), '\x00', '\x01', '\x00', '\x00', '\x00', '\x00', '\x00', '\x00'};
}

std::string_view tunnelEstablishedResponse()
{
    // The view points at a string literal, so it stays valid after the return.
    return "HTTP/1.1 200 Connection established\r\n\r\n";
}

std::string basicCredentials(std::string_view user, std::string_view password)
{
    // The sizes are passed explicitly because a string_view need not end in a zero byte.
    const QByteArray joined = QByteArray(user.data(), static_cast<qsizetype>(user.size())) + ':' +
                              QByteArray(password.data(), static_cast<qsizetype>(password.size()));
    return "Basic " + joined.toBase64().toStdString();
}

} // namespace devcore
