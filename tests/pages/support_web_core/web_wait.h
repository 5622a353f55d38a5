#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <functional>

namespace webtest {

// Turns the event loop until `done` holds or `limitMs` of real time passed (the web engine and the
// fake panel answer on their own time).
inline bool waitUntil(const std::function<bool()> &done, int limitMs = 30'000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Turns the event loop for `ms` of real time.
inline void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace webtest
