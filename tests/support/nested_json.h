#pragma once

#include <string>

namespace testsupport {

// A JSON object whose first member is nested 200,000 levels deep and is followed by another member:
// building the object moves the first member, and a reader that builds it at all copies it once per level,
// far past what a thread's stack holds.
inline std::string deeplyNestedJson()
{
    return R"({"a":)" + std::string(200'000, '[') + std::string(200'000, ']') + R"(,"b":1})";
}

} // namespace testsupport
