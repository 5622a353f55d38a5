#include "common/yaml.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace {

using json = nlohmann::ordered_json;

// What a byte means inside a double-quoted scalar.
enum class ByteClass : std::uint8_t {
    plain,
    escaped,   // '"' and '\\': a backslash in front
    control,   // C0 controls (tab excepted) and DEL: not printable in YAML, written as escapes
    multibyte, // lead byte of a sequence that may encode a YAML line break or a non-printable character
};

constexpr std::array<ByteClass, 256> byteClasses = [] {
    std::array<ByteClass, 256> t{};
    for (int c = 0; c < 0x20; ++c)
        t[c] = ByteClass::control;
    t['\t'] = ByteClass::plain;
    t[0x7f] = ByteClass::control;
    t['"'] = ByteClass::escaped;
    t['\\'] = ByteClass::escaped;
    t[0xc2] = ByteClass::multibyte; // U+0080..U+00BF: C1 controls and NEL
    t[0xe2] = ByteClass::multibyte; // U+2028, U+2029: line and paragraph separators
    t[0xef] = ByteClass::multibyte; // U+FEFF, U+FFFE, U+FFFF
    return t;
}();

ByteClass classOf(char c)
{
    return byteClasses[static_cast<unsigned char>(c)];
}

// The escape for the multibyte sequence at s[i], or empty when it is an ordinary character; `length`
// receives the sequence's byte count.
std::string_view specialSequence(std::string_view s, std::size_t i, std::size_t &length)
{
    const auto at = [&](std::size_t k) {
        return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
    };
    const unsigned char lead = at(0);
    // NEL as "\x85", not "\N": some readers turn "\N" into the bare byte 0x85 instead of the character.
    static constexpr std::string_view c1[] = {
        "\\x80", "\\x81", "\\x82", "\\x83", "\\x84", "\\x85", "\\x86", "\\x87", "\\x88", "\\x89", "\\x8A",
        "\\x8B", "\\x8C", "\\x8D", "\\x8E", "\\x8F", "\\x90", "\\x91", "\\x92", "\\x93", "\\x94", "\\x95",
        "\\x96", "\\x97", "\\x98", "\\x99", "\\x9A", "\\x9B", "\\x9C", "\\x9D", "\\x9E", "\\x9F"};
    if (lead == 0xc2 && at(1) >= 0x80 && at(1) <= 0x9f) {
        length = 2;
        return c1[at(1) - 0x80];
    }
    if (lead == 0xe2 && at(1) == 0x80 && (at(2) == 0xa8 || at(2) == 0xa9)) {
        length = 3;
        return at(2) == 0xa8 ? "\\L" : "\\P";
    }
    if (lead == 0xef && at(1) == 0xbb && at(2) == 0xbf) {
        length = 3;
        return "\\uFEFF";
    }
    if (lead == 0xef && at(1) == 0xbf && (at(2) == 0xbe || at(2) == 0xbf)) {
        length = 3;
        return at(2) == 0xbe ? "\\uFFFE" : "\\uFFFF";
    }
    length = 1;
    return {};
}

// Escapes of the C0 controls, in YAML's short form where it has one.
constexpr std::string_view controlEscapes[32] = {
    "\\0",   "\\x01", "\\x02", "\\x03", "\\x04", "\\x05", "\\x06", "\\a",   "\\b",   "\\t",   "\\n",
    "\\v",   "\\f",   "\\r",   "\\x0E", "\\x0F", "\\x10", "\\x11", "\\x12", "\\x13", "\\x14", "\\x15",
    "\\x16", "\\x17", "\\x18", "\\x19", "\\x1A", "\\e",   "\\x1C", "\\x1D", "\\x1E", "\\x1F"};

std::string_view controlEscape(unsigned char c)
{
    return c < 0x20 ? controlEscapes[c] : std::string_view("\\x7F");
}

