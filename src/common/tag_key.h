#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <cstddef>
#include <functional>
#include <type_traits>
#include <typeindex>
#include <typeinfo>

// Key of the shared debouncer and throttler: an enumerator (the program uses FunctionTag), optionally
// split by a detail text into independent keys, e.g. one per proxy group. Enumerators of different
// enumerations never compare equal, even when their numbers do.
class TagKey
{
  public:
    template <typename Tag>
    requires std::is_enum_v<Tag>
    TagKey(Tag tag, QString detail = {}) // NOLINT(google-explicit-constructor): tags read as keys
        : type_(typeid(Tag)), value_(static_cast<long long>(static_cast<std::underlying_type_t<Tag>>(tag))),
          detail_(std::move(detail))
    {
    }

    bool operator==(const TagKey &other) const = default;

    const QString &detail() const { return detail_; }

    std::size_t hash() const
    {
        std::size_t seed = type_.hash_code();
        seed ^= std::hash<long long>{}(value_) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        seed ^= qHash(detail_) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }

  private:
    std::type_index type_;
    long long value_;
    QString detail_;
};

template <> struct std::hash<TagKey>
{
    std::size_t operator()(const TagKey &key) const noexcept { return key.hash(); }
};
