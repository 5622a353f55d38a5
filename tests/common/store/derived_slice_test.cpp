/*
 * Tests slices computed from other slices: when they recompute, whom they notify and how they
 * recover from errors. Small source slices hold plain values, derived ones watch them through a
 * WatchRef, and many computations bump a shared counter so that a test can tell a recompute from a
 * cached result. While a derived slice is watched or listened to, a source change reaches it at
 * once; otherwise it waits for the next read. Each test has its own store, but the counters and
 * the external number are globals, which the fixture resets first.
 */
#include "common/store/store.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using store::Lifetime;

struct DerivedNetworkProps
{
    bool systemProxy = true;
    std::vector<std::string> bypassDomain{"localhost"};
    // Compares both fields, so settings that differ only in the list are unequal; it takes a
    // projection to hide that difference from a watcher.
    bool operator==(const DerivedNetworkProps &) const = default;
};

class DerivedNetworkSetting : public store::AutoDisposeNotifierMixin<DerivedNetworkProps>
{
  public:
    DerivedNetworkProps build() { return {}; }
};
const store::NotifierProvider<DerivedNetworkSetting> derivedNetworkSettingProvider{"networkSettingProvider",
                                                                     Lifetime::AutoDispose};

// The start value is a template argument so that each input is a type of its own with a value that
// can be told apart: 0 for the source, 10 for the left input, 20 for the right.
template <int Start> class IntSlice : public store::AutoDisposeNotifierMixin<int>
{
  public:
    int build() { return Start; }
};
// Kept alive, so a value set while nobody watches is still there for the next read; several tests
// set it first and read afterwards.
const store::NotifierProvider<IntSlice<0>> sourceProvider{"sourceProvider", Lifetime::KeepAlive};
const store::NotifierProvider<IntSlice<10>> leftInputProvider{"leftInputProvider", Lifetime::AutoDispose};
const store::NotifierProvider<IntSlice<20>> rightInputProvider{"rightInputProvider", Lifetime::AutoDispose};

class Flag : public store::AutoDisposeNotifierMixin<bool>
{
  public:
    bool build() { return true; }
};
const store::NotifierProvider<Flag> flagProvider{"flagProvider", Lifetime::KeepAlive};

// Runs of each computation since SetUp. The names mostly follow the providers, but parity belongs
// to evenProvider and parityUser to parityTextProvider.
struct Counts
{
    int systemProxy = 0;
    int pair = 0;
    int branch = 0;
    int plusOne = 0;
    int twice = 0;
    int sum = 0;
    int parity = 0;
    int parityUser = 0;
    int external = 0;
};
Counts counts;
int externalState = 1;

const store::Provider<bool> systemProxyProvider{
    "systemProxyProvider", Lifetime::AutoDispose, [](store::WatchRef &ref) {
        ++counts.systemProxy;
        // Only the projected bool is a dependency, so a change of bypassDomain does not run this
        // again.
        return ref.watch(select(derivedNetworkSettingProvider, &DerivedNetworkProps::systemProxy));
    }};

// Several fields at once: a tuple compared field by field.
const store::Provider<std::tuple<bool, std::size_t>> pairProvider{
    "pairProvider", Lifetime::AutoDispose, [](store::WatchRef &ref) {
        ++counts.pair;
        // The list counts only by its size: adding an entry turns (true, 1) into (true, 2), but
        // swapping one entry for another would compare equal.
        return ref.watch(select(derivedNetworkSettingProvider, [](const DerivedNetworkProps &props) {
            return std::tuple(props.systemProxy, props.bypassDomain.size());
        }));
    }};

const store::Provider<int> branchProvider{"branchProvider", Lifetime::AutoDispose, [](store::WatchRef &ref) {
                                              ++counts.branch;
                                              // The conditional operator evaluates just the side
                                              // it takes, so a run watches the flag and one input.
                                              // This is what makes the set of dependencies differ
                                              // from run to run.
                                              return ref.watch(flagProvider) ? ref.watch(leftInputProvider)
                                                                             : ref.watch(rightInputProvider);
                                          }};

