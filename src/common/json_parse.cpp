#include "common/json_parse.h"

namespace jsontext {

namespace {

// The offset of the first bracket that opens a level deeper than maxDepth; npos when there is none.
std::size_t tooDeepAt(std::string_view text)
{
    // Brackets, quotes and backslashes are single bytes in UTF-8 and never part of a longer character, so
    // the bytes are read one at a time.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return at;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return std::string_view::npos;
}

// Where a document that reads as far as the parser goes but cannot be held stops: the parser reports the
// position to a handler, not in the error it throws.
class ErrorPosition : public SaxIgnoringAll
{
  public:
    std::size_t at = 0;

    bool parse_error(std::size_t position, const std::string &, const Json::exception &)
    {
        at = position;
        return false;
    }
};

} // namespace

bool nestingWithinLimit(std::string_view text)
{
    return tooDeepAt(text) == std::string_view::npos;
}

Json::parse_error tooDeep(std::string_view text)
{
    return Json::parse_error::create(101, tooDeepAt(text) + 1,
                                     "nesting deeper than " + std::to_string(maxDepth) + " levels", nullptr);
}

Json parse(std::string_view text)
{
    if (!nestingWithinLimit(text))
        return Json(Json::value_t::discarded);
    return Json::parse(text.begin(), text.end(), nullptr, false);
}

Json parse(std::string_view text, const Json::parser_callback_t &callback)
{
    if (!nestingWithinLimit(text))
        return Json(Json::value_t::discarded);
    return Json::parse(text.begin(), text.end(), callback, false);
}

Json parseOrThrow(std::string_view text)
{
    if (!nestingWithinLimit(text))
        throw tooDeep(text);
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error &) {
        throw;
    } catch (const Json::exception &error) {
        // A number beyond a double, say: as unreadable as a syntax error, and read the same way by callers.
        ErrorPosition position;
        Json::sax_parse(text.begin(), text.end(), &position);
        throw Json::parse_error::create(101, position.at, error.what(), nullptr);
    }
}

} // namespace jsontext
