#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

// A list of at most maxLength items that drops its oldest items (maxLength 0 = no limit). The runtime
// state keeps its recent log lines, connection records and traffic samples in these.
//
// FixedList is a handle to shared items: copying the handle shares the items, and == is true only for
// handles to the same items. Owners treat it as a value by making a new list with copyWith(), changing
// that and storing it, so the state store sees every change as a new state even when the items happen
// to be equal, and storing the same list again is no change.
template <typename T> class FixedList
{
  public:
    explicit FixedList(int maxLength = 0, std::vector<T> items = {})
        : m_state(std::make_shared<State>(State{maxLength, std::move(items)}))
    {
        dropOldest();
    }

    int maxLength() const { return m_state->maxLength; }

    // Appends the item and drops the oldest items beyond the capacity.
    void add(T item)
    {
        m_state->items.push_back(std::move(item));
        dropOldest();
    }

    void clear() { m_state->items.clear(); }

    // A new list with the same capacity and its own copy of the items.
    FixedList copyWith() const { return FixedList(m_state->maxLength, m_state->items); }

    // Read-only view of the items, oldest first.
    const std::vector<T> &list() const { return m_state->items; }

    const T &operator[](std::size_t index) const { return m_state->items[index]; }
    std::size_t size() const { return m_state->items.size(); }
    bool isEmpty() const { return m_state->items.empty(); }
    auto begin() const { return m_state->items.cbegin(); }
    auto end() const { return m_state->items.cend(); }

    bool operator==(const FixedList &other) const { return m_state == other.m_state; }

  private:
    struct State
    {
        int maxLength;
        std::vector<T> items;
    };

    void dropOldest()
    {
        auto &items = m_state->items;
        if (m_state->maxLength > 0 && items.size() > std::size_t(m_state->maxLength))
            items.erase(items.begin(), items.end() - m_state->maxLength);
    }

    std::shared_ptr<State> m_state;
};
