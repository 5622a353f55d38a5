#pragma once

// The machinery under the store: slice nodes, the edges between derived slices and the slices they
// watch, the listener slots of subscriptions, and the propagation of changes. Nothing here is meant
// for code outside the store; use store.h.
//
// Propagation is push-dirty / pull-recompute: a change marks the derived slices that watch the changed
// slice as dirty and their own dependents as "to check", without computing anything. A derived slice
// is computed only when something reads it, or at the end of the change for derived slices that have
// listeners. A slice to check first brings its sources up to date and is recomputed only if one of them
// really changed, so a derived slice never sees a mix of old and new values and never computes twice
// for one change.

#include "common/store/lifetime.h"

#include <QObject>
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace store {

class Store;

namespace detail {

class NodeBase;
class DerivedNodeBase;
class Graph;

enum class Freshness : std::uint8_t { Clean, Check, Dirty };

// A derived slice's subscription to a slice it watches. Owned by the derived slice; the source keeps a
// plain pointer in its dependents.
class Edge
{
  public:
    Edge(NodeBase *source, DerivedNodeBase *child) : source(source), child(child) {}
    virtual ~Edge() = default;
    Edge(const Edge &) = delete;
    Edge &operator=(const Edge &) = delete;

    // Whether the source's new value concerns the child. A projection looks only at its own part.
    virtual bool affectedBy(const void *next);
    virtual bool isPlain() const { return true; }

    NodeBase *source;
    DerivedNodeBase *child;
    std::size_t slot = 0;
};

// The callback of one subscription. Owned by its Subscription; the node keeps a plain pointer.
class ListenerSlot
{
  public:
    ListenerSlot() = default;
    virtual ~ListenerSlot() = default;
    ListenerSlot(const ListenerSlot &) = delete;
    ListenerSlot &operator=(const ListenerSlot &) = delete;

    virtual void notify(const void *previous, const void *next) = 0;

    NodeBase *node = nullptr;
    std::size_t slot = 0;
};

// The table that owns a node, so that a dropped node can be taken out of it.
class NodeHome
{
  public:
    virtual std::unique_ptr<NodeBase> release(NodeBase &node) = 0;

  protected:
    ~NodeHome() = default;
};

class NodeBase
{
  public:
    NodeBase(Graph &graph, std::string text, Lifetime lifetime);
    virtual ~NodeBase();
    NodeBase(const NodeBase &) = delete;
    NodeBase &operator=(const NodeBase &) = delete;

    // Runs the disposal callbacks and lets go of everything the node watches. Called once, just before
    // the node is dropped or the store ends.
    virtual void teardown();

    bool isWatched() const { return listenerCount + dependentCount + waiterCount > 0; }
    // Readers that must hear about a change at once rather than on their next read.
    bool hasEagerReaders() const { return listenerCount + waiterCount > 0; }
    void runDisposeCallbacks();

    Graph &graph;
    const std::string text;
    const Lifetime lifetime;
    bool derived = false;

    NodeHome *home = nullptr;
    const void *homeKey = nullptr;
    std::uint64_t serial = 0;

    // A pinned node is in use further up the stack and is not dropped until it is unpinned.
    int pins = 0;
    bool releasePending = false;
    bool disposeQueued = false;
    bool idleCheckQueued = false;
    // While above zero, the listener and dependent lists are being walked and are not compacted.
    int walking = 0;

    std::vector<ListenerSlot *> listeners;
    std::size_t listenerCount = 0;
    std::vector<Edge *> dependents;
    std::size_t dependentCount = 0;
    std::size_t waiterCount = 0;
    // Slots unsubscribed while the listener list was walked; freed once the walk ends, since one of
    // them may be the callback that is running.
    std::vector<std::unique_ptr<ListenerSlot>> retiredListeners;
    std::vector<std::function<void()>> disposeCallbacks;
};

class DerivedNodeBase : public NodeBase
{
  public:
    DerivedNodeBase(Graph &graph, std::string text, Lifetime lifetime);
    ~DerivedNodeBase() override;

    void teardown() override;
    // Brings the node up to date: checks its sources when it may be stale, recomputes it when one of
    // them changed.
    void refresh();
    // Records that the computation now running reads `source`; reuses the subscription of the
    // previous computation when there is one.
    void watchPlain(NodeBase &source);
    // The projection edge of type E on `source` for the computation now running: the previous
    // computation's one when it has the same shape, else a new one.
    template <class E> E &projectionEdge(NodeBase &source);

    Freshness freshness = Freshness::Dirty;
    bool computing = false;
    bool queued = false;
    std::vector<std::unique_ptr<Edge>> edges;
    std::vector<std::unique_ptr<Edge>> previousEdges;

  protected:
    virtual void recompute() = 0;
    void adoptEdge(std::unique_ptr<Edge> edge);

    friend class ComputeScope;
};

// Brackets one computation of a derived node: runs the clean-ups of the previous result, collects the
// subscriptions the computation makes, and afterwards drops those it no longer made.
class ComputeScope
{
  public:
    explicit ComputeScope(DerivedNodeBase &node);
    ~ComputeScope();
    ComputeScope(const ComputeScope &) = delete;
    ComputeScope &operator=(const ComputeScope &) = delete;

    void commit() { m_committed = true; }

  private:
    DerivedNodeBase &m_node;
    bool m_committed = false;
};

class Graph
{
  public:
    using ErrorHandler = std::function<void(const std::string &sliceText, std::exception_ptr error)>;

    explicit Graph(Store &store);
    ~Graph();
    Graph(const Graph &) = delete;
    Graph &operator=(const Graph &) = delete;

    void adopt(NodeBase &node, NodeHome &home, const void *homeKey);

    void addListener(NodeBase &node, ListenerSlot &slot);
    void removeListener(std::unique_ptr<ListenerSlot> slot);
    void addDependent(NodeBase &source, Edge &edge);
    // Unsubscribes the edge from its source; `release` lets an unwatched source be dropped.
    void removeDependent(Edge &edge, bool release = true);

    // A node's value was replaced by a different one.
    void changed(NodeBase &node, std::shared_ptr<const void> previous, std::shared_ptr<const void> next);
    void invalidate(DerivedNodeBase &node);
    void refresh(NodeBase &node);

    void pin(NodeBase &node) { ++node.pins; }
    void unpin(NodeBase &node);
    void releaseIfUnused(NodeBase &node);
    // Drops the node at the next turn of the event loop unless something watches it by then. Used
    // after a plain read, so that a slice read once does not stay for ever.
    void scheduleIdleCheck(NodeBase &node);
    void forget(NodeBase &node);

    void reportError(const NodeBase &node, std::exception_ptr error) noexcept;
    void setErrorHandler(ErrorHandler handler) { m_errorHandler = std::move(handler); }

    Store &store;
    bool closing = false;
    int computeDepth = 0;
    // Waits on asynchronous slices that the store's end cut short; resumed (with an error) once the
    // store has let go of every slice.
    std::vector<std::coroutine_handle<>> orphanedWaits;

  private:
    friend class BatchScope;
    struct PendingNotice
    {
        NodeBase *node;
        std::shared_ptr<const void> previous;
        std::shared_ptr<const void> next;
    };

    void markDirty(DerivedNodeBase &node, Freshness level);
    void notifyListeners(NodeBase &node, const void *previous, const void *next);
    void endWalk(NodeBase &node);
    void flush() noexcept;
    void drainDisposals();
    void dispose(NodeBase &node);
    void runIdleChecks();

    int m_batchDepth = 0;
    bool m_flushing = false;
    std::vector<DerivedNodeBase *> m_flushQueue;
    std::vector<PendingNotice> m_pendingNotices;
    bool m_disposing = false;
    std::vector<NodeBase *> m_disposeQueue;
    std::vector<NodeBase *> m_idleChecks;
    bool m_idleCheckPosted = false;
    std::uint64_t m_nextSerial = 0;
    ErrorHandler m_errorHandler;
    QObject m_timerContext;
};

// Everything that changes the graph runs inside a batch; derived slices with listeners are brought up
// to date, and postponed notices delivered, when the outermost batch ends.
class BatchScope
{
  public:
    explicit BatchScope(Graph &graph) : m_graph(graph) { ++m_graph.m_batchDepth; }
    ~BatchScope()
    {
        if (--m_graph.m_batchDepth == 0)
            m_graph.flush();
    }
    BatchScope(const BatchScope &) = delete;
    BatchScope &operator=(const BatchScope &) = delete;

  private:
    Graph &m_graph;
};

class PinScope
{
  public:
    PinScope(Graph &graph, NodeBase &node) : m_graph(graph), m_node(node) { m_graph.pin(m_node); }
    ~PinScope() { m_graph.unpin(m_node); }
    PinScope(const PinScope &) = delete;
    PinScope &operator=(const PinScope &) = delete;

  private:
    Graph &m_graph;
    NodeBase &m_node;
};

template <class E> E &DerivedNodeBase::projectionEdge(NodeBase &source)
{
    for (auto &edge : previousEdges) {
        if (edge && edge->source == &source && typeid(*edge) == typeid(E)) {
            auto *reused = static_cast<E *>(edge.get());
            edges.push_back(std::move(edge));
            return *reused;
        }
    }
    auto created = std::make_unique<E>(&source, this);
    E &result = *created;
    adoptEdge(std::move(created));
    return result;
}

} // namespace detail
} // namespace store
