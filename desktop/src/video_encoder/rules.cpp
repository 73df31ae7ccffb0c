/*
 * Turns the bytes and JSON that pages send into checked values, and an encoded packet back into
 * bytes, without touching any session or shared state. A configuration passes two stages:
 * read_config settles its form and types, then config_valid its ranges. read_frame relies on a
 * configuration that passed both, because it derives the one acceptable body length from the
 * picture's size. The binary layouts use fixed offsets that the page's side has to match.
 */
#include "desktop/src/video_encoder/rules.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <fmt/format.h>

#include "common/json/raw_json.hpp"
#include "common/result/result.hpp"

namespace vx::video_encoder {
namespace {

using json::raw::Reader;
using Step = std::expected<void, std::string>;
// Appears in the error texts, as in "invalid length 3, expected struct Config with 4 elements".
constexpr std::string_view kRecordName = "struct Config";

// The probe is a copy, so skipping whitespace on it finds where the number starts without moving
// the reader. The range error then points at the number itself: 4294967295 is accepted, 4294967296
// is refused at its first digit.
Step read_u32(Reader& reader, std::uint32_t& out) {
    Reader probe = reader;
    probe.skip_whitespace();
    const auto start = probe.position();
    const auto value = VX_TRY(reader.unsigned_integer("u32"));
    if (value > 0xffffffffu)
        return std::unexpected(reader.error_at(fmt::format("invalid value: integer `{}`, expected u32", value), start));
    out = static_cast<std::uint32_t>(value);
    return {};
}

// The first character is tested so that a string, null or object gets a type error. The text is
// copied because strtod needs a terminating zero. A number too large for a double becomes
// infinity, which config_valid refuses.
Step read_f64(Reader& reader, double& out) {
    reader.skip_whitespace();
    const char first = reader.peek();
    if (first != '-' && (first < '0' || first > '9')) return std::unexpected(json::raw::type_problem(reader, "f64"));
    auto raw = VX_TRY(reader.value());
    out = std::strtod(std::string(raw).c_str(), nullptr);
    return {};
}

// One member of the configuration. The readers capture the output by reference, so the table must
// not outlive the call that builds it.
struct Field {
    std::string_view key;
    std::function<Step(Reader&)> read;
};

// The order of this table is the order of the array form, and also the order in which missing
// members are looked for.
Step read_config_at(Reader& reader, Config& out) {
    const std::array<Field, 4> fields{{
        {"width", [&](Reader& r) { return read_u32(r, out.width); }},
        {"height", [&](Reader& r) { return read_u32(r, out.height); }},
        {"bitrate", [&](Reader& r) { return read_u32(r, out.bitrate); }},
        {"frameRate", [&](Reader& r) { return read_f64(r, out.frame_rate); }},
    }};
    reader.skip_whitespace();
    if (reader.consume('[')) {
        std::size_t count = 0;
        reader.skip_whitespace();
        if (!reader.consume(']')) {
            for (;;) {
                if (count < fields.size()) {
                    // Elements beyond the fourth are still read and counted, so the error can name
                    // the real length: six elements give "invalid length 6, expected fewer
                    // elements in array".
                    if (auto read = fields[count].read(reader); !read) return read;
                } else if (auto skipped = reader.value(); !skipped) {
                    return std::unexpected(skipped.error());
                }
                ++count;
                reader.skip_whitespace();
                if (reader.consume(']')) break;
                if (!reader.consume(',')) return std::unexpected(reader.error("expected `,` or `]`"));
                reader.skip_whitespace();
            }
        }
        if (count > fields.size())
            return std::unexpected(
                reader.error(fmt::format("invalid length {}, expected fewer elements in array", count)));
        if (count < fields.size())
            return std::unexpected(reader.error(
                fmt::format("invalid length {}, expected {} with {} elements", count, kRecordName, fields.size())));
        return {};
    }
    std::array<bool, 4> seen{};
    auto read = json::raw::read_members(reader, kRecordName, [&](const std::string& key, Reader& at) -> Step {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].key != key) continue;
            if (seen[i]) return std::unexpected(at.error(fmt::format("duplicate field `{}`", key)));
            seen[i] = true;
            return fields[i].read(at);
        }
        // The value of an unknown key has to be consumed, or the reader would not stand at the
        // next member.
        VX_TRY_VOID(at.value());
        return {};
    });
    if (!read) return read;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Only the first missing member is reported, so an empty object fails on `width`.
        if (!seen[i]) return std::unexpected(reader.error(fmt::format("missing field `{}`", fields[i].key)));
    }
    return {};
}