const store::Provider<int> plusOneProvider{"plusOneProvider", Lifetime::AutoDispose,
                                           [](store::WatchRef &ref) {
                                               ++counts.plusOne;
                                               return ref.watch(sourceProvider) + 1;
                                           }};
const store::Provider<int> twiceProvider{"twiceProvider", Lifetime::AutoDispose, [](store::WatchRef &ref) {
                                             ++counts.twice;
                                             return ref.watch(sourceProvider) * 2;
                                         }};
const store::Provider<int> sumProvider{"sumProvider", Lifetime::AutoDispose, [](store::WatchRef &ref) {
                                           ++counts.sum;
                                           // Both operands depend on sourceProvider, which makes
                                           // this the bottom of a diamond.
                                           return ref.watch(plusOneProvider) + ref.watch(twiceProvider);
                                       }};

// Reads the source before plusOne, so a change reaches it first and it pulls plusOne up to date.
const store::Provider<int> tenfoldProvider{
    "tenfoldProvider", Lifetime::AutoDispose,
    [](store::WatchRef &ref) { return ref.watch(sourceProvider) * 0 + ref.watch(plusOneProvider) * 10; }};

const store::Provider<bool> evenProvider{"evenProvider", Lifetime::AutoDispose, [](store::WatchRef &ref) {
                                             ++counts.parity;
                                             // Collapses many source values into two, so 0 and 2
                                             // give the same result.
                                             return ref.watch(sourceProvider) % 2 == 0;
                                         }};
const store::Provider<std::string> parityTextProvider{
    "parityTextProvider", Lifetime::AutoDispose, [](store::WatchRef &ref) {
        ++counts.parityUser;
        return std::string(ref.watch(evenProvider) ? "even" : "odd");
    }};

// Watches nothing, so a change of externalState goes unnoticed until the slice is invalidated.
const store::Provider<int> externalProvider{"externalProvider", Lifetime::KeepAlive, [](store::WatchRef &) {
                                                ++counts.external;
                                                return externalState;
                                            }};

// Depends on itself through a second slice.
extern const store::Provider<int> cycleBProvider;
// The lambda may name cycleBProvider before its definition because it runs only on a read, when
// both objects exist.
const store::Provider<int> cycleAProvider{"cycleAProvider", Lifetime::AutoDispose,
                                          [](store::WatchRef &ref) { return ref.watch(cycleBProvider); }};
const store::Provider<int> cycleBProvider{"cycleBProvider", Lifetime::AutoDispose,
                                          [](store::WatchRef &ref) { return ref.watch(cycleAProvider); }};

const store::Provider<int> failingProvider{"failingProvider", Lifetime::AutoDispose,
                                           [](store::WatchRef &ref) {
                                               // The watch comes before the throw, so even a
                                               // failing run has registered its source and can be
                                               // started again by a later change.
                                               const int value = ref.watch(sourceProvider);
                                               if (value < 0)
                                                   throw std::invalid_argument("negative");
                                               return value;
                                           }};

class DerivedSliceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        counts = {};
        externalState = 1;
    }
    store::Store store;
};

TEST_F(DerivedSliceTest, ComputedOnFirstAccessAndWhenAWatchedSliceChanges)
{
    EXPECT_EQ(counts.plusOne, 0);
    EXPECT_EQ(store.read(plusOneProvider), 1);
    // The second read finds the result still held, although the slice is auto-dispose and has no
    // watcher.
    EXPECT_EQ(store.read(plusOneProvider), 1);
    EXPECT_EQ(counts.plusOne, 1);

    store.notifier(sourceProvider).setValue(4);
    EXPECT_EQ(counts.plusOne, 1) << "nobody listens, so it waits for the next read";
    EXPECT_EQ(store.read(plusOneProvider), 5);
    EXPECT_EQ(counts.plusOne, 2);
}

