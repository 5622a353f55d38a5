#pragma once

// The typed slice nodes and the typed listener slots and edges. Internal to the store; use store.h.

#include "common/store/async_value.h"
#include "common/store/graph.h"
#include "common/store/ref.h"
#include "common/store/store_error.h"

#include <QCoro/QCoroTask>
#include <algorithm>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace store::detail {

// A node holding a value of type T. Values are shared immutable objects, so that a notification in
// progress keeps the previous and the new value alive even when a listener replaces the value again.
template <class Base, class T> class TypedNode : public Base
{
  public:
    using Value = T;
    using Base::Base;

    const T &value() const
    {
        if (!m_current)
            throw StoreError(this->text + " was read before it had a value");
        return *m_current;
    }
    bool hasValue() const { return m_current != nullptr; }

    // Stores `next` and tells the readers. Callers have already decided that it differs from the value.
    template <class U> void publish(U &&next)
    {
        auto fresh = std::make_shared<const T>(std::forward<U>(next));
        if (!m_current) {
            m_current = std::move(fresh);
            return;
        }
        auto previous = std::exchange(m_current, fresh);
        this->graph.changed(*this, std::move(previous), std::move(fresh));
    }

  private:
    std::shared_ptr<const T> m_current;
};

// A value slice: its notifier object owns the value; `build` or the seed gives the first one.
template <class N> class ValueNode final : public TypedNode<NodeBase, typename N::ValueType>
{
  public:
    using Notifier = N;
    using Value = typename N::ValueType;

    ValueNode(Graph &graph, std::string text, Lifetime lifetime)
        : TypedNode<NodeBase, Value>(graph, std::move(text), lifetime), m_ref(graph.store, this)
    {
    }

    N &notifier() { return *m_notifier; }

    void start(const Value *seed)
    {
        createNotifier();
        if (seed)
            this->publish(*seed);
        else
            this->publish(m_notifier->build());
    }

    template <class K> void startMember(const K &key)
    {
        createNotifier();
        if constexpr (requires { typename N::KeyType; })
            m_notifier->m_key.emplace(key);
        this->publish(m_notifier->build(key));
    }

  private:
    void createNotifier()
    {
        m_notifier = std::make_unique<N>();
        m_notifier->m_node = this;
        m_notifier->m_ref = &m_ref;
    }

    Ref m_ref;
    std::unique_ptr<N> m_notifier;
};

// A derived slice: the result of a function of other slices.
template <class T> class DerivedNode final : public TypedNode<DerivedNodeBase, T>
{
  public:
    using Compute = std::function<T(WatchRef &)>;

    DerivedNode(Graph &graph, std::string text, Lifetime lifetime, Compute compute)
        : TypedNode<DerivedNodeBase, T>(graph, std::move(text), lifetime), m_compute(std::move(compute))
    {
    }

  private:
    void recompute() override
    {
        WatchRef ref(this->graph.store, this);
        std::optional<T> next;
        {
            ComputeScope scope(*this);
            next.emplace(m_compute(ref));
            scope.commit();
        }
        if (!this->hasValue() || this->value() != *next)
            this->publish(std::move(*next));
    }

    Compute m_compute;
};

// An asynchronous derived slice: loading while its coroutine runs, then the value or the error. A new
// computation (a watched slice changed, or an invalidation) starts loading again; the result of a
// replaced computation is thrown away.
template <class T> class AsyncNode final : public TypedNode<DerivedNodeBase, AsyncValue<T>>
{
  public:
    using Value = AsyncValue<T>;
    using Compute = std::function<QCoro::Task<T>(WatchRef &)>;

    AsyncNode(Graph &graph, std::string text, Lifetime lifetime, Compute compute)
        : TypedNode<DerivedNodeBase, Value>(graph, std::move(text), lifetime), m_compute(std::move(compute))
    {
    }

    // Completes with the value, or fails with the computation's error, once the slice is no longer
    // loading. Waiting keeps the slice alive and up to date.
    static QCoro::Task<T> wait(AsyncNode *node)
    {
        const std::string text = node->text;
        Waiter waiter(node);
        for (;;) {
            if (!waiter.node)
                throw StoreError(text + " was dropped while being waited for");
            const Value &state = waiter.node->value();
            if (state.hasValue())
                co_return *state.value();
            if (state.hasError())
                std::rethrow_exception(state.error());
            co_await Suspension{&waiter};
        }
    }

    void teardown() override
    {
        if (m_run) {
            m_run->node = nullptr;
            m_run->ref.detach(this->graph.closing);
            m_run.reset();
        }
        DerivedNodeBase::teardown();
        for (Waiter *waiter : m_waiters) {
            waiter->node = nullptr;
            if (waiter->suspended)
                this->graph.orphanedWaits.push_back(std::exchange(waiter->suspended, {}));
        }
        m_waiters.clear();
    }

  private:
    struct Run
    {
        Run(Store &store, AsyncNode *node) : ref(store, node), node(node) {}
        WatchRef ref;
        AsyncNode *node;
    };

    struct Waiter
    {
        explicit Waiter(AsyncNode *node) : node(node)
        {
            node->m_waiters.push_back(this);
            ++node->waiterCount;
        }
        ~Waiter()
        {
            if (!node)
                return;
            std::erase(node->m_waiters, this);
            --node->waiterCount;
            node->graph.releaseIfUnused(*node);
        }
        Waiter(const Waiter &) = delete;
        Waiter &operator=(const Waiter &) = delete;

        AsyncNode *node;
        std::coroutine_handle<> suspended;
    };

    // Suspends the waiting coroutine until the slice settles or is dropped.
    struct Suspension
    {
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { waiter->suspended = handle; }
        void await_resume() const noexcept {}

        Waiter *waiter;
    };

    void recompute() override
    {
        if (m_run) {
            m_run->node = nullptr;
            m_run->ref.detach(false);
        }
        auto run = std::make_shared<Run>(this->graph.store, this);
        m_run = run;
        std::optional<QCoro::Task<T>> task;
        std::exception_ptr failure;
        {
            // Only the part before the first suspension runs here; watches made after it are added
            // as they come, for as long as this computation is the current one.
            ComputeScope scope(*this);
            try {
                task.emplace(m_compute(run->ref));
            } catch (...) {
                failure = std::current_exception();
            }
            scope.commit();
        }
        if (!this->hasValue() || !this->value().isLoading())
            this->publish(Value::loading());
        if (failure) {
            settle(*run, Value::withError(failure));
            return;
        }
        auto driver = drive(run, std::move(*task));
    }

    static QCoro::Task<void> drive(std::shared_ptr<Run> run, QCoro::Task<T> task)
    {
        std::optional<Value> outcome;
        try {
            outcome.emplace(Value::withValue(co_await std::move(task)));
        } catch (...) {
            outcome.emplace(Value::withError(std::current_exception()));
        }
        if (run->node)
            run->node->settle(*run, std::move(*outcome));
    }

    void settle(Run &run, Value outcome)
    {
        if (&run != m_run.get())
            return;
        PinScope keep(this->graph, *this);
        if (this->value() != outcome)
            this->publish(std::move(outcome));
        std::vector<std::coroutine_handle<>> ready;
        for (Waiter *waiter : m_waiters) {
            if (waiter->suspended)
                ready.push_back(std::exchange(waiter->suspended, {}));
        }
        for (auto handle : ready)
            handle.resume();
    }

    Compute m_compute;
    std::shared_ptr<Run> m_run;
    std::vector<Waiter *> m_waiters;
};