// True when a literal block can carry the text unchanged: only printable characters besides '\n'.
bool literalSafe(std::string_view s)
{
    for (std::size_t i = 0; i < s.size(); ++i) {
        switch (classOf(s[i])) {
        case ByteClass::plain:
        case ByteClass::escaped:
            break;
        case ByteClass::control:
            if (s[i] != '\n')
                return false;
            break;
        case ByteClass::multibyte: {
            std::size_t length = 1;
            if (!specialSequence(s, i, length).empty())
                return false;
            break;
        }
        }
    }
    return true;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A short text packed into one integer (length in the top byte), so that the reserved words below are
// matched by integer comparisons; keys are checked once per map entry.
constexpr std::uint64_t packShort(std::string_view s)
{
    std::uint64_t v = std::uint64_t(s.size()) << 56;
    for (std::size_t i = 0; i < s.size(); ++i)
        v |= std::uint64_t(static_cast<unsigned char>(s[i])) << (8 * i);
    return v;
}

// Plain scalars that YAML (1.2 core, or the 1.1 forms that common parsers still honour) reads as
// something other than a text.
bool isReservedWord(std::string_view s)
{
    static constexpr std::string_view words[] = {
        "~",   "null", "Null", "NULL", "true", "True", "TRUE", "false", "False", "FALSE", "yes", "Yes",
        "YES", "no",   "No",   "NO",   "on",   "On",   "ON",   "off",   "Off",   "OFF",   "y",   "Y",
        "n",   "N",    "<<",   "=",    ".inf", ".Inf", ".INF", ".nan",  ".NaN",  ".NAN"};
    static constexpr std::size_t longest = 5;
    static constexpr auto packed = [] {
        std::array<std::uint64_t, std::size(words)> t{};
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = packShort(words[i]);
        return t;
    }();
    if (s.size() > longest)
        return false;
    const std::uint64_t v = packShort(s);
    return std::find(packed.begin(), packed.end(), v) != packed.end();
}

// Anything shaped like an integer or a float in any of YAML's notations (decimal, 0x, 0o, 0b, exponent,
// 1.1 sexagesimal and '_' separators), including signed infinities. Erring towards quoting is harmless.
bool looksNumeric(std::string_view s)
{
    if (!s.empty() && (s.front() == '+' || s.front() == '-'))
        s.remove_prefix(1);
    if (s == ".inf" || s == ".Inf" || s == ".INF")
        return true;
    if (s.empty() || !(isDigit(s.front()) || (s.front() == '.' && s.size() > 1 && isDigit(s[1]))))
        return false;
    for (const char c : s) {
        const bool hexDigit = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!(isDigit(c) || hexDigit || c == '.' || c == '_' || c == ':' || c == '+' || c == '-' ||
              c == 'x' || c == 'X' || c == 'o' || c == 'O'))
            return false;
    }
    return true;
}

constexpr std::array<bool, 256> leadingIndicators = [] {
    std::array<bool, 256> t{};
    for (const char c : std::string_view("-?:,[]{}#&*!|>'\"%@`"))
        t[static_cast<unsigned char>(c)] = true;
    return t;
}();

// Bytes inside a key that need a closer look; everything else is plain.
constexpr std::array<bool, 256> keyAttention = [] {
    std::array<bool, 256> t{};
    for (std::size_t c = 0; c < t.size(); ++c)
        t[c] = c == ':' || c == '#' || c == '\t' || byteClasses[c] == ByteClass::control ||
               byteClasses[c] == ByteClass::multibyte;
    return t;
}();

// YAML limits an implicit key to 1024 characters up to its ':'; a longer one must be an explicit key
// ("? key" on its own line, then ": value"). Counted in bytes of the written form, never fewer than its
// characters.
constexpr std::size_t implicitKeyLimit = 1024;

bool keyNeedsQuotes(std::string_view k)
{
    if (k.empty() || isBlank(k.front()) || isBlank(k.back()) || k.back() == ':')
        return true;
    // "..." at the start of a line can end the document.
    if (leadingIndicators[static_cast<unsigned char>(k.front())] ||
        (k.front() == '.' && k.starts_with("...")))
        return true;
    for (std::size_t i = 0; i < k.size(); ++i) {
        const char c = k[i];
        if (!keyAttention[static_cast<unsigned char>(c)])
            continue;
        if (c == ':') {
            if (isBlank(k[i + 1])) // the back is not ':' here, so i + 1 is in range
                return true;
        } else if (c == '#') {
            if (isBlank(k[i - 1])) // the front is not '#' here, so i > 0
                return true;
        } else if (c == '\t') {
            // Not every reader takes a tab inside a plain key as part of it; quoted, it reads the same.
            return true;
        } else if (classOf(c) == ByteClass::control) {
            return true;
        } else {
            std::size_t length = 1;
            if (!specialSequence(k, i, length).empty())
                return true;
        }
    }
    return isReservedWord(k) || looksNumeric(k);
}

