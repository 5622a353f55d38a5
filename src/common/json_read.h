#pragma once

#include "enums/enum_names.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <cmath>
#include <concepts>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

// The JSON conventions every record of the program follows.
//
// Reading (`template <> X fromJson<X>(const Json &json)`, one per record):
//   - the key is the field name unless a record says otherwise;
//   - a missing key and null both give the field's default (readField) or nothing (readOptional);
//   - a number is truncated toward zero where an integer is wanted;
//   - an enumeration is read by its exact wire name;
//   - any value of the wrong kind fails the whole read with a JsonReadError naming the key path
//     ("all[2].name"); tolerant readers (readTolerant, readListTolerant) exist for the few places
//     that must survive a broken value.
//
// Writing (`Json toJson(const X &)`): every key is written, in declaration order, an absent value as
// null. QString, QDateTime (ISO 8601), std::optional, QList, QMap<QString, T>, the named enumerations
// (wire name) and the records themselves convert implicitly, so a writer is one initialiser list:
//   return Json{{"name", proxy.name}, {"type", proxy.type}, {"now", proxy.now}};

using Json = nlohmann::ordered_json;

class JsonReadError : public std::runtime_error
{
  public:
    JsonReadError(std::string path, std::string problem);

    // Where the bad value sits, from the value handed to the reader: "metadata.dnsMode", "all[2]".
    const std::string &path() const noexcept { return _path; }
    const std::string &problem() const noexcept { return _problem; }

    // The same error seen from the enclosing value; `segment` is a key or "[index]".
    JsonReadError under(std::string_view segment) const;

  private:
    std::string _path;
    std::string _problem;
};

// Each record specialises this beside its toJson overload.
template <typename T> T fromJson(const Json &json);

template <typename T>
concept JsonRecord = std::is_class_v<T> && std::is_same_v<decltype(toJson(std::declval<const T &>())), Json>;

namespace json_detail {
template <typename T> struct IsOptional : std::false_type
{
};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type
{
};

template <typename T> struct IsList : std::false_type
{
};
template <typename T> struct IsList<QList<T>> : std::true_type
{
};

template <typename T> struct IsTextMap : std::false_type
{
};
template <typename T> struct IsTextMap<QMap<QString, T>> : std::true_type
{
};

// "null", "boolean", "number", "text", "list" or "object", for error messages.
std::string kindName(const Json &value);
[[noreturn]] void throwWrongKind(const Json &value, std::string_view expected);
std::string jsonQuoted(std::string_view text);

// Truncates toward zero; fails when the number does not fit.
template <std::integral T> T readInteger(const Json &value)
{
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            throw JsonReadError({}, "number out of range");
        return static_cast<T>(number);
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (!std::in_range<T>(number))
            throw JsonReadError({}, "number out of range");
        return static_cast<T>(number);
    }
    if (value.is_number_float()) {
        const double number = std::trunc(value.get<double>());
        // The bounds are exact powers of two (or zero), so these comparisons are exact in double.
        constexpr double lowest = static_cast<double>(std::numeric_limits<T>::min());
        constexpr double pastMax = 2.0 * static_cast<double>(std::numeric_limits<T>::max() / 2 + 1);
        if (!(number >= lowest && number < pastMax))
            throw JsonReadError({}, "number out of range");
        return static_cast<T>(number);
    }
    throwWrongKind(value, "number");
}

QDateTime readDateTime(const Json &value);
QString readText(const Json &value);
} // namespace json_detail

