/*
 * Fills three tables of row kernels that scale, blend and composite premultiplied pixels and turn
 * finished rows into luma and chroma samples, one table per instruction set. A vector kernel works
 * through whole groups of pixels and hands the remainder to the next narrower kernel, down to the
 * plain loop, so a row of any length is covered. No seam shows where one takes over, because the
 * widths share the same integer arithmetic and rounding; a formula changed in one has to change in
 * the others too. The fastest table is chosen once, on first use, and kept.
 */
#include "platform/encode/pixel_rows.hpp"

#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace vx::platform::encode {
namespace {

using pixel::kOne;
using pixel::lerp;
using pixel::over;
using pixel::scale;

// BT.709, limited range, in 1/32768: luma's weights add up to 219/255, so white is 235; each chroma
// row adds up to 0, so every grey has no colour.
constexpr int kShift = 15;
// Weights must fit a signed 16-bit lane, because the vector kernels multiply them with
// _mm_madd_epi16. The largest is 20127 against a limit of 32767, so one more bit of kShift would
// already overflow it.
constexpr int kYr = 5983, kYg = 20127, kYb = 2032;
constexpr int kUr = -3298, kUg = -11094, kUb = 14392;
constexpr int kVr = 14392, kVg = -13072, kVb = -1320;
// The offset of 16 plus half a unit for rounding. Black gives 540672 >> 15 = 16, and white gives
// (28142 × 255 + 540672) >> 15 = 235.
constexpr int kLumaBias = (16 << kShift) + (1 << (kShift - 1));
// Chroma weighs the sum of four pixels: two more bits of shift.
constexpr int kChromaShift = kShift + 2;
// Channel sums reach 4 × 255 = 1020, so the weighted sum stays within ±14392 × 1020. With the bias
// added it is still positive and shifts down to 16..240, so the cast to a byte never wraps. A grey
// leaves the bias alone: 16842752 >> 17 = 128.
constexpr int kChromaBias = (128 << kChromaShift) + (1 << (kChromaShift - 1));

// The largest usable x0 is the row's length minus 2. A column that wants only the last pixel can
// use that x0 with weight 256, for which lerp returns the right tap exactly.
void filter_plain(const std::uint32_t* row, const std::int32_t* x0, const std::int32_t* w, std::uint32_t* out,
                  int count) {
    // Half a unit goes in before the shift, so halves round up: channels 10 and 13 at weight 128
    // give (1280 + 1664 + 128) >> 8 = 12.
    for (int i = 0; i < count; ++i) out[i] = lerp(row[x0[i]], row[x0[i] + 1], static_cast<std::uint32_t>(w[i]));
}

// `out` may be `upper` or `lower` itself, since an index is read before it is written, in the
// vector forms too. Arrays overlapping at an offset would give different bytes at different
// widths.
void blend_down_plain(const std::uint32_t* upper, const std::uint32_t* lower, std::uint32_t w, std::uint32_t* out,
                      int count) {
    for (int i = 0; i < count; ++i) out[i] = lerp(upper[i], lower[i], w);
}

// Adding whole words relies on premultiplied input. A channel of 255 under alpha a keeps exactly
// 255 − a, so a source channel no larger than its alpha sums to at most 255; a larger one could
// carry into the neighbouring channel.
void over_plain(const std::uint32_t* source, std::uint32_t* under, int count) {
    for (int i = 0; i < count; ++i) under[i] = over(source[i], under[i]);
}

// Gives the same bytes as blend_down into a scratch row followed by over, without the scratch row,
// because the blend is already rounded to 8 bits before it is composited.
void blend_down_over_plain(const std::uint32_t* upper, const std::uint32_t* lower, std::uint32_t w,
                           std::uint32_t* under, int count) {
    for (int i = 0; i < count; ++i) under[i] = over(lerp(upper[i], lower[i], w), under[i]);
}

// Alpha is skipped rather than divided out, so a translucent pixel counts as if it lay on black.
// Pure red gives (5983 × 255 + 540672) >> 15 = 63.
void luma_plain(const std::uint8_t* rgba, std::uint8_t* y, int count) {
    for (int i = 0; i < count; ++i, rgba += 4)
        y[i] = static_cast<std::uint8_t>((kYr * rgba[0] + kYg * rgba[1] + kYb * rgba[2] + kLumaBias) >> kShift);
}

// Both rows must hold 2 × `pairs` pixels. Summing the four pixels before weighing them means one
// rounding per sample instead of four.
void chroma_plain(const std::uint8_t* upper, const std::uint8_t* lower, std::uint8_t* u, std::uint8_t* v, int pairs) {
    for (int i = 0; i < pairs; ++i, upper += 8, lower += 8) {
        const int r = upper[0] + upper[4] + lower[0] + lower[4];
        const int g = upper[1] + upper[5] + lower[1] + lower[5];
        const int b = upper[2] + upper[6] + lower[2] + lower[6];
        u[i] = static_cast<std::uint8_t>((kUr * r + kUg * g + kUb * b + kChromaBias) >> kChromaShift);
        v[i] = static_cast<std::uint8_t>((kVr * r + kVg * g + kVb * b + kChromaBias) >> kChromaShift);
    }
}

// The kernels are matched to members by position. blend_down and blend_down_over have the same
// signature, so swapping them would still compile.
constexpr PixelRows kPlain{filter_plain, blend_down_plain, over_plain, blend_down_over_plain, luma_plain, chroma_plain};

#if defined(__SSE2__)

// Four weights (32-bit, 0..256) spread over the four 16-bit channels of the pixels they weigh: the
// first two pixels' in `low`, the last two's in `high`.
inline void spread(__m128i weights, __m128i& low, __m128i& high) {
    // For weights w0..w3, `halves` begins w0 w1 w2 w3 and `pairs` is w0 w0 w1 w1 w2 w2 w3 w3.
    // Doubling its 32-bit units gives `low` four of w0 then four of w1. The signed saturation of
    // the pack never acts on 0..256.
    const __m128i halves = _mm_packs_epi32(weights, weights);
    const __m128i pairs = _mm_unpacklo_epi16(halves, halves);
    low = _mm_unpacklo_epi32(pairs, pairs);
    high = _mm_unpackhi_epi32(pairs, pairs);
}

// a × (256 − w) + b × w + 128, over 256, per 16-bit channel: never above 65,408, so it stays unsigned
// 16-bit, and gives what the plain lerp gives.
inline __m128i lerp16(__m128i a, __m128i b, __m128i w) {
    const __m128i v = _mm_sub_epi16(_mm_set1_epi16(256), w);
    // The low 16 bits are the whole product, as 255 × 256 = 65280 fits. The shift after it must be
    // the logical one, since sums above 32767 would count as negative in an arithmetic shift.
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, v), _mm_mullo_epi16(b, w)), _mm_set1_epi16(128));
    return _mm_srli_epi16(sum, 8);
}

