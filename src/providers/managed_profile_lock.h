#pragma once

#include "common/completer.h"

#include <QCoro/QCoroTask>
#include <deque>

// A lock for coroutines on the UI event loop: `co_await lock.acquire()` resumes once the lock is this
// caller's and hands back a guard that releases it when dropped. Waiters get the lock in the order they
// asked; a release hands it straight to the next waiter, one event-loop turn later, so the new holder
// never runs inside the old holder's clean-up.
class AsyncLock
{
  public:
    class Guard
    {
      public:
        Guard() = default;
        Guard(Guard &&other) noexcept;
        Guard &operator=(Guard &&other) noexcept;
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
        ~Guard();

        // Whether this guard still holds its lock.
        bool owns() const { return m_lock != nullptr; }
        void release();

      private:
        friend class AsyncLock;
        explicit Guard(AsyncLock *lock) : m_lock(lock) {}

        AsyncLock *m_lock = nullptr;
    };

    AsyncLock() = default;
    AsyncLock(const AsyncLock &) = delete;
    AsyncLock &operator=(const AsyncLock &) = delete;

    QCoro::Task<Guard> acquire();
    // The guard when the lock is free now; an empty guard (owns() false) otherwise.
    Guard tryAcquire();

    bool isLocked() const { return m_locked; }
    int waiting() const { return int(m_waiters.size()); }

  private:
    void unlock();

    bool m_locked = false;
    std::deque<Completer<>> m_waiters;
};

// Serialises every writer of the managed subscription profile (id 999999) and of the configuration
// applied from it: the home frame's subscription loader and the subscription card's and proxy selector's
// import actions. Two imports at once would race on the same profile file and the core's configuration.
AsyncLock &managedProfileImportLock();
