#pragma once

// The state store: one container of named slices, each holding one immutable value, that views,
// managers, actions and other slices read, watch and listen to. Include this header for all of it.
//
// Kinds of slice and their handles (see providers.h and family.h):
//   NotifierProvider<N>        a value slice owned by a notifier object N (AutoDisposeNotifierMixin)
//   Provider<T>                a derived slice, a function of other slices
//   FutureProvider<T>          an asynchronous derived slice: AsyncValue<T>
//   Family<K, Slice>           one slice of the kinds above per key
//   ActionProvider<A>          an action holder: keep-alive, no value
//
// A value slice, a derived slice and a view watching it:
//
//   class OverrideDns : public store::AutoDisposeNotifierMixin<bool>
//   {
//   public:
//       bool build() { return false; }
//   };
//   inline const store::NotifierProvider<OverrideDns> overrideDnsProvider{"overrideDnsProvider",
//                                                                         store::Lifetime::AutoDispose};
//   inline const store::Provider<bool> systemProxyOnProvider{
//       "systemProxyOnProvider", store::Lifetime::AutoDispose, [](store::WatchRef &ref) {
//           return ref.watch(store::select(networkSettingProvider, &NetworkProps::systemProxy));
//       }};
//
//   store.notifier(overrideDnsProvider).setValue(true);
//   store::tieTo(this, store.watch(systemProxyOnProvider, [this](bool on) { m_switch->setChecked(on); }));
//
// Everything runs on the main thread; nothing is locked. Values returned by reference stay valid until
// the slice next changes or is dropped: copy them before a co_await.

#include "common/store/async_value.h"
#include "common/store/family.h"
#include "common/store/graph.h"
#include "common/store/lifetime.h"
#include "common/store/nodes.h"
#include "common/store/notifier.h"
#include "common/store/providers.h"
#include "common/store/ref.h"
#include "common/store/store_error.h"
#include "common/store/subscription.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace store {

struct ListenOptions
{
    // Also call the listener at once, with no previous value and the current value.
    bool fireImmediately = false;
};

namespace detail {

class PlainTable final : public NodeHome
{
  public:
    NodeBase *find(const void *handle) const
    {
        const auto it = m_nodes.find(handle);
        return it == m_nodes.end() ? nullptr : it->second.get();
    }
    void insert(Graph &graph, const void *handle, std::unique_ptr<NodeBase> node)
    {
        auto &slot = m_nodes[handle];
        slot = std::move(node);
        graph.adopt(*slot, *this, handle);
    }
    std::unique_ptr<NodeBase> release(NodeBase &node) override
    {
        const auto it = m_nodes.find(node.homeKey);
        auto owned = std::move(it->second);
        m_nodes.erase(it);
        return owned;
    }
    void collect(std::vector<NodeBase *> &out) const
    {
        for (const auto &entry : m_nodes)
            out.push_back(entry.second.get());
    }

  private:
    std::unordered_map<const void *, std::unique_ptr<NodeBase>> m_nodes;
};

class FamilyTableBase
{
  public:
    virtual ~FamilyTableBase() = default;
    virtual void collect(std::vector<NodeBase *> &out) const = 0;
};

template <class K> class FamilyTable final : public FamilyTableBase, public NodeHome
{
  public:
    NodeBase *find(const K &key) const
    {
        const auto it = m_nodes.find(key);
        return it == m_nodes.end() ? nullptr : it->second.get();
    }
    void insert(Graph &graph, const K &key, std::unique_ptr<NodeBase> node)
    {
        auto [it, inserted] = m_nodes.emplace(key, std::move(node));
        graph.adopt(*it->second, *this, &it->first);
    }
    std::unique_ptr<NodeBase> release(NodeBase &node) override
    {
        const auto it = m_nodes.find(*static_cast<const K *>(node.homeKey));
        auto owned = std::move(it->second);
        m_nodes.erase(it);
        return owned;
    }
    void collect(std::vector<NodeBase *> &out) const override
    {
        for (const auto &entry : m_nodes)
            out.push_back(entry.second.get());
    }

  private:
    std::unordered_map<K, std::unique_ptr<NodeBase>> m_nodes;
};

} // namespace detail

class Store
{
  public:
    using ErrorHandler = detail::Graph::ErrorHandler;