// Reads one present, non-missing value. Null is accepted only by std::optional and Json.
template <typename T> T readValue(const Json &value)
{
    using namespace json_detail;
    if constexpr (std::same_as<T, Json>) {
        return value;
    } else if constexpr (IsOptional<T>::value) {
        if (value.is_null())
            return std::nullopt;
        return readValue<typename T::value_type>(value);
    } else if constexpr (std::same_as<T, bool>) {
        if (!value.is_boolean())
            throwWrongKind(value, "boolean");
        return value.get<bool>();
    } else if constexpr (std::integral<T>) {
        return readInteger<T>(value);
    } else if constexpr (std::floating_point<T>) {
        if (!value.is_number())
            throwWrongKind(value, "number");
        return value.get<T>();
    } else if constexpr (std::same_as<T, QString>) {
        return readText(value);
    } else if constexpr (std::same_as<T, std::string>) {
        if (!value.is_string())
            throwWrongKind(value, "text");
        return value.get<std::string>();
    } else if constexpr (std::same_as<T, QDateTime>) {
        return readDateTime(value);
    } else if constexpr (NumericWireEnum<T>) {
        if (!value.is_number())
            throwWrongKind(value, "number");
        const auto code = readInteger<long long>(value);
        if (const auto parsed = fromWireCode<T>(code))
            return *parsed;
        throw JsonReadError({}, "unknown " + std::string(EnumNames<T>::typeName) + " code " +
                                    std::to_string(code));
    } else if constexpr (NamedEnum<T>) {
        if (!value.is_string())
            throwWrongKind(value, "text");
        const auto &text = value.get_ref<const std::string &>();
        if (const auto parsed = fromWireName<T>(std::string_view(text)))
            return *parsed;
        throw JsonReadError({},
                            "unknown " + std::string(EnumNames<T>::typeName) + " name " + jsonQuoted(text));
    } else if constexpr (IsList<T>::value) {
        if (!value.is_array())
            throwWrongKind(value, "list");
        T list;
        list.reserve(static_cast<qsizetype>(value.size()));
        std::size_t index = 0;
        for (const auto &item : value) {
            try {
                list.append(readValue<typename T::value_type>(item));
            } catch (const JsonReadError &error) {
                throw error.under("[" + std::to_string(index) + "]");
            }
            ++index;
        }
        return list;
    } else if constexpr (IsTextMap<T>::value) {
        if (!value.is_object())
            throwWrongKind(value, "object");
        T map;
        for (const auto &[key, item] : value.items()) {
            try {
                map.insert(QString::fromStdString(key), readValue<typename T::mapped_type>(item));
            } catch (const JsonReadError &error) {
                throw error.under(key);
            }
        }
        return map;
    } else if constexpr (JsonRecord<T>) {
        return fromJson<T>(value);
    } else {
        static_assert(sizeof(T) == 0, "no JSON reading for this type");
    }
}

namespace json_detail {
// The value at `key`, or nullptr when the key is missing or null. Fails unless `object` is an object.
const Json *present(const Json &object, std::string_view key);

template <typename T> T readAt(const Json &value, std::string_view key)
{
    try {
        return readValue<T>(value);
    } catch (const JsonReadError &error) {
        throw error.under(key);
    }
}
} // namespace json_detail

// The value at `key`; a missing key or null gives `fallback`.
template <typename T>
T readField(const Json &object, std::string_view key, std::type_identity_t<T> fallback = T{})
{
    const Json *value = json_detail::present(object, key);
    if (value == nullptr)
        return fallback;
    return json_detail::readAt<T>(*value, key);
}

// The value at `key`, or nothing when the key is missing or null.
template <typename T> std::optional<T> readOptional(const Json &object, std::string_view key)
{
    const Json *value = json_detail::present(object, key);
    if (value == nullptr)
        return std::nullopt;
    return json_detail::readAt<T>(*value, key);
}

// The value at `key`, which must be there and not null.
template <typename T> T readRequired(const Json &object, std::string_view key)
{
    const Json *value = json_detail::present(object, key);
    if (value == nullptr) {
        const bool isNull = object.contains(key);
        throw JsonReadError(std::string(key), isNull ? "must not be null" : "missing");
    }
    return json_detail::readAt<T>(*value, key);
}

// A list at `key`; missing or null gives the empty list.
template <typename T> QList<T> readList(const Json &object, std::string_view key)
{
    return readField<QList<T>>(object, key);
}