// Interleaving with zeros widens bytes to 16 bits: pixels 0 and 1 go low, 2 and 3 high, the same
// split that spread makes. Results are at most 255, so the saturating pack only narrows them.
inline __m128i lerp4(__m128i a, __m128i b, __m128i w_low, __m128i w_high) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = lerp16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), w_low);
    const __m128i high = lerp16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), w_high);
    return _mm_packus_epi16(low, high);
}

inline __m128i over4(__m128i source, __m128i under) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_srli_epi32(source, 24);
    // Adding alpha >> 7 stretches 0..255 to 0..256. Alpha 255 keeps 0 of what is under, alpha 128
    // keeps 127, and alpha 0 keeps 256, which returns it unchanged.
    const __m128i kept = _mm_sub_epi32(_mm_set1_epi32(256), _mm_add_epi32(alpha, _mm_srli_epi32(alpha, 7)));
    __m128i f_low, f_high;
    spread(kept, f_low, f_high);
    const __m128i half = _mm_set1_epi16(128);
    const __m128i low = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(under, zero), f_low), half), 8);
    const __m128i high =
        _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(under, zero), f_high), half), 8);
    // A 32-bit add, as the plain source-over adds its words.
    return _mm_add_epi32(source, _mm_packus_epi16(low, high));
}

