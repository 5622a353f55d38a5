/*
 * Tests slices whose value comes from a coroutine, with each computation parked on a gate that the
 * test opens or fails by hand. A change of the base number or an invalidate starts another
 * computation, which appends a gate of its own, so an index into the gate list is the order in
 * which the computations started. The derived text slice turns loading, value and error into
 * strings, and captured futures record how a wait ends.
 */
#include "common/store/store.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using store::Lifetime;
using store_test::capture;
using store_test::Gate;
using store_test::Outcome;

class Base : public store::AutoDisposeNotifierMixin<int>
{
  public:
    int build() { return 1; }
};
const store::NotifierProvider<Base> baseProvider{"baseProvider", Lifetime::KeepAlive};

// Every computation waits on a gate of its own; the test opens them.
std::vector<std::unique_ptr<Gate>> gates;

const store::FutureProvider<int> setupStateProvider{
    "setupStateProvider", Lifetime::AutoDispose, [](store::WatchRef &ref) -> QCoro::Task<int> {
        // Watched before the co_await, so a computation keeps the base it started with: base 2 and
        // answer 5 give 205.
        const int base = ref.watch(baseProvider);
        // The reference is to the Gate, not to the vector's element, so it stays valid when a
        // later computation makes the vector grow.
        Gate &gate = *gates.emplace_back(std::make_unique<Gate>());
        const int answer = co_await gate.opened();
        co_return base * 100 + answer;
    }};

const store::Provider<std::string> stateTextProvider{
    "stateTextProvider", Lifetime::AutoDispose, [](store::WatchRef &ref) {
        const auto &state = ref.watch(setupStateProvider);
        if (state.isLoading())
            return std::string("loading");
        return state.hasValue() ? std::to_string(*state.value()) : std::string("error");
    }};

class AsyncSliceTest : public ::testing::Test
{
  protected:
    void SetUp() override { gates.clear(); }
    void TearDown() override
    {
        // Let computations the test left waiting run to their end, so their frames are freed.
        store.reset();
        for (auto &gate : gates) {
            if (gate->isWaitedOn())
                gate->open(0);
        }
        // Comes after the loop, since the coroutines wait on these objects until they are opened.
        gates.clear();
    }
    // Held by pointer so that a test can destroy the store while computations are still waiting.
    std::unique_ptr<store::Store> store = std::make_unique<store::Store>();
};

TEST_F(AsyncSliceTest, WaitCompletesWithTheValue)
{
    std::vector<std::string> texts;
    auto view = store->watch(stateTextProvider, [&](const std::string &text) { texts.push_back(text); });
    Outcome<int> outcome;
    auto waiting = capture(store->future(setupStateProvider), outcome);
    // The view and the wait share one computation, hence a single gate.
    ASSERT_EQ(gates.size(), 1u);
    EXPECT_FALSE(outcome.done);
    EXPECT_TRUE(store->read(setupStateProvider).isLoading());

    gates[0]->open(7);
    EXPECT_TRUE(outcome.done);
    EXPECT_EQ(outcome.value, 107);
    EXPECT_EQ(store->read(setupStateProvider).value(), 107);
    EXPECT_EQ(texts, (std::vector<std::string>{"loading", "107"}));

    // Once there is a value, a wait completes at once.
    Outcome<int> again;
    auto second = capture(store->future(setupStateProvider), again);
    EXPECT_TRUE(again.done);
    EXPECT_EQ(again.value, 107);
}

TEST_F(AsyncSliceTest, WaitFailsWithTheComputationsError)
{
    Outcome<int> outcome;
    // No view is held here, so the pending wait alone has to see the computation through to its
    // error.
    auto waiting = capture(store->future(setupStateProvider), outcome);
    gates[0]->fail(std::make_exception_ptr(std::runtime_error("core did not answer")));
    EXPECT_TRUE(outcome.done);
    EXPECT_EQ(outcome.error, "core did not answer");
    EXPECT_FALSE(outcome.value);
}

TEST_F(AsyncSliceTest, AWatchedChangeStartsAgainAndTheOldResultIsIgnored)
{
    auto view = store->watch(setupStateProvider, [](const store::AsyncValue<int> &) {});
    Outcome<int> outcome;
    auto waiting = capture(store->future(setupStateProvider), outcome);
    // The view keeps the slice watched, so the second computation starts at once while the first
    // is still parked.
    store->notifier(baseProvider).setValue(2);
    ASSERT_EQ(gates.size(), 2u);

    gates[0]->open(1);
    EXPECT_FALSE(outcome.done) << "the first computation was replaced";
    EXPECT_TRUE(store->read(setupStateProvider).isLoading());

    gates[1]->open(5);
    // The wait began under the first computation and is carried over to its replacement: 2 * 100 +
    // 5.
    EXPECT_EQ(outcome.value, 205);

    store->notifier(baseProvider).setValue(3);
    EXPECT_TRUE(store->read(setupStateProvider).isLoading()) << "a new computation shows no old value";
}

TEST_F(AsyncSliceTest, InvalidateStartsANewComputation)
{
    auto view = store->watch(setupStateProvider, [](const store::AsyncValue<int> &) {});
    gates[0]->open(1);
    store->invalidate(setupStateProvider);
    ASSERT_EQ(gates.size(), 2u);
    EXPECT_TRUE(store->read(setupStateProvider).isLoading());
}

TEST_F(AsyncSliceTest, DroppingTheSliceOrTheStoreMidwayIsSafe)
{
    {
        auto view = store->watch(setupStateProvider, [](const store::AsyncValue<int> &) {});
    }
    EXPECT_FALSE(store->contains(setupStateProvider));
    gates[0]->open(1); // the dropped computation finishes into nothing

    Outcome<int> outcome;
    auto waiting = capture(store->future(setupStateProvider), outcome);
    store.reset();
    EXPECT_TRUE(outcome.done);
    EXPECT_NE(outcome.error.find("dropped"), std::string::npos) << outcome.error;
    // The first computation took gates[0], so this one has gates[1]; it resumes after its store is
    // gone.
    gates[1]->open(1);
}

} // namespace
