/*
 * Runs a throttler on simulated time and checks which functions ran, at which millisecond, and
 * which calls were dropped. The parameterized test plays a table of steps against a new throttler:
 * move the clock, call or cancel, then compare the recorded runs with the expected ones. The tests
 * after it cover functions that throw or call back into the throttler while it runs them, and the
 * shared instance, which outlives a single clock.
 */
#include "common/throttler.h"
#include "fake_time.h"

#include <stdexcept>

namespace {

enum class Tag { logs, renderPause };

struct Step
{
    long long at;
    Tag tag;
    std::string label; // empty: cancel the tag
    bool fire = false;
    bool dropped = false; // what call() should answer
    // Empty leaves the window at the throttler's own length, 600 ms in the logs rows; 5s from a
    // call at 100 gives a run at 5100.
    std::optional<std::chrono::milliseconds> duration = std::nullopt;
};

struct ThrottleCase
{
    const char *name;
    std::vector<Step> steps;
    std::vector<Fired> expected;
};

void PrintTo(const ThrottleCase &c, std::ostream *out)
{
    *out << c.name;
}

class ThrottlerScenario : public FakeTimeTest, public ::testing::WithParamInterface<ThrottleCase>
{
};

TEST_P(ThrottlerScenario, LetsOneCallPerWindowThrough)
{
    Throttler throttler;
    for (const auto &step : GetParam().steps) {
        advanceTo(step.at);
        if (step.label.empty()) {
            throttler.cancel(step.tag);
            continue;
        }
        const bool dropped = throttler.call(step.tag, [this, label = step.label] { record(label); },
                                            {.duration = step.duration, .fire = step.fire});
        EXPECT_EQ(dropped, step.dropped) << step.label << " at " << step.at;
    }
    // Goes past the end of the longest window in the table, so that a run that should have been
    // cancelled shows up too: "dropped" would fire at 5000.
    advanceTo(10'000);
    EXPECT_EQ(runs, GetParam().expected);
}

// In Trailing, the call at 0 opens a window and runs at its end, 600; the one at 100 falls inside
// and is lost; the one at 700 opens the next window and runs at 1300.
INSTANTIATE_TEST_SUITE_P(Cases, ThrottlerScenario,
                         ::testing::Values(ThrottleCase{"Trailing",
                                                        {{0, Tag::logs, "opens"},
                                                         {100, Tag::logs, "during window", false, true},
                                                         {700, Tag::logs, "next window"}},
                                                        {{600, "opens"}, {1300, "next window"}}},
                                           ThrottleCase{"Leading",
                                                        {{0, Tag::logs, "at once", true},
                                                         {300, Tag::logs, "during window", true, true},
                                                         {600, Tag::logs, "window over", true}},
                                                        {{0, "at once"}, {600, "window over"}}},
                                           ThrottleCase{"TagsAreIndependent",
                                                        {{0, Tag::logs, "logs"},
                                                         {100, Tag::renderPause, "pause", false, false, 5s}},
                                                        {{600, "logs"}, {5100, "pause"}}},
                                           ThrottleCase{
                                               "CancelDropsTheTrailingRunAndFreesTheTag",
                                               {{0, Tag::renderPause, "dropped", false, false, 5s},
                                                {1000, Tag::renderPause, ""},
                                                {1000, Tag::renderPause, "reopened", false, false, 5s}},
                                               {{6000, "reopened"}}},
                                           ThrottleCase{"CancelWithoutWindowDoesNothing",
                                                        {{0, Tag::logs, ""}, {0, Tag::logs, "opens"}},
                                                        {{600, "opens"}}}),
                         [](const auto &info) { return info.param.name; });

using ThrottlerTest = FakeTimeTest;

TEST_F(ThrottlerTest, FailingLeadingCallOpensNoWindow)
{
    Throttler throttler;
    EXPECT_THROW(throttler.call(Tag::logs, [] { throw std::runtime_error("failed"); }, {.fire = true}),
                 std::runtime_error);
    EXPECT_FALSE(throttler.isPending(Tag::logs));
    EXPECT_FALSE(throttler.call(Tag::logs, [&] { record("next"); }, {.fire = true}));
    EXPECT_EQ(runs, (std::vector<Fired>{{0, "next"}}));
}

TEST_F(ThrottlerTest, WindowStaysOpenWhileTheTrailingFunctionRunsAndClosesEvenIfItFails)
{
    Throttler throttler;
    bool droppedInside = false;
    throttler.call(Tag::logs, [&] {
        // The tag still counts as pending while its own function runs, so this call is dropped and
        // "inner" is never recorded.
        droppedInside = throttler.call(Tag::logs, [&] { record("inner"); });
        throw std::runtime_error("refresh failed");
    });
    // The trailing function runs while the clock advances, so its exception comes out of
    // advanceTo().
    EXPECT_THROW(advanceTo(600), std::runtime_error);
    EXPECT_TRUE(droppedInside);
    EXPECT_FALSE(throttler.isPending(Tag::logs));
    EXPECT_FALSE(throttler.call(Tag::logs, [&] { record("after failure"); }));
    advanceTo(1200);
    EXPECT_EQ(runs, (std::vector<Fired>{{1200, "after failure"}}));
}

TEST_F(ThrottlerTest, WindowOpenedAfterCancelInsideTheFunctionIsKept)
{
    Throttler throttler;
    throttler.call(Tag::logs, [&] {
        throttler.cancel(Tag::logs);
        // The cancel has freed the tag, so this opens a second window from 600 to 1200. Finishing
        // the outer function must not close it, or "reopened" would be lost.
        throttler.call(Tag::logs, [&] { record("reopened"); });
    });
    advanceTo(600);
    EXPECT_TRUE(throttler.isPending(Tag::logs));
    advanceTo(1200);
    EXPECT_EQ(runs, (std::vector<Fired>{{1200, "reopened"}}));
}

TEST(SharedThrottlerTest, IsOneInstanceAndIsNotStuckByAClockThatWentAway)
{
    EXPECT_EQ(&throttler(), &throttler());
    {
        FakeClock first;
        ClockOverride use(first);
        // Leaves a window pending when its clock is destroyed at the end of the block. If the
        // throttler still waited for that clock, the call under the second one would be dropped.
        EXPECT_FALSE(throttler().call(Tag::logs, [] {}));
    }
    FakeClock second;
    ClockOverride use(second);
    bool ran = false;
    EXPECT_FALSE(throttler().call(Tag::logs, [&] { ran = true; }));
    second.advance(600ms);
    EXPECT_TRUE(ran);
}

} // namespace