inline __m128i load4(const std::uint32_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
inline void store4(std::uint32_t* at, __m128i value) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value); }

void filter_sse2(const std::uint32_t* row, const std::int32_t* x0, const std::int32_t* w, std::uint32_t* out,
                 int count) {
    // Reads exactly the two taps and nothing past them, with no alignment needed.
    auto pair = [&](int i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x0[i])); };
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        // Each column's two taps are neighbours: one 8-byte load each, then sorted into left and right.
        const __m128i first = _mm_unpacklo_epi32(pair(i), pair(i + 1));
        const __m128i second = _mm_unpacklo_epi32(pair(i + 2), pair(i + 3));
        // `first` holds left 0, left 1, right 0, right 1, and `second` the same for columns 2 and
        // 3, so the low halves join into four left taps and the high halves into four right ones.
        const __m128i a = _mm_unpacklo_epi64(first, second);
        const __m128i b = _mm_unpackhi_epi64(first, second);
        __m128i w_low, w_high;
        spread(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i)), w_low, w_high);
        store4(out + i, lerp4(a, b, w_low, w_high));
    }
    // `x0`, `w` and `out` move on together, but `row` does not, because the x0 values index from
    // its start.
    filter_plain(row, x0 + i, w + i, out + i, count - i);
}

void blend_down_sse2(const std::uint32_t* upper, const std::uint32_t* lower, std::uint32_t w, std::uint32_t* out,
                     int count) {
    // One weight serves the whole row, so the same register stands for both the low and high
    // pixels and needs no spread.
    const __m128i weight = _mm_set1_epi16(static_cast<short>(w));
    int i = 0;
    for (; i + 4 <= count; i += 4) store4(out + i, lerp4(load4(upper + i), load4(lower + i), weight, weight));
    blend_down_plain(upper + i, lower + i, w, out + i, count - i);
}

void over_sse2(const std::uint32_t* source, std::uint32_t* under, int count) {
    int i = 0;
    for (; i + 4 <= count; i += 4) store4(under + i, over4(load4(source + i), load4(under + i)));
    over_plain(source + i, under + i, count - i);
}

void blend_down_over_sse2(const std::uint32_t* upper, const std::uint32_t* lower, std::uint32_t w, std::uint32_t* under,
                          int count) {
    const __m128i weight = _mm_set1_epi16(static_cast<short>(w));
    int i = 0;
    for (; i + 4 <= count; i += 4)
        store4(under + i, over4(lerp4(load4(upper + i), load4(lower + i), weight, weight), load4(under + i)));
    blend_down_over_plain(upper + i, lower + i, w, under + i, count - i);
}

// Four pixels' 16-bit channels, two pixels a register, weighed by `weights` (r, g, b, 0 twice): the
// four weighted sums.
inline __m128i weigh4(__m128i low, __m128i high, __m128i weights) {
    // The multiply-add leaves two 32-bit sums per pixel: r and g weighed together, then b with the
    // zero-weighted fourth channel. `first` is rg0, b0, rg1, b1.
    const __m128 first = _mm_castsi128_ps(_mm_madd_epi16(low, weights));
    const __m128 second = _mm_castsi128_ps(_mm_madd_epi16(high, weights));
    // The float shuffle is used because it picks from two registers at once; the casts only
    // relabel bits and convert no numbers.
    const __m128i rg = _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i b = _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_add_epi32(rg, b);
}

