#include "common/json_parse.h"

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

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

// Builds the document from the parser's events, in time that grows linearly with its size. The library's
// own builder places every key of an object by searching the keys before it, so an object of one key per
// proxy (the core's report of 100,000 of them) costs the square of its size. Here an open object gathers
// its entries apart, in a list whose growth moves them rather than copies them, and places them once it
// closes; a key given twice keeps its first place and its last value, as the library's builder has it.
class LinearBuilder
{
  public:
    Json root;
    // Where the document broke and why; nothing while it reads.
    std::optional<std::size_t> errorAt;
    std::optional<Json::parse_error> syntaxError;
    std::string errorText;

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t &) { return add(Json(value)); }
    bool string(Json::string_t &value) { return add(Json(value)); }
    bool binary(Json::binary_t &value) { return add(Json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(true); }
    bool key(Json::string_t &key)
    {
        m_frames[m_depth - 1].key = key;
        return true;
    }
    bool end_object()
    {
        Frame &frame = m_frames[--m_depth];
        Json object(Json::value_t::object);
        placeEntries(frame.entries, object.get_ref<Json::object_t &>());
        frame.entries.clear();
        return add(std::move(object));
    }

    bool start_array(std::size_t) { return open(false); }
    bool end_array()
    {
        Frame &frame = m_frames[--m_depth];
        Json array(Json::value_t::array);
        array.get_ref<Json::array_t &>() = std::move(frame.items);
        frame.items = {};
        return add(std::move(array));
    }

    bool parse_error(std::size_t position, const std::string &, const Json::exception &error)
    {
        errorAt = position;
        if (const auto *syntax = dynamic_cast<const Json::parse_error *>(&error))
            syntaxError.emplace(*syntax);
        errorText = error.what();
        return false;
    }

  private:
    using Entry = std::pair<std::string, Json>;
    struct Frame
    {
        bool object = false;
        std::string key;
        std::vector<Entry> entries;
        Json::array_t items;
    };

    // Frames are kept for the next value at their depth, so a list of a hundred thousand small objects
    // does not allocate a frame for each.
    bool open(bool object)
    {
        if (m_depth == m_frames.size())
            m_frames.emplace_back();
        m_frames[m_depth++].object = object;
        return true;
    }

    bool add(Json value)
    {
        if (m_depth == 0) {
            root = std::move(value);
            return true;
        }
        Frame &frame = m_frames[m_depth - 1];
        if (frame.object)
            frame.entries.emplace_back(std::move(frame.key), std::move(value));
        else
            frame.items.push_back(std::move(value));
        return true;
    }

    // Below this many entries a plain search for repeated keys is cheaper than an index.
    static constexpr std::size_t kIndexedFrom = 16;

    static void placeEntries(std::vector<Entry> &entries, Json::object_t &object)
    {
        // Keys given more than once: the later value goes to the first place and the later entry is
        // dropped (its key emptied and marked in `dropped`).
        std::vector<bool> dropped;
        const auto drop = [&](std::size_t into, std::size_t from) {
            entries[into].second = std::move(entries[from].second);
            if (dropped.empty())
                dropped.assign(entries.size(), false);
            dropped[from] = true;
        };
        if (entries.size() < kIndexedFrom) {
            for (std::size_t i = 1; i < entries.size(); ++i) {
                for (std::size_t j = 0; j < i; ++j) {
                    if ((dropped.empty() || !dropped[j]) && entries[j].first == entries[i].first) {
                        drop(j, i);
                        break;
                    }
                }
            }
        } else {
            std::unordered_map<std::string_view, std::size_t> first;
            first.reserve(entries.size());
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const auto [at, added] = first.try_emplace(entries[i].first, i);
                if (!added)
                    drop(at->second, i);
            }
        }
        // The object's own insertion searches its keys; its list is filled directly, the keys being
        // unique by now. Room is made first: growing that list would copy every value, its keys being
        // const.
        auto &list = static_cast<Json::object_t::Container &>(object);
        list.reserve(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (dropped.empty() || !dropped[i])
                list.emplace_back(std::move(entries[i].first), std::move(entries[i].second));
        }
    }

    std::vector<Frame> m_frames;
    std::size_t m_depth = 0;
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
    try {
        return parseOrThrow(text);
    } catch (const Json::parse_error &) {
        return Json(Json::value_t::discarded);
    }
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
    LinearBuilder builder;
    if (Json::sax_parse(text.begin(), text.end(), &builder))
        return std::move(builder.root);
    if (builder.syntaxError)
        throw *builder.syntaxError;
    // A number beyond a double, say: as unreadable as a syntax error, and read the same way by callers.
    throw Json::parse_error::create(101, builder.errorAt.value_or(0), builder.errorText, nullptr);
}

} // namespace jsontext