// A generous estimate of the text's size for ordinary content (texts with many escapes or lines may
// exceed it), found without scanning the texts: reserving it up front spares the repeated growth of a
// multi-megabyte string, and pages reserved but never written cost nothing.
std::size_t estimateSize(const json &v, std::size_t indent)
{
    switch (v.type()) {
    case json::value_t::object: {
        std::size_t size = 3;
        for (const auto &[key, item] : v.get_ref<const json::object_t &>())
            size += indent + key.size() + 5 + estimateSize(item, indent + 2);
        return size;
    }
    case json::value_t::array: {
        std::size_t size = 3;
        for (const auto &item : v.get_ref<const json::array_t &>())
            size += indent + 3 + estimateSize(item, indent + 2);
        return size;
    }
    case json::value_t::string:
        return v.get_ref<const std::string &>().size() + 8;
    default:
        return 32;
    }
}

class Writer
{
  public:
    explicit Writer(std::string &out) : out_(out) {}

    // Writes whole lines of `v`, each indented by `indent` spaces, except that the first line is not
    // indented when `inlineFirst` is set (the caller has already written "- " in front of it).
    void block(const json &v, std::size_t indent, bool inlineFirst)
    {
        if (v.is_object() && !v.empty()) {
            bool first = true;
            for (const auto &[key, item] : v.get_ref<const json::object_t &>()) {
                if (!first || !inlineFirst)
                    out_.append(indent, ' ');
                first = false;
                writeKey(key, indent);
                entryValue(item, indent);
            }
        } else if (v.is_array() && !v.empty()) {
            bool first = true;
            for (const auto &item : v.get_ref<const json::array_t &>()) {
                if (!first || !inlineFirst)
                    out_.append(indent, ' ');
                first = false;
                out_ += "- ";
                if (isNonEmptyContainer(item))
                    block(item, indent + 2, true);
                else
                    scalar(item, indent + 2);
            }
        } else {
            if (!inlineFirst)
                out_.append(indent, ' ');
            // A literal block needs its lines indented deeper than its header, even at the top level.
            scalar(v, indent + 2);
        }
    }

  private:
    static bool isNonEmptyContainer(const json &v) { return (v.is_object() || v.is_array()) && !v.empty(); }

    void entryValue(const json &item, std::size_t indent)
    {
        if (isNonEmptyContainer(item)) {
            out_ += ":\n";
            block(item, indent + 2, false);
        } else {
            out_ += ": ";
            scalar(item, indent + 2);
        }
    }

    // Leaves the line open for the entry's ':'; an explicit key ends its line and the ':' starts the next
    // one at `indent`.
    void writeKey(const std::string &key, std::size_t indent)
    {
        const std::size_t start = out_.size();
        if (keyNeedsQuotes(key))
            quoted(key);
        else
            out_ += key;
        if (out_.size() - start > implicitKeyLimit) {
            out_.insert(start, "? ");
            out_ += '\n';
            out_.append(indent, ' ');
        }
    }

    // Writes a scalar (or an empty container) and ends its line; a literal block's lines follow at
    // `continuation` spaces.
    void scalar(const json &v, std::size_t continuation)
    {
        switch (v.type()) {
        case json::value_t::null:
            out_ += "null";
            break;
        case json::value_t::boolean:
            out_ += v.get<bool>() ? "true" : "false";
            break;
        case json::value_t::number_integer:
            integer(v.get<std::int64_t>());
            break;
        case json::value_t::number_unsigned:
            integer(v.get<std::uint64_t>());
            break;
        case json::value_t::number_float:
            floating(v.get<double>());
            break;
        case json::value_t::string:
            text(v.get_ref<const std::string &>(), continuation);
            break;
        case json::value_t::array:
            out_ += "[]";
            break;
        case json::value_t::object:
            out_ += "{}";
            break;
        case json::value_t::binary:
        case json::value_t::discarded:
            throw std::invalid_argument("value has no YAML form");
        }
        out_ += '\n';
    }

