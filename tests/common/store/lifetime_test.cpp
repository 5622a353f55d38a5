/*
 * Checks when a store builds, keeps and drops its slices, mostly by comparing an ordered log of
 * build and dispose events with the expected one. The tracked notifiers and the combined provider
 * write to that log, which outlives the single test. The combined slice watches one kept and one
 * auto-disposed slice, so ending one subscription shows how a drop travels on to what was watched.
 * Other tests cover subscriptions tied to a QObject, an action object reached through the store,
 * and the end of the store itself.
 */
#include "common/store/store.h"

#include <QCoreApplication>
#include <QObject>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using store::Lifetime;

std::vector<std::string> events;

// Records its build and its disposal under its own name.
template <const char *Name> class Tracked : public store::AutoDisposeNotifierMixin<int>
{
  public:
    int build()
    {
        events.push_back(std::string("build ") + Name);
        ref().onDispose([] { events.push_back(std::string("dispose ") + Name); });
        return 0;
    }
};

// A template argument of pointer type cannot refer to a string literal, so each name is an array
// with static storage.
constexpr char keptName[] = "kept";
constexpr char sharedName[] = "shared";
constexpr char viewName[] = "view";
const store::NotifierProvider<Tracked<keptName>> keptProvider{"keptProvider", Lifetime::KeepAlive};
const store::NotifierProvider<Tracked<sharedName>> sharedProvider{"sharedProvider", Lifetime::AutoDispose};
const store::NotifierProvider<Tracked<viewName>> viewStateProvider{"viewStateProvider",
                                                                   Lifetime::AutoDispose};

const store::Provider<int> combinedProvider{"combinedProvider", Lifetime::AutoDispose,
                                            [](store::WatchRef &ref) {
                                                ref.onDispose([] { events.push_back("dispose combined"); });
                                                return ref.watch(keptProvider) + ref.watch(sharedProvider);
                                            }};

// An action class: reaches the store through the reference it is built with.
class CounterAction
{
public:
    explicit CounterAction(const store::Ref &ref) : m_ref(ref) {}
    void bump() { m_ref.store().notifier(sharedProvider).update([](int value) { return value + 1; }); }

private:
    // Held by reference, so the Ref must outlive the action object.
    const store::Ref &m_ref;
};
const store::ActionProvider<CounterAction> counterActionProvider{"counterActionProvider"};

class LifetimeTest : public ::testing::Test
{
  protected:
    // The previous fixture's store may log disposals while it is destroyed, after its test body,
    // so the log is emptied before each new body.
    void SetUp() override { events.clear(); }
    std::unique_ptr<store::Store> store = std::make_unique<store::Store>();
};

TEST_F(LifetimeTest, LastWatcherGoingDropsTheSliceAndWhatOnlyItWatched)
{
    auto watching = store->watch(combinedProvider, [](int) {});
    auto alsoShared = store->watch(sharedProvider, [](int) {});
    // Ends the only watcher of the combined slice, which releases its own watches in turn. The
    // shared slice survives through alsoShared, and the kept one through its lifetime.
    watching.reset();
    EXPECT_EQ(events, (std::vector<std::string>{"build kept", "build shared", "dispose combined"}));
    EXPECT_TRUE(store->contains(sharedProvider)) << "still watched directly";

    alsoShared.reset();
    EXPECT_FALSE(store->contains(sharedProvider));
    EXPECT_TRUE(store->contains(keptProvider));
    EXPECT_EQ(events.back(), "dispose shared");
}

TEST_F(LifetimeTest, RecomputingRunsTheCleanUpsOfThePreviousResult)
{
    auto watching = store->watch(combinedProvider, [](int) {});
    // Changing a watched slice makes the old sum stale: its clean-up runs, and the next result is
    // 1 + 0 = 1.
    store->notifier(keptProvider).setValue(1);
    EXPECT_EQ(events.back(), "dispose combined");
    EXPECT_EQ(store->read(combinedProvider), 1);
}

TEST_F(LifetimeTest, ASliceReadWithoutWatchersGoesAtTheNextTurnOfTheEventLoop)
{
    // Reaching the notifier builds the slice without a watcher, so the 5 lasts only until events
    // are processed.
    store->notifier(sharedProvider).setValue(5);
    EXPECT_EQ(store->read(sharedProvider), 5);
    QCoreApplication::processEvents();
    EXPECT_FALSE(store->contains(sharedProvider));

    EXPECT_EQ(store->read(sharedProvider), 0) << "built afresh";
    auto watching = store->watch(sharedProvider, [](int) {});
    QCoreApplication::processEvents();
    EXPECT_TRUE(store->contains(sharedProvider)) << "watched before the check ran";
}

TEST_F(LifetimeTest, ResubscribingByMoveKeepsTheSlice)
{
    auto watching = store->watch(sharedProvider, [](int) {});
    store->notifier(sharedProvider).setValue(3);
    // The right side is evaluated first, so the new subscription exists before the assignment
    // releases the old one. The slice never lacks a watcher, and the 3 survives without a second
    // build.
    watching = store->watch(sharedProvider, [](int) {});
    EXPECT_EQ(store->read(sharedProvider), 3);
    EXPECT_EQ(events, (std::vector<std::string>{"build shared"}));
}

TEST_F(LifetimeTest, SubscriptionTiedToAnObjectEndsWithIt)
{
    auto owner = std::make_unique<QObject>();
    int calls = 0;
    store::tieTo(owner.get(), store->watch(viewStateProvider, [&](int) { ++calls; }));
    store->notifier(viewStateProvider).setValue(1);
    // One call came from watch itself with the built value 0, the other from setValue(1).
    EXPECT_EQ(calls, 2);

    owner.reset();
    EXPECT_FALSE(store->contains(viewStateProvider));

    // The other way round: the store ends first, the object later.
    auto lateOwner = std::make_unique<QObject>();
    store::tieTo(lateOwner.get(), store->watch(viewStateProvider, [](int) {}));
    // The subscription tied to lateOwner now outlives its store, and ending it afterwards must do
    // no harm.
    store.reset();
    lateOwner.reset();
}

TEST_F(LifetimeTest, ActionHolderKeepsOneObjectForTheStoresLife)
{
    auto watching = store->watch(sharedProvider, [](int) {});
    CounterAction &action = store->notifier(counterActionProvider);
    action.bump();
    EXPECT_EQ(&store->read(counterActionProvider), &action);
    QCoreApplication::processEvents();
    // Nothing watches the action holder, yet it outlasts the turn of the event loop that would
    // drop an unwatched auto-disposed slice.
    EXPECT_TRUE(store->contains(counterActionProvider));
    EXPECT_EQ(store->read(sharedProvider), 1);
}

TEST_F(LifetimeTest, TheStoreEndingDisposesEverySliceNewestFirst)
{
    auto watching = store->watch(combinedProvider, [](int) {});
    store->read(viewStateProvider);
    // Leaves only the disposals in the log. The view slice was read last, so it is expected first,
    // and the combined slice goes before the two it watches.
    events.clear();
    store.reset();
    EXPECT_EQ(events, (std::vector<std::string>{"dispose view", "dispose combined", "dispose shared",
                                                "dispose kept"}));
    watching.reset();
}

} // namespace
