/*
 * Checks a bounded list whose copies may share storage but must behave as separate values: adding
 * to one may not show in another. Dropping old items is compared with plain vectors. Identity
 * through == is kept apart from the comparison of contents through sameItems, and changeSince has
 * to say how many items to drop and append to get from an earlier list to a later one.
 */
#include "common/fixed_list.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <utility>
#include <vector>

namespace {

using Ints = std::vector<int>;

TEST(FixedList, DropsTheOldestBeyondItsCapacity)
{
    struct Case
    {
        // 0 means no limit: five adds keep all five items.
        int capacity;
        // May exceed the capacity; the list then keeps the last items from the start, so 1 to 5 at
        // capacity 2 becomes 4, 5.
        Ints initial;
        Ints added;
        Ints expected;
    };
    const Case cases[] = {
        {3, {}, {1, 2, 3, 4}, {2, 3, 4}},          {3, {}, {1, 2}, {1, 2}},
        {0, {}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}}, {2, {1, 2, 3, 4, 5}, {}, {4, 5}},
        {2, {1, 2, 3, 4, 5}, {6}, {5, 6}},         {1, {}, {7, 8}, {8}},
    };
    for (const Case &c : cases) {
        FixedList<int> list(c.capacity, c.initial);
        for (int item : c.added)
            list.add(item);
        EXPECT_EQ(list.list(), c.expected) << "capacity " << c.capacity;
        EXPECT_EQ(list.maxLength(), c.capacity);
    }
}

TEST(FixedList, CopyWithIsIndependent)
{
    FixedList<int> original(3, {1, 2});
    FixedList<int> copy = original.copyWith();
    original.add(3);
    original.add(4);
    EXPECT_EQ(copy.list(), (Ints{1, 2}));
    EXPECT_EQ(copy.maxLength(), 3);
    copy.add(9);
    EXPECT_EQ(original.list(), (Ints{2, 3, 4}));
    original.clear();
    EXPECT_TRUE(original.isEmpty());
    EXPECT_EQ(copy.size(), 3u);
    EXPECT_EQ(copy[2], 9);
}

TEST(FixedList, EqualOnlyToItself)
{
    // The state store notifies when a stored value differs by ==: a new list must always count as a
    // change, storing the same list again never.
    FixedList<int> list(3, {1, 2});
    // A plain copy keeps the identity of its source; copyWith() gives a new one, even though both
    // hold the same items.
    const FixedList<int> sameStorage = list;
    EXPECT_TRUE(list == sameStorage);
    EXPECT_FALSE(list == list.copyWith());
    EXPECT_FALSE(FixedList<int>(3) == FixedList<int>(3));
}

TEST(FixedList, EveryCopyKeepsItsItemsWhileOthersGoOn)
{
    // Enough adds to move the shared items to new storage several times over.
    FixedList<int> list(3);
    std::vector<std::pair<FixedList<int>, Ints>> taken;
    Ints expected;
    for (int i = 0; i < 100; ++i) {
        FixedList<int> next = list.copyWith();
        next.add(i);
        expected.push_back(i);
        if (expected.size() > 3)
            expected.erase(expected.begin());
        // Saved before list moves on, so entry i holds the items up to i - 1: entry 50 is 47, 48,
        // 49. The second member is a separate record of what the copy must still hold at the end.
        taken.emplace_back(list, list.list());
        list = next;
    }
    EXPECT_EQ(list.list(), (Ints{97, 98, 99}));
    // An older copy that goes its own way changes neither the newer lists nor the other copies.
    FixedList<int> branch = taken[50].first.copyWith();
    branch.add(-1);
    branch.add(-2);
    EXPECT_EQ(branch.list(), (Ints{49, -1, -2}));
    // Adds through the stored handle itself, without copyWith(), so its record has to be updated
    // below.
    taken[10].first.add(-3);
    EXPECT_EQ(taken[10].first.list(), (Ints{8, 9, -3}));
    taken[10].second = {8, 9, -3};
    for (const auto &[copy, items] : taken)
        EXPECT_EQ(copy.list(), items);
    EXPECT_EQ(list.list(), (Ints{97, 98, 99}));
}

TEST(FixedList, ChangeSinceNamesTheDroppedAndTheAddedItems)
{
    using Change = FixedList<int>::Change;
    struct Case
    {
        const char *name;
        std::function<FixedList<int>(const FixedList<int> &)> from;
        // Empty when the later list does not continue the earlier one.
        std::optional<Change> change;
    };
    const auto adding = [](int count) {
        return [count](const FixedList<int> &earlier) {
            FixedList<int> later = earlier;
            for (int i = 0; i < count; ++i) {
                // Each add goes to a fresh copy, so the change has to be followed through a chain
                // of copies, not within one list.
                later = later.copyWith();
                later.add(10 + i);
            }
            return later;
        };
    };
    // The earlier list is 1, 2 with capacity 3. Two adds give 2, 10, 11: one dropped, two added.
    // After fifty adds both old items are gone, and only the three survivors count as added.
    const Case cases[] = {
        {"unchanged copy", [](const FixedList<int> &earlier) { return earlier.copyWith(); }, Change{0, 0}},
        {"one add", adding(1), Change{0, 1}},
        {"two adds past the capacity", adding(2), Change{1, 2}},
        {"more adds than the capacity", adding(50), Change{2, 3}},
        {"cleared",
         [](const FixedList<int> &earlier) {
             FixedList<int> later = earlier.copyWith();
             later.clear();
             later.add(7);
             return later;
         },
         Change{2, 1}},
        {"made anew", [](const FixedList<int> &) { return FixedList<int>(3, {1, 2}); }, std::nullopt},
        {"a branch of an older copy",
         [](const FixedList<int> &earlier) {
             // The tip adds to the same earlier list first, which makes the branch a second
             // continuation. It gets no change, though its items are just the earlier ones plus
             // one.
             FixedList<int> tip = earlier.copyWith();
             tip.add(3);
             FixedList<int> branch = earlier.copyWith();
             branch.add(4);
             return branch;
         },
         std::nullopt},
    };
    for (const Case &c : cases) {
        const FixedList<int> earlier(3, {1, 2});
        const FixedList<int> later = c.from(earlier);
        EXPECT_EQ(later.changeSince(earlier), c.change) << c.name;
        if (c.change) {
            // What the change names rebuilds the later list from the earlier one.
            Ints rebuilt(earlier.begin() + std::ptrdiff_t(c.change->dropped), earlier.end());
            rebuilt.insert(rebuilt.end(), later.end() - std::ptrdiff_t(c.change->added), later.end());
            EXPECT_EQ(rebuilt, later.list()) << c.name;
        }
    }
    // An older list does not follow from a newer one.
    const FixedList<int> earlier(3, {1, 2});
    EXPECT_EQ(earlier.changeSince(adding(1)(earlier)), std::nullopt);
}

TEST(FixedList, SameItemsComparesTheItemsNotTheHandles)
{
    const FixedList<int> list(3, {1, 2});
    EXPECT_TRUE(list.sameItems(list.copyWith()));
    // Capacity is not compared; the order of the items is, as the next check shows.
    EXPECT_TRUE(list.sameItems(FixedList<int>(5, {1, 2})));
    EXPECT_FALSE(list.sameItems(FixedList<int>(3, {2, 1})));
    EXPECT_FALSE(list.sameItems(FixedList<int>(3, {1})));
}

} // namespace
