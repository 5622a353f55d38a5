#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

// Small operations on lists, sequences, sets and maps. Lists are std::vector or any container with the
// same members (QList works too).
namespace ListExt {

// In place: drops items from the front until at most maxLength remain (0 = no limit).
template <typename List> void truncate(List &list, std::size_t maxLength)
{
    if (maxLength != 0 && std::size(list) > maxLength)
        list.erase(list.begin(), list.begin() + (std::size(list) - maxLength));
}

// The last item, or the given fallback when the list is empty (for traffic lists: a zero sample).
template <typename List, typename T>
auto safeLast(const List &list, T fallback) -> std::decay_t<decltype(list.back())>
{
    if (std::empty(list))
        return fallback;
    return list.back();
}

// Consecutive slices of `size` items (100 by default); the last holds the rest; none for an empty list.
template <typename List> std::vector<List> batch(const List &list, std::size_t size = 100)
{
    std::vector<List> batches;
    for (auto it = list.begin(); it != list.end();) {
        const auto step = std::min<std::ptrdiff_t>(std::ptrdiff_t(size), std::distance(it, list.end()));
        batches.emplace_back(it, it + step);
        it += step;
    }
    return batches;
}

// A copy with the item at `from` moved to `to` (an index into the list without that item).
template <typename List> List copyAndReorder(const List &list, std::size_t from, std::size_t to)
{
    List copy = list;
    auto item = std::move(copy[from]);
    copy.erase(copy.begin() + std::ptrdiff_t(from));
    copy.insert(copy.begin() + std::ptrdiff_t(to), std::move(item));
    return copy;
}

} // namespace ListExt

namespace IterableExt {

// A lazy view of the items with the separator between neighbours (none before the first or after the
// last). The range must outlive the view.
template <typename Range, typename T> class Separated
{
  public:
    Separated(const Range &range, T separator) : m_range(&range), m_separator(std::move(separator)) {}

    class iterator
    {
      public:
        using value_type = T;
        using difference_type = std::ptrdiff_t;

        iterator() = default;
        iterator(const Separated *owner, decltype(std::begin(std::declval<const Range &>())) position)
            : m_owner(owner), m_position(position)
        {
        }

        T operator*() const { return m_onSeparator ? m_owner->m_separator : T(*m_position); }

        iterator &operator++()
        {
            if (m_onSeparator) {
                m_onSeparator = false;
            } else {
                ++m_position;
                m_onSeparator = m_position != std::end(*m_owner->m_range);
            }
            return *this;
        }

        iterator operator++(int)
        {
            iterator before = *this;
            ++*this;
            return before;
        }

        bool operator==(const iterator &other) const
        {
            return m_position == other.m_position && m_onSeparator == other.m_onSeparator;
        }

      private:
        const Separated *m_owner = nullptr;
        decltype(std::begin(std::declval<const Range &>())) m_position{};
        bool m_onSeparator = false;
    };

    iterator begin() const { return iterator(this, std::begin(*m_range)); }
    iterator end() const { return iterator(this, std::end(*m_range)); }

  private:
    const Range *m_range;
    T m_separator;
};

template <typename Range, typename T> Separated<Range, T> separated(const Range &range, T separator)
{
    return Separated<Range, T>(range, std::move(separator));
}

} // namespace IterableExt

namespace SetExt {

// In place: removes the value when present, otherwise adds it.
template <typename Set, typename T> void addOrRemove(Set &set, const T &value)
{
    if (auto it = set.find(value); it != set.end())
        set.erase(it);
    else
        set.insert(value);
}

} // namespace SetExt

namespace MapExt {

namespace detail {
template <typename T> struct IsOptional : std::false_type
{
};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type
{
};
} // namespace detail

// Stores compute() under the key when the map has no entry for it (or, for optional values, an empty
// one) and returns the entry. For optional values the entry must then be present: an empty result
// throws std::logic_error.
template <typename Map, typename Key, typename Compute>
auto &updateCacheValue(Map &map, const Key &key, Compute compute)
{
    using Value = typename Map::mapped_type;
    auto it = map.find(key);
    if constexpr (detail::IsOptional<Value>::value) {
        if (it == map.end() || !it->second.has_value())
            it = map.insert_or_assign(key, Value(compute())).first;
        if (!it->second.has_value())
            throw std::logic_error("updateCacheValue: computed no value");
        return *it->second;
    } else {
        if (it == map.end())
            it = map.insert_or_assign(key, compute()).first;
        return it->second;
    }
}

} // namespace MapExt
