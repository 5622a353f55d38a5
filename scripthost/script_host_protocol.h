#pragma once

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The exchange between the program and morvaneScriptHost, the helper that runs one override script.
// The program writes one request on the helper's standard input and closes it:
//     "MVSH1 <script bytes> <configuration bytes>\n" <script (UTF-8)> <configuration (compact JSON)>
// The helper answers on its standard output and exits with status 0:
//     "ok\n" <the configuration main returned (compact JSON)>
//     "error\n" <the text to show the user>
// A script that makes the engine use more than kMemoryAllowanceBytes ends the helper with status
// kExitOutOfMemory and no answer. Any other exit (a crash, a kill, another non-zero status) means the
// helper could not answer. Shared by both sides so the limits cannot drift apart.
namespace ScriptHostProtocol {

inline constexpr std::string_view kExecutableName = "morvaneScriptHost";
inline constexpr std::string_view kMagic = "MVSH1";
inline constexpr std::string_view kOk = "ok\n";
inline constexpr std::string_view kError = "error\n";

// Profiles with thousands of proxies stay far below these; the bounds only keep a runaway script or a
// broken file from exhausting memory on either side.
inline constexpr std::size_t kMaxScriptBytes = std::size_t{16} << 20;
inline constexpr std::size_t kMaxConfigBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxResultBytes = std::size_t{64} << 20;
// Error texts are shown to the user; a deep stack trace is cut here.
inline constexpr std::size_t kMaxErrorBytes = std::size_t{16} << 10;
// Longest possible request header line, terminator included.
inline constexpr std::size_t kMaxHeaderBytes = 64;

// Memory a script may have the engine take on top of what the helper holds once the engine has started
// and the request is read.
inline constexpr std::size_t kMemoryAllowanceBytes = std::size_t{512} << 20;
inline constexpr int kExitOutOfMemory = 4;

inline std::string requestHeader(std::size_t scriptBytes, std::size_t configBytes)
{
    return std::string(kMagic) + ' ' + std::to_string(scriptBytes) + ' ' + std::to_string(configBytes) + '\n';
}

struct RequestSizes
{
    std::size_t scriptBytes = 0;
    std::size_t configBytes = 0;
};

// Reads a header line without its '\n'; nothing when it is malformed or a size is over its bound.
inline std::optional<RequestSizes> parseRequestHeader(std::string_view line)
{
    if (!line.starts_with(kMagic) || line.size() <= kMagic.size() || line[kMagic.size()] != ' ')
        return std::nullopt;
    line.remove_prefix(kMagic.size() + 1);
    const auto readSize = [&line](std::size_t &out, std::size_t bound) {
        const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), out);
        if (error != std::errc() || end == line.data() || out > bound)
            return false;
        line.remove_prefix(std::size_t(end - line.data()));
        return true;
    };
    RequestSizes sizes;
    if (!readSize(sizes.scriptBytes, kMaxScriptBytes) || line.empty() || line.front() != ' ')
        return std::nullopt;
    line.remove_prefix(1);
    if (!readSize(sizes.configBytes, kMaxConfigBytes) || !line.empty())
        return std::nullopt;
    return sizes;
}

} // namespace ScriptHostProtocol
