#include "common/json_parse.h"
#include "support/nested_json.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using jsontext::Json;

// Counts the parser's error events.
struct ErrorEvents : jsontext::SaxIgnoringAll
{
    int errors = 0;

    bool parse_error(std::size_t, const std::string &, const Json::exception &)
    {
        ++errors;
        return false;
    }
};

// Whatever keeps a document from reading fails it the same way on every door: the callers that handle a
// malformed document (a syntax error) handle these as well.
TEST(JsonParse, EveryDocumentThatCannotBeReadFailsAsMalformed)
{
    struct Case
    {
        const char *name;
        std::string text;
    };
    const std::vector<Case> cases{
        {"cut short", R"({"a":[1,)"},
        {"nested too deep", testsupport::deeplyNestedJson()},
        {"number beyond a double", R"({"zz":1e999,"id":"x"})"},
        {"negative number beyond a double", "[-1e999]"},
        {"bytes that are not UTF-8 in a text", "[\"\xff\xfe\"]"},
        {"bytes that are not UTF-8 outside a text", "\xc3{}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(jsontext::parse(c.text).is_discarded());
        EXPECT_THROW(jsontext::parseOrThrow(c.text), Json::parse_error);
        ErrorEvents events;
        EXPECT_FALSE(jsontext::parseSax(c.text, &events));
        EXPECT_EQ(events.errors, 1);
    }
    EXPECT_EQ(jsontext::parseOrThrow(std::string(R"({"a":1e308})")).at("a"), 1e308);
}

} // namespace
