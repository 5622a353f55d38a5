#pragma once

// Keyed families: one slice per key. Calling the family handle with a key gives the member's handle:
//
//   inline const store::Family<LoadingTag, store::NotifierProvider<Loading>> loadingProvider{
//       "loadingProvider", store::Lifetime::KeepAlive, loadingTagText};
//   store.notifier(loadingProvider(LoadingTag::proxies)).start();
//
// Two member handles are equal when they come from the same family and their keys are equal; the hash
// of a member handle is the hash of its key; its text is the family's name, then the key's text in
// parentheses. Strings, numbers, enumerations (as their number) and optionals of these have a text of
// their own; other keys need a key-text function (for an enumeration, one that gives its qualified name).

#include "common/store/lifetime.h"
#include "common/store/nodes.h"
#include "common/store/providers.h"
#include "common/store/ref.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace store {

namespace detail {

template <class K>
struct DefaultKeyTextOf
    : std::bool_constant<std::is_arithmetic_v<K> || std::is_enum_v<K> ||
                         std::is_convertible_v<const K &, std::string_view> || std::is_same_v<K, QString>>
{
};
template <class K> struct DefaultKeyTextOf<std::optional<K>> : DefaultKeyTextOf<K>
{
};
template <class K>
concept DefaultKeyText = DefaultKeyTextOf<K>::value;

template <DefaultKeyText K> std::string defaultKeyText(const K &key)
{
    if constexpr (isOptional<K>) {
        return key ? defaultKeyText(*key) : std::string("null");
    } else if constexpr (std::is_same_v<K, QString>) {
        return key.toStdString();
    } else if constexpr (std::is_convertible_v<const K &, std::string_view>) {
        return std::string(std::string_view(key));
    } else if constexpr (std::is_enum_v<K>) {
        return std::to_string(static_cast<std::underlying_type_t<K>>(key));
    } else if constexpr (std::is_same_v<K, bool>) {
        return key ? "true" : "false";
    } else if constexpr (std::is_floating_point_v<K>) {
        return QString::number(key).toStdString();
    } else {
        return std::to_string(key);
    }
}

template <class K> class FamilyBase : public HandleBase
{
  public:
    using KeyText = std::string (*)(const K &);

    FamilyBase(std::string_view name, Lifetime lifetime, KeyText keyText)
        : HandleBase(name, lifetime), m_keyText(keyText)
    {
    }

    std::string memberText(const K &key) const
    {
        std::string text(name());
        text += '(';
        if constexpr (DefaultKeyText<K>)
            text += m_keyText ? m_keyText(key) : defaultKeyText(key);
        else
            text += m_keyText(key);
        text += ')';
        return text;
    }

  private:
    KeyText m_keyText;
};

} // namespace detail

template <class K, class Slice> class Family;

// The handle of one family member.
template <class K, class Slice> class FamilyMember
{
  public:
    using FamilyType = Family<K, Slice>;
    using Node = typename FamilyType::Node;

    FamilyMember(const FamilyType &family, K key) : m_family(&family), m_key(std::move(key)) {}

    const FamilyType &family() const { return *m_family; }
    const K &key() const { return m_key; }
    std::string text() const { return m_family->memberText(m_key); }
    std::size_t hash() const { return std::hash<K>{}(m_key); }
    bool operator==(const FamilyMember &other) const
    {
        return m_family == other.m_family && m_key == other.m_key;
    }

    Node &node(Store &store) const
    {
        return detail::StoreAccess::member<K, Node>(
            store, m_family, m_key, [this](detail::Graph &graph) { return m_family->create(graph, m_key); },
            [this](Node &node) { m_family->start(node, m_key); });
    }
    Node *find(Store &store) const
    {
        return detail::StoreAccess::findMember<K, Node>(store, m_family, m_key);
    }

  private:
    const FamilyType *m_family;
    K m_key;
};

