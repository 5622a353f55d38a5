#include "common/snowflake.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kIds = 1'000'000;

// The shared generator on the real clock. Its layout allows 4,096 ids per millisecond, so this cannot
// exceed 4,096,000 ids/s however cheap one id is.
void BM_SharedGeneratorIds(benchmark::State &state)
{
    for (auto _ : state) {
        for (int i = 0; i < kIds; ++i)
            benchmark::DoNotOptimize(snowflake().id());
    }
    state.SetItemsProcessed(state.iterations() * kIds);
}
BENCHMARK(BM_SharedGeneratorIds)->Unit(benchmark::kMillisecond);

// The cost of one id without that ceiling: a clock that moves on by a millisecond at every reading.
void BM_GeneratorCostWithoutTheCeiling(benchmark::State &state)
{
    qint64 micros = Snowflake::kEpochMs * 1000;
    Snowflake generator([&micros] { return micros += 1000; });
    for (auto _ : state) {
        for (int i = 0; i < kIds; ++i)
            benchmark::DoNotOptimize(generator.id());
    }
    state.SetItemsProcessed(state.iterations() * kIds);
}
BENCHMARK(BM_GeneratorCostWithoutTheCeiling)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
