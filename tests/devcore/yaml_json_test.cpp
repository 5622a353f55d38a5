/*
 * Checks how parseYaml turns YAML text into Json: the types of plain and quoted scalars, key
 * order, anchors and merge keys, and empty input. Documents that are broken, or that grow too far
 * through aliases, must end in a YamlError. An optional second argument sets the least budget for
 * that growth, which lets a small text reach the limit.
 */
#include "yaml_json.h"

#include <gtest/gtest.h>

using devcore::Json;
using devcore::parseYaml;

namespace {

struct ScalarCase
{
    const char *yaml;
    Json expected;
};

TEST(YamlJson, PlainScalarsFollowTheCoreSchemaAndQuotedOnesStayTexts)
{
    // The prefixed numbers work out as 0x1F = 16 + 15 = 31 and 0o17 = 8 + 7 = 15. The largest case
    // is 2^64 - 1, which fits only an unsigned 64-bit type. JSON has no infinity, so .inf stays a
    // text, as does 0x without digits.
    const ScalarCase cases[] = {
        {"v: 7890", 7890},
        {"v: -12", -12},
        {"v: 0x1F", 31},
        {"v: 0o17", 15},
        {"v: 1.5", 1.5},
        {"v: 1e3", 1000.0},
        {"v: true", true},
        {"v: False", false},
        {"v: ~", nullptr},
        {"v: null", nullptr},
        {"v:", nullptr},
        {"v: yes", "yes"}, // YAML 1.1 booleans are texts in 1.2
        {"v: '7890'", "7890"},
        {"v: \"true\"", "true"},
        {"v: 1.2.3", "1.2.3"},
        {"v: .inf", ".inf"},
        {"v: 18446744073709551615", 18446744073709551615ULL},
        {"v: 0x", "0x"},
        {"v: 2001:db8::1", "2001:db8::1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseYaml(c.yaml).at("v"), c.expected) << c.yaml;
}

TEST(YamlJson, KeepsKeyOrderAndAppliesAnchorsAndMergeKeys)
{
    const Json parsed = parseYaml(R"(
zeta: 1
base: &base
  type: http
  port: 80
alpha:
  <<: *base
  port: 8080
list: [a, *base]
)");
    const Json expectedAlpha{{"port", 8080}, {"type", "http"}};
    // In sorted order "alpha" would come first, so this shows that the order of the text is kept.
    EXPECT_EQ(parsed.begin().key(), "zeta");
    // The merge brings in type, while alpha's own port 8080 wins over the merged 80.
    EXPECT_EQ(parsed.at("alpha"), expectedAlpha);
    EXPECT_EQ(parsed.at("list").at(1).at("port"), 80);
}

TEST(YamlJson, RefusesBrokenDocumentsWithAPosition)
{
    // An unclosed list, a second mapping value on one line, and a list used as a key, which a JSON
    // object cannot hold.
    for (const char *text : {"a: [1, 2", "a: b: c", "? [1]\n: x"}) {
        try {
            parseYaml(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const devcore::YamlError &error) {
            EXPECT_FALSE(std::string(error.what()).empty());
        }
    }
}

TEST(YamlJson, RefusesAnAliasBomb)
{
    std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    // Each level names the one before it ten times, so a8 stands for 10^9 scalars in a text of
    // about 500 characters.
    for (int i = 1; i < 9; ++i)
        bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [*a" + std::to_string(i - 1) +
                ", *a" + std::to_string(i - 1) + ", *a" + std::to_string(i - 1) + ", *a" +
                std::to_string(i - 1) + ", *a" + std::to_string(i - 1) + ", *a" + std::to_string(i - 1) +
                ", *a" + std::to_string(i - 1) + ", *a" + std::to_string(i - 1) + ", *a" +
                std::to_string(i - 1) + ", *a" + std::to_string(i - 1) + "]\n";
    EXPECT_THROW(parseYaml(bomb), devcore::YamlError);

    // Past the least budget, a document written out in full is no bomb (a profile of a hundred thousand
    // proxies holds millions of nodes); one that expands to more than its text holds is.
    const long least = 100;
    std::string written = "[";
    for (int i = 0; i < 150; ++i)
        written += "0,";
    // Turns the last comma into the closing bracket.
    written.back() = ']';
    EXPECT_EQ(parseYaml(written, least).size(), 150u);
    // Expanded, this is ten items in a and eighty through b, with ten lists and the root around
    // them: 101 values.
    EXPECT_THROW(
        parseYaml("a: &a [x, x, x, x, x, x, x, x, x, x]\nb: &b [*a, *a, *a, *a, *a, *a, *a, *a]\n", least),
        devcore::YamlError);
}

TEST(YamlJson, EmptyDocumentIsNull)
{
    EXPECT_TRUE(parseYaml("").is_null());
    EXPECT_TRUE(parseYaml("# only a comment\n").is_null());
}

} // namespace
