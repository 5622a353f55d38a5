/*
 * Checks how slices holding a value decide that they changed, and how they tell their listeners
 * and dependents. Notifiers with a plain record, an optional, a shared pointer and an int cover
 * the kinds of equality involved, while global counters show whether a build or a computation
 * really ran. Changes go in through setValue or update on the notifier and come out through
 * listen, watch and read. The later tests change subscriptions or values from inside a
 * notification, throw from a listener, and start slices from seeds instead of build.
 */
#include "common/store/store.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using store::Lifetime;

struct NetworkProps
{
    bool systemProxy = true;
    std::vector<std::string> bypassDomain{"localhost"};
    int proxyGuardDuration = 30;
    // Compares member by member, including the list of domains, so two separately built records
    // with the same contents count as the same value.
    bool operator==(const NetworkProps &) const = default;
};

// Counts real builds, so a test can tell a seeded slice from a built one.
int networkBuilds = 0;

class NetworkSetting : public store::AutoDisposeNotifierMixin<NetworkProps>
{
  public:
    NetworkProps build()
    {
        ++networkBuilds;
        return {};
    }
};
const store::NotifierProvider<NetworkSetting> networkSettingProvider{"networkSettingProvider",
                                                                     Lifetime::AutoDispose};

int configComputes = 0;
// Passes the watched record through unchanged, so configComputes counts just the recomputations
// caused by the network slice.
const store::Provider<NetworkProps> configProvider{"configProvider", Lifetime::AutoDispose,
                                                   [](store::WatchRef &ref) {
                                                       ++configComputes;
                                                       return ref.watch(networkSettingProvider);
                                                   }};

// The value type is itself an optional, which makes an empty result of update ambiguous: it could
// mean "no item" or "no change". The tests below pin it to "no change".
class SelectedItem : public store::AutoDisposeNotifierMixin<std::optional<std::string>>
{
  public:
    std::optional<std::string> build() { return std::string("first"); }
};
const store::NotifierProvider<SelectedItem> selectedItemProvider{"selectedItemProvider", Lifetime::KeepAlive};

// A list without value equality: equal only to the same object.
using RequestList = std::shared_ptr<std::vector<int>>;
class Requests : public store::AutoDisposeNotifierMixin<RequestList>
{
  public:
    RequestList build() { return std::make_shared<std::vector<int>>(); }
};
const store::NotifierProvider<Requests> requestsProvider{"requestsProvider", Lifetime::KeepAlive};

class Counter : public store::AutoDisposeNotifierMixin<int>
{
  public:
    int build() { return 0; }
    void increment()
    {
        update([](int value) { return value + 1; });
    }
};
const store::NotifierProvider<Counter> counterProvider{"counterProvider", Lifetime::KeepAlive};

using Change = std::pair<std::optional<int>, int>;

class ValueSliceTest : public ::testing::Test
{
  protected:
    // The counters are globals and would otherwise carry over from one test to the next.
    void SetUp() override
    {
        networkBuilds = 0;
        configComputes = 0;
    }
    store::Store store;
};

TEST_F(ValueSliceTest, StoringAnEqualRecordNotifiesNobodyAndRecomputesNothing)
{
    int notified = 0;
    // The returned subscription has to stay in a variable, since the listening ends with it.
    auto listener =
        store.listen(networkSettingProvider, [&](const NetworkProps *, const NetworkProps &) { ++notified; });
    auto configWatch = store.watch(configProvider, [](const NetworkProps &) {});
    // The watch computes the slice at once, which gives the baseline of 1 for the counts below.
    ASSERT_EQ(configComputes, 1);

    auto &setting = store.notifier(networkSettingProvider);
    // Both calls store a record equal to the built one, first a fresh default and then a copy of
    // the current value. Neither may reach the listener or the dependent slice.
    setting.setValue(NetworkProps{});
    setting.update([](const NetworkProps &current) { return current; });
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(configComputes, 1);

    // Takes the record by value, so the push changes a copy and the stored value can still be
    // compared with the result.
    setting.update([](NetworkProps current) {
        current.bypassDomain.push_back("*.lan");
        return current;
    });
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(configComputes, 2);
    // The default "localhost" plus "*.lan" makes two, which shows that the recomputed slice
    // carries the new record.
    EXPECT_EQ(store.read(configProvider).bypassDomain.size(), 2u);
}