// The required text at `key` turned into a value by `parse`, which may throw anything: its failure
// is reported as a JsonReadError at `key`.
template <typename F>
auto readParsed(const Json &object, std::string_view key, F &&parse) -> decltype(parse(QString()))
{
    const QString text = readRequired<QString>(object, key);
    try {
        return parse(text);
    } catch (const JsonReadError &error) {
        throw error.under(key);
    } catch (const std::exception &error) {
        std::string problem = "not accepted: " + json_detail::jsonQuoted(text.toStdString());
        if (*error.what() != '\0')
            problem += std::string(" (") + error.what() + ")";
        throw JsonReadError(std::string(key), problem);
    }
}

// Tolerant reading: a value of the wrong kind gives `fallback` instead of failing.
template <typename T>
T readTolerant(const Json &object, std::string_view key, std::type_identity_t<T> fallback = T{})
{
    if (!object.is_object())
        return fallback;
    try {
        return readField<T>(object, key, fallback);
    } catch (const JsonReadError &) {
        return fallback;
    }
}

// Tolerant list reading: items that do not read are skipped; a non-list gives the empty list.
template <typename T> QList<T> readListTolerant(const Json &object, std::string_view key)
{
    QList<T> list;
    const Json *value = object.is_object() ? json_detail::present(object, key) : nullptr;
    if (value == nullptr || !value->is_array())
        return list;
    for (const auto &item : *value) {
        try {
            list.append(readValue<T>(item));
        } catch (const JsonReadError &) {
        }
    }
    return list;
}

// The ISO 8601 text written for a date-time: milliseconds, and the offset unless it is local time.
QString isoDateTimeText(const QDateTime &dateTime);

namespace json_value {
// Makes room for `added` more keys in an object. Growing an object copies every value in it, since its
// entries (with a const key) cannot be moved; one new top-level key could copy a whole profile of
// thousands of proxies and rules. This moves the values once instead.
void reserveKeys(Json &object, std::size_t added);
} // namespace json_value

// The writing side: these let the value types of the records convert to Json implicitly.
namespace nlohmann {
template <> struct adl_serializer<QString>
{
    static void to_json(::Json &json, const QString &text) { json = text.toStdString(); }
    static void from_json(const ::Json &json, QString &text) { text = readValue<QString>(json); }
};

template <> struct adl_serializer<QDateTime>
{
    static void to_json(::Json &json, const QDateTime &dateTime)
    {
        if (dateTime.isValid())
            json = isoDateTimeText(dateTime).toStdString();
        else
            json = nullptr;
    }
    static void from_json(const ::Json &json, QDateTime &dateTime) { dateTime = readValue<QDateTime>(json); }
};

template <typename T> struct adl_serializer<std::optional<T>>
{
    static void to_json(::Json &json, const std::optional<T> &value)
    {
        if (value)
            json = *value;
        else
            json = nullptr;
    }
    static void from_json(const ::Json &json, std::optional<T> &value)
    {
        value = readValue<std::optional<T>>(json);
    }
};

template <typename T> struct adl_serializer<QList<T>>
{
    static void to_json(::Json &json, const QList<T> &list)
    {
        json = ::Json::array();
        for (const auto &item : list)
            json.push_back(::Json(item));
    }
    static void from_json(const ::Json &json, QList<T> &list) { list = readValue<QList<T>>(json); }
};

template <typename T> struct adl_serializer<QMap<QString, T>>
{
    static void to_json(::Json &json, const QMap<QString, T> &map)
    {
        json = ::Json::object();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            json[it.key().toStdString()] = ::Json(it.value());
    }
    static void from_json(const ::Json &json, QMap<QString, T> &map)
    {
        map = readValue<QMap<QString, T>>(json);
    }
};

template <NamedEnum E> struct adl_serializer<E, void>
{
    static void to_json(::Json &json, E value)
    {
        if constexpr (NumericWireEnum<E>)
            json = wireCode(value);
        else
            json = std::string(wireName(value));
    }
    static void from_json(const ::Json &json, E &value) { value = readValue<E>(json); }
};

template <JsonRecord T> struct adl_serializer<T, void>
{
    static void to_json(::Json &json, const T &value) { json = toJson(value); }
    static void from_json(const ::Json &json, T &value) { value = fromJson<T>(json); }
};
} // namespace nlohmann
