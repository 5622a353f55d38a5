/*
 * Exercises the runtime slices of the store: the busy flag, the request list, item selections and
 * their first values. Time comes from a FakeClock installed through ClockOverride, so the
 * one-second rule of the busy flag is tested without waiting. Slices differ in what counts as a
 * change: the request list goes by identity, while item sets are compared by their members.
 */
#include "common/clock.h"
#include "common/store/store.h"
#include "providers/app_state.h"

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Only the id is set, to n in decimal, so a test can tell which entry sits at which position.
TrackerInfo connection(int n)
{
    TrackerInfo info;
    info.id = QString::number(n);
    return info;
}

// The busy flag over time: each step runs at its moment, then the flag is checked at the given moments.
struct LoadingCase
{
    // Becomes part of the GoogleTest test name, so it must be unique and made of letters, digits
    // or underscores.
    const char *name;
    // Moments are absolute times on the clock, not gaps between steps.
    std::vector<std::pair<std::chrono::milliseconds, std::function<void(Loading &)>>> steps;
    std::vector<std::pair<std::chrono::milliseconds, bool>> expected;
};

const auto start = [](Loading &loading) { loading.start(); };
const auto stop = [](Loading &loading) { loading.stop(); };

class LoadingTest : public ::testing::TestWithParam<LoadingCase>
{
};

// A stop within a second of the start is held back until that second is over; a later stop takes
// effect at once. Started at 0 ms and stopped at 200 ms, the flag is true at 999 ms and false at
// 1000 ms.
TEST_P(LoadingTest, StaysBusyAtLeastOneSecond)
{
    FakeClock clock;
    // Set before the store exists, so the timer of a held-back stop lands on the fake clock. The
    // store, declared after it, is destroyed first and can drop its timers while the clock is
    // still there.
    ClockOverride useClock(clock);
    store::Store store;
    Loading &loading = store.notifier(loadingProvider(LoadingTag::proxies));

    // Merge steps and checks on one time line; a check at the moment of a step sees the step done.
    std::vector<std::pair<std::chrono::milliseconds, int>> timeline;
    const auto &param = GetParam();
    for (size_t i = 0; i < param.steps.size(); ++i)
        timeline.emplace_back(param.steps[i].first, int(i));
    // Checks are stored as -1 - i, giving -1, -2 and so on, while steps keep 0 and up. The sign
    // then tells the two apart on one time line.
    for (size_t i = 0; i < param.expected.size(); ++i)
        timeline.emplace_back(param.expected[i].first, -1 - int(i));
    // At equal times a step sorts before a check. In LongTaskEndsAtOnce the stop and the check for
    // false both fall at 1500 ms, and the check holds only if the stop ran first. The stable sort
    // keeps entries of the same kind in the order the case lists them.
    std::stable_sort(timeline.begin(), timeline.end(), [](const auto &a, const auto &b) {
        return a.first < b.first || (a.first == b.first && a.second >= 0 && b.second < 0);
    });
    for (const auto &[at, index] : timeline) {
        // Advances by the distance to the next entry, which sorting keeps from going backwards.
        // Timers due in between fire here, before the step or check.
        clock.advance(at - clock.now());
        if (index >= 0) {
            param.steps[size_t(index)].second(loading);
        } else {
            // Undoes the encoding: -1 gives check 0, -2 gives check 1.
            const auto &[when, busy] = param.expected[size_t(-1 - index)];
            EXPECT_EQ(store.read(loadingProvider(LoadingTag::proxies)), busy)
                << "at " << when.count() << " ms";
        }
    }
}

// RestartCancelsPendingStop would end at 1000 ms but for the start at 500 ms, so the flag is still
// set at 5000 ms. LateTimerFindsNewStart has two stops waiting when the new start comes, and
// neither may clear it. In the last case the second period starts at 2000 ms and therefore holds
// until 3000 ms, although its stop comes at 2100 ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadingTest,
    ::testing::Values(
        LoadingCase{"ShortTaskHoldsUntilOneSecond",
                    {{0ms, start}, {200ms, stop}},
                    {{200ms, true}, {999ms, true}, {1000ms, false}}},
        LoadingCase{"LongTaskEndsAtOnce", {{0ms, start}, {1500ms, stop}}, {{1499ms, true}, {1500ms, false}}},
        LoadingCase{"RestartCancelsPendingStop",
                    {{0ms, start}, {200ms, stop}, {500ms, start}},
                    {{1000ms, true}, {5000ms, true}}},
        LoadingCase{"LateTimerFindsNewStart",
                    {{0ms, start}, {200ms, stop}, {400ms, stop}, {600ms, start}},
                    {{1000ms, true}, {3000ms, true}}},
        LoadingCase{"StopWithoutStartClearsAtOnce", {{0ms, stop}}, {{0ms, false}}},
        LoadingCase{"SecondBusyPeriodHoldsFromItsOwnStart",
                    {{0ms, start}, {1500ms, stop}, {2000ms, start}, {2100ms, stop}},
                    {{1500ms, false}, {2000ms, true}, {2999ms, true}, {3000ms, false}}}),
    [](const ::testing::TestParamInfo<LoadingCase> &info) { return std::string(info.param.name); });

