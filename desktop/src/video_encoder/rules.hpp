#pragma once
// What the encoder commands read and answer, without a session: the configuration and its validity
// rule, the header of a pushed frame and whether it fits its session, and the layout of a packet's
// answer.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vx::video_encoder {

inline constexpr std::string_view kInvalidConfig = "Invalid native video encoder configuration";
inline constexpr std::string_view kFrameMismatch = "Native video frame does not match its session";
inline constexpr std::string_view kNeedsSessionId = "Native video frame needs a session id";
inline constexpr std::string_view kNoSession = "No native video encoder session for this window";
inline constexpr std::string_view kRawBodyOnly = "Native video frames require a raw body";
inline constexpr std::string_view kTooLarge = "Native video frame is too large";
inline constexpr std::string_view kBusyOrClosed = "Native video encoder is busy or closed";
inline constexpr std::string_view kTimedOut = "Native video encoding timed out";
inline constexpr std::string_view kNotAvailable = "native video encoding is not available on Linux yet";

// The largest push body: the header and 8192 × 8192 pixels of 4 bytes.
inline constexpr std::size_t kFrameHeaderBytes = 24;
inline constexpr std::size_t kMaxFrameBody = kFrameHeaderBytes + std::size_t{8192} * 8192 * 4;

struct Config {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bitrate = 0;
    double frame_rate = 0;
    friend bool operator==(const Config&, const Config&) = default;
};

// Reads a configuration from its JSON text: an object with `width`, `height`, `bitrate` and
// `frameRate` (other keys ignored), or an array of exactly those four in that order. Fails with the
// argument reader's reason ("missing field `frameRate` at line 1 column 40").
std::expected<Config, std::string> read_config(std::string_view json);

// Even, non-zero sides of at most 16,384 and at most 8192 × 8192 pixels; a bitrate from 1 to
// 1,000,000,000; a finite frame rate from 1 to 240.
bool config_valid(const Config& config);

// The header of a pushed frame. Its pixel order is 0 (RGBA) or 1 (BGRA), 4 bytes a pixel, or 2: the
// picture already in 4:2:0 planes (Y, then U, then V, rows without padding, BT.709 limited range), which
// the studio page makes itself because half the bytes cross from the web process for a cheaper
// conversion than the program's.
inline constexpr std::uint32_t kPixelOrderI420 = 2;
struct FrameHeader {
    double time = 0;      // seconds
    double duration = 0;  // seconds
    bool key = false;
    bool bgra = false;
    bool i420 = false;
    friend bool operator==(const FrameHeader&, const FrameHeader&) = default;
};

// The bytes of a frame's pixels at this size in this pixel order (0 for an order that is none).
std::uint64_t frame_pixel_bytes(const Config& config, std::uint32_t order);

// The header of a body that is exactly one frame of the session's size in its pixel order, with a key
// flag of 0 or 1 and finite, non-negative times; nothing for any other body.
std::optional<FrameHeader> read_frame(std::string_view body, const Config& config);

// The answer to a push: both times, the lengths of the data and of the record, the key flag, then
// the record and the data, numbers little-endian.
std::string packet_answer(const FrameHeader& frame, bool key, std::string_view record, std::string_view data);

}  // namespace vx::video_encoder
