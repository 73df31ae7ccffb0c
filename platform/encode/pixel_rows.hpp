#pragma once
// The per-row loops of the export's canvas and of its 4:2:0 conversion, each written twice: in plain
// C++, in SSE2, which every x86-64 machine has, and in AVX2 for the machines that have it, chosen when
// the program runs. All give the same bytes for the same input; the plain set is what the others are
// checked against.
//
// Pixels are premultiplied RGBA in one 32-bit word each, red in the low byte; weights are in 1/256.
//
// Threads: the kernels are pure functions of their arguments.
#include <cstdint>
#include <cstring>
#include <vector>

namespace vx::platform::encode {

// One pixel at a time, for the edges the whole-row kernels leave: two channels in each 32-bit word (red
// and blue, green and alpha), 8 bits each with 8 bits of room above, so a blend is a few multiplies per
// pixel instead of a few per channel.
namespace pixel {

inline constexpr std::uint32_t kLanes = 0x00ff00ffu;
inline constexpr std::uint32_t kHalf = 0x00800080u;
inline constexpr std::uint32_t kOne = 256;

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

// Premultiplied source-over: what is under keeps 1 − alpha of itself.
inline std::uint32_t over(std::uint32_t source, std::uint32_t under) {
    const std::uint32_t alpha = source >> 24;
    return source + scale(under, kOne - (alpha + (alpha >> 7)));
}

// `source` × cover (0..256) source-over `under`.
inline std::uint32_t over(std::uint32_t source, std::uint32_t under, std::uint32_t cover) {
    return over(cover < kOne ? scale(source, cover) : source, under);
}

// A pixel read from or written to a byte row, whatever its alignment.
inline std::uint32_t load(const std::uint8_t* at) {
    std::uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}
inline void store(std::uint8_t* at, std::uint32_t value) { std::memcpy(at, &value, 4); }

}  // namespace pixel

struct PixelRows {
    // out[i] = row[x0[i]] × (1 − w[i]) + row[x0[i] + 1] × w[i] per channel, w in 0..256: a source row
    // filtered across to `count` canvas columns. Both taps are read, whatever the weight.
    void (*filter)(const std::uint32_t* row, const std::int32_t* x0, const std::int32_t* w, std::uint32_t* out,
                   int count);
    // out[i] = upper[i] × (1 − w) + lower[i] × w per channel: two filtered rows blended down.
    void (*blend_down)(const std::uint32_t* upper, const std::uint32_t* lower, std::uint32_t w, std::uint32_t* out,
                       int count);
    // under[i] = source[i] over under[i], premultiplied source-over.
    void (*over)(const std::uint32_t* source, std::uint32_t* under, int count);
    // under[i] = (upper[i] × (1 − w) + lower[i] × w) over under[i].
    void (*blend_down_over)(const std::uint32_t* upper, const std::uint32_t* lower, std::uint32_t w,
                            std::uint32_t* under, int count);
    // One row of opaque RGBA into `count` BT.709 limited-range luma samples.
    void (*luma)(const std::uint8_t* rgba, std::uint8_t* y, int count);
    // Two rows of opaque RGBA into `pairs` chroma samples each of U and V, each the colour of a 2 × 2
    // block (its average), the chroma of 4:2:0 centred on the four pixels it stands for.
    void (*chroma)(const std::uint8_t* upper, const std::uint8_t* lower, std::uint8_t* u, std::uint8_t* v, int pairs);
};

const PixelRows& plain_pixel_rows();
// The fastest set this machine runs.
const PixelRows& fast_pixel_rows();

struct NamedPixelRows {
    const char* name;
    const PixelRows* rows;
};
// Every set this machine runs, the plain one first and the fastest last.
std::vector<NamedPixelRows> runnable_pixel_rows();

}  // namespace vx::platform::encode
