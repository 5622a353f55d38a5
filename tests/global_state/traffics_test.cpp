/*
 * Follows the bounded traffic history in a store: a sample equal to the last is skipped, and a
 * real change puts a new list in place instead of altering the old one.
 */
#include "common/store/store.h"
#include "providers/runtime_state.h"

#include <gtest/gtest.h>

namespace {

TEST(TrafficsTest, EqualSamplesAreSkippedAndTheOldestLeavesAtThirty)
{
    store::Store store;
    Traffics &traffics = store.notifier(trafficsProvider);
    int changes = 0;
    auto listening = store.listen(trafficsProvider, [&](const auto *, const auto &) { ++changes; });

    traffics.addTraffic(Traffic{.up = 1, .down = 1});
    const FixedList<Traffic> afterFirst = store.read(trafficsProvider);
    traffics.addTraffic(Traffic{.up = 1, .down = 1});
    EXPECT_TRUE(store.read(trafficsProvider) == afterFirst);
    EXPECT_EQ(changes, 1);

    // These 30 samples follow the first, which makes 31 for 30 places. The (1, 1) sample drops
    // out, 2 moves to the front, and the listener has counted 1 + 30 changes.
    for (int i = 2; i <= 31; ++i)
        traffics.addTraffic(Traffic{.up = double(i), .down = 0});
    const FixedList<Traffic> &list = store.read(trafficsProvider);
    ASSERT_EQ(list.size(), 30u);
    EXPECT_EQ(list[0], (Traffic{.up = 2, .down = 0}));
    EXPECT_EQ(list[29], (Traffic{.up = 31, .down = 0}));
    EXPECT_EQ(changes, 31);
    // The first list was never changed in place.
    EXPECT_EQ(afterFirst.size(), 1u);

    traffics.clear();
    EXPECT_TRUE(store.read(trafficsProvider).isEmpty());
    EXPECT_EQ(store.read(trafficsProvider).maxLength(), 30);
    EXPECT_EQ(changes, 32);
}

} // namespace
