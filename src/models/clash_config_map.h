#pragma once

#include "common/json_read.h"
#include "models/record_support.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <initializer_list>
#include <optional>
#include <utility>

// A small map that remembers insertion order but compares by content.
//
// The core's configuration keeps the order of maps such as "hosts" and "nameserver-policy" (the user sees
// and edits them in that order, and the file written for the core should not reshuffle them), yet two
// settings that hold the same entries are the same settings: equality and hash ignore the order.
// The maps are a handful of entries, so lookups are linear.
template <typename K, typename V> class OrderedMap
{
  public:
    using Entry = std::pair<K, V>;
    using const_iterator = typename QList<Entry>::const_iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<Entry> entries)
    {
        for (const Entry &entry : entries)
            insert(entry.first, entry.second);
    }

    qsizetype size() const { return _entries.size(); }
    bool isEmpty() const { return _entries.isEmpty(); }
    const_iterator begin() const { return _entries.cbegin(); }
    const_iterator end() const { return _entries.cend(); }
    const QList<Entry> &entries() const { return _entries; }

    bool contains(const K &key) const { return indexOf(key) >= 0; }

    std::optional<V> value(const K &key) const
    {
        const qsizetype index = indexOf(key);
        if (index < 0)
            return std::nullopt;
        return _entries[index].second;
    }

    QList<K> keys() const
    {
        QList<K> keys;
        keys.reserve(_entries.size());
        for (const Entry &entry : _entries)
            keys.append(entry.first);
        return keys;
    }

    // An existing key keeps its place and takes the new value; a new key goes last.
    void insert(const K &key, V value)
    {
        const qsizetype index = indexOf(key);
        if (index >= 0)
            _entries[index].second = std::move(value);
        else
            _entries.append(Entry(key, std::move(value)));
    }

    bool remove(const K &key)
    {
        const qsizetype index = indexOf(key);
        if (index < 0)
            return false;
        _entries.removeAt(index);
        return true;
    }

    friend bool operator==(const OrderedMap &a, const OrderedMap &b)
    {
        if (a.size() != b.size())
            return false;
        // Keys are unique, so "every entry of a is in b" with equal sizes is set equality.
        for (const Entry &entry : a._entries) {
            const qsizetype index = b.indexOf(entry.first);
            if (index < 0 || !(b._entries[index].second == entry.second))
                return false;
        }
        return true;
    }

  private:
    qsizetype indexOf(const K &key) const
    {
        for (qsizetype i = 0; i < _entries.size(); ++i) {
            if (_entries[i].first == key)
                return i;
        }
        return -1;
    }

    QList<Entry> _entries;
};

// Order-free, to agree with the equality.
template <typename K, typename V> size_t qHash(const OrderedMap<K, V> &map, size_t seed = 0)
{
    size_t sum = 0;
    for (const auto &[key, value] : map)
        sum += qHashMulti(0, key, value);
    return qHash(sum, seed);
}

// "{key: value, key: value}" in insertion order.
template <typename K, typename V> QString textForm(const OrderedMap<K, V> &map)
{
    QString text = QStringLiteral("{");
    bool first = true;
    for (const auto &[key, value] : map) {
        if (!first)
            text += QStringLiteral(", ");
        first = false;
        text += record_text::textOf(key) + QStringLiteral(": ") + record_text::textOf(value);
    }
    return text + QStringLiteral("}");
}

// Text to text, as JSON objects of texts: the hosts table, the nameserver policy, the core's geodata URLs.
using TextMap = OrderedMap<QString, QString>;

// An object in map order.
inline Json toJson(const TextMap &map)
{
    Json json = Json::object();
    for (const auto &[key, value] : map)
        json[key.toStdString()] = value.toStdString();
    return json;
}

// An object whose every value is a text; the map takes the object's order.
template <> inline TextMap fromJson<TextMap>(const Json &json)
{
    if (!json.is_object())
        json_detail::throwWrongKind(json, "object");
    TextMap map;
    for (const auto &[key, item] : json.items()) {
        try {
            map.insert(QString::fromStdString(key), readValue<QString>(item));
        } catch (const JsonReadError &error) {
            throw error.under(key);
        }
    }
    return map;
}
