/*
 * Carries a change from one slice to everything that watches it, and drops slices nobody watches
 * any more. A change marks dependents stale and tells listeners; stale nodes with eager readers
 * wait in a queue until the outermost batch ends, while the rest are recomputed when read. Both
 * lists hold plain pointers, so each entry pins its node until it is handled. Disposal likewise
 * goes through a queue, and a pinned node puts it off until its last pin is gone.
 */
#include "common/store/graph.h"

#include "common/store/store_error.h"

#include <QTimer>
#include <QtGlobal>
#include <algorithm>

namespace store::detail {

namespace {

// Unsubscribing leaves a hole so that a walk in progress keeps its positions; the holes are squeezed
// out once they make up most of the list.
template <class Item> void compactIfSparse(std::vector<Item *> &items, std::size_t live)
{
    // Callers must make sure no walk is running, since positions change here. With 16 entries, 8
    // live ones leave the list alone (8 * 2 >= 16) and 7 squeeze it.
    if (live == 0) {
        items.clear();
        return;
    }
    if (items.size() < 16 || live * 2 >= items.size())
        return;
    std::size_t kept = 0;
    for (Item *item : items) {
        if (!item)
            continue;
        // The stored position must follow the move, because unsubscribing clears the entry at that
        // index without searching.
        item->slot = kept;
        items[kept++] = item;
    }
    items.resize(kept);
}

} // namespace

bool Edge::affectedBy(const void *)
{
    return true;
}

NodeBase::NodeBase(Graph &graph, std::string text, Lifetime lifetime)
    : graph(graph), text(std::move(text)), lifetime(lifetime)
{
}

NodeBase::~NodeBase()
{
    // Subscriptions and edges can outlive the node. Clearing their back pointers turns a later
    // removeListener or removeDependent into a no-op.
    for (ListenerSlot *slot : listeners) {
        if (slot)
            slot->node = nullptr;
    }
    for (Edge *edge : dependents) {
        if (edge)
            edge->source = nullptr;
    }
    graph.forget(*this);
}

void NodeBase::teardown()
{
    runDisposeCallbacks();
}

void NodeBase::runDisposeCallbacks()
{
    // Moved out first, so a callback that registers another one does not alter the list being
    // walked.
    auto callbacks = std::move(disposeCallbacks);
    disposeCallbacks.clear();
    for (auto &callback : callbacks) {
        try {
            callback();
        } catch (...) {
            graph.reportError(*this, std::current_exception());
        }
    }
}

DerivedNodeBase::DerivedNodeBase(Graph &graph, std::string text, Lifetime lifetime)
    : NodeBase(graph, std::move(text), lifetime)
{
    derived = true;
}

DerivedNodeBase::~DerivedNodeBase()
{
    // After teardown() edges is already empty; this covers a node destroyed without it. Sources
    // are not released from inside a destructor.
    for (auto &edge : edges)
        graph.removeDependent(*edge, false);
    for (auto &edge : previousEdges) {
        if (edge)
            graph.removeDependent(*edge, false);
    }
}

void DerivedNodeBase::teardown()
{
    // The callbacks run while the edges still keep the sources watched; only then may
    // removeDependent() let those sources go.
    NodeBase::teardown();
    auto dropped = std::move(edges);
    edges.clear();
    for (auto &edge : dropped)
        graph.removeDependent(*edge);
}

void DerivedNodeBase::refresh()
{
    if (computing)
        throw StoreError(text + " depends on itself");
    if (freshness == Freshness::Clean)
        return;
    // Bringing sources up to date can run other code that stops watching this node, and the pin
    // keeps it alive until the end.
    PinScope pin(graph, *this);
    if (freshness == Freshness::Check) {
        // Bring the sources up to date in the order they were read; one that really changed marks
        // this node dirty through its edge.
        for (std::size_t i = 0; i < edges.size() && freshness == Freshness::Check; ++i) {
            // If the first of two sources turns out changed, the loop stops there; the second is
            // refreshed only if the new computation reads it.
            NodeBase *source = edges[i]->source;
            if (source && source->derived)
                static_cast<DerivedNodeBase *>(source)->refresh();
        }
        if (freshness != Freshness::Dirty) {
            freshness = Freshness::Clean;
            return;
        }
    }
    // Set before the computation, not after, so that a mark accepted by markDirty() before
    // recompute() returns is not wiped out.
    freshness = Freshness::Clean;
    try {
        recompute();
    } catch (...) {
        // Stays stale after a failure, so the next read tries again instead of taking the old
        // result as current.
        freshness = Freshness::Dirty;
        throw;
    }
}

void DerivedNodeBase::watchPlain(NodeBase &source)
{
    for (auto &edge : edges) {
        if (edge->isPlain() && edge->source == &source)
            return;
    }
    // Moving the old edge over leaves a null in previousEdges and keeps its place in the source's
    // list, so the source is never unwatched in between.
    for (auto &edge : previousEdges) {
        if (edge && edge->isPlain() && edge->source == &source) {
            edges.push_back(std::move(edge));
            return;
        }
    }
    adoptEdge(std::make_unique<Edge>(&source, this));
}

void DerivedNodeBase::adoptEdge(std::unique_ptr<Edge> edge)
{
    graph.addDependent(*edge->source, *edge);
    edges.push_back(std::move(edge));
}

ComputeScope::ComputeScope(DerivedNodeBase &node) : m_node(node)
{
    node.runDisposeCallbacks();
    // The old edges stay subscribed during the computation, so an auto-disposed source is not
    // dropped just before it is read again.
    node.previousEdges = std::move(node.edges);
    node.edges.clear();
    node.computing = true;
    ++node.graph.computeDepth;
}

ComputeScope::~ComputeScope()
{
    --m_node.graph.computeDepth;
    m_node.computing = false;
    auto leftovers = std::move(m_node.previousEdges);
    m_node.previousEdges.clear();
    for (auto &edge : leftovers) {
        if (!edge)
            continue;
        // If the last run read A and B and this one reads A and C, A was moved over, C is new and
        // B is left here. A commit unsubscribes B; without one the node ends up watching A, C and
        // B.
        if (m_committed) {
            m_node.graph.removeDependent(*edge);
        } else {
            // A failed computation keeps listening to everything it depended on before, so that a
            // change there gives it another chance.
            m_node.edges.push_back(std::move(edge));
        }
    }
}

Graph::Graph(Store &store) : store(store) {}

Graph::~Graph() = default;

void Graph::adopt(NodeBase &node, NodeHome &home, const void *homeKey)
{
    node.home = &home;
    node.homeKey = homeKey;
    node.serial = ++m_nextSerial;
}

void Graph::addListener(NodeBase &node, ListenerSlot &slot)
{
    slot.node = &node;
    slot.slot = node.listeners.size();
    node.listeners.push_back(&slot);
    ++node.listenerCount;
}

void Graph::removeListener(std::unique_ptr<ListenerSlot> slot)
{
    NodeBase *node = slot->node;
    if (!node)
        return;
    node->listeners[slot->slot] = nullptr;
    slot->node = nullptr;
    --node->listenerCount;
    // During a walk the slot is only parked, and the list keeps its length; endWalk() frees the
    // slot and compacts.
    if (node->walking > 0) {
        node->retiredListeners.push_back(std::move(slot));
    } else {
        slot.reset();
        compactIfSparse(node->listeners, node->listenerCount);
    }
    // Must come last, because it can destroy the node.
    releaseIfUnused(*node);
}

void Graph::addDependent(NodeBase &source, Edge &edge)
{
    edge.source = &source;
    edge.slot = source.dependents.size();
    source.dependents.push_back(&edge);
    ++source.dependentCount;
}

void Graph::removeDependent(Edge &edge, bool release)
{
    // A null source means the edge was already detached or its source is gone. The edge itself
    // still belongs to the caller.
    NodeBase *source = edge.source;
    if (!source)
        return;
    source->dependents[edge.slot] = nullptr;
    edge.source = nullptr;
    --source->dependentCount;
    if (source->walking == 0)
        compactIfSparse(source->dependents, source->dependentCount);
    if (release)
        releaseIfUnused(*source);
}

void Graph::changed(NodeBase &node, std::shared_ptr<const void> previous, std::shared_ptr<const void> next)
{
    BatchScope batch(*this);
    // Declared after the batch and so undone before it; queued notices and stale nodes need their
    // own pins to last until the flush.
    PinScope keep(*this, node);
    ++node.walking;
    const std::size_t dependentSlots = node.dependents.size();
    for (std::size_t i = 0; i < dependentSlots; ++i) {
        Edge *edge = node.dependents[i];
        if (!edge)
            continue;
        // Stays true when the check throws: a needless recomputation is preferred to a missed
        // change.
        bool affected = true;
        try {
            affected = edge->affectedBy(next.get());
        } catch (...) {
            reportError(*edge->child, std::current_exception());
        }
        if (affected)
            markDirty(*edge->child, Freshness::Dirty);
    }
    if (node.listenerCount > 0) {
        // Suppose a listener told of 1 to 2 sets the value to 3. That inner change finds walking
        // at 2 and is queued, so the remaining listeners hear 1 to 2 before 2 to 3.
        if (computeDepth > 0 || node.walking > 1) {
            // A listener must not run in the middle of a slice's computation, where it could read that
            // slice half-built; and when a listener changes the slice it is being told about, the
            // listeners after it must hear of the earlier change first. Either way the notice waits
            // until the work in progress is over.
            pin(node);
            m_pendingNotices.push_back({&node, std::move(previous), std::move(next)});
        } else {
            notifyListeners(node, previous.get(), next.get());
        }
    }
    endWalk(node);
}

void Graph::notifyListeners(NodeBase &node, const void *previous, const void *next)
{
    // Listeners that subscribe during the walk hear from the next change on.
    const std::size_t slots = node.listeners.size();
    // Walks by index, since a callback may subscribe and make the vector reallocate. Entries
    // cleared during the walk are skipped.
    for (std::size_t i = 0; i < slots; ++i) {
        ListenerSlot *slot = node.listeners[i];
        if (!slot)
            continue;
        try {
            slot->notify(previous, next);
        } catch (...) {
            reportError(node, std::current_exception());
        }
    }
}

void Graph::endWalk(NodeBase &node)
{
    if (--node.walking > 0)
        return;
    // Destroying a callback can run code that comes back into the graph, so the slots leave the
    // node's list first.
    auto retired = std::move(node.retiredListeners);
    node.retiredListeners.clear();
    retired.clear();
    compactIfSparse(node.listeners, node.listenerCount);
    compactIfSparse(node.dependents, node.dependentCount);
}

void Graph::markDirty(DerivedNodeBase &node, Freshness level)
{
    if (node.computing)
        return;
    const bool wasClean = node.freshness == Freshness::Clean;
    // The level only rises: Check can become Dirty, but a Dirty node is not lowered to Check.
    if (node.freshness < level)
        node.freshness = level;
    // Also when the node was stale already: one whose last computation failed has left the queue.
    if (node.hasEagerReaders() && !node.queued) {
        node.queued = true;
        pin(node);
        m_flushQueue.push_back(&node);
    }
    // Dependents were marked when this node first went stale. Stopping here also means that a node
    // reached by two paths passes the mark on once.
    if (!wasClean)
        return;
    for (Edge *edge : node.dependents) {
        if (edge)
            markDirty(*edge->child, Freshness::Check);
    }
}

void Graph::invalidate(DerivedNodeBase &node)
{
    BatchScope batch(*this);
    markDirty(node, Freshness::Dirty);
}

void Graph::refresh(NodeBase &node)
{
    if (!node.derived)
        return;
    auto &derivedNode = static_cast<DerivedNodeBase &>(node);
    // A node being computed is already marked Clean, so it must be let through for refresh() to
    // report the cycle.
    if (derivedNode.freshness == Freshness::Clean && !derivedNode.computing)
        return;
    BatchScope batch(*this);
    derivedNode.refresh();
}

void Graph::flush() noexcept
{
    if (m_flushing)
        return;
    m_flushing = true;
    // Work done here opens batches of its own; they must not start another flush.
    ++m_batchDepth;
    std::size_t notice = 0;
    std::size_t queued = 0;
    // Both lists may grow while they are worked through, hence the indexes. Waiting notices go
    // before the next recomputation.
    while (notice < m_pendingNotices.size() || queued < m_flushQueue.size()) {
        if (notice < m_pendingNotices.size()) {
            // Moved out of the vector, as a listener may queue another notice and make it
            // reallocate.
            PendingNotice item = std::move(m_pendingNotices[notice++]);
            NodeBase &node = *item.node;
            ++node.walking;
            notifyListeners(node, item.previous.get(), item.next.get());
            endWalk(node);
            unpin(node);
            continue;
        }
        DerivedNodeBase &node = *m_flushQueue[queued++];
        // Cleared before the refresh, so a change made meanwhile can queue the node again. Its
        // eager readers may have left since it was queued, and then it just stays stale.
        node.queued = false;
        if (node.hasEagerReaders()) {
            try {
                node.refresh();
            } catch (...) {
                reportError(node, std::current_exception());
            }
        }
        unpin(node);
    }
    m_pendingNotices.clear();
    m_flushQueue.clear();
    --m_batchDepth;
    m_flushing = false;
}

void Graph::unpin(NodeBase &node)
{
    // Only the last unpin acts, and only if a release was put off; releaseIfUnused() then checks
    // again whether the node is watched.
    if (--node.pins > 0 || !node.releasePending)
        return;
    node.releasePending = false;
    releaseIfUnused(node);
}

void Graph::releaseIfUnused(NodeBase &node)
{
    if (closing || node.lifetime != Lifetime::AutoDispose || node.isWatched())
        return;
    if (node.pins > 0) {
        node.releasePending = true;
        return;
    }
    // A second entry would be a dangling pointer once the first had dropped the node.
    if (node.disposeQueued)
        return;
    node.disposeQueued = true;
    m_disposeQueue.push_back(&node);
    if (!m_disposing)
        drainDisposals();
}

void Graph::drainDisposals()
{
    // Dropping one slice can leave the slices it watched unwatched; they queue up here rather than
    // being dropped from inside the first one's teardown.
    m_disposing = true;
    for (std::size_t i = 0; i < m_disposeQueue.size(); ++i) {
        NodeBase *node = m_disposeQueue[i];
        node->disposeQueued = false;
        // Checked again because an earlier disposal's callbacks may have started watching or
        // pinned this node.
        if (!closing && !node->isWatched() && node->pins == 0)
            dispose(*node);
    }
    m_disposeQueue.clear();
    m_disposing = false;
}

void Graph::dispose(NodeBase &node)
{
    std::unique_ptr<NodeBase> owned = node.home->release(node);
    // Must run before destruction, while the derived part of the object still exists for the
    // virtual call.
    owned->teardown();
    owned.reset();
}

void Graph::scheduleIdleCheck(NodeBase &node)
{
    if (closing || node.lifetime != Lifetime::AutoDispose || node.isWatched() || node.idleCheckQueued)
        return;
    node.idleCheckQueued = true;
    m_idleChecks.push_back(&node);
    // One zero-delay timer serves all nodes queued before it fires. The context object ties it to
    // the graph, so it cannot fire after the graph is destroyed.
    if (m_idleCheckPosted)
        return;
    m_idleCheckPosted = true;
    QTimer::singleShot(0, &m_timerContext, [this] { runIdleChecks(); });
}

void Graph::runIdleChecks()
{
    m_idleCheckPosted = false;
    while (!m_idleChecks.empty()) {
        NodeBase *node = m_idleChecks.back();
        // Taken off the list before the release, which may destroy the node or queue further
        // checks.
        m_idleChecks.pop_back();
        node->idleCheckQueued = false;
        releaseIfUnused(*node);
    }
}

void Graph::forget(NodeBase &node)
{
    // Keeps a destroyed node's pointer from being visited by the next idle check.
    if (node.idleCheckQueued)
        std::erase(m_idleChecks, &node);
}

void Graph::reportError(const NodeBase &node, std::exception_ptr error) noexcept
{
    try {
        if (m_errorHandler) {
            m_errorHandler(node.text, error);
            return;
        }
        // Rethrowing is how the message is read from an exception_ptr; anything not derived from
        // std::exception is logged by slice name alone.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            qWarning("state slice %s failed: %s", node.text.c_str(), e.what());
        } catch (...) {
            qWarning("state slice %s failed", node.text.c_str());
        }
    } catch (...) {
        // A failing error handler must not take the notification down with it.
    }
}

} // namespace store::detail