// Handles are built anew from the tag, so they must compare and hash by it to reach the same
// slice.
TEST(LoadingFamilyTest, OneTagIsOneSlice)
{
    store::Store store;
    const auto first = loadingProvider(LoadingTag::proxies);
    const auto second = loadingProvider(LoadingTag::proxies);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.hash(), second.hash());
    EXPECT_EQ(first.text(), "loadingProvider(LoadingTag.proxies)");
    // The addresses are compared: both handles lead to the same notifier object, not to two equal
    // ones.
    EXPECT_EQ(&store.notifier(first), &store.notifier(second));
    EXPECT_EQ(queryProvider(QueryTag::proxies).text(), "queryProvider(QueryTag.proxies)");
    EXPECT_EQ(isUpdatingProvider(QStringLiteral("profile_7")).text(), "isUpdatingProvider(profile_7)");
}

TEST(LoadingFamilyTest, PendingStopDiesWithTheStore)
{
    FakeClock clock;
    ClockOverride useClock(clock);
    {
        store::Store store;
        Loading &loading = store.notifier(loadingProvider(LoadingTag::proxies));
        loading.start();
        loading.stop();
        // The stop follows the start at once, so it is still waiting for the rest of the second.
        EXPECT_EQ(clock.pendingCount(), 1);
    }
    EXPECT_EQ(clock.pendingCount(), 0);
    // Goes past the moment the stop was due; a timer left behind would now call into a Loading
    // that no longer exists.
    clock.advance(2s);
}

TEST(RequestsTest, AddingCopiesBoundsAndNotifies)
{
    store::Store store;
    std::vector<size_t> sizes;
    auto subscription =
        store.listen(requestsProvider, [&sizes](const auto *, const FixedList<TrackerInfo> &next) {
            sizes.push_back(next.size());
        });
    Requests &requests = store.notifier(requestsProvider);
    // A copied FixedList shares its items with the original, so this one stays empty only because
    // add stores a new list instead of growing the old one.
    const FixedList<TrackerInfo> before = store.read(requestsProvider);
    requests.add(connection(1));
    EXPECT_EQ(sizes, std::vector<size_t>{1});
    // The list watchers held before the change is a different object, untouched.
    EXPECT_TRUE(before.isEmpty());

    // Together with the first entry this adds initialCapacity + 5 items, so the five oldest are
    // dropped and id 6 comes first.
    for (int n = 2; n <= Requests::initialCapacity + 5; ++n)
        requests.add(connection(n));
    const auto &list = store.read(requestsProvider);
    ASSERT_EQ(list.size(), size_t(Requests::initialCapacity));
    EXPECT_EQ(list[0].id, QStringLiteral("6"));
    EXPECT_EQ(list[list.size() - 1].id, QString::number(Requests::initialCapacity + 5));
    // Additions to a full list notify as well, though the size no longer changes.
    EXPECT_EQ(sizes.size(), size_t(Requests::initialCapacity + 5));
}

TEST(RequestsTest, IdentityDecidesNotification)
{
    store::Store store;
    int notified = 0;
    auto subscription =
        store.listen(requestsProvider, [&notified](const auto *, const auto &) { ++notified; });
    Requests &requests = store.notifier(requestsProvider);

    // Changing the stored list in place and storing it again is no change.
    FixedList<TrackerInfo> same = store.read(requestsProvider);
    // The copy shares its items with the list in the store, so the stored list grows too, yet it
    // remains the same object.
    same.add(connection(1));
    requests.setValue(same);
    EXPECT_EQ(notified, 0);

    // A new list with the same items is.
    requests.setValue(same.copyWith());
    EXPECT_EQ(notified, 1);

    // Stores a new empty list bounded by setupCapacity, whereas the list the slice begins with
    // uses initialCapacity.
    requests.reset();
    EXPECT_EQ(notified, 2);
    EXPECT_TRUE(store.read(requestsProvider).isEmpty());
    EXPECT_EQ(store.read(requestsProvider).maxLength(), Requests::setupCapacity);
}

