#include "common/debouncer.h"
#include "fake_time.h"

#include <QtCore/QString>
#include <stdexcept>
#include <tuple>

namespace {

enum class Tag { save, apply };
enum class OtherTag { save };

struct Step
{
    long long at;
    Tag tag;
    std::string label; // empty: cancel the tag
    std::optional<std::chrono::milliseconds> duration = std::nullopt;
};

struct DebounceCase
{
    const char *name;
    std::vector<Step> steps;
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
        advanceTo(step.at);
        if (step.label.empty())
            debouncer.cancel(step.tag);
        else
            debouncer.call(
                step.tag, [this, label = step.label] { record(label); }, step.duration);
    }
    advanceTo(10'000);
    EXPECT_EQ(runs, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DebouncerScenario,
    ::testing::Values(
        DebounceCase{"BurstAtDefaultDelay",
                     {{0, Tag::save, "first"}, {200, Tag::save, "second"}, {400, Tag::save, "third"}},
                     {{1000, "third"}}},
        DebounceCase{"TagsAreIndependent",
                     {{0, Tag::save, "save"}, {300, Tag::apply, "apply"}, {500, Tag::save, "save again"}},
                     {{900, "apply"}, {1100, "save again"}}},
        DebounceCase{"GivenDuration", {{0, Tag::save, "five seconds", 5s}}, {{5000, "five seconds"}}},
        DebounceCase{"CallsSpacedBeyondTheDelayAllRun",
                     {{0, Tag::save, "one"}, {600, Tag::save, "two"}},
                     {{600, "one"}, {1200, "two"}}},
        DebounceCase{"CancelDropsThePendingRun", {{0, Tag::save, "dropped"}, {599, Tag::save, ""}}, {}},
        DebounceCase{"CancelWithoutPendingRunThenCallSchedulesNormally",
                     {{0, Tag::save, ""}, {100, Tag::save, "after cancel"}},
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
    debouncer.call(Tag::apply, select, std::tuple{QStringLiteral("Auto"), QStringLiteral("HK 1")});
    debouncer.call(Tag::apply, select, std::tuple{QStringLiteral("Auto"), QStringLiteral("JP 2")}, 100ms);
    advanceTo(100);
    EXPECT_EQ(seenGroup, "Auto");
    EXPECT_EQ(seenProxy, "JP 2");
}

TEST_F(DebouncerTest, TagIsFreeBeforeTheFunctionRuns)
{
    Debouncer debouncer;
    debouncer.call(Tag::save, [&] {
        EXPECT_FALSE(debouncer.isPending(Tag::save));
        record("first");
        debouncer.call(Tag::save, [&] { record("chained"); });
    });
    advanceTo(2000);
    EXPECT_EQ(runs, (std::vector<Fired>{{600, "first"}, {1200, "chained"}}));

    debouncer.call(Tag::save, [] { throw std::runtime_error("save failed"); });
    EXPECT_THROW(advanceTo(2600), std::runtime_error);
    EXPECT_FALSE(debouncer.isPending(Tag::save));
    debouncer.call(Tag::save, [&] { record("after failure"); });
    advanceTo(3200);
    EXPECT_EQ(runs.back(), (Fired{3200, "after failure"}));
}

TEST_F(DebouncerTest, KeysOfOtherEnumerationsOrDetailsDoNotCollide)
{
    Debouncer debouncer;
    debouncer.call(Tag::save, [&] { record("Tag::save"); });
    debouncer.call(OtherTag::save, [&] { record("OtherTag::save"); });
    debouncer.call({Tag::apply, QStringLiteral("Auto")}, [&] { record("Auto"); });
    debouncer.call({Tag::apply, QStringLiteral("Proxy")}, [&] { record("Proxy"); });
    debouncer.call(
        {Tag::apply, QStringLiteral("Auto")}, [&] { record("Auto again"); }, 700ms);
    advanceTo(1000);
    const std::vector<Fired> expected{
        {600, "Tag::save"}, {600, "OtherTag::save"}, {600, "Proxy"}, {700, "Auto again"}};
    EXPECT_EQ(runs, expected);
}

TEST_F(DebouncerTest, DroppingTheDebouncerDropsItsPendingRuns)
{
    {
        Debouncer debouncer;
        debouncer.call(Tag::save, [&] { record("never"); });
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
        debouncer().call(Tag::save, [] {}); // left pending when this clock goes away
        EXPECT_TRUE(debouncer().isPending(Tag::save));
    }
    FakeClock second;
    ClockOverride use(second);
    EXPECT_FALSE(debouncer().isPending(Tag::save));
    bool ran = false;
    debouncer().call(Tag::save, [&] { ran = true; });
    second.advance(600ms);
    EXPECT_TRUE(ran);
}

} // namespace
