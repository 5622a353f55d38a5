/*
 * Passes one lock between coroutines by way of guards. acquire takes the lock if it is free,
 * otherwise it queues a Completer and waits; dropping a guard calls unlock, which wakes the oldest
 * waiter. m_locked turns false only when the queue is empty, so tryAcquire cannot overtake a
 * waiter.
 */
#include "providers/managed_profile_lock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <utility>

AsyncLock::Guard::Guard(Guard &&other) noexcept : m_lock(std::exchange(other.m_lock, nullptr)) {}

AsyncLock::Guard &AsyncLock::Guard::operator=(Guard &&other) noexcept
{
    if (this != &other) {
        release();
        m_lock = std::exchange(other.m_lock, nullptr);
    }
    return *this;
}

AsyncLock::Guard::~Guard()
{
    release();
}

void AsyncLock::Guard::release()
{
    // Clearing m_lock before unlocking makes a second release, or the destructor after an explicit
    // one, do nothing.
    if (AsyncLock *lock = std::exchange(m_lock, nullptr))
        lock->unlock();
}

QCoro::Task<AsyncLock::Guard> AsyncLock::acquire()
{
    if (!m_locked) {
        m_locked = true;
        co_return Guard(this);
    }
    Completer<> turn;
    m_waiters.push_back(turn);
    // The lock stays marked as held while it is handed over, so nobody slips in between.
    co_await turn;
    co_return Guard(this);
}

AsyncLock::Guard AsyncLock::tryAcquire()
{
    if (m_locked)
        return Guard();
    m_locked = true;
    return Guard(this);
}

void AsyncLock::unlock()
{
    if (m_waiters.empty()) {
        m_locked = false;
        return;
    }
    // With B and C waiting, this release pops B; C stays queued until B's guard goes.
    Completer<> next = m_waiters.front();
    m_waiters.pop_front();
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        next.complete();
        return;
    }
    QMetaObject::invokeMethod(app, [next]() mutable { next.complete(); }, Qt::QueuedConnection);
}

AsyncLock &managedProfileImportLock()
{
    static AsyncLock lock;
    return lock;
}
