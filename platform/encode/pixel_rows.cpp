#include "platform/encode/pixel_rows.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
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
constexpr int kYr = 5983, kYg = 20127, kYb = 2032;
constexpr int kUr = -3298, kUg = -11094, kUb = 14392;
constexpr int kVr = 14392, kVg = -13072, kVb = -1320;
constexpr int kLumaBias = (16 << kShift) + (1 << (kShift - 1));
// Chroma weighs the sum of four pixels: two more bits of shift.
constexpr int kChromaShift = kShift + 2;
constexpr int kChromaBias = (128 << kChromaShift) + (1 << (kChromaShift - 1));

void filter_plain(const std::uint32_t* row, const std::int32_t* x0, const std::int32_t* w, std::uint32_t* out,
                  int count) {
    for (int i = 0; i < count; ++i) out[i] = lerp(row[x0[i]], row[x0[i] + 1], static_cast<std::uint32_t>(w[i]));
}

void blend_down_plain(const std::uint32_t* upper, const std::uint32_t* lower, std::uint32_t w, std::uint32_t* out,
                      int count) {
    for (int i = 0; i < count; ++i) out[i] = lerp(upper[i], lower[i], w);
}

void over_plain(const std::uint32_t* source, std::uint32_t* under, int count) {
    for (int i = 0; i < count; ++i) under[i] = over(source[i], under[i]);
}

void blend_down_over_plain(const std::uint32_t* upper, const std::uint32_t* lower, std::uint32_t w,
                           std::uint32_t* under, int count) {
    for (int i = 0; i < count; ++i) under[i] = over(lerp(upper[i], lower[i], w), under[i]);
}

void luma_plain(const std::uint8_t* rgba, std::uint8_t* y, int count) {
    for (int i = 0; i < count; ++i, rgba += 4)
        y[i] = static_cast<std::uint8_t>((kYr * rgba[0] + kYg * rgba[1] + kYb * rgba[2] + kLumaBias) >> kShift);
}

void chroma_plain(const std::uint8_t* upper, const std::uint8_t* lower, std::uint8_t* u, std::uint8_t* v, int pairs) {
    for (int i = 0; i < pairs; ++i, upper += 8, lower += 8) {
        const int r = upper[0] + upper[4] + lower[0] + lower[4];
        const int g = upper[1] + upper[5] + lower[1] + lower[5];
        const int b = upper[2] + upper[6] + lower[2] + lower[6];
        u[i] = static_cast<std::uint8_t>((kUr * r + kUg * g + kUb * b + kChromaBias) >> kChromaShift);
        v[i] = static_cast<std::uint8_t>((kVr * r + kVg * g + kVb * b + kChromaBias) >> kChromaShift);
    }
}

constexpr PixelRows kPlain{filter_plain, blend_down_plain, over_plain, blend_down_over_plain, luma_plain, chroma_plain};

#if defined(__SSE2__)

// Four weights (32-bit, 0..256) spread over the four 16-bit channels of the pixels they weigh: the
// first two pixels' in `low`, the last two's in `high`.
inline void spread(__m128i weights, __m128i& low, __m128i& high) {
    const __m128i halves = _mm_packs_epi32(weights, weights);
    const __m128i pairs = _mm_unpacklo_epi16(halves, halves);
    low = _mm_unpacklo_epi32(pairs, pairs);
    high = _mm_unpackhi_epi32(pairs, pairs);
}

// a × (256 − w) + b × w + 128, over 256, per 16-bit channel: never above 65,408, so it stays unsigned
// 16-bit, and gives what the plain lerp gives.
inline __m128i lerp16(__m128i a, __m128i b, __m128i w) {
    const __m128i v = _mm_sub_epi16(_mm_set1_epi16(256), w);
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, v), _mm_mullo_epi16(b, w)), _mm_set1_epi16(128));
    return _mm_srli_epi16(sum, 8);
}

inline __m128i lerp4(__m128i a, __m128i b, __m128i w_low, __m128i w_high) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = lerp16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), w_low);
    const __m128i high = lerp16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), w_high);
    return _mm_packus_epi16(low, high);
}

inline __m128i over4(__m128i source, __m128i under) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_srli_epi32(source, 24);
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
    auto pair = [&](int i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x0[i])); };
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        // Each column's two taps are neighbours: one 8-byte load each, then sorted into left and right.
        const __m128i first = _mm_unpacklo_epi32(pair(i), pair(i + 1));
        const __m128i second = _mm_unpacklo_epi32(pair(i + 2), pair(i + 3));
        const __m128i a = _mm_unpacklo_epi64(first, second);
        const __m128i b = _mm_unpackhi_epi64(first, second);
        __m128i w_low, w_high;
        spread(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i)), w_low, w_high);
        store4(out + i, lerp4(a, b, w_low, w_high));
    }
    filter_plain(row, x0 + i, w + i, out + i, count - i);
}

void blend_down_sse2(const std::uint32_t* upper, const std::uint32_t* lower, std::uint32_t w, std::uint32_t* out,
                     int count) {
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

void blend_down_over_sse2(const std::uint32_t* upper, const std::uint32_t* lower, std::uint32_t w,
                          std::uint32_t* under, int count) {
    const __m128i weight = _mm_set1_epi16(static_cast<short>(w));
    int i = 0;
    for (; i + 4 <= count; i += 4)
        store4(under + i, over4(lerp4(load4(upper + i), load4(lower + i), weight, weight), load4(under + i)));
    blend_down_over_plain(upper + i, lower + i, w, under + i, count - i);
}

// Four pixels' 16-bit channels, two pixels a register, weighed by `weights` (r, g, b, 0 twice): the
// four weighted sums.
inline __m128i weigh4(__m128i low, __m128i high, __m128i weights) {
    const __m128 first = _mm_castsi128_ps(_mm_madd_epi16(low, weights));
    const __m128 second = _mm_castsi128_ps(_mm_madd_epi16(high, weights));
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
        const __m128i first = _mm_packs_epi32(four(rgba), four(rgba + 16));
        const __m128i second = _mm_packs_epi32(four(rgba + 32), four(rgba + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + i), _mm_packus_epi16(first, second));
    }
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
        return _mm_add_epi16(_mm_unpacklo_epi64(first, second), _mm_unpackhi_epi64(first, second));
    };
    auto plane = [&](__m128i b01, __m128i b23, __m128i b45, __m128i b67, __m128i weights) {
        auto sums = [&](__m128i x, __m128i y) {
            return _mm_srai_epi32(_mm_add_epi32(weigh4(x, y, weights), bias), kChromaShift);
        };
        const __m128i words = _mm_packs_epi32(sums(b01, b23), sums(b45, b67));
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

#endif

}  // namespace

const PixelRows& plain_pixel_rows() { return kPlain; }

const PixelRows& fast_pixel_rows() {
#if defined(__SSE2__)
    return kSse2;
#else
    return kPlain;
#endif
}

}  // namespace vx::platform::encode
