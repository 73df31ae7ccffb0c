/*
 * Each helper returns a new byte string and operator+ joins them, so tests nest calls from the
 * inside out and box sizes follow from the content.
 */
#pragma once
// Small MP4 boxes built by hand for tests: big-endian numbers and boxes around contents.
#include <cstdint>
#include <string_view>
#include <vector>

namespace vx::fmp4 {

using Bytes = std::vector<std::uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

namespace test {

inline Bytes u32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}
inline Bytes u64(std::uint64_t v) {
    return u32(static_cast<std::uint32_t>(v >> 32)) + u32(static_cast<std::uint32_t>(v));
}
inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }
// The size counts its own 8-byte header: 4 content bytes give 12. The type must have four
// characters.
inline Bytes box(std::string_view type, const Bytes& content) {
    return u32(static_cast<std::uint32_t>(content.size() + 8)) + bytes_of(type) + content;
}
// The version fills the top byte and the flags the lower 24 bits.
inline Bytes full_box(std::string_view type, std::uint8_t version, std::uint32_t flags, const Bytes& content) {
    return box(type, u32(std::uint32_t{version} << 24 | (flags & 0xFFFFFF)) + content);
}

}  // namespace test
}  // namespace vx::fmp4
