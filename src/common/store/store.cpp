#include "common/store/store.h"

#include <algorithm>

namespace store {

Store::Store(std::vector<Seed> seeds) : m_graph(*this)
{
    for (Seed &seed : seeds) {
        if (!m_seeds.emplace(seed.m_handle, std::move(seed.m_value)).second)
            throw StoreError("two seeds given for " + std::string(seed.m_name));
    }
}

Store::~Store()
{
    m_graph.closing = true;
    std::vector<detail::NodeBase *> nodes;
    m_plain.collect(nodes);
    for (const auto &family : m_families)
        family.second->collect(nodes);
    // A slice goes before the slices it watches, so its clean-up still finds them; otherwise newest
    // first. Tearing a derived slice down lets go of its sources, which frees them in turn.
    std::sort(nodes.begin(), nodes.end(), [](const auto *a, const auto *b) { return a->serial > b->serial; });
    std::vector<detail::NodeBase *> remaining = nodes;
    while (!remaining.empty()) {
        const auto before = remaining.size();
        std::erase_if(remaining, [](detail::NodeBase *node) {
            if (node->dependentCount > 0)
                return false;
            node->teardown();
            return true;
        });
        if (remaining.size() == before) {
            // Only a cycle is left (a slice that depended on itself and failed).
            remaining.front()->teardown();
            remaining.erase(remaining.begin());
        }
    }
    for (detail::NodeBase *node : nodes)
        node->home->release(*node).reset();
    auto orphaned = std::move(m_graph.orphanedWaits);
    m_graph.orphanedWaits.clear();
    for (auto handle : orphaned)
        handle.resume();
}

void Store::ensureOpen() const
{
    if (m_graph.closing)
        throw StoreError("the state store has ended");
}

namespace detail {

const void *StoreAccess::seedFor(const Store &store, const void *handle)
{
    const auto it = store.m_seeds.find(handle);
    return it == store.m_seeds.end() ? nullptr : it->second.get();
}

} // namespace detail

Store &Ref::store() const
{
    if (!m_store)
        throw StoreError("the state store has ended");
    return *m_store;
}

void Ref::onDispose(std::function<void()> callback) const
{
    if (m_node)
        m_node->disposeCallbacks.push_back(std::move(callback));
    else
        callback();
}

WatchRef::WatchRef(Store &store, detail::DerivedNodeBase *node) : Ref(store, node) {}

detail::DerivedNodeBase &WatchRef::child() const
{
    if (!m_node)
        throw StoreError("a computation that has been replaced can no longer watch slices");
    return static_cast<detail::DerivedNodeBase &>(*m_node);
}

} // namespace store
