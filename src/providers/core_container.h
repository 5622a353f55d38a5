#pragma once

#include "common/store/store.h"
#include "providers/core_event_consumer.h"

#include <functional>
#include <memory>

// The core's side of the application frame: consumes the core's events into the store, pushes a new
// current profile and changed live settings to the core, switches the core's log stream with the
// logs setting, and handles a crash of the core. Lives as long as the frame.
//
//     m_coreContainer = CoreContainer::start(store);   // in the frame, once the store stands
//     m_coreContainer->dispose();                      // first step of the exit path
class CoreContainer
{
  public:
    // Whether the application is in the foreground (a crash is then shown as a toast).
    using IsForeground = std::function<bool()>;

    static std::unique_ptr<CoreContainer> start(store::Store &store, IsForeground isForeground = {});

    // The consumer's hooks bound to the program's actions and the core controller.
    static CoreEventConsumer::Hooks makeHooks(store::Store &store, IsForeground isForeground = {});
    // True while the application is the active one.
    static bool applicationInForeground();

    CoreContainer(store::Store &store, CoreEventConsumer::Hooks hooks);
    ~CoreContainer();
    CoreContainer(const CoreContainer &) = delete;
    CoreContainer &operator=(const CoreContainer &) = delete;

    CoreEventConsumer &consumer() { return m_consumer; }
    // Stops consuming events and watching the store. Runs once.
    void dispose();

  private:
    CoreEventConsumer m_consumer;
    // The effective TUN switch is read and written by the set-up across waits and must hold its value
    // for the whole run, though no view watches it.
    store::Subscription m_keepRealTun;
};
