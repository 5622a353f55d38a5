#include "common/json_parse.h"
#include "support/nested_json.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using jsontext::Json;

// Counts the parser's error events and nothing else.
struct ErrorEvents
{
    int errors = 0;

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
