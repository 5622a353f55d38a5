#pragma once

#include <string>

namespace testsupport {

// A JSON object whose first member is nested 50,000 levels deep and is followed by another member:
// building the object moves the first member, and a reader that builds it at all copies it once per level.
inline std::string deeplyNestedJson()
{
    return R"({"a":)" + std::string(50'000, '[') + std::string(50'000, ']') + R"(,"b":1})";
}

} // namespace testsupport
