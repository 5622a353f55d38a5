#pragma once

#include <functional>

namespace store {

class Store;

namespace detail {
class NodeBase;
class DerivedNodeBase;
template <class T> class AsyncNode;
} // namespace detail

// What a slice's own code gets to reach the store: notifiers and action holders read other slices
// and register clean-ups through it.
class Ref
{
  public:
    Ref(Store &store, detail::NodeBase *node) : m_store(&store), m_node(node) {}

    // The store this slice lives in. Throws StoreError once the slice has been dropped by the store's end.
    Store &store() const;

    // Reads another slice once, without subscribing.
    template <class H> decltype(auto) read(const H &handle) const;

    // Runs `callback` when this slice is dropped or the store ends; for a derived slice also when its
    // result is replaced by a new computation. Called at once when the computation is already over.
    void onDispose(std::function<void()> callback) const;

  protected:
    template <class T> friend class detail::AsyncNode;

    void detach(bool storeEnded)
    {
        m_node = nullptr;
        if (storeEnded)
            m_store = nullptr;
    }

    Store *m_store;
    detail::NodeBase *m_node;
};

// The reference a derived slice's computation gets: besides reading, it watches other slices, and the
// slice is recomputed whenever a watched slice (or the watched part of it, through `select`) changes.
// The slices watched are tracked anew on every computation, so a branch not taken watches nothing.
class WatchRef : public Ref
{
  public:
    WatchRef(Store &store, detail::DerivedNodeBase *node);

    // The slice's current value, or for a projection (`select(handle, fn)`) the selected part.
    template <class H> decltype(auto) watch(const H &handle) const;

  private:
    detail::DerivedNodeBase &child() const;
};

} // namespace store
