#pragma once

#include "core/action.h"

#include <QObject>

// The process-wide hub of the core's events. sendEvent never calls a listener directly: every event is
// delivered on a later turn of the event loop, in the order sent, through the signal eventReceived.
// After dispose() every event is dropped.
class CoreEventManager : public QObject
{
    Q_OBJECT

  public:
    explicit CoreEventManager(QObject *parent = nullptr);

    void sendEvent(const CoreEvent &event);
    // Runs once: drops listeners and every later event.
    void dispose();
    bool isDisposed() const { return disposed_; }

  Q_SIGNALS:
    void eventReceived(const CoreEvent &event);

  private:
    bool disposed_ = false;
};

// The one hub, built on first use.
CoreEventManager &coreEventManager();