TEST_F(DerivedSliceTest, ProjectionIgnoresChangesOfOtherFields)
{
    std::vector<bool> heard;
    // Unlike watch, listen does not call back with the current value, so heard stays empty until
    // the projected field changes.
    auto listener = store.listen(select(derivedNetworkSettingProvider, &DerivedNetworkProps::systemProxy),
                                 [&](const bool *, const bool &next) { heard.push_back(next); });
    // Watching computes both slices once, so the counts below start from 1.
    auto watchers = std::tuple(store.watch(systemProxyProvider, [](bool) {}),
                               store.watch(pairProvider, [](const auto &) {}));
    auto &setting = store.notifier(derivedNetworkSettingProvider);

    setting.update([](DerivedNetworkProps props) {
        props.bypassDomain.push_back("*.lan");
        return props;
    });
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(counts.systemProxy, 1);
    EXPECT_EQ(counts.pair, 2) << "the tuple includes the list size";

    setting.update([](DerivedNetworkProps props) {
        props.systemProxy = false;
        return props;
    });
    EXPECT_EQ(heard, std::vector<bool>{false});
    EXPECT_EQ(counts.systemProxy, 2);
    EXPECT_EQ(store.read(systemProxyProvider), false);
    // Holds "localhost" and "*.lan": the second update started from the current settings and
    // changed only the flag.
    EXPECT_EQ(store.read(select(derivedNetworkSettingProvider, &DerivedNetworkProps::bypassDomain)).size(), 2u);
}

TEST_F(DerivedSliceTest, DropsDependenciesNoLongerRead)
{
    auto watching = store.watch(branchProvider, [](int) {});
    EXPECT_EQ(store.read(branchProvider), 10);
    EXPECT_TRUE(store.contains(leftInputProvider));

    // The watched branch recomputes at once, which takes the last watcher from the left input and
    // creates the right one.
    store.notifier(flagProvider).setValue(false);
    EXPECT_EQ(store.read(branchProvider), 20);
    EXPECT_FALSE(store.contains(leftInputProvider)) << "auto-dispose input dropped with its last watcher";
    EXPECT_TRUE(store.contains(rightInputProvider));

    const int computes = counts.branch;
    // Asking for the notifier creates the dropped left slice again, but does not make the branch
    // depend on it.
    store.notifier(leftInputProvider).setValue(11);
    EXPECT_EQ(counts.branch, computes) << "a change of the branch not taken recomputes nothing";
    store.notifier(rightInputProvider).setValue(21);
    EXPECT_EQ(counts.branch, computes + 1);
    EXPECT_EQ(store.read(branchProvider), 21);
}

TEST_F(DerivedSliceTest, EachChangeComputesADiamondOnceAndConsistently)
{
    std::vector<int> seen;
    // The callback gets the first value right away, 1 + 0 = 1, then one value per change: 2 + 2 =
    // 4, 3 + 4 = 7 and 6 + 10 = 16.
    auto watching = store.watch(sumProvider, [&](int value) { seen.push_back(value); });
    for (int value : {1, 2, 5})
        store.notifier(sourceProvider).setValue(value);

    // sum = (s + 1) + 2s; a mix of old and new inputs would show up as another number.
    EXPECT_EQ(seen, (std::vector<int>{1, 4, 7, 16}));
    // One first run and three changes make four. Both inputs of sum change each time, yet it runs
    // once per change.
    EXPECT_EQ(counts.sum, 4);
    EXPECT_EQ(counts.plusOne, 4);
    EXPECT_EQ(counts.twice, 4);
}

TEST_F(DerivedSliceTest, AnUnchangedResultStopsThePropagation)
{
    int notified = 0;
    auto watching =
        store.listen(parityTextProvider, [&](const std::string *, const std::string &) { ++notified; });
    // From 0 to 2 the source does change, so evenProvider runs a second time, but it gives true
    // again and the text slice is left alone.
    store.notifier(sourceProvider).setValue(2);
    EXPECT_EQ(counts.parity, 2);
    EXPECT_EQ(counts.parityUser, 1) << "its input recomputed to an equal value";
    EXPECT_EQ(notified, 0);

    // Now the parity flips to false, so the change passes through to the text and its listener.
    store.notifier(sourceProvider).setValue(3);
    EXPECT_EQ(counts.parityUser, 2);
    EXPECT_EQ(notified, 1);
}