void luma_sse2(const std::uint8_t* rgba, std::uint8_t* y, int count) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights = _mm_setr_epi16(kYr, kYg, kYb, 0, kYr, kYg, kYb, 0);
    const __m128i bias = _mm_set1_epi32(kLumaBias);
    auto four = [&](const std::uint8_t* at) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i sum = weigh4(_mm_unpacklo_epi8(pixels, zero), _mm_unpackhi_epi8(pixels, zero), weights);
        return _mm_srai_epi32(_mm_add_epi32(sum, bias), kShift);
    };
    int i = 0;
    for (; i + 16 <= count; i += 16, rgba += 64) {
        // Luma lies in 16..235, so neither the signed pack to 16 bits nor the unsigned one to
        // bytes alters a value.
        const __m128i first = _mm_packs_epi32(four(rgba), four(rgba + 16));
        const __m128i second = _mm_packs_epi32(four(rgba + 32), four(rgba + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + i), _mm_packus_epi16(first, second));
    }
    // `rgba` was advanced inside the loop and `y` was not, hence the offset on `y` alone.
    luma_plain(rgba, y + i, count - i);
}

void chroma_sse2(const std::uint8_t* upper, const std::uint8_t* lower, std::uint8_t* u, std::uint8_t* v, int pairs) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i u_weights = _mm_setr_epi16(kUr, kUg, kUb, 0, kUr, kUg, kUb, 0);
    const __m128i v_weights = _mm_setr_epi16(kVr, kVg, kVb, 0, kVr, kVg, kVb, 0);
    const __m128i bias = _mm_set1_epi32(kChromaBias);
    // Two blocks' channel sums from four pixels of each row.
    auto blocks = [&](const std::uint8_t* top, const std::uint8_t* bottom) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom));
        const __m128i first = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
        const __m128i second = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
        // `first` holds the column sums 0 and 1, `second` 2 and 3. Regrouped as 0, 2 and 1, 3, one
        // add gives blocks 0 + 1 and 2 + 3. Sums reach 1020, well inside the signed 16 bits that
        // weigh4 needs.
        return _mm_add_epi16(_mm_unpacklo_epi64(first, second), _mm_unpackhi_epi64(first, second));
    };
    // Turns the channel sums of eight blocks into eight samples of one plane. The same sums serve
    // U and V, and only the weights differ.
    auto plane = [&](__m128i b01, __m128i b23, __m128i b45, __m128i b67, __m128i weights) {
        auto sums = [&](__m128i x, __m128i y) {
            return _mm_srai_epi32(_mm_add_epi32(weigh4(x, y, weights), bias), kChromaShift);
        };
        const __m128i words = _mm_packs_epi32(sums(b01, b23), sums(b45, b67));
        // Both halves of the result hold the same eight bytes, and the caller stores just the low
        // half.
        return _mm_packus_epi16(words, words);
    };
    int i = 0;
    for (; i + 8 <= pairs; i += 8, upper += 64, lower += 64) {
        const __m128i b01 = blocks(upper, lower), b23 = blocks(upper + 16, lower + 16);
        const __m128i b45 = blocks(upper + 32, lower + 32), b67 = blocks(upper + 48, lower + 48);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u + i), plane(b01, b23, b45, b67, u_weights));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v + i), plane(b01, b23, b45, b67, v_weights));
    }
    chroma_plain(upper, lower, u + i, v + i, pairs - i);
}

constexpr PixelRows kSse2{filter_sse2, blend_down_sse2, over_sse2, blend_down_over_sse2, luma_sse2, chroma_sse2};

// Lets single functions use AVX2 while the rest is built for the baseline. Code marked with it may
// run only after the processor check in runnable_pixel_rows.
#define VX_AVX2 __attribute__((target("avx2")))

