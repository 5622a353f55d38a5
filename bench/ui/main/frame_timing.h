#pragma once

// The timing loops the view benchmarks share: one timed step a frame, and the longest hold of the event
// loop while a page loads.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <functional>
#include <type_traits>

namespace uibench {

struct NoSettle
{
    void operator()() const {}
};

// Each iteration runs `step` (what one frame costs: an input and the repaint it causes); its time is the
// iteration's time and the slowest goes to the counter `worstCounter`, in milliseconds. A step that
// returns bool ends the run with false (having given the error). `settle` runs untimed after each step.
template <class Step, class Settle = NoSettle>
void measureFrames(benchmark::State &state, const char *worstCounter, Step step, Settle settle = {})
{
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if constexpr (std::is_same_v<std::invoke_result_t<Step>, bool>) {
            if (!step())
                return;
        } else {
            step();
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
        if constexpr (!std::is_same_v<Settle, NoSettle>) {
            state.PauseTiming();
            settle();
            state.ResumeTiming();
        }
    }
    state.counters[worstCounter] = worst * 1000.0;
}

// Turns the event loop until `done` holds; false after a minute without.
inline bool waitUntil(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 60'000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A timer ticking every millisecond from its making: the longest gap between its ticks is how long the
// event loop was held.
class LoopStall
{
  public:
    LoopStall()
    {
        m_sinceTick.start();
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_sinceTick.nsecsElapsed());
            m_sinceTick.restart();
        });
        m_ticker.start();
    }
    void stop() { m_ticker.stop(); }
    double longestMs() const { return double(m_longest) / 1e6; }

  private:
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
    QTimer m_ticker;
};

} // namespace uibench
