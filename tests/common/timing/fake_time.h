#pragma once

#include "common/clock.h"

#include <chrono>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

// Something that ran, and when (ms since the test started).
struct Fired
{
    long long at;
    std::string what;
    bool operator==(const Fired &) const = default;
};

inline void PrintTo(const Fired &run, std::ostream *out)
{
    *out << run.what << "@" << run.at;
}

// A test whose appClock() is a FakeClock starting at 0 ms, with a log of what ran when.
class FakeTimeTest : public ::testing::Test
{
  protected:
    void advanceTo(long long at) { clock.advance(std::chrono::milliseconds{at} - clock.now()); }
    void record(std::string what) { runs.push_back({clock.now().count(), std::move(what)}); }

    FakeClock clock;
    ClockOverride use{clock};
    std::vector<Fired> runs;
};
