// Every document the writer produces must read back as the value it was written from, in libyaml (the
// reference YAML 1.1 reader) and in yaml-cpp (the development core's reader). Random documents from a
// fixed seed, built from the characters and words that trip YAML up.

#include "common/yaml.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <yaml-cpp/yaml.h>
#include <yaml.h>

namespace {

using json = nlohmann::ordered_json;

// ---- typing plain scalars, as the YAML 1.2 core schema and 1.1's booleans read them ----

bool isOneOf(std::string_view text, std::initializer_list<std::string_view> words)
{
    for (const std::string_view word : words)
        if (text == word)
            return true;
    return false;
}

std::optional<json> number(const std::string &text)
{
    if (text.empty())
        return std::nullopt;
    // std::stod does not know these YAML spellings with a leading point, so they are matched
    // before the conversion below.
    if (isOneOf(text, {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"}))
        return json(std::numeric_limits<double>::infinity());
    if (isOneOf(text, {"-.inf", "-.Inf", "-.INF"}))
        return json(-std::numeric_limits<double>::infinity());
    if (isOneOf(text, {".nan", ".NaN", ".NAN"}))
        return json(std::numeric_limits<double>::quiet_NaN());
    std::size_t used = 0;
    try {
        // Without a point or exponent the text is tried as a decimal integer. 0x10 is read only up
        // to the x, so used is 1 of 4 characters and the text stays a string.
        if (text.find_first_of(".eE") == std::string::npos) {
            if (text.front() == '-') {
                const long long value = std::stoll(text, &used, 10);
                if (used == text.size())
                    return json(static_cast<std::int64_t>(value));
            } else {
                // Numbers without a minus go through the unsigned type so that values up to 2^64 -
                // 1 fit. std::stoull accepts a leading +, but the check below turns it down, which
                // leaves +1 as text.
                const unsigned long long value = std::stoull(text, &used, 10);
                if (used == text.size() && text.front() != '+')
                    return json(static_cast<std::uint64_t>(value));
            }
            return std::nullopt;
        }
        const double value = std::stod(text, &used);
        if (used == text.size())
            return json(value);
    } catch (const std::exception &) {
    }
    // Also reached when a conversion throws, because the text does not start with a number or the
    // number is out of range.
    return std::nullopt;
}

// Decides what an unquoted scalar means: the fixed words first, then numbers, and otherwise text.
// This makes missing quotes visible: the string yes written without them comes back as true and no
// longer equals the original.
json typedPlain(const std::string &text)
{
    if (isOneOf(text, {"", "~", "null", "Null", "NULL"}))
        return nullptr;
    if (isOneOf(text, {"true", "True", "TRUE", "yes", "Yes", "YES", "on", "On", "ON"}))
        return true;
    if (isOneOf(text, {"false", "False", "FALSE", "no", "No", "NO", "off", "Off", "OFF"}))
        return false;
    if (auto n = number(text))
        return *n;
    return text;
}

// A plain key must stay the text it was: no reader may take it for a null, a boolean or a number.
std::string keyText(const std::string &text, bool plain)
{
    // JSON keys are strings, so a key such as 123 would compare equal even where a reader types it
    // as a number; only the exception brings that to light.
    if (plain && !typedPlain(text).is_string())
        throw std::runtime_error("plain key reads as a typed value: " + text);
    return text;
}

// ---- the two readers, each into JSON ----

json fromLibyaml(const std::string &text)
{
    yaml_parser_t parser;
    yaml_document_t document;
    yaml_parser_initialize(&parser);
    // The parser keeps a pointer to these bytes instead of copying them, so text must stay alive
    // while the parser is in use.
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char *>(text.data()), text.size());
    if (!yaml_parser_load(&parser, &document)) {
        // Message and line are taken before yaml_parser_delete wipes the parser. Marks count lines
        // from 0, hence the + 1.
        const std::string problem = parser.problem ? parser.problem : "unknown problem";
        const auto line = parser.problem_mark.line + 1;
        yaml_parser_delete(&parser);
        throw std::runtime_error("libyaml: " + problem + " at line " + std::to_string(line));
    }
    // A lambda cannot call itself by name, so it gets itself as an argument. The stated return
    // type turns the final nullptr into a JSON null.
    const auto convert = [&](auto &self, yaml_node_t *node) -> json {
        switch (node->type) {
        case YAML_SCALAR_NODE: {
            // Built with the length because a scalar may contain NUL characters. Only the plain
            // style is typed; quoted and literal scalars are strings by their form.
            const std::string value(reinterpret_cast<const char *>(node->data.scalar.value),
                                    node->data.scalar.length);
            return node->data.scalar.style == YAML_PLAIN_SCALAR_STYLE ? typedPlain(value) : json(value);
        }
        case YAML_SEQUENCE_NODE: {
            json out = json::array();
            for (auto *item = node->data.sequence.items.start; item < node->data.sequence.items.top; ++item)
                out.push_back(self(self, yaml_document_get_node(&document, *item)));
            return out;
        }
        case YAML_MAPPING_NODE: {
            json out = json::object();
            for (auto *pair = node->data.mapping.pairs.start; pair < node->data.mapping.pairs.top; ++pair) {
                yaml_node_t *key = yaml_document_get_node(&document, pair->key);
                if (key->type != YAML_SCALAR_NODE)
                    throw std::runtime_error("libyaml: a key that is not a scalar");
                const std::string name(reinterpret_cast<const char *>(key->data.scalar.value),
                                       key->data.scalar.length);
                out[keyText(name, key->data.scalar.style == YAML_PLAIN_SCALAR_STYLE)] =
                    self(self, yaml_document_get_node(&document, pair->value));
            }
            return out;
        }
        case YAML_NO_NODE:
            break;
        }
        return nullptr;
    };
    json result;
    try {
        yaml_node_t *root = yaml_document_get_root_node(&document);
        result = root ? convert(convert, root) : json();
    } catch (...) {
        // libyaml is a C library without destructors, so when a bad key throws, both objects must
        // be freed here before the exception travels on.
        yaml_document_delete(&document);
        yaml_parser_delete(&parser);
        throw;
    }
    yaml_document_delete(&document);
    yaml_parser_delete(&parser);
    return result;
}

json fromYamlCpp(const YAML::Node &node)
{
    switch (node.Type()) {
    case YAML::NodeType::Scalar:
        // "?" marks a plain scalar, "!" a quoted one or a literal block.
        return node.Tag() == "?" ? typedPlain(node.Scalar()) : json(node.Scalar());
    case YAML::NodeType::Sequence: {
        json out = json::array();
        for (const auto &item : node)
            out.push_back(fromYamlCpp(item));
        return out;
    }
    case YAML::NodeType::Map: {
        json out = json::object();
        for (const auto &entry : node) {
            // yaml-cpp turns an unquoted null or ~ into a Null node, so such a key is stopped here
            // and does not get as far as keyText.
            if (!entry.first.IsScalar())
                throw std::runtime_error("yaml-cpp: a key that is not a scalar");
            out[keyText(entry.first.Scalar(), entry.first.Tag() == "?")] = fromYamlCpp(entry.second);
        }
        return out;
    }
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined:
        break;
    }
    return nullptr;
}

json fromYamlCpp(const std::string &text)
{
    return fromYamlCpp(YAML::Load(text));
}

// ---- random documents ----

class Generator
{
  public:
    explicit Generator(std::uint64_t seed) : m_random(seed) {}

    std::string text(std::size_t maxPieces)
    {
        // Whole words a reader may type or treat specially; a text made of one is the sharpest test.
        static constexpr std::string_view words[] = {
            "yes",  "no",   "No",  "null", "~",    "true", "False", "on",  "y",    "N",   "0x10", "0o17",
            ".inf", "-.inf", ".NaN", "1e3", "1_000", "12:30", "0b11", "-1",  "+1",  "1.",  "<<",  "=",
            "---",  "...",  "- x", "? x",  ": x", "#x",   "x #y",  "x: y", "&a",  "*a",  "!t",  "%YAML",
            "@x",   "`x",   "|",   ">",    "[x]", "{x}",  "'q'",   "\"q\"", "\\",  "\\n", "a,b", "http://h/p",
        };
        // Characters: ASCII punctuation and letters, blanks, breaks and controls, NEL, no-break space,
        // the line and paragraph separators, the byte-order mark, a non-character, CJK and non-BMP text.
        static constexpr std::string_view pieces[] = {
            "a",  "Z",  "0",  "9",  " ",  "  ", "\t", "\n", "\r", "\r\n", ":",  "#",  "-",  "?",  "'",
            "\"", "\\", ",",  "[",  "]",  "{",  "}",  "&",  "*",  "!",    "|",  ">",  "%",  "@",  "`",
            ".",  "=",  "~",  std::string_view("\0", 1), "\x01", "\x1b", "\x7f", "\xc2\x85", "\xc2\x80",
            "\xc2\x9f", "\xc2\xa0", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xef\xbb\xbf", "\xef\xbf\xbe",
            "\xe9\xa6\x99", "\xf0\x9f\x98\x80", "\xf0\x90\x80\x80",
        };
        switch (pick(6)) {
        case 0:
            return std::string();
        case 1:
            return std::string(words[pick(std::size(words))]);
        default:
            break;
        }
        std::string out;
        // Four of six draws get here. Each piece is a complete UTF-8 sequence, so a mix of them is
        // valid UTF-8 too.
        const std::size_t count = 1 + pick(maxPieces);
        for (std::size_t i = 0; i < count; ++i)
            out += pieces[pick(std::size(pieces))];
        return out;
    }

    // Mostly short keys; some around and beyond the implicit-key limit of 1024.
    void key(std::string &out)
    {
        out = text(12);
        if (pick(12) != 0)
            return;
        // One key in twelve is grown to at least 1000 to 1059 bytes. The comma guarantees progress
        // when text(3) returns nothing.
        const std::size_t length = 1000 + pick(60);
        while (out.size() < length)
            out += text(3) + ',';
    }

    json value(int depth)
    {
        // At depth 0 the list and map cases are out of reach, so only scalars come out and the
        // recursion ends.
        switch (pick(depth > 0 ? 9 : 7)) {
        case 0:
            return nullptr;
        case 1:
            return pick(2) == 0;
        case 2:
            return static_cast<std::int64_t>(m_random());
        case 3: {
            // A 53-bit random number times 2^-53 lies in [0, 1) and is then scaled, so the value
            // is finite. NaN would not work here, as it never equals itself.
            const double magnitudes[] = {0.0, 1e-9, 0.1, 1.0, 1e6, 1e21, 1e300};
            const double value = std::ldexp(static_cast<double>(m_random() >> 11), -53) *
                                 magnitudes[pick(std::size(magnitudes))];
            return pick(2) == 0 ? value : -value;
        }
        case 4:
        case 5:
        case 6:
            return text(16);
        case 7: {
            json list = json::array();
            for (std::size_t i = pick(4); i > 0; --i)
                list.push_back(value(depth - 1));
            return list;
        }
        default:
            return map(depth - 1);
        }
    }

    json map(int depth)
    {
        json out = json::object();
        for (std::size_t i = pick(5); i > 0; --i) {
            std::string name;
            key(name);
            // A name drawn twice, the empty one for instance, overwrites the earlier value, so the
            // document has no duplicate keys.
            out[name] = value(depth);
        }
        return out;
    }

  private:
    // bound must not be 0. The C++ standard fixes the engine's output for a given seed, unlike
    // that of std::uniform_int_distribution; the slight bias of % does not matter here.
    std::size_t pick(std::size_t bound) { return static_cast<std::size_t>(m_random() % bound); }

    std::mt19937_64 m_random;
};

// Long documents are cut for the failure message.
std::string_view shown(const std::string &yaml)
{
    // The view points into yaml, which has to outlive it; the cut may fall inside a multi-byte
    // character.
    return std::string_view(yaml).substr(0, 4000);
}

// ordered_json compares objects entry by entry, so a changed key order fails too. Each reader has
// its own try block: a document that libyaml rejects is still given to yaml-cpp.
void expectReadsBack(const json &value)
{
    const std::string yaml = Yaml::encode(value);
    try {
        EXPECT_EQ(fromLibyaml(yaml), value) << "libyaml read:\n" << shown(yaml);
    } catch (const std::exception &error) {
        ADD_FAILURE() << error.what() << "\n" << shown(yaml);
    }
    try {
        EXPECT_EQ(fromYamlCpp(yaml), value) << "yaml-cpp read:\n" << shown(yaml);
    } catch (const std::exception &error) {
        ADD_FAILURE() << "yaml-cpp: " << error.what() << "\n" << shown(yaml);
    }
}

TEST(YamlRoundTrip, RandomDocumentsReadBackUnchangedInBothReaders)
{
    Generator generator(0x6d6f7276616e65);
    // Stops at the first failing document, whose text is already in the message. Depth 3 allows
    // maps and lists nested three levels below the top map.
    for (int i = 0; i < 3000 && !::testing::Test::HasFailure(); ++i)
        expectReadsBack(generator.map(3));
}

TEST(YamlRoundTrip, KeysAtTheImplicitKeyLimitReadBack)
{
    // Around the limit, plain and quoted, with multi-byte characters, nested values and inside a list.
    for (std::size_t length = 1020; length <= 1030; ++length) {
        const std::string plain(length, 'k');
        // The leading dash forces quotes, which add two characters: the written key is 1024 long
        // at length 1022 and 1025 at length 1023, so this form crosses the limit earlier than the
        // plain one.
        const std::string quoted = "-" + std::string(length - 1, 'q');
        std::string wide;
        // Grows in steps of three bytes, so byte and character counts differ: for 1024 the text
        // has 1026 bytes but 342 characters.
        while (wide.size() < length)
            wide += "\xe9\xa6\x99";
        const std::string nel = std::string(length / 2, 'n') + "\xc2\x85";
        for (const std::string &key : {plain, quoted, wide, nel}) {
            expectReadsBack(json{{key, 1}, {"after", "x"}});
            expectReadsBack(json{{"hosts", {{key, "1.2.3.4"}}}});
            expectReadsBack(json{{key, {{"a", json::array({1, "two\nlines\n"})}}}});
            expectReadsBack(json::array({json{{key, "v"}, {"b", json::array()}}}));
        }
    }
}

} // namespace
