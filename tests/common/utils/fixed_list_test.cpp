#include "common/fixed_list.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using Ints = std::vector<int>;

TEST(FixedList, DropsTheOldestBeyondItsCapacity)
{
    struct Case
    {
        int capacity;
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
    const FixedList<int> sameStorage = list;
    EXPECT_TRUE(list == sameStorage);
    EXPECT_FALSE(list == list.copyWith());
    EXPECT_FALSE(FixedList<int>(3) == FixedList<int>(3));
}

} // namespace
