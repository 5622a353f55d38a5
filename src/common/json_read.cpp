/*
 * Holds the non-template half of JSON reading: the error type, the checks for text, dates and
 * keys, and a helper that enlarges objects. A reader that meets a bad value throws with an empty
 * path, and each enclosing reader rethrows through under(), so the path grows from the inside
 * outwards.
 */
#include "common/json_read.h"

// The base class is initialised first, so the message is built from both strings before they are
// moved into the members.
JsonReadError::JsonReadError(std::string path, std::string problem)
    : std::runtime_error(path.empty() ? problem : path + ": " + problem), _path(std::move(path)),
      _problem(std::move(problem))
{
}

JsonReadError JsonReadError::under(std::string_view segment) const
{
    std::string path(segment);
    if (!_path.empty()) {
        // An index joins without a dot: "name" under "[2]" gives "[2].name", and that under "all"
        // gives "all[2].name".
        if (_path.front() != '[')
            path += '.';
        path += _path;
    }
    return JsonReadError(std::move(path), _problem);
}

namespace json_detail {
std::string kindName(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return "number";
    case Json::value_t::string:
        return "text";
    case Json::value_t::array:
        return "list";
    case Json::value_t::object:
        return "object";
    case Json::value_t::binary:
        return "binary";
    case Json::value_t::discarded:
        break;
    }
    return "invalid value";
}

void throwWrongKind(const Json &value, std::string_view expected)
{
    throw JsonReadError({}, "expected " + std::string(expected) + ", got " + kindName(value));
}

std::string jsonQuoted(std::string_view text)
{
    // Bytes that are not UTF-8 are replaced; the default handler would throw here and hide the
    // error being reported.
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

QDateTime readDateTime(const Json &value)
{
    if (!value.is_string())
        throwWrongKind(value, "date-time text");
    const auto &text = value.get_ref<const std::string &>();
    QDateTime dateTime = QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
    if (!dateTime.isValid())
        throw JsonReadError({}, "not an ISO 8601 date-time: " + jsonQuoted(text));
    return dateTime;
}

QString readText(const Json &value)
{
    if (!value.is_string())
        throwWrongKind(value, "text");
    return QString::fromStdString(value.get_ref<const std::string &>());
}

const Json *present(const Json &object, std::string_view key)
{
    if (!object.is_object())
        throwWrongKind(object, "object");
    const auto it = object.find(key);
    // Missing and null look the same to callers, so readRequired checks the key again to word its
    // error. The pointer refers into `object` and lasts only while that is unchanged.
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}
} // namespace json_detail

QString isoDateTimeText(const QDateTime &dateTime)
{
    // An invalid date-time gives empty text, so the QDateTime serializer tests validity first and
    // writes null.
    return dateTime.toString(Qt::ISODateWithMs);
}

namespace json_value {

void reserveKeys(Json &object, std::size_t added)
{
    auto &entries = object.get_ref<Json::object_t &>();
    // With 10 entries, room for 12 and `added` 3, the entries move to a list with room for 13;
    // with `added` 2 nothing happens.
    if (entries.capacity() >= entries.size() + added)
        return;
    // The values are moved by hand into a larger vector; the keys are short.
    Json::object_t roomy;
    roomy.reserve(entries.size() + added);
    for (auto &entry : entries)
        roomy.emplace_back(entry.first, std::move(entry.second));
    // Pointers and iterators into the object's entries are invalid after this swap.
    entries.swap(roomy);
}

} // namespace json_value
