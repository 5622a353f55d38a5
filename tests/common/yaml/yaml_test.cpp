/*
 * Fixes the exact text Yaml::encode writes for given JSON values, where a read-back test would
 * accept several forms. String values come out double-quoted or as literal blocks; keys stay plain
 * unless that would change their meaning, and overlong ones switch to the explicit form. Many
 * cases put one value or key into a one-entry map, so that a table lists just the part in
 * question. The expected texts rely on ordered_json keeping insertion order.
 */
#include "common/yaml.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using json = nlohmann::ordered_json;

std::string underKey(const json &value)
{
    json map = json::object();
    map["k"] = value;
    return Yaml::encode(map);
}

TEST(Yaml, WritesScalarsInOrderAndNestedMapsIndented)
{
    const json config = {{"port", 7890}, {"allow-lan", false}, {"name", "a\"b"}};
    EXPECT_EQ(Yaml::encode(config), "port: 7890\nallow-lan: false\nname: \"a\\\"b\"\n");

    EXPECT_EQ(Yaml::encode(json{{"rules", json::array()}}), "rules: []\n");
    EXPECT_EQ(Yaml::encode(json{{"dns", {{"enable", true}, {"listen", "0.0.0.0:1053"}}}}),
              "dns:\n  enable: true\n  listen: \"0.0.0.0:1053\"\n");

    // Insertion order, not sorted.
    EXPECT_EQ(Yaml::encode(json{{"z", 1}, {"a", 2}, {"m", 3}}), "z: 1\na: 2\nm: 3\n");
}

