#include "yaml_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>
#include <yaml-cpp/yaml.h>

namespace devcore {
namespace {

constexpr int kMaxDepth = 200;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// [-+]?[0-9]+
bool isDecimal(std::string_view text)
{
    std::size_t i = (text.front() == '-' || text.front() == '+') ? 1 : 0;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i)
        if (!isDigit(text[i]))
            return false;
    return true;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool isFloat(std::string_view text)
{
    std::size_t i = (text.front() == '-' || text.front() == '+') ? 1 : 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        return i - start;
    };
    const std::size_t whole = digits();
    std::size_t fraction = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        fraction = digits();
    }
    if (whole == 0 && fraction == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            ++i;
        if (digits() == 0)
            return false;
    }
    return i == text.size();
}

struct Converter
{
    long budget;

    Json scalar(const YAML::Node &node)
    {
        const std::string &text = node.Scalar();
        const std::string &tag = node.Tag();
        // "!" marks a quoted scalar (or an explicit non-specific tag): always a text.
        if (tag == "!" || tag == "tag:yaml.org,2002:str")
            return text;
        return resolvePlain(text);
    }

    static Json resolvePlain(const std::string &text)
    {
        if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL")
            return nullptr;
        if (text == "true" || text == "True" || text == "TRUE")
            return true;
        if (text == "false" || text == "False" || text == "FALSE")
            return false;

        if (isDecimal(text)) {
            const char *begin = text.data() + (text.front() == '+' ? 1 : 0);
            const char *end = text.data() + text.size();
            std::int64_t value = 0;
            if (auto [p, ec] = std::from_chars(begin, end, value); ec == std::errc{} && p == end)
                return value;
            std::uint64_t unsignedValue = 0;
            if (auto [p, ec] = std::from_chars(begin, end, unsignedValue); ec == std::errc{} && p == end)
                return unsignedValue;
            return std::stod(text);
        }
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'o')) {
            const int base = text[1] == 'x' ? 16 : 8;
            const char *end = text.data() + text.size();
            std::uint64_t value = 0;
            if (auto [p, ec] = std::from_chars(text.data() + 2, end, value, base);
                ec == std::errc{} && p == end)
                return value;
            return text;
        }
        if (isFloat(text)) {
            const double value = std::stod(text);
            if (std::isfinite(value))
                return value;
        }
        return text;
    }

    Json convert(const YAML::Node &node, int depth)
    {
        if (--budget < 0)
            throw YamlError("the document expands to too many nodes");
        if (depth > kMaxDepth)
            throw YamlError("the document is nested too deeply");
        switch (node.Type()) {
        case YAML::NodeType::Undefined:
        case YAML::NodeType::Null:
            return nullptr;
        case YAML::NodeType::Scalar:
            return scalar(node);
        case YAML::NodeType::Sequence: {
            Json out = Json::array();
            for (const auto &item : node)
                out.push_back(convert(item, depth + 1));
            return out;
        }
        case YAML::NodeType::Map: {
            Entries out;
            Entries merged;
            for (const auto &entry : node) {
                if (!entry.first.IsScalar())
                    throw YamlError(markText(entry.first) + "mapping keys must be scalars");
                const std::string &key = entry.first.Scalar();
                if (key == "<<" && entry.first.Tag() != "!") {
                    mergeInto(merged, entry.second, depth);
                    continue;
                }
                out.put(key, convert(entry.second, depth + 1));
            }
            // Explicit keys win over merged ones, wherever the merge key stood.
            for (auto &[key, value] : merged.list)
                out.add(key, std::move(value));
            return out.take();
        }
        }
        return nullptr;
    }

    // The entries of one mapping in their order, each key once. A mapping of one key per proxy is built
    // in time linear in its size: a large one finds its keys through an index, not a search of the keys
    // before each new one.
    struct Entries
    {
        static constexpr std::size_t kIndexedFrom = 16;

        std::vector<std::pair<std::string, Json>> list;
        std::unordered_map<std::string, std::size_t> at;

        // A key given again takes the new value in its first place.
        void put(const std::string &key, Json value)
        {
            if (Json *held = find(key))
                *held = std::move(value);
            else
                append(key, std::move(value));
        }
        // A key given again keeps its value.
        void add(const std::string &key, Json value)
        {
            if (!find(key))
                append(key, std::move(value));
        }
        Json take()
        {
            Json object = Json::object();
            // Room first: growing the object's list would copy every value, its keys being const.
            auto &entries = static_cast<Json::object_t::Container &>(object.get_ref<Json::object_t &>());
            entries.reserve(list.size());
            for (auto &[key, value] : list)
                entries.emplace_back(std::move(key), std::move(value));
            return object;
        }

      private:
        Json *find(const std::string &key)
        {
            if (list.size() < kIndexedFrom) {
                for (auto &[own, value] : list)
                    if (own == key)
                        return &value;
                return nullptr;
            }
            const auto found = at.find(key);
            return found == at.end() ? nullptr : &list[found->second].second;
        }
        void append(const std::string &key, Json value)
        {
            list.emplace_back(key, std::move(value));
            if (list.size() == kIndexedFrom) {
                for (std::size_t i = 0; i < list.size(); ++i)
                    at.emplace(list[i].first, i);
            } else if (list.size() > kIndexedFrom) {
                at.emplace(key, list.size() - 1);
            }
        }
    };

    void mergeInto(Entries &merged, const YAML::Node &source, int depth)
    {
        if (source.IsSequence()) {
            for (const auto &item : source)
                mergeInto(merged, item, depth);
            return;
        }
        if (!source.IsMap())
            throw YamlError(markText(source) + "a merge key needs a mapping or a list of mappings");
        Json part = convert(source, depth + 1);
        for (auto &[key, value] : part.items())
            merged.add(key, std::move(value));
    }

    static std::string markText(const YAML::Node &node)
    {
        const YAML::Mark mark = node.Mark();
        if (mark.is_null())
            return {};
        return "line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1) + ": ";
    }
};

} // namespace

Json parseYaml(std::string_view text, long leastNodes)
{
    YAML::Node root;
    try {
        root = YAML::Load(std::string(text));
    } catch (const YAML::Exception &error) {
        throw YamlError(error.what());
    }
    // Without aliases every node takes at least a byte of the text, so the budget grows with the text: a
    // profile of a hundred thousand proxies reads in full, and a short text that expands to far more
    // than it holds (an alias bomb) is still refused.
    Converter converter{std::max(leastNodes, long(text.size()))};
    try {
        return converter.convert(root, 0);
    } catch (const YAML::Exception &error) {
        throw YamlError(error.what());
    }
}

} // namespace devcore
