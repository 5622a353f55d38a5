#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A list of at most maxLength items that drops its oldest items (maxLength 0 = no limit). The runtime
// state keeps its recent log lines, connection records and traffic samples in these.
//
// FixedList is a handle to shared items: copying the handle shares the items, and == is true only for
// handles to the same items. Owners treat it as a value by making a new list with copyWith(), changing
// that and storing it, so the state store sees every change as a new state even when the items happen
// to be equal, and storing the same list again is no change.
//
// A list taken with copyWith() shares its items with the original, so that adding one item to a full
// list of a thousand costs about as much as adding it to an empty one. Every item added along a line of
// such lists is numbered; changeSince() uses the numbers to tell a watcher which items came and went.
template <typename T> class FixedList
{
  public:
    explicit FixedList(int maxLength = 0, std::vector<T> items = {})
        : m_state(std::make_shared<State>())
    {
        m_state->maxLength = maxLength;
        if (maxLength > 0 && items.size() > std::size_t(maxLength))
            items.erase(items.begin(), items.end() - maxLength);
        m_state->end = items.size();
        m_state->items = std::make_shared<Items>(newLine(), 0, std::move(items));
    }

    int maxLength() const { return m_state->maxLength; }

    // Appends the item and drops the oldest items beyond the capacity.
    void add(T item)
    {
        State &state = *m_state;
        makeRoomForOne();
        state.items->items.push_back(std::move(item));
        ++state.end;
        if (state.maxLength > 0 && state.end - state.begin > std::uint64_t(state.maxLength))
            state.begin = state.end - std::uint64_t(state.maxLength);
    }

    void clear() { m_state->begin = m_state->end; }

    // A new list with the same capacity and the same items, changed independently of this one.
    FixedList copyWith() const { return FixedList(std::make_shared<State>(*m_state)); }

    // A copy of the items, oldest first.
    std::vector<T> list() const { return std::vector<T>(begin(), end()); }

    const T &operator[](std::size_t index) const { return begin()[index]; }
    std::size_t size() const { return std::size_t(m_state->end - m_state->begin); }
    bool isEmpty() const { return m_state->end == m_state->begin; }
    const T *begin() const { return m_state->items->at(m_state->begin); }
    const T *end() const { return begin() + size(); }

    bool operator==(const FixedList &other) const { return m_state == other.m_state; }

    // Whether both lists hold equal items in the same order; immediate when one is an unchanged copy
    // of the other.
    bool sameItems(const FixedList &other) const
    {
        const State &a = *m_state;
        const State &b = *other.m_state;
        if (a.items->line == b.items->line && a.begin == b.begin && a.end == b.end)
            return true;
        return std::equal(begin(), end(), other.begin(), other.end());
    }

    // This list as `earlier` changed by adds and clears: its `dropped` oldest items gone and the
    // `added` newest items of this list new. Nothing when this list does not follow from `earlier`
    // that way (a list made anew, or an older list than `earlier`).
    struct Change
    {
        std::size_t dropped = 0;
        std::size_t added = 0;

        bool operator==(const Change &) const = default;
    };
    std::optional<Change> changeSince(const FixedList &earlier) const
    {
        const State &now = *m_state;
        const State &then = *earlier.m_state;
        if (now.items->line != then.items->line || now.begin < then.begin || now.end < then.end)
            return std::nullopt;
        return Change{.dropped = std::size_t(std::min(now.begin, then.end) - then.begin),
                      .added = std::size_t(now.end - std::max(now.begin, then.end))};
    }

  private:
    // The items of one line of lists: items[i] is the item numbered first + i. Items are only ever
    // appended, and never moved while another list can see them, so every list of the line reads its
    // stretch [begin, end) in place, and the same number means the same item on the whole line.
    struct Items
    {
        Items(std::uint64_t line, std::uint64_t first, std::vector<T> items)
            : line(line), first(first), items(std::move(items))
        {
        }

        const T *at(std::uint64_t number) const { return items.data() + (number - first); }
        std::uint64_t next() const { return first + items.size(); }

        std::uint64_t line;
        std::uint64_t first;
        std::vector<T> items;
        // Set once a list of the line moved on to new storage: further items go there.
        bool sealed = false;
    };

    struct State
    {
        int maxLength = 0;
        std::shared_ptr<Items> items;
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
    };

    explicit FixedList(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    static std::uint64_t newLine()
    {
        static std::atomic<std::uint64_t> lines{0};
        return ++lines;
    }

    // Makes sure one item can be appended to this list's storage without moving an item another list
    // can see, and without giving a number another list of the line already holds.
    void makeRoomForOne()
    {
        State &state = *m_state;
        Items &items = *state.items;
        const bool atTip = !items.sealed && items.next() == state.end;
        if (atTip && items.items.size() < items.items.capacity())
            return;
        const bool shared = state.items.use_count() > 1;
        if (atTip && !shared && state.begin == items.first) {
            items.items.reserve(capacityFor(size() + 1));
            return;
        }
        // A list that is not at the tip of its storage starts a line of its own; one at the tip keeps
        // its line on fresh storage, holding only what it still shows.
        std::vector<T> kept;
        kept.reserve(capacityFor(size() + 1));
        if (shared) {
            kept.assign(begin(), end());
        } else {
            auto first = items.items.begin() + std::ptrdiff_t(state.begin - items.first);
            const auto last = first + std::ptrdiff_t(size());
            kept.assign(std::make_move_iterator(first), std::make_move_iterator(last));
        }
        if (atTip)
            items.sealed = true;
        state.items = std::make_shared<Items>(atTip ? items.line : newLine(), state.begin, std::move(kept));
    }

    // Twice what the list keeps, so that a move to new storage is paid for by as many appends.
    std::size_t capacityFor(std::size_t needed) const
    {
        const std::size_t wanted = std::max<std::size_t>(2 * needed, 16);
        if (m_state->maxLength <= 0)
            return wanted;
        return std::max(std::min(wanted, 2 * std::size_t(m_state->maxLength)), needed);
    }

    std::shared_ptr<State> m_state;
};