TEST(Yaml, MultiLineTextsBecomeLiteralBlocks)
{
    // The header says what happens to the final break: | keeps one, |- none and |+ all of them.
    // The second text has no final break, so it needs |-.
    EXPECT_EQ(Yaml::encode(json{{"script", "x\ny\n"}}), "script: |\n  x\n  y\n");
    EXPECT_EQ(Yaml::encode(json{{"script", "x\ny"}}), "script: |-\n  x\n  y\n");

    struct Case
    {
        const char *text;
        const char *yaml;
    };
    // An empty line inside a block still gets the indentation. In |2- the 2 says that the block is
    // indented by two, so of the four blanks before a, two belong to the text; without the number
    // a reader would take all four as indentation.
    const Case cases[] = {
        {"a\n\nb", "k: |-\n  a\n  \n  b\n"},
        {"\nlead", "k: |-\n  \n  lead\n"},
        // Breaks that a plain "|" would drop are kept with "|+".
        {"x\n\n", "k: |+\n  x\n  \n"},
        {"\n", "k: |+\n  \n"},
        // A first line starting with a blank needs an explicit indentation.
        {"  a\nb", "k: |2-\n    a\n  b\n"},
        {"\tt\nu\n", "k: |2\n  \tt\n  u\n"},
        {"\n  a\n", "k: |2\n  \n    a\n"},
        // Characters a literal block cannot carry fall back to an escaped double-quoted text.
        {"a\r\nb", "k: \"a\\r\\nb\"\n"},
        {"a\nb\x01", "k: \"a\\nb\\x01\"\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(underKey(c.text), c.yaml) << c.text;
}

TEST(Yaml, WritesScalars)
{
    struct Case
    {
        json value;
        const char *yaml;
    };
    // The unsigned maximum does not fit a signed 64-bit integer, so it must not pass through one.
    // 2.0 keeps its point to stay a float, and 1e21 becomes 1.0e+21 because YAML 1.1 wants a point
    // in a float. A tab may stand raw in double quotes, whereas NEL and the Unicode line
    // separators count as breaks in YAML 1.1 and are escaped.
    const Case cases[] = {
        {nullptr, "null"},
        {true, "true"},
        {-42, "-42"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {1.5, "1.5"},
        {2.0, "2.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {1e20, "100000000000000000000.0"},
        {1e21, "1.0e+21"},
        {1.5e-8, "1.5e-08"},
        {std::nan(""), ".nan"},
        {-std::numeric_limits<double>::infinity(), "-.inf"},
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"C:\\dir \"x\"", "\"C:\\\\dir \\\"x\\\"\""},
        {"# : - [x] {y} 'z' 'true'", "\"# : - [x] {y} 'z' 'true'\""},
        {"tab\there", "\"tab\there\""},
        {"香港 🇭🇰", "\"香港 🇭🇰\""},
        {"\x1b[0m\x7f", "\"\\e[0m\\x7F\""},
        {"nel\u0085 ls\u2028 ps\u2029 bom\ufeff", "\"nel\\x85 ls\\L ps\\P bom\\uFEFF\""},
        {json::object(), "{}"},
        {json::array(), "[]"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(underKey(c.value), std::string("k: ") + c.yaml + "\n") << c.value.dump();
}

TEST(Yaml, QuotesKeysOnlyWhenPlainWouldChangeTheirMeaning)
{
    // Several reasons meet here: the word would be typed as null, boolean or number, the first
    // character is an indicator, a blank at either end would be lost, or the text holds a colon
    // before a blank or at its end, or a # after a blank.
    const char *quoted[] = {
        "",     "true", "False", "NULL",  "~",     "yes",   "off",   "<<",     "123",   "-1",    "1.5",
        "0x1F", ".5",   "1e3",   "1_000", "+.inf", ".NaN",  " lead", "trail ", "-x",    "?x",    ":x",
        ",x",   "[x",   "]x",    "{x",    "}x",    "#x",    "&x",    "*x",     "!x",    "|x",    ">x",
        "'x",   "%x",   "@x",    "`x",    "a: b",  "a:\tb", "end:",  "a #b",   "a\t#b", "... x",
        "a\tb",
    };
    for (const char *key : quoted) {
        json map = json::object();
        map[key] = 1;
        EXPECT_EQ(Yaml::encode(map), "\"" + json(key).get<std::string>() + "\": 1\n") << "[" << key << "]";
    }

    // The same characters carry no meaning elsewhere: a colon or # with no blank beside it, or a
    // dash or quote that is not first, needs no quoting.
    const char *plain[] = {"port",  "mixed-port", "DOMAIN-SUFFIX,example.com",
                           "+.lan", "geosite:cn", "a:b",
                           "a#b",   "http://x",   "a\"b",
                           "trues", "x-1",        "日本"};
    for (const char *key : plain) {
        json map = json::object();
        map[key] = 1;
        EXPECT_EQ(Yaml::encode(map), std::string(key) + ": 1\n") << "[" << key << "]";
    }

    // Quoted keys are escaped like values.
    EXPECT_EQ(Yaml::encode(json{{"two\nlines", 1}, {"back\\slash \"q\" ", 2}, {"\"x", 3}}),
              "\"two\\nlines\": 1\n\"back\\\\slash \\\"q\\\" \": 2\n\"\\\"x\": 3\n");
}

TEST(Yaml, KeysLongerThanAnImplicitKeyAreWrittenExplicitly)
{
    const std::string atLimit(1024, 'k');
    const std::string over(1025, 'k');
    EXPECT_EQ(Yaml::encode(json{{atLimit, 1}}), atLimit + ": 1\n");
    EXPECT_EQ(Yaml::encode(json{{over, 1}}), "? " + over + "\n: 1\n");

    // The written form counts, quotes and escapes included.
    const std::string quotedAtLimit = "-" + std::string(1021, 'q');
    // 1022 characters plus two quotes make exactly 1024, still an implicit key.
    EXPECT_EQ(Yaml::encode(json{{quotedAtLimit, 1}}), "\"" + quotedAtLimit + "\": 1\n");
    const std::string escaped(300, '\x01');
    std::string escapedForm;
    for (int i = 0; i < 300; ++i)
        escapedForm += "\\x01";
    // Each of the 300 bytes is written as four characters, so with quotes the key takes 1202 and
    // goes over the limit although the text itself is short.
    EXPECT_EQ(Yaml::encode(json{{escaped, 1}}), "? \"" + escapedForm + "\"\n: 1\n");

    // Nested values, literal blocks and maps inside lists keep their indentation under the ':' line.
    EXPECT_EQ(Yaml::encode(json{{"hosts", {{over, "1.2.3.4"}, {"b", 2}}}}),
              "hosts:\n  ? " + over + "\n  : \"1.2.3.4\"\n  b: 2\n");
    // A filled map starts on the line below the colon, while a scalar or a block header stays on
    // it.
    EXPECT_EQ(Yaml::encode(json{{over, {{"a", 1}}}}), "? " + over + "\n:\n  a: 1\n");
    EXPECT_EQ(Yaml::encode(json{{over, "x\ny"}}), "? " + over + "\n: |-\n  x\n  y\n");
    EXPECT_EQ(Yaml::encode(json::array({json{{over, 1}, {"b", 2}}})), "- ? " + over + "\n  : 1\n  b: 2\n");
}

TEST(Yaml, NestsListsAndMaps)
{
    const json config = {
        {"proxies",
         {{{"name", "a"}, {"port", 443}},
          {{"name", "b"},
           {"ws-opts", {{"path", "/"}, {"headers", {{"Host", "h"}}}}},
           {"alpn", {"h2", "http/1.1"}}}}},
        {"proxy-groups", {{{"name", "g"}, {"proxies", json::array()}, {"opts", json::object()}}}},
    };
    EXPECT_EQ(Yaml::encode(config), R"(proxies:
  - name: "a"
    port: 443
  - name: "b"
    ws-opts:
      path: "/"
      headers:
        Host: "h"
    alpn:
      - "h2"
      - "http/1.1"
proxy-groups:
  - name: "g"
    proxies: []
    opts: {}
)");

    // Nested lists share the line of the outer dash. For {"m": [4]} the key stands two columns in,
    // behind the dash, and its list two further, which gives the four blanks before - 4.
    EXPECT_EQ(Yaml::encode(json::parse(R"([[1, [2, 3]], [], [{"a": null}], {"m": [4]}])")),
              "- - 1\n  - - 2\n    - 3\n- []\n- - a: null\n- m:\n    - 4\n");
}

TEST(Yaml, LiteralBlocksInsideListsAndMaps)
{
    const json value = {{"list", {"x\ny\n", "z"}}, {"maps", {{{"script", "a\n  b"}, {"size", 1}}}}};
    // The two blanks that start the text's second line come on top of the block's six. No
    // indentation number is needed, because the first line does not start with a blank.
    EXPECT_EQ(Yaml::encode(value), R"(list:
  - |
    x
    y
  - "z"
maps:
  - script: |-
      a
        b
    size: 1
)");
    EXPECT_EQ(Yaml::encode(json::array({"  p\nq"})), "- |2-\n    p\n  q\n");
}

TEST(Yaml, TopLevelValues)
{
    EXPECT_EQ(Yaml::encode(json()), "null\n");
    EXPECT_EQ(Yaml::encode(json::object()), "{}\n");
    EXPECT_EQ(Yaml::encode(json::array()), "[]\n");
    EXPECT_EQ(Yaml::encode(json("s")), "\"s\"\n");
    // A literal block's lines must sit deeper than its header even at the top.
    EXPECT_EQ(Yaml::encode(json("a\nb")), "|-\n  a\n  b\n");
    // Binary data is refused with an exception instead of being written in some other form.
    EXPECT_THROW(Yaml::encode(json::binary({1, 2})), std::invalid_argument);
}

struct Endpoint
{
    std::string host;
    int port = 0;
};

// Yaml::encode finds this by argument-dependent lookup, so it must stay in the namespace of
// Endpoint.
nlohmann::ordered_json toJson(const Endpoint &e)
{
    return {{"host", e.host}, {"port", e.port}};
}

TEST(Yaml, RecordsAreWrittenThroughTheirJsonForm)
{
    EXPECT_EQ(Yaml::encode(Endpoint{"example.com", 443}), "host: \"example.com\"\nport: 443\n");
}

} // namespace
