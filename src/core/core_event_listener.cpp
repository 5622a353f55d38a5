/*
 * Carries core events from the hub to the registered listeners. The hub's queued signal calls
 * dispatch, which walks a copy of the list and passes each listener to deliverCoreEvent; that
 * function decodes the JSON payload by event type and calls the matching operation. The list holds
 * plain pointers it does not own. Disposal is noticed lazily, when addListener or dispatch next
 * looks at the hub.
 */
#include "core/core_event_listener.h"

#include <algorithm>
#include <exception>

void deliverCoreEvent(CoreEventListener &listener, const CoreEvent &event)
{
    // Decoding comes before the call, so a payload of the wrong shape throws without the operation
    // having started.
    switch (event.type) {
    case CoreEventType::log:
        listener.onLog(fromJson<Log>(event.data));
        return;
    case CoreEventType::delay:
        listener.onDelay(fromJson<Delay>(event.data));
        return;
    case CoreEventType::request:
        listener.onRequest(fromJson<TrackerInfo>(event.data));
        return;
    case CoreEventType::loaded:
        listener.onLoaded(readValue<QString>(event.data));
        return;
    case CoreEventType::crash:
        listener.onCrash(readValue<QString>(event.data));
        return;
    case CoreEventType::geoUpdate: {
        const auto type = readRequired<QString>(event.data, "type");
        const auto updating = readRequired<bool>(event.data, "updating");
        const auto skipped = readField<bool>(event.data, "skipped", false);
        const auto error = readOptional<QString>(event.data, "error");
        listener.onGeoUpdate(type, updating, skipped, error);
        return;
    }
    }
}

CoreEventListeners::CoreEventListeners(CoreEventManager &hub) : hub_(hub)
{
    // The hub is the context object, so Qt by itself ends the connection only with the hub; the
    // lambda captures this, hence the destructor must cut it when this object goes first.
    connection_ = QObject::connect(&hub_, &CoreEventManager::eventReceived, &hub_,
                                   [this](const CoreEvent &event) { dispatch(event); });
}

CoreEventListeners::~CoreEventListeners()
{
    QObject::disconnect(connection_);
}

bool CoreEventListeners::dropIfDisposed()
{
    if (!hub_.isDisposed())
        return false;
    QObject::disconnect(connection_);
    listeners_.clear();
    return true;
}

void CoreEventListeners::addListener(CoreEventListener *listener)
{
    if (listener == nullptr || dropIfDisposed())
        return;
    listeners_.push_back(listener);
}

void CoreEventListeners::removeListener(CoreEventListener *listener)
{
    const auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    if (it != listeners_.end())
        listeners_.erase(it);
}

void CoreEventListeners::dispatch(const CoreEvent &event)
{
    // Listeners added or removed while this event is delivered do not change who receives it.
    const std::vector<CoreEventListener *> snapshot = listeners_;
    for (CoreEventListener *listener : snapshot) {
        // Checked before each listener, since the one just served may have disposed the hub.
        if (dropIfDisposed())
            return;
        try {
            deliverCoreEvent(*listener, event);
        } catch (const std::exception &) {
            // A malformed event (or an unknown geodata type) is skipped without a message.
        }
    }
}

CoreEventListeners &coreEventListeners()
{
    // The hub is built first, as the constructor's argument, so it is destroyed later and the
    // destructor can still disconnect from it.
    static CoreEventListeners listeners(coreEventManager());
    return listeners;
}
