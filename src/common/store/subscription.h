#pragma once

#include "common/store/graph.h"

#include <QObject>
#include <memory>

namespace store {

// A reader's hold on a slice: while it lives, its callback hears of every change. Destroying it (or
// calling reset) unsubscribes, which may drop an auto-dispose slice that nothing else watches. Keep it
// as a member of the watching object. Safe to destroy from inside its own callback and after the store
// has ended.
class [[nodiscard]] Subscription
{
  public:
    Subscription() = default;
    explicit Subscription(std::unique_ptr<detail::ListenerSlot> slot) : m_slot(std::move(slot)) {}
    Subscription(Subscription &&) noexcept = default;
    // The new subscription is taken before the old one is let go, so re-subscribing to the same slice
    // never drops it in between.
    Subscription &operator=(Subscription &&other) noexcept;
    ~Subscription() { reset(); }

    void reset() noexcept;
    bool isActive() const { return m_slot && m_slot->node; }

  private:
    std::unique_ptr<detail::ListenerSlot> m_slot;
};

// Keeps the subscription until `owner` is destroyed: the usual way for a view to watch a slice.
void tieTo(QObject *owner, Subscription subscription);

} // namespace store