// The SSE2 kernels' arithmetic eight pixels at a time. Unpacking and packing stay within each 128-bit
// half, so pixels keep their order, as long as the weights are spread the same way.
VX_AVX2 inline void spread8(__m256i weights, __m256i& low, __m256i& high) {
    // Over weights w0..w7, `low` serves pixels 0, 1, 4, 5 and `high` pixels 2, 3, 6, 7, which is
    // how unpacking splits the pixels in lerp8 and over8.
    const __m256i halves = _mm256_packs_epi32(weights, weights);
    const __m256i pairs = _mm256_unpacklo_epi16(halves, halves);
    low = _mm256_unpacklo_epi32(pairs, pairs);
    high = _mm256_unpackhi_epi32(pairs, pairs);
}

VX_AVX2 inline __m256i lerp16x(__m256i a, __m256i b, __m256i w) {
    const __m256i v = _mm256_sub_epi16(_mm256_set1_epi16(256), w);
    const __m256i sum =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, v), _mm256_mullo_epi16(b, w)), _mm256_set1_epi16(128));
    return _mm256_srli_epi16(sum, 8);
}

VX_AVX2 inline __m256i lerp8(__m256i a, __m256i b, __m256i w_low, __m256i w_high) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = lerp16x(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), w_low);
    const __m256i high = lerp16x(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), w_high);
    return _mm256_packus_epi16(low, high);
}

VX_AVX2 inline __m256i over8(__m256i source, __m256i under) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alpha = _mm256_srli_epi32(source, 24);
    const __m256i kept = _mm256_sub_epi32(_mm256_set1_epi32(256), _mm256_add_epi32(alpha, _mm256_srli_epi32(alpha, 7)));
    __m256i f_low, f_high;
    spread8(kept, f_low, f_high);
    const __m256i half = _mm256_set1_epi16(128);
    const __m256i low =
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(under, zero), f_low), half), 8);
    const __m256i high =
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(under, zero), f_high), half), 8);
    return _mm256_add_epi32(source, _mm256_packus_epi16(low, high));
}

VX_AVX2 inline __m256i load8(const std::uint32_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}
VX_AVX2 inline void store8(std::uint32_t* at, __m256i value) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), value);
}

VX_AVX2 void filter_avx2(const std::uint32_t* row, const std::int32_t* x0, const std::int32_t* w, std::uint32_t* out,
                         int count) {
    // These lambdas do not carry the target attribute themselves and keep to 128-bit SSE2
    // intrinsics. An AVX2 intrinsic here could be refused by a compiler that does not pass the
    // attribute on to lambdas.
    auto pair = [&](int i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x0[i])); };
    auto taps = [&](int i, __m128i& a, __m128i& b) {
        const __m128i first = _mm_unpacklo_epi32(pair(i), pair(i + 1));
        const __m128i second = _mm_unpacklo_epi32(pair(i + 2), pair(i + 3));
        a = _mm_unpacklo_epi64(first, second);
        b = _mm_unpackhi_epi64(first, second);
    };
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i a0, b0, a1, b1;
        taps(i, a0, b0);
        taps(i + 4, a1, b1);
        // Columns 0..3 go in the lower half and 4..7 in the upper, matching the order in which
        // spread8 takes the weights.
        const __m256i a = _mm256_inserti128_si256(_mm256_castsi128_si256(a0), a1, 1);
        const __m256i b = _mm256_inserti128_si256(_mm256_castsi128_si256(b0), b1, 1);
        __m256i w_low, w_high;
        spread8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i)), w_low, w_high);
        store8(out + i, lerp8(a, b, w_low, w_high));
    }
    // At most seven columns are left. A count of 15 is done as 8 here, 4 in SSE2 and 3 in the
    // plain loop.
    filter_sse2(row, x0 + i, w + i, out + i, count - i);
}

VX_AVX2 void blend_down_avx2(const std::uint32_t* upper, const std::uint32_t* lower, std::uint32_t w,
                             std::uint32_t* out, int count) {
    const __m256i weight = _mm256_set1_epi16(static_cast<short>(w));
    int i = 0;
    for (; i + 8 <= count; i += 8) store8(out + i, lerp8(load8(upper + i), load8(lower + i), weight, weight));
    blend_down_sse2(upper + i, lower + i, w, out + i, count - i);
}

