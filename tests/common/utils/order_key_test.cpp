/*
 * Pins the ordering keys that Indexing hands out: the tests ask for a key below, above or between
 * given bounds, or for a run of keys, and check the text and its place in QString order. An absent
 * bound leaves that side open. The tests share only the two constants for the ends of the integer
 * range; the walk test feeds each result back in as the next bound.
 */
#include "common/order_key.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace Qt::Literals::StringLiterals;

namespace {

// A key's first character fixes how many digits its integer part has: a and Z take one, b and Y
// two, and so on outward to z and A with 26.
const QString kLargestInteger = u"z"_s + QString(26, u'z');
const QString kSmallestInteger = u"A"_s + QString(26, u'0');

struct BetweenCase
{
    std::optional<QString> a;
    std::optional<QString> b;
    QString expected;
};

TEST(OrderKey, GeneratesTheDocumentedKeys)
{
    // Digits run 0-9, A-Z, a-z, which is also their character order, so plain string comparison
    // sorts keys. A midpoint rounds up: between a0 and a0V the digits are 0 and 31, and 15.5
    // becomes 16, written G.
    const BetweenCase cases[] = {
        {std::nullopt, std::nullopt, u"a0"_s},
        {u"a0"_s, std::nullopt, u"a1"_s},
        {u"a9"_s, std::nullopt, u"aA"_s},
        {u"az"_s, std::nullopt, u"b00"_s},
        {u"Zz"_s, std::nullopt, u"a0"_s},
        {std::nullopt, u"a0"_s, u"Zz"_s},
        {std::nullopt, u"a1"_s, u"a0"_s},
        {std::nullopt, u"a0V"_s, u"a0"_s},
        {std::nullopt, u"Z0"_s, u"Yzz"_s},
        {u"a0"_s, u"a1"_s, u"a0V"_s},
        {u"a0"_s, u"a0V"_s, u"a0G"_s},
        {u"a0V"_s, u"a1"_s, u"a0l"_s},
        {u"a0V"_s, u"a0W"_s, u"a0VV"_s},
        {u"a1"_s, u"b00"_s, u"a2"_s},
        {u"a09"_s, u"a1"_s, u"a0a"_s},
        {u"a0"_s, u"a01"_s, u"a00V"_s},
        {kLargestInteger, std::nullopt, kLargestInteger + u"V"_s},
        {std::nullopt, kSmallestInteger + u"1"_s, kSmallestInteger + u"0V"_s},
    };
    for (const BetweenCase &c : cases) {
        const QString key = Indexing::generateKeyBetween(c.a, c.b);
        EXPECT_EQ(key, c.expected) << c.a.value_or(u"-"_s).toStdString() << " .. "
                                   << c.b.value_or(u"-"_s).toStdString();
        if (c.a) {
            EXPECT_LT(*c.a, key);
        }
        if (c.b) {
            EXPECT_LT(key, *c.b);
        }
    }
}

struct ErrorCase
{
    std::optional<QString> a;
    std::optional<QString> b;
    std::string message;
};

TEST(OrderKey, RejectsBadKeysWithTheirMessages)
{
    // a10 fails because its fraction ends in 0, b0 because the head b needs two digits, and the
    // smallest integer because it may not stand without a fraction.
    const ErrorCase cases[] = {
        {u"a1"_s, u"a0"_s, "Second order key must be greater than the first: a1, a0"},
        {u"a0"_s, u"a0"_s, "Second order key must be greater than the first: a0, a0"},
        {u"a10"_s, std::nullopt, "Invalid order key: a10"},
        {std::nullopt, u"b0"_s, "Invalid order key: b0"},
        {u"x"_s, std::nullopt, "Invalid order key: x"},
        {u"0a"_s, std::nullopt, "Invalid order key head: 0"},
        {std::nullopt, kSmallestInteger, "Invalid order key: " + kSmallestInteger.toStdString()},
        {u"a!"_s, std::nullopt, "Invalid order key: a!"},
    };
    for (const ErrorCase &c : cases) {
        try {
            Indexing::generateKeyBetween(c.a, c.b);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const std::invalid_argument &error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

TEST(OrderKey, RepeatedInsertionStaysOrderedAtBothEnds)
{
    // Walking down from "a0" passes Zz, Zy, ... and never hands out the bare smallest integer; walking
    // between two close keys keeps splitting without ever meeting either bound.
    QString low = u"a0"_s;
    // 62 steps use up Zz to Z0 and 3844 more use up Yzz to Y00, so 5000 steps also reach the
    // three-digit keys under X.
    for (int i = 0; i < 5000; ++i) {
        const QString next = Indexing::generateKeyBetween(std::nullopt, low);
        ASSERT_LT(next, low);
        ASSERT_NE(next, kSmallestInteger);
        if (i == 0) {
            EXPECT_EQ(next, u"Zz"_s);
        }
        if (i == 1) {
            EXPECT_EQ(next, u"Zy"_s);
        }
        low = next;
    }
    QString a = u"a0"_s;
    const QString b = u"a1"_s;
    for (int i = 0; i < 200; ++i) {
        const QString mid = Indexing::generateKeyBetween(a, b);
        ASSERT_LT(a, mid);
        ASSERT_LT(mid, b);
        // Moving only the lower bound narrows the gap towards a1, so the key has to grow longer.
        a = mid;
    }
}

TEST(OrderKey, GeneratesRunsOfKeys)
{
    EXPECT_TRUE(Indexing::generateNKeysBetween(0).isEmpty());
    EXPECT_TRUE(Indexing::generateNKeysBetween(-3).isEmpty());
    EXPECT_EQ(Indexing::generateNKeysBetween(1), QList<QString>{u"a0"_s});
    EXPECT_EQ(Indexing::generateNKeysBetween(5),
              (QList<QString>{u"a0"_s, u"a1"_s, u"a2"_s, u"a3"_s, u"a4"_s}));
    // The one-digit integers a0 to az are 62 keys, so the 63rd, at index 62, is the first to carry
    // over into b00.
    const QList<QString> keys = Indexing::generateNKeysBetween(63);
    EXPECT_EQ(keys[61], u"az"_s);
    EXPECT_EQ(keys[62], u"b00"_s);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

} // namespace
