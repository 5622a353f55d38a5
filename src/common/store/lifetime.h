#pragma once

#include <array>
#include <string_view>

namespace store {

// How long a slice lives: as long as the store, or only while something watches or listens to it.
enum class Lifetime { KeepAlive, AutoDispose };

inline constexpr std::array<std::string_view, 2> lifetimeNames{"keepAlive", "autoDispose"};

} // namespace store
