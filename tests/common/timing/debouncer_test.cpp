/*
 * Checks that a debouncer runs just the last call made for a key, once the key has been quiet for
 * the delay. A table of timed steps is played against the fake clock and compared with the log of
 * what ran when; the expected times come from the default delay of 600 ms unless a step gives its
 * own. Separate tests cover arguments, calls made from inside a running function, keys built from
 * enumerations and details, and pending runs whose debouncer or clock goes away.
 */
#include "common/debouncer.h"
#include "fake_time.h"

#include <QtCore/QString>
#include <stdexcept>
#include <tuple>

namespace {

enum class DebounceTag { save, apply };
// Its save has the same underlying value, 0, as DebounceTag::save, so a key made from the number
// alone would mix the two up.
enum class OtherTag { save };

struct DebounceStep
{
    long long at;
    DebounceTag tag;
    std::string label; // empty: cancel the tag
    // Empty leaves the choice to the debouncer's default delay.
    std::optional<std::chrono::milliseconds> duration = std::nullopt;
};

struct DebounceCase
{
    const char *name;
    std::vector<DebounceStep> steps;
    std::vector<Fired> expected;
};

void PrintTo(const DebounceCase &c, std::ostream *out)
{
    *out << c.name;
}

class DebouncerScenario : public FakeTimeTest, public ::testing::WithParamInterface<DebounceCase>
{
};

TEST_P(DebouncerScenario, RunsOnlyTheLastCallOfEachBurst)
{
    Debouncer debouncer;
    for (const auto &step : GetParam().steps) {
        // Time moves before the step is applied, so a run that is due by then happens first. In
        // the spaced case "one" runs at 600, and only then is "two" called.
        advanceTo(step.at);
        if (step.label.empty())
            debouncer.cancel(step.tag);
        else
            debouncer.call(
                step.tag, [this, label = step.label] { record(label); }, step.duration);
    }
    // Well past the longest delay in the table, so anything that wrongly stayed pending would show
    // up in the log.
    advanceTo(10'000);
    EXPECT_EQ(runs, GetParam().expected);
}

// The delay counts from the last call of a burst: calls at 0, 200 and 400 give one run at 400 +
// 600 = 1000. The cancelling case acts at 599, the last millisecond before the run would be due.
INSTANTIATE_TEST_SUITE_P(
    Cases, DebouncerScenario,
    ::testing::Values(
        DebounceCase{"BurstAtDefaultDelay",
                     {{0, DebounceTag::save, "first"}, {200, DebounceTag::save, "second"}, {400, DebounceTag::save, "third"}},
                     {{1000, "third"}}},
        DebounceCase{"TagsAreIndependent",
                     {{0, DebounceTag::save, "save"}, {300, DebounceTag::apply, "apply"}, {500, DebounceTag::save, "save again"}},
                     {{900, "apply"}, {1100, "save again"}}},
        DebounceCase{"GivenDuration", {{0, DebounceTag::save, "five seconds", 5s}}, {{5000, "five seconds"}}},
        DebounceCase{"CallsSpacedBeyondTheDelayAllRun",
                     {{0, DebounceTag::save, "one"}, {600, DebounceTag::save, "two"}},
                     {{600, "one"}, {1200, "two"}}},
        DebounceCase{"CancelDropsThePendingRun", {{0, DebounceTag::save, "dropped"}, {599, DebounceTag::save, ""}}, {}},
        DebounceCase{"CancelWithoutPendingRunThenCallSchedulesNormally",
                     {{0, DebounceTag::save, ""}, {100, DebounceTag::save, "after cancel"}},
                     {{700, "after cancel"}}}),
    [](const auto &info) { return info.param.name; });

using DebouncerTest = FakeTimeTest;

TEST_F(DebouncerTest, HandsTheLastCallsArgumentsToItsFunction)
{
    Debouncer debouncer;
    QString seenGroup, seenProxy;
    const auto select = [&](const QString &group, const QString &proxy) {
        seenGroup = group;
        seenProxy = proxy;
    };
    debouncer.call(DebounceTag::apply, select, std::tuple{QStringLiteral("Auto"), QStringLiteral("HK 1")});
    // Replaces the arguments and the delay together, so "JP 2" arrives at 100 rather than at 600.
    debouncer.call(DebounceTag::apply, select, std::tuple{QStringLiteral("Auto"), QStringLiteral("JP 2")}, 100ms);
    advanceTo(100);
    EXPECT_EQ(seenGroup, "Auto");
    EXPECT_EQ(seenProxy, "JP 2");
}

TEST_F(DebouncerTest, TagIsFreeBeforeTheFunctionRuns)
{
    Debouncer debouncer;
    debouncer.call(DebounceTag::save, [&] {
        // The key is released before its function starts. A call from inside therefore schedules a
        // new run, at 600 + 600 = 1200, instead of being lost when the first one finishes.
        EXPECT_FALSE(debouncer.isPending(DebounceTag::save));
        record("first");
        debouncer.call(DebounceTag::save, [&] { record("chained"); });
    });
    advanceTo(2000);
    EXPECT_EQ(runs, (std::vector<Fired>{{600, "first"}, {1200, "chained"}}));

    debouncer.call(DebounceTag::save, [] { throw std::runtime_error("save failed"); });
    // Scheduled at 2000, the run throws at 2600 and the exception passes through the advance. The
    // key must be free again even so, and the next call runs at 3200.
    EXPECT_THROW(advanceTo(2600), std::runtime_error);
    EXPECT_FALSE(debouncer.isPending(DebounceTag::save));
    debouncer.call(DebounceTag::save, [&] { record("after failure"); });
    advanceTo(3200);
    EXPECT_EQ(runs.back(), (Fired{3200, "after failure"}));
}

TEST_F(DebouncerTest, KeysOfOtherEnumerationsOrDetailsDoNotCollide)
{
    Debouncer debouncer;
    debouncer.call(DebounceTag::save, [&] { record("Tag::save"); });
    debouncer.call(OtherTag::save, [&] { record("OtherTag::save"); });
    debouncer.call({DebounceTag::apply, QStringLiteral("Auto")}, [&] { record("Auto"); });
    debouncer.call({DebounceTag::apply, QStringLiteral("Proxy")}, [&] { record("Proxy"); });
    // Replaces only the earlier "Auto" run and moves it to 700. "Proxy" shares the tag but has
    // another detail, so it keeps its own run at 600.
    debouncer.call(
        {DebounceTag::apply, QStringLiteral("Auto")}, [&] { record("Auto again"); }, 700ms);
    advanceTo(1000);
    const std::vector<Fired> expected{
        {600, "Tag::save"}, {600, "OtherTag::save"}, {600, "Proxy"}, {700, "Auto again"}};
    EXPECT_EQ(runs, expected);
}

TEST_F(DebouncerTest, DroppingTheDebouncerDropsItsPendingRuns)
{
    {
        Debouncer debouncer;
        // Destroying the debouncer at the end of the block has to cancel this run before the clock
        // reaches it.
        debouncer.call(DebounceTag::save, [&] { record("never"); });
    }
    advanceTo(1000);
    EXPECT_TRUE(runs.empty());
}

TEST(SharedDebouncerTest, IsOneInstanceOnTheCurrentClockAndSurvivesAClockChange)
{
    EXPECT_EQ(&debouncer(), &debouncer());
    {
        FakeClock first;
        ClockOverride use(first);
        debouncer().call(DebounceTag::save, [] {}); // left pending when this clock goes away
        EXPECT_TRUE(debouncer().isPending(DebounceTag::save));
    }
    FakeClock second;
    ClockOverride use(second);
    // The shared debouncer outlives the first clock, whose timer can no longer fire. Its key must
    // not count as pending for ever, and the next call has to use the clock that is current now.
    EXPECT_FALSE(debouncer().isPending(DebounceTag::save));
    bool ran = false;
    debouncer().call(DebounceTag::save, [&] { ran = true; });
    second.advance(600ms);
    EXPECT_TRUE(ran);
}

} // namespace
