#pragma once

#include <QHashFunctions>
#include <QString>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

// Every enumeration of the program is stored, sent and logged by name, never by position. Each one
// specialises EnumNames<E> with its type name and one table of entries in declaration order; the
// functions below are the only place that turns values into texts and back.
//
//   template <> struct EnumNames<DnsMode> {
//       static constexpr std::string_view typeName = "DnsMode";
//       static constexpr std::array<EnumEntry<DnsMode>, 4> entries{{
//           {DnsMode::normal, "normal"}, {DnsMode::fakeIp, "fakeIp", "fake-ip"}, ...}};
//   };
//
// An enumeration whose wire form is a number instead of a text adds
// `static constexpr std::array<int, N> codes` (same order as the entries).

template <typename E> struct EnumEntry
{
    E value;
    std::string_view name;
    // The text used in JSON, in the core's configuration and in messages to the core.
    std::string_view wire;

    constexpr EnumEntry(E v, std::string_view n) : value(v), name(n), wire(n) {}
    constexpr EnumEntry(E v, std::string_view n, std::string_view w) : value(v), name(n), wire(w) {}
};

template <typename E> struct EnumNames;

template <typename E>
concept NamedEnum = std::is_enum_v<E> && requires
{
    {
        EnumNames<E>::typeName
        } -> std::convertible_to<std::string_view>;
    EnumNames<E>::entries;
};

template <typename E>
concept NumericWireEnum = NamedEnum<E> && requires
{
    EnumNames<E>::codes;
};

namespace enum_detail {
template <NamedEnum E> constexpr bool entriesInDeclarationOrder()
{
    const auto &entries = EnumNames<E>::entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (static_cast<std::size_t>(entries[i].value) != i)
            return false;
    }
    return true;
}

template <NamedEnum E> constexpr const EnumEntry<E> &entryOf(E value)
{
    // Lookup by position is only sound when every table lists its values in declaration order.
    static_assert(entriesInDeclarationOrder<E>(), "EnumNames entries must follow declaration order");
    return EnumNames<E>::entries[static_cast<std::size_t>(value)];
}
} // namespace enum_detail

template <NamedEnum E> constexpr std::size_t enumCount()
{
    return EnumNames<E>::entries.size();
}

// The values in declaration order.
template <NamedEnum E> constexpr std::array<E, EnumNames<E>::entries.size()> enumValues()
{
    std::array<E, EnumNames<E>::entries.size()> values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = EnumNames<E>::entries[i].value;
    return values;
}

template <NamedEnum E> constexpr std::string_view toName(E value)
{
    return enum_detail::entryOf(value).name;
}

template <NamedEnum E> constexpr std::string_view wireName(E value)
{
    return enum_detail::entryOf(value).wire;
}

// Exact match, letter case included.
template <NamedEnum E> constexpr std::optional<E> fromName(std::string_view name)
{
    for (const auto &entry : EnumNames<E>::entries) {
        if (entry.name == name)
            return entry.value;
    }
    return std::nullopt;
}

template <NamedEnum E> constexpr std::optional<E> fromWireName(std::string_view wire)
{
    for (const auto &entry : EnumNames<E>::entries) {
        if (entry.wire == wire)
            return entry.value;
    }
    return std::nullopt;
}

template <NumericWireEnum E> constexpr int wireCode(E value)
{
    return EnumNames<E>::codes[static_cast<std::size_t>(enum_detail::entryOf(value).value)];
}

template <NumericWireEnum E> constexpr std::optional<E> fromWireCode(long long code)
{
    for (std::size_t i = 0; i < EnumNames<E>::codes.size(); ++i) {
        if (EnumNames<E>::codes[i] == code)
            return EnumNames<E>::entries[i].value;
    }
    return std::nullopt;
}

template <NamedEnum E> QString qName(E value)
{
    const std::string_view name = toName(value);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

template <NamedEnum E> QString qWireName(E value)
{
    const std::string_view wire = wireName(value);
    return QString::fromUtf8(wire.data(), static_cast<qsizetype>(wire.size()));
}

template <NamedEnum E> std::optional<E> fromName(const QString &name)
{
    return fromName<E>(std::string_view(name.toStdString()));
}

template <NamedEnum E> std::optional<E> fromWireName(const QString &wire)
{
    return fromWireName<E>(std::string_view(wire.toStdString()));
}

// A literal converts to both std::string_view and QString; these settle the choice.
template <NamedEnum E> constexpr std::optional<E> fromName(const char *name)
{
    return fromName<E>(std::string_view(name));
}

template <NamedEnum E> constexpr std::optional<E> fromWireName(const char *wire)
{
    return fromWireName<E>(std::string_view(wire));
}

// The diagnostic text form, "DnsMode.fakeIp": the type name, a full stop and the value name
// (never the wire name).
template <NamedEnum E> QString textForm(E value)
{
    const std::string_view type = EnumNames<E>::typeName;
    const std::string_view name = toName(value);
    std::string text;
    text.reserve(type.size() + 1 + name.size());
    text.append(type).append(1, '.').append(name);
    return QString::fromStdString(text);
}

// Lets the enumerations key QHash and QSet and take part in record hashes.
template <NamedEnum E> size_t qHash(E value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<std::underlying_type_t<E>>(value), seed);
}