TEST(ItemsTest, MembersAreIndependentAndDroppedWhenUnwatched)
{
    store::Store store;
    const auto rules = itemsProvider(QStringLiteral("rules"));
    const auto hosts = itemsProvider(QStringLiteral("hosts"));
    std::vector<ItemSet> seen;
    auto subscription =
        store.listen(rules, [&seen](const auto *, const ItemSet &next) { seen.push_back(next); });

    store.notifier(rules).update([](ItemSet set) {
        set.insert(qint64(5));
        return set;
    });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen.back().contains(qint64(5)));
    EXPECT_TRUE(store.read(hosts).isEmpty());

    // The same members in another order are the same selection.
    store.notifier(rules).setValue(ItemSet{qint64(5)});
    // Unlike the request list, a new but equal set is no change.
    EXPECT_EQ(seen.size(), 1u);

    subscription.reset();
    // The unwatched member is dropped from the event loop, not inside reset(), so the events have
    // to run before the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(store.contains(rules));
    // Must follow the contains check, since reading creates the member again with its empty first
    // value.
    EXPECT_TRUE(store.read(rules).isEmpty());
}

TEST(ItemsTest, SetComparesMembersWhateverTheOrder)
{
    ItemSet set{1, QStringLiteral("a")};
    EXPECT_EQ(set, (ItemSet{QStringLiteral("a"), 1}));
    EXPECT_NE(set, (ItemSet{1}));
    // insert returns false when the member is already there.
    EXPECT_FALSE(set.insert(1));
    // toggle returns whether the member is in the set afterwards: this call removes 1, the next
    // adds it back. It returns at the end, so the order goes from 1, "a" to "a", 1.
    EXPECT_FALSE(set.toggle(1));
    EXPECT_TRUE(set.toggle(1));
    EXPECT_EQ(set.items().back(), QVariant(1));
}

TEST(SelectedItemTest, EmptyBuilderResultKeepsTheSelection)
{
    store::Store store;
    const auto scripts = selectedItemProvider(QStringLiteral("scripts"));
    // The listener does nothing; it keeps the member watched while the test holds a reference to
    // its notifier.
    auto subscription = store.listen(scripts, [](const auto *, const auto &) {});
    SelectedItem &selected = store.notifier(scripts);
    EXPECT_FALSE(store.read(scripts).has_value());

    // Selecting the selected script again gives empty, which keeps it selected.
    const auto select = [](qint64 id) {
        // Builds the callback given to update: it answers empty if id is already selected and the
        // id otherwise.
        return [id](const std::optional<QVariant> &current) -> std::optional<QVariant> {
            if (current && current->toLongLong() == id)
                return std::nullopt;
            return QVariant(id);
        };
    };
    selected.update(select(3));
    EXPECT_EQ(store.read(scripts), std::optional<QVariant>(QVariant(qint64(3))));
    // An empty answer from the callback means no change, so 3 stays selected instead of being
    // cleared.
    selected.update(select(3));
    EXPECT_EQ(store.read(scripts), std::optional<QVariant>(QVariant(qint64(3))));
    selected.update(select(4));
    EXPECT_EQ(store.read(scripts), std::optional<QVariant>(QVariant(qint64(4))));

    // setValue takes an empty value literally and is the way to clear the selection.
    selected.setValue(std::nullopt);
    EXPECT_FALSE(store.read(scripts).has_value());
}

TEST(RuntimeSlicesTest, FirstValues)
{
    store::Store store;
    EXPECT_FALSE(store.read(isUpdatingProvider(QStringLiteral("geo_resource_GEOIP"))));
    EXPECT_EQ(store.read(queryProvider(QueryTag::proxies)), QString());
    EXPECT_FALSE(store.read(localIpProvider).has_value());
    EXPECT_FALSE(store.read(currentSSIDProvider).has_value());
    EXPECT_EQ(store.read(locationPermissionsProvider), WifiSsidPermission::denied);
    EXPECT_EQ(store.read(systemUiOverlayStyleStateProvider), SystemUiOverlayStyle{});
    EXPECT_EQ(store.read(requestsProvider).maxLength(), Requests::initialCapacity);

    // The start-up seed replaces the first list.
    store::Store seeded({requestsProvider.seed(FixedList<TrackerInfo>(1000, {connection(1)}))});
    // The 1000 in the seed is the bound of the list, not its length, so the one connection gives a
    // size of 1.
    EXPECT_EQ(seeded.read(requestsProvider).size(), 1u);
}

} // namespace
