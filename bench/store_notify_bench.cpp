// The cost of one notification of a value slice with many listeners, and of storing an equal value.
// The "allocs" counter is the number of heap allocations per stored value.

#include "common/store/store.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

// Raised by the replaced operator new below. The benchmarks use only the difference between two
// readings, so allocations made earlier drop out.
long allocations = 0;

class Level : public store::AutoDisposeNotifierMixin<int>
{
  public:
    int build() { return 0; }
};
const store::NotifierProvider<Level> levelProvider{"levelProvider", store::Lifetime::KeepAlive};

constexpr int listenerCount = 10'000;

// The listeners capture this, so a fixture must stay where it was built. Subscriptions are
// declared after the store and are therefore destroyed before it.
struct Listened
{
    Listened()
    {
        subscriptions.reserve(listenerCount);
        for (int i = 0; i < listenerCount; ++i) {
            subscriptions.push_back(
                store.listen(levelProvider, [this](const int *, const int &next) { total += next; }));
        }
    }
    store::Store store;
    std::vector<store::Subscription> subscriptions;
    // Wider than int because the sum grows fast: 10,000 listeners adding the values 1 to 1,000
    // reach 5,005,000,000.
    long long total = 0;
};

void notifyTenThousandListeners(benchmark::State &state)
{
    Listened fixture;
    auto &level = fixture.store.notifier(levelProvider);
    int value = 0;
    // Read after the fixture is built, so registering the listeners is not counted. The
    // incremented value differs from the stored one each time, which keeps the equal-value case
    // out of this benchmark.
    const long before = allocations;
    for (auto _ : state)
        level.setValue(++value);
    state.counters["allocs"] =
        benchmark::Counter(double(allocations - before), benchmark::Counter::kAvgIterations);
    benchmark::DoNotOptimize(fixture.total);
}
BENCHMARK(notifyTenThousandListeners)->Unit(benchmark::kMicrosecond);

void storeEqualValueWithTenThousandListeners(benchmark::State &state)
{
    Listened fixture;
    auto &level = fixture.store.notifier(levelProvider);
    // The change from 0 to 42 happens before the count and the timing start, so the loop only ever
    // stores a value equal to the current one.
    level.setValue(42);
    const long before = allocations;
    for (auto _ : state)
        level.setValue(42);
    state.counters["allocs"] =
        benchmark::Counter(double(allocations - before), benchmark::Counter::kAvgIterations);
    benchmark::DoNotOptimize(fixture.total);
}
BENCHMARK(storeEqualValueWithTenThousandListeners)->Unit(benchmark::kNanosecond);

} // namespace

void *operator new(std::size_t size)
{
    ++allocations;
    // malloc may return null for a size of 0, which would look like a failure here, so one byte is
    // requested instead.
    if (void *memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void *memory) noexcept
{
    std::free(memory);
}

// The sized form must be replaced as well, so that memory from malloc always goes back through
// free.
void operator delete(void *memory, std::size_t) noexcept
{
    std::free(memory);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
