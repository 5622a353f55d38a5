#pragma once

// The first-frame measurement the view benchmarks share.
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <benchmark/benchmark.h>

namespace uibench {

// Each iteration makes a view with `show` (made, sized and shown, with what it waits for in it) and grabs its
// first painted frame; the time from the making to the frame is the iteration's time. The view is destroyed
// outside the timing. `show` returns null, having given the error, to stop the run.
template <class Show> void measureFirstFrame(benchmark::State &state, Show show)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto view = show();
        if (!view)
            return;
        const QPixmap frame = view->grab();
        benchmark::DoNotOptimize(frame.cacheKey());
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        view.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

} // namespace uibench