// A family of value slices. The notifier class has `build(const K &)`; deriving it from
// FamilyNotifier<T, K> keeps the key available as key().
template <class K, class N> class Family<K, NotifierProvider<N>> : public detail::FamilyBase<K>
{
  public:
    using Member = FamilyMember<K, NotifierProvider<N>>;
    using Node = detail::ValueNode<N>;
    using Value = typename N::ValueType;
    using KeyText = typename detail::FamilyBase<K>::KeyText;

    Family(std::string_view name, Lifetime lifetime) requires detail::DefaultKeyText<K>
        : detail::FamilyBase<K>(name, lifetime, nullptr)
    {
    }
    Family(std::string_view name, Lifetime lifetime, KeyText keyText)
        : detail::FamilyBase<K>(name, lifetime, keyText)
    {
    }

    Member operator()(K key) const { return Member(*this, std::move(key)); }

    std::unique_ptr<Node> create(detail::Graph &graph, const K &key) const
    {
        return std::make_unique<Node>(graph, this->memberText(key), this->lifetime());
    }
    void start(Node &node, const K &key) const { node.startMember(key); }
};

// A family of derived slices, computed from the key and other slices.
template <class K, class T> class Family<K, Provider<T>> : public detail::FamilyBase<K>
{
  public:
    using Member = FamilyMember<K, Provider<T>>;
    using Node = detail::DerivedNode<T>;
    using Value = T;
    using KeyText = typename detail::FamilyBase<K>::KeyText;
    using Compute = std::function<T(WatchRef &, const K &)>;

    Family(std::string_view name, Lifetime lifetime, Compute compute) requires detail::DefaultKeyText<K>
        : detail::FamilyBase<K>(name, lifetime, nullptr), m_compute(std::move(compute))
    {
    }
    Family(std::string_view name, Lifetime lifetime, Compute compute, KeyText keyText)
        : detail::FamilyBase<K>(name, lifetime, keyText), m_compute(std::move(compute))
    {
    }

    Member operator()(K key) const { return Member(*this, std::move(key)); }

    std::unique_ptr<Node> create(detail::Graph &graph, const K &key) const
    {
        return std::make_unique<Node>(graph, this->memberText(key), this->lifetime(),
                                      [this, key](WatchRef &ref) { return m_compute(ref, key); });
    }
    void start(Node &, const K &) const {}

  private:
    Compute m_compute;
};

// A family of asynchronous derived slices. The coroutine takes the key by value, since the member may
// be dropped while it runs.
template <class K, class T> class Family<K, FutureProvider<T>> : public detail::FamilyBase<K>
{
  public:
    using Member = FamilyMember<K, FutureProvider<T>>;
    using Node = detail::AsyncNode<T>;
    using Value = AsyncValue<T>;
    using KeyText = typename detail::FamilyBase<K>::KeyText;
    using Compute = std::function<QCoro::Task<T>(WatchRef &, K)>;

    Family(std::string_view name, Lifetime lifetime, Compute compute) requires detail::DefaultKeyText<K>
        : detail::FamilyBase<K>(name, lifetime, nullptr), m_compute(std::move(compute))
    {
    }
    Family(std::string_view name, Lifetime lifetime, Compute compute, KeyText keyText)
        : detail::FamilyBase<K>(name, lifetime, keyText), m_compute(std::move(compute))
    {
    }

    Member operator()(K key) const { return Member(*this, std::move(key)); }

    std::unique_ptr<Node> create(detail::Graph &graph, const K &key) const
    {
        return std::make_unique<Node>(graph, this->memberText(key), this->lifetime(),
                                      [this, key](WatchRef &ref) { return m_compute(ref, key); });
    }
    void start(Node &, const K &) const {}

  private:
    Compute m_compute;
};

} // namespace store

template <class K, class Slice> struct std::hash<store::FamilyMember<K, Slice>>
{
    std::size_t operator()(const store::FamilyMember<K, Slice> &member) const noexcept
    {
        return member.hash();
    }
};