TEST_F(DerivedSliceTest, ListenersReadingOtherSlicesSeeTheNewState)
{
    // The listener of the source runs before the derived slice has been recomputed; its read brings it
    // up to date instead of showing the old result.
    auto derivedWatch = store.watch(plusOneProvider, [](int) {});
    std::vector<int> readInListener;
    auto listener = store.listen(sourceProvider, [&](const int *, const int &) {
        readInListener.push_back(store.read(plusOneProvider));
    });
    store.notifier(sourceProvider).setValue(9);
    EXPECT_EQ(readInListener, std::vector<int>{10});
    // The first run came from the watch and the second from the read inside the listener; the
    // propagation that follows finds the slice up to date and adds no third.
    EXPECT_EQ(counts.plusOne, 2);
}

TEST_F(DerivedSliceTest, ListenersWaitUntilTheComputationInProgressIsDone)
{
    std::vector<std::string> reported;
    store.setErrorHandler([&](const std::string &slice, std::exception_ptr) { reported.push_back(slice); });
    auto tenfoldWatch = store.watch(tenfoldProvider, [](int) {});
    std::vector<int> readInListener;
    auto listener = store.listen(plusOneProvider, [&](const int *, const int &) {
        readInListener.push_back(store.read(tenfoldProvider));
    });
    // plusOne is recomputed from inside tenfold's computation; its listener must not see tenfold
    // half-built.
    store.notifier(sourceProvider).setValue(4);
    EXPECT_TRUE(reported.empty());
    // Source 4 makes plusOne 5, so tenfold is 4 * 0 + 5 * 10 = 50. The zero term adds nothing to
    // the value and is there for the dependency.
    EXPECT_EQ(readInListener, std::vector<int>{50});
}

TEST_F(DerivedSliceTest, InvalidateRecomputes)
{
    EXPECT_EQ(store.read(externalProvider), 1);
    externalState = 2;
    EXPECT_EQ(store.read(externalProvider), 1) << "state outside the store is not watched";
    store.invalidate(externalProvider);
    EXPECT_EQ(counts.external, 1) << "recomputed on the next access";
    EXPECT_EQ(store.read(externalProvider), 2);

    std::vector<int> heard;
    auto listener =
        store.listen(externalProvider, [&](const int *, const int &next) { heard.push_back(next); });
    externalState = 3;
    store.invalidate(externalProvider);
    EXPECT_EQ(heard, std::vector<int>{3}) << "with a listener, recomputed at once";
    store.invalidate(externalProvider);
    EXPECT_EQ(heard, std::vector<int>{3}) << "an equal result notifies nobody";
    // The four runs are the first read, the read after the first invalidate, and one for each
    // invalidate made while the listener was attached. Starting to listen reused the held result.
    EXPECT_EQ(counts.external, 4);
}

TEST_F(DerivedSliceTest, FailuresReachTheReaderAndHeal)
{
    // Computing A watches B, which watches A while it is still being computed; the store answers
    // with an exception instead of recursing without end.
    EXPECT_THROW(store.read(cycleAProvider), store::StoreError);

    store.notifier(sourceProvider).setValue(-1);
    EXPECT_THROW(store.read(failingProvider), std::invalid_argument);
    EXPECT_THROW(store.read(failingProvider), std::invalid_argument) << "tried again, not cached";

    std::vector<std::string> reported;
    // Set only now, because the failures above went to the reader as exceptions. From here on the
    // slice recomputes inside setValue, where no reader is waiting, and the handler gets the name.
    store.setErrorHandler([&](const std::string &slice, std::exception_ptr) { reported.push_back(slice); });
    // A good value before listening lets the slice start without an error.
    store.notifier(sourceProvider).setValue(1);
    std::vector<int> heard;
    auto listener =
        store.listen(failingProvider, [&](const int *, const int &next) { heard.push_back(next); });
    store.notifier(sourceProvider).setValue(-2);
    EXPECT_EQ(reported, std::vector<std::string>{"failingProvider"});
    store.notifier(sourceProvider).setValue(3);
    EXPECT_EQ(heard, std::vector<int>{3}) << "a failed computation still hears its sources";
}

} // namespace
