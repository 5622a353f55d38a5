#pragma once

#include "profile.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace devcore {

// The client side of opening a tunnel through proxies chained one behind the other over a single
// connection: the connection goes to the first hop, which is asked (CONNECT or SOCKS5, with its
// credentials) for the second hop, and so on; the last hop is asked for the destination. Pure: it is fed
// what the hops answer and says what to send next.
class TunnelHandshake
{
  public:
    enum class State { running, done, failed };

    TunnelHandshake(std::vector<ProxyNode> hops, Destination destination);

    // The first request, for the first hop (the connection to it is open).
    std::string begin();
    // Bytes the hops answered; gives what to send next (empty while an answer is incomplete).
    std::string feed(std::string_view bytes);

    State state() const { return state_; }
    // Why the tunnel could not be opened, naming the hop.
    const std::string &error() const { return error_; }
    // Bytes that came after the last hop's answer: already the destination's.
    std::string takeLeftover();

  private:
    enum class Step { socksMethod, socksAuth, socksConnect, httpConnect };

    // The request that asks hop `index_` for the next target.
    std::string openHop();
    std::string socksConnectRequest() const;
    Destination nextTarget() const;
    std::string fail(const std::string &why);
    // The current hop answered yes: the next one is asked, or the tunnel is done.
    std::string advance(std::size_t consumed);

    std::vector<ProxyNode> hops_;
    Destination destination_;
    std::size_t index_ = 0;
    Step step_ = Step::httpConnect;
    State state_ = State::running;
    std::string buffer_;
    std::string error_;
};

} // namespace devcore
