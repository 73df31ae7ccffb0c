#pragma once
// Premultiplied RGBA pixel arithmetic in fixed point, shared by the export's drawing loops: a pixel is
// one 32-bit word (little-endian RGBA, alpha the top byte), weights and coverages run 0..256, and two
// channels are worked at a time (red and blue, green and alpha), 8 bits each with 8 bits of room above,
// so a blend is a few multiplies per pixel instead of a few per channel.
#include <cstdint>
#include <cstring>

namespace vx::platform::encode::blend {

constexpr std::uint32_t kOne = 256;  // the fixed-point 1 of weights and coverages
constexpr std::uint32_t kLanes = 0x00ff00ffu;
constexpr std::uint32_t kHalf = 0x00800080u;

inline std::uint32_t load(const std::uint8_t* at) {
    std::uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}
inline void store(std::uint8_t* at, std::uint32_t value) { std::memcpy(at, &value, 4); }

// a × (1 − w) + b × w per channel, w in 0..256.
inline std::uint32_t lerp(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    const std::uint32_t v = kOne - w;
    const std::uint32_t rb = (((a & kLanes) * v + (b & kLanes) * w + kHalf) >> 8) & kLanes;
    const std::uint32_t ga = ((((a >> 8) & kLanes) * v + ((b >> 8) & kLanes) * w + kHalf) >> 8) & kLanes;
    return rb | (ga << 8);
}

// p × f per channel, f in 0..256.
inline std::uint32_t scale(std::uint32_t p, std::uint32_t f) {
    const std::uint32_t rb = (((p & kLanes) * f + kHalf) >> 8) & kLanes;
    const std::uint32_t ga = ((((p >> 8) & kLanes) * f + kHalf) >> 8) & kLanes;
    return rb | (ga << 8);
}

// Premultiplied source-over.
inline std::uint32_t over(std::uint32_t source, std::uint32_t under) {
    const std::uint32_t alpha = source >> 24;
    if (alpha == 255) return source;
    return source + scale(under, kOne - (alpha + (alpha >> 7)));
}

// `source` × cover (0..256) source-over `under`.
inline std::uint32_t over(std::uint32_t source, std::uint32_t under, std::uint32_t cover) {
    return over(cover < kOne ? scale(source, cover) : source, under);
}

}  // namespace vx::platform::encode::blend