// An action holder: no value, only the object that carries an action class's operations.
template <class A> class ActionNode final : public NodeBase
{
  public:
    ActionNode(Graph &graph, std::string text)
        : NodeBase(graph, std::move(text), Lifetime::KeepAlive), m_ref(graph.store, this)
    {
    }

    void start()
    {
        if constexpr (std::is_constructible_v<A, const Ref &>)
            m_action = std::make_unique<A>(m_ref);
        else
            m_action = std::make_unique<A>();
    }

    A &action() { return *m_action; }

  private:
    Ref m_ref;
    std::unique_ptr<A> m_action;
};

template <class T> inline constexpr bool isOptional = false;
template <class T> inline constexpr bool isOptional<std::optional<T>> = true;

template <class Node> inline constexpr bool isValueNode = false;
template <class N> inline constexpr bool isValueNode<ValueNode<N>> = true;
template <class Node> inline constexpr bool isDerivedNode = false;
template <class T> inline constexpr bool isDerivedNode<DerivedNode<T>> = true;
template <class Node> inline constexpr bool isAsyncNode = false;
template <class T> inline constexpr bool isAsyncNode<AsyncNode<T>> = true;
template <class Node> inline constexpr bool isActionNode = false;
template <class A> inline constexpr bool isActionNode<ActionNode<A>> = true;

// A listener told of every change with the previous and the new value.
template <class V, class F> class CallbackSlot final : public ListenerSlot
{
  public:
    explicit CallbackSlot(F callback) : m_callback(std::move(callback)) {}

    void notify(const void *previous, const void *next) override
    {
        m_callback(static_cast<const V *>(previous), *static_cast<const V *>(next));
    }
    void fire(const V &current) { m_callback(static_cast<const V *>(nullptr), current); }

  private:
    F m_callback;
};

// A listener told only when the selected part of the value changes by ==.
template <class V, class S, class Sel, class F> class ProjectionSlot final : public ListenerSlot
{
  public:
    ProjectionSlot(Sel select, F callback) : m_select(std::move(select)), m_callback(std::move(callback)) {}

    void prime(const V &current) { m_last.emplace(std::invoke(m_select, current)); }

    void notify(const void *, const void *next) override
    {
        S selected = std::invoke(m_select, *static_cast<const V *>(next));
        if (m_last && *m_last == selected)
            return;
        std::optional<S> previous = std::exchange(m_last, selected);
        m_callback(previous ? &*previous : nullptr, selected);
    }
    void fire()
    {
        const S current = *m_last;
        m_callback(static_cast<const S *>(nullptr), current);
    }

  private:
    Sel m_select;
    F m_callback;
    std::optional<S> m_last;
};

// A derived slice's watch of a projection: the slice is marked for recomputation only when the
// selected part changes.
template <class V, class S, class Sel> class ProjectionEdge final : public Edge
{
  public:
    using Edge::Edge;

    bool affectedBy(const void *next) override
    {
        if (!select)
            return true;
        S selected = std::invoke(*select, *static_cast<const V *>(next));
        if (last && *last == selected)
            return false;
        last.emplace(std::move(selected));
        return true;
    }
    bool isPlain() const override { return false; }

    std::optional<Sel> select;
    std::optional<S> last;
};

} // namespace store::detail
