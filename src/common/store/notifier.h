#pragma once

#include "common/store/nodes.h"
#include "common/store/ref.h"

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace store {

// The base of every value slice's notifier class. The class adds `T build()` (or `T build(const K &)`
// for a family member), which gives the first value unless the store was seeded, and its own operations.
//
// Equality decides everything: a new value is stored, and watchers, listeners and dependent derived
// slices told, only when updateShouldNotify(previous, next) holds, that is when previous != next.
// Records compare field by field, so storing an equal copy changes nothing. A list that must behave by
// identity (the same object again notifies nobody, a new object with the same items notifies) is held
// as std::shared_ptr<const std::vector<X>> or another type whose == compares identity: a writer copies
// the list, changes the copy and stores the new object.
template <class T> class AutoDisposeNotifierMixin
{
  public:
    using ValueType = T;

    AutoDisposeNotifierMixin() = default;
    virtual ~AutoDisposeNotifierMixin() = default;
    AutoDisposeNotifierMixin(const AutoDisposeNotifierMixin &) = delete;
    AutoDisposeNotifierMixin &operator=(const AutoDisposeNotifierMixin &) = delete;

    const T &value() const { return m_node->value(); }

    void setValue(const T &next)
    {
        if (shouldStore(next))
            m_node->publish(next);
    }
    void setValue(T &&next)
    {
        if (shouldStore(next))
            m_node->publish(std::move(next));
    }

    // Calls `builder` with the current value and stores what it returns as setValue does. The builder
    // returns the new value, or an empty optional (std::nullopt) to leave the value as it is; an empty
    // result never empties the slice, also when T is itself an optional. To empty such a slice, use
    // setValue.
    template <class F> void update(F &&builder)
    {
        using R = std::decay_t<std::invoke_result_t<F, const T &>>;
        if constexpr (std::is_same_v<R, std::nullopt_t>) {
            std::invoke(std::forward<F>(builder), value());
        } else {
            R result = std::invoke(std::forward<F>(builder), value());
            if constexpr (std::is_same_v<R, std::optional<T>>) {
                if (!result)
                    return;
                if constexpr (detail::isOptional<T>) {
                    if (!*result)
                        return;
                }
                setValue(std::move(*result));
            } else {
                static_assert(std::is_convertible_v<R, T>,
                              "update's builder returns the value type or an optional of it");
                if constexpr (detail::isOptional<R>) {
                    if (!result)
                        return;
                }
                setValue(T(std::move(result)));
            }
        }
    }

    virtual bool updateShouldNotify(const T &previous, const T &next) const { return previous != next; }

  protected:
    // Reads other slices and registers clean-ups (onDispose) from build and from the operations.
    const Ref &ref() const { return *m_ref; }

  private:
    template <class N> friend class detail::ValueNode;

    bool shouldStore(const T &next) const
    {
        return !m_node->hasValue() || updateShouldNotify(m_node->value(), next);
    }

    detail::TypedNode<detail::NodeBase, T> *m_node = nullptr;
    const Ref *m_ref = nullptr;
};

// The notifier base for a family member that wants its key after build.
template <class T, class K> class FamilyNotifier : public AutoDisposeNotifierMixin<T>
{
  public:
    using KeyType = K;

    const K &key() const { return *m_key; }

  private:
    template <class N> friend class detail::ValueNode;

    std::optional<K> m_key;
};

} // namespace store