    // Each seed replaces one value slice's build by its given first value. Two seeds for one slice
    // throw StoreError.
    explicit Store(std::vector<Seed> seeds = {});
    // Runs the disposal callbacks of every live slice, newest first; waits still pending fail with
    // StoreError.
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // Reads the current value once without subscribing: const T& for a value or derived slice,
    // const AsyncValue<T>& for an asynchronous one, the action object for an action holder, the
    // selected part for a projection. An auto-dispose slice that nothing watches is dropped again at
    // the next turn of the event loop.
    template <class H> decltype(auto) read(const H &handle);

    // The notifier object of a value slice (to call its operations or setValue), or the action object
    // of an action holder.
    template <class H> decltype(auto) notifier(const H &handle);

    // Calls callback(const V *previous, const V &next) after each change of the slice (or of the
    // selected part, for a projection). `previous` is null only for the immediate call that
    // fireImmediately asks for.
    template <class H, class F> Subscription listen(const H &handle, F callback, ListenOptions options = {});

    // For views: calls onValue(const V &) now with the current value and again after each change.
    template <class H, class F> Subscription watch(const H &handle, F onValue);

    // Waits for an asynchronous slice's value; fails with the computation's error.
    template <class H> auto future(const H &handle);

    // Drops a derived slice's result, so that its next access computes it again. Slices with listeners
    // are recomputed at once (and notify if the result differs). Does nothing to a slice not yet created.
    template <class H> void invalidate(const H &handle);

    // Whether the slice currently exists in this store (diagnostics and tests).
    template <class H> bool contains(const H &handle);

    // Where failures go that have no caller to return to: a derived slice with listeners that fails
    // to recompute, a listener or disposal callback that throws. By default they are logged.
    void setErrorHandler(ErrorHandler handler) { m_graph.setErrorHandler(std::move(handler)); }

  private:
    friend struct detail::StoreAccess;

    void ensureOpen() const;
    template <class K> detail::FamilyTable<K> &familyTable(const void *family);

    detail::Graph m_graph;
    std::unordered_map<const void *, std::shared_ptr<const void>> m_seeds;
    detail::PlainTable m_plain;
    std::unordered_map<const void *, std::unique_ptr<detail::FamilyTableBase>> m_families;
};

template <class H> decltype(auto) Store::read(const H &handle)
{
    if constexpr (detail::isProjection<H>) {
        detail::Selected<H> selected = std::invoke(handle.selector(), read(handle.handle()));
        return selected;
    } else {
        using Node = typename H::Node;
        auto &node = handle.node(*this);
        m_graph.scheduleIdleCheck(node);
        m_graph.refresh(node);
        if constexpr (detail::isActionNode<Node>)
            return (node.action());
        else
            return (node.value());
    }
}

template <class H> decltype(auto) Store::notifier(const H &handle)
{
    using Node = typename H::Node;
    static_assert(detail::isValueNode<Node> || detail::isActionNode<Node>,
                  "only value slices and action holders have a notifier");
    auto &node = handle.node(*this);
    m_graph.scheduleIdleCheck(node);
    if constexpr (detail::isActionNode<Node>)
        return (node.action());
    else
        return (node.notifier());
}

template <class H, class F> Subscription Store::listen(const H &handle, F callback, ListenOptions options)
{
    if constexpr (detail::isProjection<H>) {
        using Node = typename H::Handle::Node;
        using Slot =
            detail::ProjectionSlot<typename Node::Value, detail::Selected<H>, typename H::Selector, F>;
        auto &node = handle.handle().node(*this);
        m_graph.scheduleIdleCheck(node);
        detail::PinScope keep(m_graph, node);
        m_graph.refresh(node);
        auto slot = std::make_unique<Slot>(handle.selector(), std::move(callback));
        slot->prime(node.value());
        Slot &added = *slot;
        m_graph.addListener(node, added);
        Subscription subscription(std::move(slot));
        if (options.fireImmediately)
            added.fire();
        return subscription;
    } else {
        using Node = typename H::Node;
        static_assert(!detail::isActionNode<Node>, "an action holder has no value to listen to");
        using Slot = detail::CallbackSlot<typename Node::Value, F>;
        auto &node = handle.node(*this);
        m_graph.scheduleIdleCheck(node);
        detail::PinScope keep(m_graph, node);
        m_graph.refresh(node);
        auto slot = std::make_unique<Slot>(std::move(callback));
        Slot &added = *slot;
        m_graph.addListener(node, added);
        Subscription subscription(std::move(slot));
        if (options.fireImmediately)
            added.fire(node.value());
        return subscription;
    }
}

