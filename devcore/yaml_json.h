#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

namespace devcore {

using Json = nlohmann::ordered_json;

// A YAML text that cannot be read; what() carries the line and column where the parser gave up.
class YamlError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// Reads one YAML document into JSON, keeping the key order of every mapping.
//
// Plain scalars are typed by the YAML 1.2 core schema (null, true/false, decimal, 0x and 0o integers,
// floats); quoted scalars and anything else stay texts. Aliases are expanded and "<<" merge keys are
// applied, as proxy configurations rely on both. Mapping keys must be scalars. A document that would
// expand beyond `leastNodes` nodes or one node per byte of its text, whichever is more (alias bombs), or
// nest too deeply is refused.
Json parseYaml(std::string_view text, long leastNodes = 1'000'000);

} // namespace devcore
