/*
 * Checks how Snowflake packs a millisecond count, a worker number and a per-millisecond sequence
 * into one 64-bit id. Most tests hand the generator a clock that they step by hand in
 * microseconds, then compare the ids with values computed by shifting. The last two go through
 * buildId and the shared snowflake() generator without such a clock, so for fresh ids they check
 * order and uniqueness instead of exact values.
 */
#include "common/snowflake.h"

#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <thread>

namespace {

// A wall clock the test moves by hand. Scripted readings are consumed first; after that it keeps
// returning `now`.
struct ManualClock
{
    explicit ManualClock(qint64 start) : now(start) {}

    qint64 now = 0;
    std::deque<qint64> script;
    int reads = 0;

    Snowflake::MicrosClock function()
    {
        // The lambda holds a pointer to this clock, so the clock must outlive the generator and
        // must not be moved; each test declares it before the generator.
        return [this] {
            ++reads;
            if (!script.empty()) {
                now = script.front();
                script.pop_front();
            }
            return now;
        };
    }
};

constexpr qint64 kMs = 1000;
constexpr qint64 kStart = (Snowflake::kEpochMs + 1000) * kMs;

qint64 expectedId(qint64 unixMs, qint64 sequence)
{
    // The sequence fills the low 12 bits, the worker number 1 sits above it, and time starts at
    // bit 22. For 1000 ms after the epoch and sequence 0 that is 4194304000 + 4096 = 4194308096.
    return ((unixMs - Snowflake::kEpochMs) << 22) | (qint64(1) << 12) | sequence;
}

TEST(Snowflake, LaysOutTimeWorkerAndSequence)
{
    ManualClock clock(kStart);
    Snowflake generator(clock.function());
    const qint64 first = generator.id();
    EXPECT_EQ(first, expectedId(Snowflake::kEpochMs + 1000, 0));
    EXPECT_EQ(first & 0xFFF, 0);
    EXPECT_NE(first & 0x1000, 0);
    EXPECT_EQ(generator.id(), first + 1); // same millisecond
    clock.now += 999;                     // still the same millisecond
    EXPECT_EQ(generator.id(), first + 2);
    clock.now += 1;
    EXPECT_EQ(generator.id(), expectedId(Snowflake::kEpochMs + 1001, 0));
}

TEST(Snowflake, WaitsForTheNextMillisecondAfter4096Ids)
{
    ManualClock clock(kStart);
    Snowflake generator(clock.function());
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(generator.id() & 0xFFF, i);
    // The clock stays put for a few more readings: the call must spin until it moves on.
    clock.script = {kStart, kStart + 10, kStart + 500, kStart + kMs};
    const int readsBefore = clock.reads;
    // Sequence numbers 0 to 4095 are used up, so this call may not return within the same
    // millisecond. It reads +0, +10 and +500 µs, all still in the old one, then +1000, which
    // restarts the sequence at 0.
    EXPECT_EQ(generator.id(), expectedId(Snowflake::kEpochMs + 1001, 0));
    EXPECT_EQ(clock.reads - readsBefore, 4);
}

TEST(Snowflake, RefusesAClockThatWentBackAndKeepsItsState)
{
    ManualClock clock(kStart);
    Snowflake generator(clock.function());
    const qint64 first = generator.id();
    clock.now -= 5 * kMs;
    try {
        generator.id();
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument &error) {
        EXPECT_STREQ(error.what(), "Clock moved backwards. Refusing to generate id for 5 milliseconds");
    }
    clock.now = kStart;
    // Getting first + 1 shows that the refused call changed neither the remembered time nor the
    // sequence.
    EXPECT_EQ(generator.id(), first + 1);
}

TEST(Snowflake, EpochAndEarlierClocks)
{
    ManualClock clock(Snowflake::kEpochMs * kMs);
    Snowflake generator(clock.function());
    EXPECT_EQ(generator.id(), 4096);
    // A clock a second before the epoch.
    ManualClock early((Snowflake::kEpochMs - 1000) * kMs + 999);
    Snowflake earlyGenerator(early.function());
    const qint64 earlyId = earlyGenerator.id();
    // The extra 999 µs are dropped, leaving -1000 ms; shifted left by 22 and with the worker bit
    // set this is -4194299904.
    EXPECT_EQ(earlyId, expectedId(Snowflake::kEpochMs - 1000, 0));
    EXPECT_LT(earlyId, 0);
}

TEST(Snowflake, BuildIdKeepsAGivenId)
{
    EXPECT_EQ(Snowflake::buildId(0), 0);
    EXPECT_EQ(Snowflake::buildId(42), 42);
    const qint64 a = Snowflake::buildId(std::nullopt);
    const qint64 b = Snowflake::buildId(std::nullopt);
    EXPECT_GT(a, 0);
    EXPECT_GT(b, a);
}

TEST(Snowflake, SharedGeneratorNeverRepeatsAcrossThreads)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 20000;
    // Sized before the threads start: each thread fills its own element without a lock, and a
    // reallocation would pull that element away.
    std::vector<std::vector<qint64>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&ids, t] {
            ids[std::size_t(t)].reserve(kPerThread);
            for (int i = 0; i < kPerThread; ++i)
                ids[std::size_t(t)].push_back(snowflake().id());
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    std::set<qint64> unique;
    for (const auto &list : ids) {
        // is_sorted lets equal neighbours pass; the set's size of 80000 is what rules out
        // duplicates.
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        unique.insert(list.begin(), list.end());
    }
    EXPECT_EQ(unique.size(), std::size_t(kThreads * kPerThread));
}

} // namespace
