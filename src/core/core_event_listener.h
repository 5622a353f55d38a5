#pragma once

#include "core/core_event_manager.h"
#include "core/core_params.h"
#include "models/core.h"

#include <QMetaObject>
#include <QString>
#include <optional>
#include <vector>

// Receives the core's pushed events, one operation per event type. The operations run on the event loop,
// never from within CoreEventManager::sendEvent. An exception thrown by an operation before its first wait
// is swallowed by the dispatcher (the next listener is still served); later asynchronous failures are the
// operation's own.
class CoreEventListener
{
  public:
    virtual ~CoreEventListener() = default;

    virtual void onLog(const Log &log) = 0;
    virtual void onDelay(const Delay &delay) = 0;
    virtual void onRequest(const TrackerInfo &record) = 0;
    virtual void onLoaded(const QString &providerName) = 0;
    virtual void onCrash(const QString &message) = 0;
    // `type` is the core's resource name as sent (any letter case).
    virtual void onGeoUpdate(const QString &type, bool updating, bool skipped,
                             const std::optional<QString> &error) = 0;
};

// The listening side of a CoreEventManager: an ordered list of listeners (duplicates allowed) to which
// each event is dispatched by type. Once the hub is disposed it takes no listeners and delivers nothing.
class CoreEventListeners
{
  public:
    explicit CoreEventListeners(CoreEventManager &hub);
    ~CoreEventListeners();
    CoreEventListeners(const CoreEventListeners &) = delete;
    CoreEventListeners &operator=(const CoreEventListeners &) = delete;

    // Appends the listener; ignored once the hub is disposed.
    void addListener(CoreEventListener *listener);
    // Removes the first occurrence of the listener.
    void removeListener(CoreEventListener *listener);
    int listenerCount() const { return int(listeners_.size()); }

    // Delivers one event to each listener registered now, in order, stopping when the hub is disposed.
    void dispatch(const CoreEvent &event);

  private:
    // Forgets the listeners once the hub is disposed; true when it is.
    bool dropIfDisposed();

    CoreEventManager &hub_;
    QMetaObject::Connection connection_;
    std::vector<CoreEventListener *> listeners_;
};

// Decodes the event's data for its type and calls the matching operation. Throws JsonReadError (or the
// listener's own error) when the data has the wrong shape.
void deliverCoreEvent(CoreEventListener &listener, const CoreEvent &event);

// The listeners of the process-wide hub coreEventManager().
CoreEventListeners &coreEventListeners();
