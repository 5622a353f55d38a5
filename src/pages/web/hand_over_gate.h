#pragma once

// Part of the web view module (see web_surface.h); free of the web engine, so it is tested on its own.

#include <QElapsedTimer>
#include <QtGlobal>
#include <functional>

// When a locked page may hand an address to the desktop's browser. A page can open windows or move its
// main frame to another site on its own, in a loop: each hand-over would open the browser once more.
// A new window is handed over only after the user pressed a button or a key on the view, one window per
// press, within gestureLifetimeMs of it; a move of the main frame is handed over after such a press as
// well, and once per page without one (a payment page may send itself on to its provider's site).
class HandOverGate
{
  public:
    static constexpr qint64 gestureLifetimeMs = 5000;
    using Clock = std::function<qint64()>;

    explicit HandOverGate(Clock clock = {}) : m_clock(std::move(clock))
    {
        if (!m_clock) {
            QElapsedTimer *since = &m_since;
            since->start();
            m_clock = [since] { return since->elapsed(); };
        }
    }
    HandOverGate(const HandOverGate &) = delete;
    HandOverGate &operator=(const HandOverGate &) = delete;

    // The user pressed a button or a key on the view.
    void noteGesture()
    {
        m_gestureAt = m_clock();
        m_gestureUsed = false;
    }
    // A new window asks to be opened: whether it may be (it uses up the press).
    bool takeWindow() { return takeGesture(); }
    // The main frame asks to move to another site: whether it may be handed over.
    bool takeNavigation()
    {
        if (takeGesture())
            return true;
        if (m_unpromptedUsed)
            return false;
        m_unpromptedUsed = true;
        return true;
    }

  private:
    bool takeGesture()
    {
        if (m_gestureAt < 0 || m_gestureUsed || m_clock() - m_gestureAt > gestureLifetimeMs)
            return false;
        m_gestureUsed = true;
        return true;
    }

    QElapsedTimer m_since;
    Clock m_clock;
    qint64 m_gestureAt = -1;
    bool m_gestureUsed = false;
    bool m_unpromptedUsed = false;
};
