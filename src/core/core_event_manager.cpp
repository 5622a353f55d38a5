/*
 * Queues core events onto the event loop and emits them as a signal until the hub is disposed.
 */
#include "core/core_event_manager.h"

CoreEventManager::CoreEventManager(QObject *parent) : QObject(parent) {}

void CoreEventManager::sendEvent(const CoreEvent &event)
{
    if (disposed_)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, event] {
            // Checked again because dispose() may run between the queuing and this turn.
            if (!disposed_)
                Q_EMIT eventReceived(event);
        },
        Qt::QueuedConnection);
}

void CoreEventManager::dispose()
{
    if (disposed_)
        return;
    disposed_ = true;
    disconnect(this, &CoreEventManager::eventReceived, nullptr, nullptr);
}

CoreEventManager &coreEventManager()
{
    static CoreEventManager manager;
    return manager;
}
