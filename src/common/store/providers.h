#pragma once

// Handles: the global constants through which every reader reaches a slice. Declare them `inline const`
// at namespace scope, named after the slice with "Provider" appended:
//
//   inline const store::NotifierProvider<AppSetting> appSettingProvider{"appSettingProvider",
//                                                                       store::Lifetime::AutoDispose};
//   inline const store::Provider<bool> suspendProvider{"suspendProvider", store::Lifetime::AutoDispose,
//       [](store::WatchRef &ref) { return ...ref.watch(currentSSIDProvider)...; }};
//
// A handle's address is its identity, so handles are neither copied nor moved.

#include "common/store/lifetime.h"
#include "common/store/nodes.h"
#include "common/store/ref.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace store {

class Store;
class Seed;

namespace detail {

// How handles reach the store's tables; defined in store.h.
struct StoreAccess
{
    template <class Node, class Make, class Start>
    static Node &plain(Store &store, const void *handle, Make &&make, Start &&start);
    template <class Node> static Node *findPlain(Store &store, const void *handle);
    template <class K, class Node, class Make, class Start>
    static Node &member(Store &store, const void *family, const K &key, Make &&make, Start &&start);
    template <class K, class Node> static Node *findMember(Store &store, const void *family, const K &key);
    static const void *seedFor(const Store &store, const void *handle);
};

class HandleBase
{
  public:
    HandleBase(std::string_view name, Lifetime lifetime) : m_name(name), m_lifetime(lifetime) {}
    HandleBase(const HandleBase &) = delete;
    HandleBase &operator=(const HandleBase &) = delete;

    std::string_view name() const { return m_name; }
    // The text used in diagnostics: the handle's name.
    std::string text() const { return std::string(m_name); }
    Lifetime lifetime() const { return m_lifetime; }

  private:
    std::string_view m_name;
    Lifetime m_lifetime;
};

} // namespace detail

// A first value for one value slice that replaces its build, given when the store is created.
class Seed
{
  public:
    std::string_view name() const { return m_name; }

  private:
    template <class N> friend class NotifierProvider;
    friend class Store;

    Seed(const void *handle, std::string_view name, std::shared_ptr<const void> value)
        : m_handle(handle), m_name(name), m_value(std::move(value))
    {
    }

    const void *m_handle;
    std::string_view m_name;
    std::shared_ptr<const void> m_value;
};

// A value slice whose notifier class N derives from AutoDisposeNotifierMixin.
template <class N> class NotifierProvider : public detail::HandleBase
{
  public:
    using Notifier = N;
    using Value = typename N::ValueType;
    using Node = detail::ValueNode<N>;

    NotifierProvider(std::string_view name, Lifetime lifetime) : HandleBase(name, lifetime) {}

    // A seed for Store's constructor: the slice starts with `value` instead of running build. A slice
    // dropped and created again starts from the seed again.
    Seed seed(Value value) const
    {
        return Seed(this, name(), std::make_shared<const Value>(std::move(value)));
    }

    Node &node(Store &store) const
    {
        return detail::StoreAccess::plain<Node>(
            store, this,
            [this](detail::Graph &graph) { return std::make_unique<Node>(graph, text(), lifetime()); },
            [this, &store](Node &node) {
                node.start(static_cast<const Value *>(detail::StoreAccess::seedFor(store, this)));
            });
    }
    Node *find(Store &store) const { return detail::StoreAccess::findPlain<Node>(store, this); }
};

// A derived slice: the result of a function of other slices, computed on first access and again when
// a slice it watches changes or after an invalidation.
template <class T> class Provider : public detail::HandleBase
{
  public:
    using Value = T;
    using Node = detail::DerivedNode<T>;
    using Compute = std::function<T(WatchRef &)>;

    Provider(std::string_view name, Lifetime lifetime, Compute compute)
        : HandleBase(name, lifetime), m_compute(std::move(compute))
    {
    }

    Node &node(Store &store) const
    {
        return detail::StoreAccess::plain<Node>(
            store, this,
            [this](detail::Graph &graph) {
                return std::make_unique<Node>(graph, text(), lifetime(),
                                              [this](WatchRef &ref) { return m_compute(ref); });
            },
            [](Node &) {});
    }
    Node *find(Store &store) const { return detail::StoreAccess::findPlain<Node>(store, this); }

  private:
    Compute m_compute;
};

// An asynchronous derived slice. Its value is an AsyncValue<T>; Store::future waits for the result.
// The compute function is a coroutine; copy what it needs across a co_await, as the values it reads
// from the store may be replaced meanwhile.
template <class T> class FutureProvider : public detail::HandleBase
{
  public:
    using Value = AsyncValue<T>;
    using Node = detail::AsyncNode<T>;
    using Compute = std::function<QCoro::Task<T>(WatchRef &)>;

    FutureProvider(std::string_view name, Lifetime lifetime, Compute compute)
        : HandleBase(name, lifetime), m_compute(std::move(compute))
    {
    }

    Node &node(Store &store) const
    {
        return detail::StoreAccess::plain<Node>(
            store, this,
            [this](detail::Graph &graph) {
                return std::make_unique<Node>(graph, text(), lifetime(),
                                              [this](WatchRef &ref) { return m_compute(ref); });
            },
            [](Node &) {});
    }
    Node *find(Store &store) const { return detail::StoreAccess::findPlain<Node>(store, this); }

  private:
    Compute m_compute;
};

// An action holder: keep-alive, no value; Store::notifier gives the action object. A is constructed
// from `const Ref &` when it can be, else by default.
template <class A> class ActionProvider : public detail::HandleBase
{
  public:
    using Action = A;
    using Node = detail::ActionNode<A>;

    explicit ActionProvider(std::string_view name) : HandleBase(name, Lifetime::KeepAlive) {}

    Node &node(Store &store) const
    {
        return detail::StoreAccess::plain<Node>(
            store, this, [this](detail::Graph &graph) { return std::make_unique<Node>(graph, text()); },
            [](Node &node) { node.start(); });
    }
    Node *find(Store &store) const { return detail::StoreAccess::findPlain<Node>(store, this); }
};

// A part of a slice's value, for watching or listening to that part only: readers are told only when
// the selected result changes by ==. Select several fields at once as a tuple record with field-wise
// equality.
template <class H, class F> class Projection
{
  public:
    using Handle = H;
    using Selector = F;

    Projection(const H &handle, F select) : m_handle(handle), m_select(std::move(select)) {}

    const H &handle() const { return m_handle; }
    const F &selector() const { return m_select; }

  private:
    // Plain handles are held by reference (their address is their identity), family members by value.
    std::conditional_t<std::is_copy_constructible_v<H>, H, const H &> m_handle;
    F m_select;
};

// `select(networkSettingProvider, &NetworkProps::systemProxy)` or with any callable of the value.
template <class H, class F> Projection<H, std::decay_t<F>> select(const H &handle, F &&select)
{
    return Projection<H, std::decay_t<F>>(handle, std::forward<F>(select));
}

namespace detail {

template <class X> inline constexpr bool isProjection = false;
template <class H, class F> inline constexpr bool isProjection<Projection<H, F>> = true;

template <class P>
using Selected =
    std::decay_t<std::invoke_result_t<const typename P::Selector &, const typename P::Handle::Node::Value &>>;

} // namespace detail

} // namespace store