// Copies the bytes because the offset need not be aligned for T. The caller must have checked that
// the bytes reach at + sizeof(T). The assertion stops the build on a big-endian machine, and put
// depends on it too.
template <class T>
T little_endian(std::string_view bytes, std::size_t at) {
    T value{};
    std::memcpy(&value, bytes.data() + at, sizeof(T));
    static_assert(std::endian::native == std::endian::little);
    return value;
}

template <class T>
void put(std::string& out, T value) {
    std::array<char, sizeof(T)> bytes{};
    std::memcpy(bytes.data(), &value, sizeof(T));
    out.append(bytes.data(), bytes.size());
}

}  // namespace

std::expected<Config, std::string> read_config(std::string_view json) {
    Reader reader(json);
    Config out;
    VX_TRY_VOID(read_config_at(reader, out));
    VX_TRY_VOID(reader.finish());
    return out;
}

bool config_valid(const Config& config) {
    constexpr std::uint32_t kMaxSide = 16'384;
    constexpr std::uint64_t kMaxPixels = std::uint64_t{8192} * 8192;
    if (config.width == 0 || config.height == 0 || config.width % 2 != 0 || config.height % 2 != 0) return false;
    if (config.width > kMaxSide || config.height > kMaxSide) return false;
    // A separate limit from the sides: 16384 × 4096 is exactly 8192 × 8192 pixels and passes,
    // 16384 × 4098 fails though both sides are allowed. It also keeps a 4-byte-per-pixel frame
    // within kMaxFrameBody.
    if (std::uint64_t{config.width} * config.height > kMaxPixels) return false;
    if (config.bitrate < 1 || config.bitrate > 1'000'000'000) return false;
    return std::isfinite(config.frame_rate) && config.frame_rate >= 1.0 && config.frame_rate <= 240.0;
}

// At 1280 × 720 the area is 921,600, so orders 0 and 1 need 3,686,400 bytes and I420 needs 921,600
// + 2 × 230,400 = 1,382,400.
std::uint64_t frame_pixel_bytes(const Config& config, std::uint32_t order) {
    const std::uint64_t area = std::uint64_t{config.width} * config.height;
    if (order <= 1) return area * 4;
    // Sides are even (the validity rule), so each chroma plane is exactly a quarter of the picture.
    if (order == kPixelOrderI420) return area + 2 * ((config.width / 2) * std::uint64_t{config.height / 2});
    return 0;
}

std::optional<FrameHeader> read_frame(std::string_view body, const Config& config) {
    // The header must be whole before its fields are read: time at 0, duration at 8, key flag at
    // 16, pixel order at 20, pixels from 24.
    if (body.size() < kFrameHeaderBytes) return std::nullopt;
    const auto key = little_endian<std::uint32_t>(body, 16);
    const auto order = little_endian<std::uint32_t>(body, 20);
    const std::uint64_t pixels = frame_pixel_bytes(config, order);
    // Zero marks an unknown order. The length must match exactly, so a 1280 × 720 I420 body has
    // 1,382,424 bytes, and one byte more or less is refused.
    if (pixels == 0 || body.size() != kFrameHeaderBytes + pixels) return std::nullopt;
    FrameHeader frame;
    frame.time = little_endian<double>(body, 0);
    frame.duration = little_endian<double>(body, 8);
    if (key > 1) return std::nullopt;
    // The finite test is needed beside the sign test because NaN compares false with 0 and would
    // pass.
    if (!std::isfinite(frame.time) || frame.time < 0 || !std::isfinite(frame.duration) || frame.duration < 0)
        return std::nullopt;
    frame.key = key == 1;
    // Both flags stay false for RGBA.
    frame.bgra = order == 1;
    frame.i420 = order == kPixelOrderI420;
    return frame;
}

// The key flag written is the argument, not frame.key. The data's length stands before the
// record's, yet the record's bytes come first: with a record of 40 bytes and data of 5,000, the
// data starts at 28 + 40 = 68.
std::string packet_answer(const FrameHeader& frame, bool key, std::string_view record, std::string_view data) {
    std::string out;
    // 28 is the fixed part: two 8-byte times and three 4-byte numbers.
    out.reserve(28 + record.size() + data.size());
    put(out, frame.time);
    put(out, frame.duration);
    put(out, static_cast<std::uint32_t>(data.size()));
    put(out, static_cast<std::uint32_t>(record.size()));
    put(out, static_cast<std::uint32_t>(key ? 1 : 0));
    out.append(record);
    out.append(data);
    return out;
}

}  // namespace vx::video_encoder