VX_AVX2 void over_avx2(const std::uint32_t* source, std::uint32_t* under, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8) store8(under + i, over8(load8(source + i), load8(under + i)));
    over_sse2(source + i, under + i, count - i);
}

VX_AVX2 void blend_down_over_avx2(const std::uint32_t* upper, const std::uint32_t* lower, std::uint32_t w,
                                  std::uint32_t* under, int count) {
    const __m256i weight = _mm256_set1_epi16(static_cast<short>(w));
    int i = 0;
    for (; i + 8 <= count; i += 8)
        store8(under + i, over8(lerp8(load8(upper + i), load8(lower + i), weight, weight), load8(under + i)));
    blend_down_over_sse2(upper + i, lower + i, w, under + i, count - i);
}

// Eight pixels' luma, as 32-bit values in order.
VX_AVX2 inline __m256i luma8(const std::uint8_t* at) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i weights = _mm256_setr_epi16(kYr, kYg, kYb, 0, kYr, kYg, kYb, 0, kYr, kYg, kYb, 0, kYr, kYg, kYb, 0);
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256 first = _mm256_castsi256_ps(_mm256_madd_epi16(_mm256_unpacklo_epi8(pixels, zero), weights));
    const __m256 second = _mm256_castsi256_ps(_mm256_madd_epi16(_mm256_unpackhi_epi8(pixels, zero), weights));
    // Unpacking put pixels 0, 1, 4, 5 in `first` and 2, 3, 6, 7 in `second`. The shuffle also
    // works per half, so it restores 0..3 and 4..7 and no permutation is needed yet.
    const __m256i rg = _mm256_castps_si256(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i b = _mm256_castps_si256(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(rg, b), _mm256_set1_epi32(kLumaBias)), kShift);
}

VX_AVX2 void luma_avx2(const std::uint8_t* rgba, std::uint8_t* y, int count) {
    // Packing works within each half: four samples of each eight land in each half, put back in order
    // by one permutation at the end.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int i = 0;
    for (; i + 32 <= count; i += 32, rgba += 128) {
        const __m256i first = _mm256_packs_epi32(luma8(rgba), luma8(rgba + 32));
        const __m256i second = _mm256_packs_epi32(luma8(rgba + 64), luma8(rgba + 96));
        // After both packs the groups of four begin at samples 0, 8, 16, 24, then 4, 12, 20, 28.
        // Taking units 0, 4, 1, 5, 2, 6, 3, 7 makes them 0, 4, 8 and so on up to 28.
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(first, second), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + i), bytes);
    }
    luma_sse2(rgba, y + i, count - i);
}

// Chroma uses the SSE2 kernel in this table too.
constexpr PixelRows kAvx2{filter_avx2, blend_down_avx2, over_avx2, blend_down_over_avx2, luma_avx2, chroma_sse2};

#endif

}  // namespace

const PixelRows& plain_pixel_rows() { return kPlain; }

// The order is relied on: fast_pixel_rows takes the last entry, so a new set belongs after the
// slower ones. The plain set is present on every build, so the list is never empty.
std::vector<NamedPixelRows> runnable_pixel_rows() {
    std::vector<NamedPixelRows> sets{{"plain", &kPlain}};
#if defined(__SSE2__)
    sets.push_back({"SSE2", &kSse2});
    // Asks the processor at run time, since being compiled in does not mean the machine can
    // execute it.
    if (__builtin_cpu_supports("avx2")) sets.push_back({"AVX2", &kAvx2});
#endif
    return sets;
}

const PixelRows& fast_pixel_rows() {
    // Initialised once, even if several threads arrive together. The temporary vector is gone
    // afterwards, but the pointer copied from it refers to a constant table that lasts as long as
    // the program.
    static const PixelRows* const fastest = runnable_pixel_rows().back().rows;
    return *fastest;
}

}  // namespace vx::platform::encode
