#pragma once

// Framing on the local socket between the program (listening side) and the proxy core (client side).
// Both ends include this header, so it depends on the standard library alone.
//
// Each message is a 4-byte big-endian unsigned length followed by exactly that many bytes of UTF-8 JSON.
// A length above the reader's limit (kMaxMessageSize unless the reader was given a lower one) is a
// protocol violation: the reader closes the connection instead of buffering, so a broken or hostile peer
// cannot make the other side allocate without bound. A length that large is also what a peer out of step
// with the framing looks like (JSON text read as a header is a length of gigabytes). Bytes are buffered
// only as they arrive, never for a length merely announced.
//
// The limit holds the core's largest report with room: the group report of 100,000 nodes, each chained
// through a landing proxy, is about 30 MB when every entry is as short as it gets; four times that leaves
// room for longer names and fuller entries. A reply that would not fit in a frame is not sent: its sender
// answers the request with an error reply whose data is kOversizedReply instead, so the request fails at
// once and the connection goes on.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ipc_wire {

inline constexpr std::size_t kHeaderSize = 4;
inline constexpr std::uint32_t kMaxMessageSize = 128u * 1024u * 1024u;

// The data of the error reply sent in place of a reply larger than the frame limit.
inline constexpr std::string_view kOversizedReply = "the reply is larger than the frame limit";

inline std::array<char, kHeaderSize> encodeHeader(std::uint32_t length)
{
    return {static_cast<char>((length >> 24) & 0xFF), static_cast<char>((length >> 16) & 0xFF),
            static_cast<char>((length >> 8) & 0xFF), static_cast<char>(length & 0xFF)};
}

inline std::uint32_t decodeHeader(const char *header)
{
    const auto *b = reinterpret_cast<const unsigned char *>(header);
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) |
           std::uint32_t(b[3]);
}

// Header and payload in one buffer, ready for a single write. The caller keeps payloads within the
// frame limit; the receiving side would drop the connection otherwise.
inline std::string encodeFrame(std::string_view payload)
{
    std::string out;
    out.reserve(kHeaderSize + payload.size());
    const auto header = encodeHeader(static_cast<std::uint32_t>(payload.size()));
    out.append(header.data(), header.size());
    out.append(payload.data(), payload.size());
    return out;
}

// Incremental reader: feed whatever bytes arrived, then pull complete messages until none is left.
class FrameReader
{
  public:
    explicit FrameReader(std::uint32_t limit = kMaxMessageSize) : limit_(limit) {}

    void feed(const char *data, std::size_t size) { buffer_.append(data, size); }
    void feed(std::string_view data) { buffer_.append(data.data(), data.size()); }

    // True once an oversized length was seen; the connection must be closed and nothing more is read.
    bool failed() const { return failed_; }

    // The next complete message, or nothing while it is incomplete (or after a failure).
    std::optional<std::string> next()
    {
        if (failed_ || buffer_.size() - offset_ < kHeaderSize)
            return std::nullopt;
        const std::uint32_t length = decodeHeader(buffer_.data() + offset_);
        if (length > limit_) {
            failed_ = true;
            buffer_.clear();
            offset_ = 0;
            return std::nullopt;
        }
        if (buffer_.size() - offset_ - kHeaderSize < length)
            return std::nullopt;
        const std::size_t after = buffer_.size() - kHeaderSize - length;
        if (offset_ == 0 && length > kInPlaceLength && after < length) {
            // A long message at the front is handed over in the buffer it arrived in, not copied: what
            // follows it, less than the message itself, moves to a buffer of its own.
            std::string message = std::move(buffer_);
            buffer_.assign(message, kHeaderSize + length);
            message.resize(kHeaderSize + length);
            message.erase(0, kHeaderSize);
            return message;
        }
        std::string message = buffer_.substr(offset_ + kHeaderSize, length);
        offset_ += kHeaderSize + length;
        // Compact lazily so a burst of small messages is not quadratic.
        if (offset_ == buffer_.size()) {
            buffer_.clear();
            offset_ = 0;
        } else if (offset_ > 64 * 1024 && offset_ * 2 > buffer_.size()) {
            buffer_.erase(0, offset_);
            offset_ = 0;
        }
        return message;
    }

    std::size_t buffered() const { return buffer_.size() - offset_; }

  private:
    static constexpr std::size_t kInPlaceLength = 64 * 1024;

    std::uint32_t limit_;
    std::string buffer_;
    std::size_t offset_ = 0;
    bool failed_ = false;
};

} // namespace ipc_wire