TEST_F(ValueSliceTest, UpdateWithAnEmptyResultKeepsTheValue)
{
    using Item = std::optional<std::string>;
    struct Row
    {
        const char *what;
        // The outer optional says whether the builder gave a result at all, the inner one whether
        // that result holds an item.
        std::optional<Item> result;
        Item expected;
    };
    const Row rows[] = {
        {"no result", std::nullopt, "first"},
        {"an empty item", std::optional<Item>(std::in_place, Item()), "first"},
        {"a new item", std::optional<Item>(std::in_place, "second"), "second"},
    };
    for (const Row &row : rows) {
        // Each row gets its own store, so the "second" stored by one row cannot become the
        // starting value of another.
        store::Store local;
        int notified = 0;
        auto listener = local.listen(selectedItemProvider, [&](const Item *, const Item &) { ++notified; });
        local.notifier(selectedItemProvider).update([&](const Item &) { return row.result; });
        EXPECT_EQ(local.read(selectedItemProvider), row.expected) << row.what;
        // Keeping "first" must also be silent; only the row that ends with "second" may notify,
        // and just once.
        EXPECT_EQ(notified, row.expected == Item("first") ? 0 : 1) << row.what;
    }

    // A builder returning the value type directly: empty still means "unchanged"; only setValue empties.
    auto &selected = store.notifier(selectedItemProvider);
    selected.update([](const Item &) { return Item(); });
    EXPECT_EQ(store.read(selectedItemProvider), Item("first"));
    selected.setValue(std::nullopt);
    EXPECT_EQ(store.read(selectedItemProvider), std::nullopt);
}

TEST_F(ValueSliceTest, ListsWithoutValueEqualityNotifyOnlyForANewObject)
{
    int notified = 0;
    auto listener =
        store.listen(requestsProvider, [&](const RequestList *, const RequestList &) { ++notified; });
    auto &requests = store.notifier(requestsProvider);

    // Copies the pointer and not the vector, so the push below alters the very object the slice
    // holds. Equality compares pointers here and cannot see that change.
    RequestList stored = store.read(requestsProvider);
    stored->push_back(1);
    requests.setValue(stored);
    EXPECT_EQ(notified, 0) << "the same object changed in place and stored again";

    requests.setValue(std::make_shared<std::vector<int>>(*stored));
    EXPECT_EQ(notified, 1) << "a new object with the same items";
    EXPECT_NE(store.read(requestsProvider), stored);
}

TEST_F(ValueSliceTest, ListenerGetsPreviousAndNextValues)
{
    std::vector<Change> plain;
    std::vector<Change> immediate;
    // Builds a listener that appends to the given vector. It keeps a reference, so the vector must
    // live as long as the subscription. A null previous pointer is recorded as nullopt.
    auto record = [](std::vector<Change> &into) {
        return [&into](const int *previous, const int &next) {
            into.emplace_back(previous ? std::optional<int>(*previous) : std::nullopt, next);
        };
    };
    auto &counter = store.notifier(counterProvider);
    // Moves the value from 0 to 1 before anyone listens, so neither list may contain that step.
    counter.increment();
    auto first = store.listen(counterProvider, record(plain));
    // Called once during listen with the current value 1 and no previous one, which gives the
    // extra {nullopt, 1} at the front; after that it hears the same changes as the first listener.
    auto second = store.listen(counterProvider, record(immediate), {.fireImmediately = true});
    counter.increment();
    counter.setValue(5);

    EXPECT_EQ(plain, (std::vector<Change>{{1, 2}, {2, 5}}));
    EXPECT_EQ(immediate, (std::vector<Change>{{std::nullopt, 1}, {1, 2}, {2, 5}}));
}

