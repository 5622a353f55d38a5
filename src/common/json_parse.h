#pragma once

// Reading JSON that comes from outside the program: the panel's and the core's replies, resolver answers,
// the files the program reads back. A document that nests deeper than maxDepth is refused before any value
// is built: building, copying and destroying a value recurse once per level, so a reply of a few hundred
// kilobytes of brackets would otherwise exhaust the stack. Read such JSON only through these functions.
// Whatever keeps a document from reading (its syntax, its depth, bytes that are not UTF-8, a number no
// double holds such as 1e999) fails it the one way: discarded, or Json::parse_error. Objects keep their
// keys in the document's order and are built in time linear in their size, however many keys one holds.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace jsontext {

using Json = nlohmann::ordered_json;

inline constexpr int maxDepth = 512;

// Whether no list or object of `text` lies deeper than maxDepth (brackets inside strings do not count).
bool nestingWithinLimit(std::string_view text);

// The error a document that nests too deep fails with, naming the byte where it went too deep.
Json::parse_error tooDeep(std::string_view text);

// The document; discarded when `text` is not one JSON document or nests too deep.
Json parse(std::string_view text);
// As above, the parser calling `callback` (see nlohmann::basic_json::parse). It builds with the library's
// own builder, whose objects cost the square of their keys: for documents the callback cuts down as they
// are read.
Json parse(std::string_view text, const Json::parser_callback_t &callback);
// The document; fails with Json::parse_error when `text` is not one JSON document, nests too deep or holds
// a number out of range (never with another of the parser's errors).
Json parseOrThrow(std::string_view text);

inline std::string_view view(const QByteArray &bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}
inline Json parse(const QByteArray &bytes)
{
    return parse(view(bytes));
}
inline Json parseOrThrow(const QByteArray &bytes)
{
    return parseOrThrow(view(bytes));
}
inline Json parse(const QString &text)
{
    return parse(text.toUtf8());
}
inline Json parseOrThrow(const QString &text)
{
    return parseOrThrow(text.toUtf8());
}

// A handler of the parser's events that takes every event and builds nothing, for handlers that look for
// one kind of event: they derive from it and hide the member they need.
struct SaxIgnoringAll
{
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const Json::string_t &) { return true; }
    bool string(Json::string_t &) { return true; }
    bool binary(Json::binary_t &) { return true; }
    bool start_object(std::size_t) { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_object() { return true; }
    bool end_array() { return true; }
    bool key(Json::string_t &) { return true; }
    bool parse_error(std::size_t, const std::string &, const Json::exception &) { return false; }
};

// Hands the events of `text` to `sax`; a document that nests too deep gets the one parse_error event and
// no other. False when the document did not read (or `sax` stopped it).
template <typename Sax> bool parseSax(std::string_view text, Sax *sax)
{
    if (!nestingWithinLimit(text)) {
        const Json::parse_error error = tooDeep(text);
        sax->parse_error(error.byte, std::string(), error);
        return false;
    }
    return Json::sax_parse(text.begin(), text.end(), sax);
}

} // namespace jsontext
