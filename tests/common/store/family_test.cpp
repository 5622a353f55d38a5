/*
 * Tests families, which turn a key into a member slice, both for notifiers and for derived values.
 * Calling a family gives a handle that is equal for equal keys, and the store uses it to find or
 * build the state, so two calls with one key reach the same notifier. Keys here are an enum, a
 * string, an int and an optional int. Auto-dispose members go with their last watcher, while
 * keep-alive members stay.
 */
#include "common/store/store.h"

#include <QString>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>

namespace {

using store::Lifetime;

enum class LoadingTag { proxies, profiles };

// Passed to loadingProvider to write the key between the parentheses of a member's text.
std::string loadingTagText(const LoadingTag &tag)
{
    return tag == LoadingTag::proxies ? "LoadingTag.proxies" : "LoadingTag.profiles";
}

// Keys in the order their members were built; building a member twice would show up as a repeated
// key.
std::vector<LoadingTag> builtTags;

class Loading : public store::FamilyNotifier<bool, LoadingTag>
{
  public:
    bool build(LoadingTag tag)
    {
        builtTags.push_back(tag);
        return false;
    }
};
const store::Family<LoadingTag, store::NotifierProvider<Loading>> loadingProvider{
    "loadingProvider", Lifetime::KeepAlive, loadingTagText};

class Items : public store::AutoDisposeNotifierMixin<std::set<int>>
{
  public:
    // The key is not used here: it only keeps the members apart, and each starts with an empty
    // set.
    std::set<int> build(const QString &) { return {}; }
};
const store::Family<QString, store::NotifierProvider<Items>> itemsProvider{"itemsProvider",
                                                                           Lifetime::AutoDispose};

class Threshold : public store::AutoDisposeNotifierMixin<int>
{
  public:
    int build() { return 3; }
};
const store::NotifierProvider<Threshold> thresholdProvider{"thresholdProvider", Lifetime::KeepAlive};

// A derived family: whether the key is above the watched threshold.
const store::Family<int, store::Provider<bool>> aboveProvider{
    "aboveProvider", Lifetime::AutoDispose,
    [](store::WatchRef &ref, const int &key) { return key > ref.watch(thresholdProvider); }};

// An empty optional is a key like the others; it has the text "null" and computes -1.
const store::Family<std::optional<int>, store::Provider<int>> profileProvider{
    "profileProvider", Lifetime::AutoDispose,
    [](store::WatchRef &, const std::optional<int> &id) { return id.value_or(-1); }};

class FamilyTest : public ::testing::Test
{
  protected:
    void SetUp() override { builtTags.clear(); }
    store::Store store;
};

TEST_F(FamilyTest, OneKeyReachesOneMember)
{
    const auto first = loadingProvider(LoadingTag::proxies);
    const auto second = loadingProvider(LoadingTag::proxies);
    const auto other = loadingProvider(LoadingTag::profiles);

    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
    using Member = decltype(loadingProvider)::Member;
    EXPECT_EQ(std::hash<Member>{}(first), std::hash<Member>{}(second));
    EXPECT_EQ(first.hash(), std::hash<LoadingTag>{}(LoadingTag::proxies));
    // Equal members must also hash equally, or the set would keep all three.
    EXPECT_EQ((std::unordered_set<Member>{first, second, other}.size()), 2u);

    Loading &notifier = store.notifier(first);
    EXPECT_EQ(&notifier, &store.notifier(second));
    EXPECT_NE(&notifier, &store.notifier(other));
    EXPECT_EQ(notifier.key(), LoadingTag::proxies);
    // Three notifier calls but two builds: the second handle found the member that the first had
    // built.
    EXPECT_EQ(builtTags, (std::vector<LoadingTag>{LoadingTag::proxies, LoadingTag::profiles}));

    notifier.setValue(true);
    EXPECT_TRUE(store.read(second));
    EXPECT_FALSE(store.read(other));
}

TEST_F(FamilyTest, MemberTextNamesFamilyAndKey)
{
    struct Row
    {
        std::string text;
        std::string expected;
    };
    const Row rows[] = {
        {loadingProvider(LoadingTag::proxies).text(), "loadingProvider(LoadingTag.proxies)"},
        {itemsProvider(QStringLiteral("rules")).text(), "itemsProvider(rules)"},
        {aboveProvider(42).text(), "aboveProvider(42)"},
        {profileProvider(std::nullopt).text(), "profileProvider(null)"},
        {profileProvider(7).text(), "profileProvider(7)"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.text, row.expected);
}

TEST_F(FamilyTest, UnwatchedAutoDisposeMemberIsDroppedAndStartsAfresh)
{
    const auto rules = itemsProvider(QStringLiteral("rules"));
    {
        auto view = store.watch(rules, [](const std::set<int> &) {});
        // The updater takes the set by value and returns the changed copy as the new state.
        store.notifier(rules).update([](std::set<int> items) {
            items.insert(1);
            return items;
        });
        EXPECT_EQ(store.read(rules), std::set<int>{1});
    }
    EXPECT_FALSE(store.contains(rules));

    // Starts as {-1} so that an empty set proves the callback ran, and ran with a fresh value
    // instead of the earlier {1}.
    std::set<int> seen{-1};
    auto nextView = store.watch(rules, [&](const std::set<int> &items) { seen = items; });
    EXPECT_TRUE(seen.empty());

    // A keep-alive member stays without watchers.
    {
        auto view = store.watch(loadingProvider(LoadingTag::proxies), [](bool) {});
    }
    EXPECT_TRUE(store.contains(loadingProvider(LoadingTag::proxies)));
}

TEST_F(FamilyTest, DerivedMembersComputeFromTheirKey)
{
    auto watchFive = store.watch(aboveProvider(5), [](bool) {});
    EXPECT_TRUE(store.read(aboveProvider(5)));
    // Key 2 is not above the threshold of 3, while key 5 is.
    EXPECT_FALSE(store.read(aboveProvider(2)));
    EXPECT_EQ(store.read(profileProvider(std::nullopt)), -1);

    // The threshold is watched, so raising it to 6 turns the result for key 5 to false without
    // touching the family.
    store.notifier(thresholdProvider).setValue(6);
    EXPECT_FALSE(store.read(aboveProvider(5)));
}

} // namespace
