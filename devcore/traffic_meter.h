#pragma once

#include <cstdint>

namespace devcore {

struct TrafficAmount
{
    std::uint64_t up = 0;
    std::uint64_t down = 0;
    bool operator==(const TrafficAmount &) const = default;
};

// Byte counts of the relayed connections: totals since the start (or the last reset), and the rate of the
// last full second. Connections that left through a proxy are also counted apart, for the only-proxy views.
class TrafficMeter
{
  public:
    void add(bool viaProxy, std::uint64_t up, std::uint64_t down)
    {
        all_.up += up;
        all_.down += down;
        if (viaProxy) {
            proxy_.up += up;
            proxy_.down += down;
        }
    }

    TrafficAmount total(bool onlyProxy) const { return onlyProxy ? proxy_ : all_; }
    TrafficAmount rate(bool onlyProxy) const { return onlyProxy ? rateProxy_ : rateAll_; }

    // Called once a second: the bytes since the previous tick become the current rate.
    void tick()
    {
        rateAll_ = {all_.up - markAll_.up, all_.down - markAll_.down};
        rateProxy_ = {proxy_.up - markProxy_.up, proxy_.down - markProxy_.down};
        markAll_ = all_;
        markProxy_ = proxy_;
    }

    void reset() { *this = TrafficMeter{}; }

  private:
    TrafficAmount all_, proxy_;
    TrafficAmount markAll_, markProxy_;
    TrafficAmount rateAll_, rateProxy_;
};

} // namespace devcore
