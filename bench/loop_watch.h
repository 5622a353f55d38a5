#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

// The longest stretch between two turns of the event loop while it runs: what a click or a signal waits
// for. A timer of no interval ticks once per turn.
class LoopWatch
{
  public:
    LoopWatch()
    {
        m_tick.setInterval(0);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_sinceLast.nsecsElapsed());
            m_sinceLast.restart();
        });
        m_sinceLast.start();
        m_tick.start();
    }
    double longestMs() const { return double(m_longest) / 1e6; }
    // The stretch that is still open counts as well; the watch stops.
    void close()
    {
        m_longest = std::max(m_longest, m_sinceLast.nsecsElapsed());
        m_tick.stop();
    }

  private:
    QTimer m_tick;
    QElapsedTimer m_sinceLast;
    qint64 m_longest = 0;
};
