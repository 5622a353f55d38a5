/*
 * Works out, without doing any I/O, the bytes that open a tunnel hop by hop over one connection.
 * begin() must come first: it settles the case of no hops and sets the step by which feed() reads
 * the first answer. feed() collects bytes in buffer_, parses them according to step_ and returns
 * the next request; a complete yes goes through advance(), which moves index_ to the next hop or
 * ends in the done state. Any refusal goes through fail(), and both end states are final.
 */
#include "tunnel_handshake.h"

#include "proxy_protocol.h"

#include <QHostAddress>
#include <utility>

namespace devcore {
namespace {

constexpr std::size_t kMaxReplyHead = 16 * 1024;

std::string authorityOf(const Destination &target)
{
    // A colon marks an IPv6 literal, whose own colons would blur with the port: ::1 with port 443
    // becomes [::1]:443. The host must therefore come without brackets.
    const bool v6 = target.host.find(':') != std::string::npos;
    return (v6 ? "[" + target.host + "]" : target.host) + ":" + std::to_string(target.port);
}

void appendPort(std::string &out, quint16 port)
{
    // High byte first, as SOCKS5 expects: 443 is sent as 0x01 0xBB.
    out.push_back(static_cast<char>(port >> 8));
    out.push_back(static_cast<char>(port & 0xFF));
}

} // namespace

TunnelHandshake::TunnelHandshake(std::vector<ProxyNode> hops, Destination destination)
    : hops_(std::move(hops)), destination_(std::move(destination))
{
}

std::string TunnelHandshake::begin()
{
    // openHop() reads hops_[index_], so an empty list has to finish here.
    if (hops_.empty()) {
        state_ = State::done;
        return {};
    }
    return openHop();
}

Destination TunnelHandshake::nextTarget() const
{
    // With two hops, the first is asked for the second's server and port, and the second for the
    // destination.
    if (index_ + 1 < hops_.size())
        return {hops_[index_ + 1].server, hops_[index_ + 1].port};
    return destination_;
}

std::string TunnelHandshake::openHop()
{
    const ProxyNode &hop = hops_[index_];
    if (hop.type == "socks5") {
        step_ = Step::socksMethod;
        // Either credential alone is enough to offer password login (2) beside no login (0); the
        // server picks one, and feed() follows its choice.
        const bool withAuth = !hop.username.empty() || !hop.password.empty();
        return withAuth ? std::string{'\x05', '\x02', '\x00', '\x02'} : std::string{'\x05', '\x01', '\x00'};
    }
    // Every type other than socks5 is spoken to as an HTTP proxy.
    step_ = Step::httpConnect;
    const std::string target = authorityOf(nextTarget());
    std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (!hop.username.empty() || !hop.password.empty())
        request += "Proxy-Authorization: " + basicCredentials(hop.username, hop.password) + "\r\n";
    return request + "\r\n";
}

std::string TunnelHandshake::socksConnectRequest() const
{
    const Destination target = nextTarget();
    std::string request{'\x05', '\x01', '\x00'};
    // A host name parses as neither protocol and is sent as text below, leaving the lookup to the
    // proxy.
    const QHostAddress literal(QString::fromStdString(target.host));
    if (literal.protocol() == QAbstractSocket::IPv4Protocol) {
        request.push_back('\x01');
        const quint32 v4 = literal.toIPv4Address();
        for (int shift = 24; shift >= 0; shift -= 8)
            request.push_back(static_cast<char>((v4 >> shift) & 0xFF));
    } else if (literal.protocol() == QAbstractSocket::IPv6Protocol) {
        request.push_back('\x04');
        const Q_IPV6ADDR v6 = literal.toIPv6Address();
        request.append(reinterpret_cast<const char *>(v6.c), 16);
    } else {
        request.push_back('\x03');
        request.push_back(static_cast<char>(target.host.size()));
        request += target.host;
    }
    appendPort(request, target.port);
    return request;
}

std::string TunnelHandshake::fail(const std::string &why)
{
    // Uses the current index_, so it must run before advance() moves on. feed() returns this empty
    // text directly, dropping requests gathered in the same call.
    state_ = State::failed;
    error_ = "chained proxy " + hops_[index_].name + ": " + why;
    return {};
}

std::string TunnelHandshake::advance(std::size_t consumed)
{
    // Only the answer just read is removed; what follows belongs to the next hop or, after the
    // last one, to takeLeftover().
    buffer_.erase(0, consumed);
    ++index_;
    if (index_ == hops_.size()) {
        state_ = State::done;
        return {};
    }
    return openHop();
}

std::string TunnelHandshake::feed(std::string_view bytes)
{
    // Bytes fed after the end are not buffered, so the leftover holds only what arrived up to the
    // read that completed the tunnel.
    if (state_ != State::running)
        return {};
    buffer_.append(bytes);
    std::string out;
    // One read may hold several answers (a hop answering at once and the next one behind it).
    while (state_ == State::running) {
        const ProxyNode &hop = hops_[index_];
        std::string next;
        switch (step_) {
        case Step::socksMethod: {
            if (buffer_.size() < 2)
                return out;
            // Read before the erase below, which shifts the buffer.
            const auto method = static_cast<std::uint8_t>(buffer_[1]);
            if (buffer_[0] != '\x05')
                return fail("not a SOCKS5 server");
            buffer_.erase(0, 2);
            if (method == 0x00) {
                step_ = Step::socksConnect;
                next = socksConnectRequest();
            } else if (method == 0x02 && (!hop.username.empty() || !hop.password.empty())) {
                // Each length travels in a single byte, so 255 is the most it can express.
                if (hop.username.size() > 255 || hop.password.size() > 255)
                    return fail("credentials too long");
                step_ = Step::socksAuth;
                next = std::string{'\x01', static_cast<char>(hop.username.size())} + hop.username +
                       static_cast<char>(hop.password.size()) + hop.password;
            } else {
                return fail("no acceptable authentication method");
            }
            break;
        }
        case Step::socksAuth:
            if (buffer_.size() < 2)
                return out;
            if (buffer_[1] != '\x00')
                return fail("authentication failed");
            buffer_.erase(0, 2);
            step_ = Step::socksConnect;
            next = socksConnectRequest();
            break;
        case Step::socksConnect: {
            // A name's length sits in the fifth byte, so the size of the reply cannot be worked
            // out from fewer.
            if (buffer_.size() < 5)
                return out;
            if (buffer_[0] != '\x05')
                return fail("not a SOCKS5 server");
            if (buffer_[1] != '\x00')
                return fail("connect refused with code " + std::to_string(static_cast<std::uint8_t>(buffer_[1])));
            // Four leading bytes, the address and a two-byte port: 10 for IPv4, 22 for IPv6, and 5
            // + 11 + 2 = 18 for an 11-letter name. The address is skipped unread.
            std::size_t length = 0;
            switch (buffer_[3]) {
            case '\x01':
                length = 4 + 4 + 2;
                break;
            case '\x04':
                length = 4 + 16 + 2;
                break;
            case '\x03':
                length = 5 + static_cast<std::uint8_t>(buffer_[4]) + 2;
                break;
            default:
                return fail("bad address type in the reply");
            }
            // Nothing has been consumed yet, so the next feed() parses this reply again from its
            // start.
            if (buffer_.size() < length)
                return out;
            next = advance(length);
            break;
        }
        case Step::httpConnect: {
            const auto end = buffer_.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (buffer_.size() > kMaxReplyHead)
                    return fail("reply head too long");
                return out;
            }
            // "HTTP/1.1 200 Connection established": any 2xx opens the tunnel.
            const auto space = buffer_.find(' ');
            // The first space may lie beyond the head, in bytes that followed it; comparing with
            // end keeps the status digit inside the head.
            if (buffer_.rfind("HTTP/", 0) != 0 || space == std::string::npos || space + 1 >= end ||
                buffer_[space + 1] != '2')
                return fail("CONNECT refused: " + buffer_.substr(0, buffer_.find("\r\n")));
            // The 4 covers the blank line: "HTTP/1.1 200 OK" ends at 15, so 19 bytes go.
            next = advance(end + 4);
            break;
        }
        }
        out += next;
        if (next.empty() && state_ == State::running)
            return out;
    }
    return out;
}

std::string TunnelHandshake::takeLeftover()
{
    // Meant for after the done state: earlier, the buffer may hold part of a hop's answer, and
    // emptying it would break the parsing.
    return std::exchange(buffer_, std::string());
}

} // namespace devcore