TEST_F(ValueSliceTest, ListenerThatChangesTheSliceKeepsLaterListenersInOrder)
{
    auto &counter = store.notifier(counterProvider);
    auto bump = store.listen(counterProvider, [&](const int *, const int &next) {
        // Without this condition the listener would set the value again on its own change to 2.
        // With it, the nested change happens exactly once.
        if (next == 1)
            counter.setValue(2);
    });
    std::vector<Change> seen;
    auto later = store.listen(counterProvider, [&](const int *previous, const int &next) {
        // The previous pointer can be dereferenced because this listener did not ask for an
        // immediate first call, the one case above that comes without a previous value.
        seen.emplace_back(*previous, next);
        EXPECT_EQ(store.read(counterProvider), 2) << "reads always see the latest value";
    });
    counter.setValue(1);
    // The change to 2 is made while the change to 1 is still being delivered, yet this listener
    // gets 0 to 1 first and 1 to 2 second. A read during the first call already gives 2.
    EXPECT_EQ(seen, (std::vector<Change>{{0, 1}, {1, 2}}));
}

TEST_F(ValueSliceTest, SubscriptionsMayEndFromInsideANotification)
{
    auto &counter = store.notifier(counterProvider);
    int selfCalls = 0;
    int victimCalls = 0;
    int lateCalls = 0;
    // Declared ahead of the listeners because the first callback resets or assigns all three.
    store::Subscription self;
    store::Subscription victim;
    store::Subscription late;
    // Within one notification this listener ends itself, ends one whose turn is still to come, and
    // adds a new one. The delivery has to cope with its list changing under it.
    self = store.listen(counterProvider, [&](const int *, const int &) {
        ++selfCalls;
        self.reset();
        victim.reset();
        late = store.listen(counterProvider, [&](const int *, const int &) { ++lateCalls; });
    });
    victim = store.listen(counterProvider, [&](const int *, const int &) { ++victimCalls; });

    counter.setValue(1);
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(victimCalls, 0) << "unsubscribed before its turn";
    EXPECT_EQ(lateCalls, 0) << "subscribed during the change it would otherwise hear";
    // On the second change only the late listener is left, so it reaches 1 while the first stays
    // at 1.
    counter.setValue(2);
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(lateCalls, 1);
}

TEST_F(ValueSliceTest, AFailingListenerDoesNotStopTheOthers)
{
    std::vector<std::string> reported;
    // The handler receives the name of the slice whose listener threw. The exception does not
    // leave setValue, so the second listener still runs.
    store.setErrorHandler([&](const std::string &slice, std::exception_ptr) { reported.push_back(slice); });
    int after = 0;
    auto failing =
        store.listen(counterProvider, [](const int *, const int &) { throw std::runtime_error("boom"); });
    auto other = store.listen(counterProvider, [&](const int *, const int &) { ++after; });
    store.notifier(counterProvider).setValue(1);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(reported, std::vector<std::string>{"counterProvider"});
}

TEST_F(ValueSliceTest, SeedsReplaceBuild)
{
    NetworkProps seeded;
    seeded.systemProxy = false;
    // A seed stands in for the result of build, so networkBuilds stays 0 to the end of the test.
    store::Store local({networkSettingProvider.seed(seeded), counterProvider.seed(7)});
    EXPECT_EQ(local.read(counterProvider), 7);

    {
        auto watching = local.watch(networkSettingProvider, [](const NetworkProps &) {});
        EXPECT_EQ(local.read(networkSettingProvider), seeded);
        // Puts systemProxy back to true, which differs from the seed. The later read can equal the
        // seed only if this value went away with the slice.
        local.notifier(networkSettingProvider).setValue(NetworkProps{});
    }
    // Dropped with its last watcher; the next access starts from the seed again.
    EXPECT_FALSE(local.contains(networkSettingProvider));
    EXPECT_EQ(local.read(networkSettingProvider), seeded);
    EXPECT_EQ(networkBuilds, 0);

    // Two seeds for the same provider are refused when the store is constructed.
    EXPECT_THROW(store::Store({counterProvider.seed(1), counterProvider.seed(2)}), store::StoreError);
}

} // namespace