    template <class Int> void integer(Int value)
    {
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        out_.append(buffer, result.ptr);
    }

    // Shortest round-trip form; fixed notation in the usual range, and a dot always, so that a whole
    // value reads back as a float.
    void floating(double value)
    {
        if (std::isnan(value)) {
            out_ += ".nan";
            return;
        }
        if (std::isinf(value)) {
            out_ += value > 0 ? ".inf" : "-.inf";
            return;
        }
        char buffer[400];
        const double magnitude = std::fabs(value);
        const auto format = magnitude == 0 || (magnitude >= 1e-7 && magnitude < 1e21)
                                ? std::chars_format::fixed
                                : std::chars_format::scientific;
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
        const std::string_view written(buffer, std::size_t(result.ptr - buffer));
        if (written.find('.') != std::string_view::npos) {
            out_ += written;
            return;
        }
        // YAML 1.1 parsers read a float only with a dot, also before an exponent: "1.0e+21".
        const std::size_t exponent = std::min(written.find('e'), written.size());
        out_.append(written.data(), exponent);
        out_ += ".0";
        out_.append(written.data() + exponent, written.size() - exponent);
    }

    void text(const std::string &s, std::size_t continuation)
    {
        if (s.find('\n') != std::string::npos && literalSafe(s))
            literal(s, continuation);
        else
            quoted(s);
    }

    void quoted(std::string_view s)
    {
        out_ += '"';
        std::size_t run = 0;
        for (std::size_t i = 0; i < s.size();) {
            const ByteClass cls = classOf(s[i]);
            if (cls == ByteClass::plain) {
                ++i;
                continue;
            }
            std::size_t length = 1;
            std::string_view escape;
            if (cls == ByteClass::multibyte) {
                escape = specialSequence(s, i, length);
                if (escape.empty()) {
                    i += length;
                    continue;
                }
            }
            out_.append(s.data() + run, i - run);
            if (cls == ByteClass::escaped) {
                out_ += '\\';
                out_ += s[i];
            } else if (cls == ByteClass::control) {
                out_ += controlEscape(static_cast<unsigned char>(s[i]));
            } else {
                out_ += escape;
            }
            i += length;
            run = i;
        }
        out_.append(s.data() + run, s.size() - run);
        out_ += '"';
    }

    // "|" keeps the one final line break, "|-" has none, "|+" keeps several (or the only ones). An
    // indentation indicator is needed when the first line with content starts with a blank: parsers
    // would take its spaces for indentation, or reject its tab.
    void literal(std::string_view s, std::size_t continuation)
    {
        std::size_t finalBreaks = 0;
        while (finalBreaks < s.size() && s[s.size() - 1 - finalBreaks] == '\n')
            ++finalBreaks;
        std::string_view body = finalBreaks > 0 ? s.substr(0, s.size() - 1) : s;

        const std::size_t firstContent = body.find_first_not_of('\n');
        const bool indicator = firstContent != std::string_view::npos && isBlank(body[firstContent]);
        out_ += '|';
        if (indicator)
            out_ += '2';
        if (finalBreaks == 0)
            out_ += '-';
        else if (finalBreaks > 1 || firstContent == std::string_view::npos)
            out_ += '+';

        for (;;) {
            const std::size_t end = body.find('\n');
            out_ += '\n';
            out_.append(continuation, ' ');
            out_.append(body.data(), end == std::string_view::npos ? body.size() : end);
            if (end == std::string_view::npos)
                break;
            body.remove_prefix(end + 1);
        }
    }

    std::string &out_;
};

} // namespace

std::string Yaml::encode(const nlohmann::ordered_json &value)
{
    std::string out;
    out.reserve(estimateSize(value, 0));
    Writer(out).block(value, 0, false);
    return out;
}
