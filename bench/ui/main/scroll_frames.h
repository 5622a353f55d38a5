#pragma once

// The scroll measurement the view benchmarks share.
#include "ui/main/frame_timing.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <benchmark/benchmark.h>

namespace uibench {

// Each iteration scrolls `area` one step down (back up once it reaches an end) and repaints its viewport;
// the time of that step is the iteration's time. The worst frame goes to the max_frame_ms counter.
inline void measureScrollFrames(benchmark::State &state, QAbstractScrollArea &area)
{
    QScrollBar *bar = area.verticalScrollBar();
    // A fling's step at 60 frames a second: about 3,000 logical pixels a second.
    const int step = 50;
    int direction = 1;
    measureFrames(state, "max_frame_ms", [&] {
        int next = bar->value() + direction * step;
        if (next > bar->maximum() || next < 0) {
            direction = -direction;
            next = bar->value() + direction * step;
        }
        bar->setValue(next);
        area.viewport()->repaint();
    });
}

} // namespace uibench
