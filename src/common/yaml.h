#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>

// Writes values as block-style YAML, two spaces per level, in the exact text form the proxy core's
// configuration file uses: texts double-quoted (or literal blocks when they span lines), map entries in
// their own order, keys plain unless that would change their meaning (or explicit, "? key", when longer
// than YAML allows an implicit key), one final line break.
//
// Pure and thread-safe.
class Yaml
{
  public:
    // Throws std::invalid_argument for values YAML cannot hold (binary or discarded JSON values).
    static std::string encode(const nlohmann::ordered_json &value);

    // Any record with a JSON form is written through that form.
    template <class T>
    requires(!std::is_convertible_v<const T &, const nlohmann::ordered_json &>) && requires(const T &v)
    {
        toJson(v);
    }
    static std::string encode(const T &value) { return encode(nlohmann::ordered_json(toJson(value))); }
};