template <class H, class F> Subscription Store::watch(const H &handle, F onValue)
{
    return listen(
        handle, [onValue = std::move(onValue)](const auto *, const auto &value) mutable { onValue(value); },
        ListenOptions{.fireImmediately = true});
}

template <class H> auto Store::future(const H &handle)
{
    using Node = typename H::Node;
    static_assert(detail::isAsyncNode<Node>, "only an asynchronous slice can be waited for");
    auto &node = handle.node(*this);
    m_graph.scheduleIdleCheck(node);
    m_graph.refresh(node);
    return Node::wait(&node);
}

template <class H> void Store::invalidate(const H &handle)
{
    using Node = typename H::Node;
    static_assert(detail::isDerivedNode<Node> || detail::isAsyncNode<Node>,
                  "only a derived slice can be invalidated");
    if (Node *node = handle.find(*this))
        m_graph.invalidate(*node);
}

template <class H> bool Store::contains(const H &handle)
{
    if constexpr (detail::isProjection<H>)
        return handle.handle().find(*this) != nullptr;
    else
        return handle.find(*this) != nullptr;
}

template <class K> detail::FamilyTable<K> &Store::familyTable(const void *family)
{
    auto &table = m_families[family];
    if (!table)
        table = std::make_unique<detail::FamilyTable<K>>();
    return static_cast<detail::FamilyTable<K> &>(*table);
}

namespace detail {

template <class Node, class Make, class Start>
Node &StoreAccess::plain(Store &store, const void *handle, Make &&make, Start &&start)
{
    if (NodeBase *found = store.m_plain.find(handle))
        return static_cast<Node &>(*found);
    store.ensureOpen();
    std::unique_ptr<Node> created = make(store.m_graph);
    Node &node = *created;
    store.m_plain.insert(store.m_graph, handle, std::move(created));
    try {
        start(node);
    } catch (...) {
        store.m_plain.release(node);
        throw;
    }
    return node;
}

template <class Node> Node *StoreAccess::findPlain(Store &store, const void *handle)
{
    return static_cast<Node *>(store.m_plain.find(handle));
}

template <class K, class Node, class Make, class Start>
Node &StoreAccess::member(Store &store, const void *family, const K &key, Make &&make, Start &&start)
{
    auto &table = store.familyTable<K>(family);
    if (NodeBase *found = table.find(key))
        return static_cast<Node &>(*found);
    store.ensureOpen();
    std::unique_ptr<Node> created = make(store.m_graph);
    Node &node = *created;
    table.insert(store.m_graph, key, std::move(created));
    try {
        start(node);
    } catch (...) {
        table.release(node);
        throw;
    }
    return node;
}

template <class K, class Node> Node *StoreAccess::findMember(Store &store, const void *family, const K &key)
{
    const auto it = store.m_families.find(family);
    if (it == store.m_families.end())
        return nullptr;
    return static_cast<Node *>(static_cast<FamilyTable<K> &>(*it->second).find(key));
}

} // namespace detail

template <class H> decltype(auto) Ref::read(const H &handle) const
{
    return store().read(handle);
}

template <class H> decltype(auto) WatchRef::watch(const H &handle) const
{
    detail::DerivedNodeBase &self = child();
    Store &owner = store();
    // The edge is made before the source is brought up to date, so that a new auto-dispose source is
    // watched from the start.
    if constexpr (detail::isProjection<H>) {
        using Node = typename H::Handle::Node;
        using Selected = detail::Selected<H>;
        using Edge = detail::ProjectionEdge<typename Node::Value, Selected, typename H::Selector>;
        auto &source = handle.handle().node(owner);
        Edge &edge = self.template projectionEdge<Edge>(source);
        self.graph.refresh(source);
        Selected selected = std::invoke(handle.selector(), source.value());
        edge.select.emplace(handle.selector());
        edge.last.emplace(selected);
        return selected;
    } else {
        using Node = typename H::Node;
        static_assert(!detail::isActionNode<Node>, "an action holder has no value to watch");
        auto &source = handle.node(owner);
        self.watchPlain(source);
        self.graph.refresh(source);
        return (source.value());
    }
}

} // namespace store
