/*
 * Ends a listener's registration with its graph: reset gives the slot to the graph, assignment
 * releases the old slot through reset, and tieTo leaves it to a QObject parent.
 */
#include "common/store/subscription.h"

namespace store {

namespace {

class SubscriptionKeeper : public QObject
{
  public:
    SubscriptionKeeper(QObject *owner, Subscription subscription)
        : QObject(owner), m_subscription(std::move(subscription))
    {
    }

  private:
    Subscription m_subscription;
};

} // namespace

Subscription &Subscription::operator=(Subscription &&other) noexcept
{
    if (this != &other) {
        auto previous = std::move(m_slot);
        m_slot = std::move(other.m_slot);
        Subscription(std::move(previous)).reset();
    }
    return *this;
}

void Subscription::reset() noexcept
{
    if (!m_slot)
        return;
    // A slot without a node has no graph to leave, so it is simply freed.
    if (detail::NodeBase *node = m_slot->node)
        node->graph.removeListener(std::move(m_slot));
    m_slot.reset();
}

void tieTo(QObject *owner, Subscription subscription)
{
    // The owner deletes its child objects, and that ends the subscription.
    new SubscriptionKeeper(owner, std::move(subscription));
}

} // namespace store
