#pragma once
// What the stitcher compares instead of pixels: every pixel row cut into at most 24 short cells, each
// reduced to a halved average colour, a min/max signature and a flat flag, and a detail count per row.
// Comparing cells keeps the offset search cheap and tolerant of dithering and anti-aliasing.
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/result/result.hpp"

namespace vx::scroll {

struct FrameFeatures {
    std::vector<std::uint8_t> averages;    // 3 a cell: channel sums ÷ pixel count, halved (0..127)
    std::vector<std::uint8_t> signatures;  // 6 a cell: minimum of channels 0..2, then maximum
    std::vector<std::uint8_t> flat;        // 1 a cell: every pixel equals the first (at least two pixels)
    std::vector<std::uint8_t> detail;      // 1 a row: non-flat cells left of the scroll-bar margin, saturating
    // The averages and flat flags again, as whole-row comparisons read them (`rows_match_bits`).
    std::vector<std::uint32_t> average_words;  // 1 a cell and 3 spare: the three averages, the fourth byte zero
    std::vector<std::uint32_t> flat_bits;      // 1 a row: bit c for a flat cell in column c (at most 24)
    std::uint64_t cols = 0;
    std::uint64_t cell_width = 0;
    std::uint64_t usable_cols = 0;

    std::uint64_t rows() const { return detail.size(); }
    std::uint64_t index(std::uint64_t row, std::uint64_t column) const { return row * cols + column; }
    bool is_flat(std::uint64_t row, std::uint64_t column) const { return flat[index(row, column)] != 0; }
};

// Frames are packed RGBA rows, four bytes a pixel.
Result<FrameFeatures> analyse_frame(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height);
// The same into features kept from an earlier frame, whose lists are reused rather than made anew.
Result<void> analyse_frame_into(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                                FrameFeatures& features);

// Inline: the offset search and the static-region counters call these tens of thousands of times a frame.
inline bool cells_match(const FrameFeatures& a, std::uint64_t row_a, std::uint64_t column, const FrameFeatures& b,
                        std::uint64_t row_b) {
    const std::uint64_t ia = a.index(row_a, column), ib = b.index(row_b, column);
#if defined(__SSE2__)
    // All nine bytes at once: the signature in the low half, the averages in the high one, each byte's
    // distance less its allowance (1 for an average, 6 for a signature byte) must leave nothing.
    std::uint64_t sig_a = 0, sig_b = 0;
    std::uint32_t avg_a = 0, avg_b = 0;
    std::memcpy(&sig_a, &a.signatures[ia * 6], 6);
    std::memcpy(&sig_b, &b.signatures[ib * 6], 6);
    std::memcpy(&avg_a, &a.averages[ia * 3], 3);
    std::memcpy(&avg_b, &b.averages[ib * 3], 3);
    const __m128i x = _mm_set_epi64x(static_cast<long long>(avg_a), static_cast<long long>(sig_a));
    const __m128i y = _mm_set_epi64x(static_cast<long long>(avg_b), static_cast<long long>(sig_b));
    const __m128i distance = _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
    const __m128i allowed = _mm_set_epi64x(0x010101, 0x060606060606);
    const __m128i over = _mm_subs_epu8(distance, allowed);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())) == 0xFFFF;
#else
    auto gap = [](std::uint8_t x, std::uint8_t y) { return x > y ? x - y : y - x; };
    const std::uint8_t* avg_a = &a.averages[ia * 3];
    const std::uint8_t* avg_b = &b.averages[ib * 3];
    for (int i = 0; i < 3; ++i)
        if (gap(avg_a[i], avg_b[i]) > 1) return false;
    const std::uint8_t* sig_a = &a.signatures[ia * 6];
    const std::uint8_t* sig_b = &b.signatures[ib * 6];
    for (int i = 0; i < 6; ++i)
        if (gap(sig_a[i], sig_b[i]) > 6) return false;
    return true;
#endif
}
std::array<std::uint8_t, 6> cell_signature(const FrameFeatures& features, std::uint64_t row, std::uint64_t column);
// `mask` is a flag per cell of `a` (empty for none); masked cells are left out of the comparison.
inline bool rows_match(const FrameFeatures& a, std::uint64_t row_a, const FrameFeatures& b, std::uint64_t row_b,
                       std::span<const std::uint8_t> mask) {
    auto gap = [](std::uint8_t x, std::uint8_t y) { return x > y ? x - y : y - x; };
    const std::uint64_t n = a.usable_cols < b.usable_cols ? a.usable_cols : b.usable_cols;
    if (n == 0) return false;
    std::uint64_t sampled = 0;
    std::uint64_t matched = 0;
    for (std::uint64_t c = 0; c < n; ++c) {
        const std::uint64_t ia = a.index(row_a, c);
        const std::uint64_t ib = b.index(row_b, c);
        if (a.flat[ia] != 0 && b.flat[ib] != 0) continue;
        if (ia < mask.size() && mask[ia] != 0) continue;
        ++sampled;
        const std::uint8_t* avg_a = &a.averages[ia * 3];
        const std::uint8_t* avg_b = &b.averages[ib * 3];
        if (gap(avg_a[0], avg_b[0]) <= 1 && gap(avg_a[1], avg_b[1]) <= 1 && gap(avg_a[2], avg_b[2]) <= 1) ++matched;
    }
    const std::uint64_t needed = n < 4 ? n : 4;
    return sampled >= needed && 5 * matched >= 4 * sampled;
}

// --- whole runs of cells at once ----------------------------------------------------------------------
// The per-frame passes compare every cell of a frame, and the offset search tens of thousands of row
// pairs; these give the answers of `cells_match` and `rows_match` for many cells at a time, without
// per-cell index arithmetic and branches.

// `out[i]` = whether cell `first_a + i` of `a` matches cell `first_b + i` of `b` as `cells_match` says
// (cells counted row by row: `index(row, column)`).
void match_cell_run(const FrameFeatures& a, std::uint64_t first_a, const FrameFeatures& b, std::uint64_t first_b,
                    std::span<std::uint8_t> out);

// A bit per cell column, set where `flags` (a flag per cell, as the mask of `rows_match`) is set; a row
// past the end of `flags` gets the flags it has.
std::vector<std::uint32_t> row_bits(std::span<const std::uint8_t> flags, std::uint64_t cols, std::uint64_t rows);
// A bit per column (of the first `n`) whose averages match within one on every channel.
std::uint32_t matching_averages(const FrameFeatures& a, std::uint64_t row_a, const FrameFeatures& b,
                                std::uint64_t row_b, std::uint64_t n);
inline std::uint32_t count_bits(std::uint32_t x) {
    // Without a population-count instruction in the baseline instruction set, std::popcount is a call.
    x = x - ((x >> 1) & 0x5555'5555U);
    x = (x & 0x3333'3333U) + ((x >> 2) & 0x3333'3333U);
    x = (x + (x >> 4)) & 0x0F0F'0F0FU;
    return (x * 0x0101'0101U) >> 24;
}
// `rows_match` of two analysed frames, `masked` the mask's bits of `row_a` (see `row_bits`).
inline bool rows_match_bits(const FrameFeatures& a, std::uint64_t row_a, const FrameFeatures& b, std::uint64_t row_b,
                            std::uint32_t masked) {
    const std::uint64_t n = a.usable_cols < b.usable_cols ? a.usable_cols : b.usable_cols;
    if (n == 0) return false;
    const std::uint32_t columns = n >= 32 ? ~0U : (1U << n) - 1;
    const std::uint32_t counted = columns & ~((a.flat_bits[row_a] & b.flat_bits[row_b]) | masked);
    const std::uint32_t sampled = count_bits(counted);
    const std::uint32_t matched = count_bits(counted & matching_averages(a, row_a, b, row_b, n));
    const std::uint32_t needed = n < 4 ? static_cast<std::uint32_t>(n) : 4;
    return sampled >= needed && 5 * matched >= 4 * sampled;
}

// Eight keys for an average colour, each channel quantised in two ways so that neighbours across a
// quantisation step still share a key. Duplicates are kept: each counts in the vote.
std::array<std::uint32_t, 8> colour_keys(std::span<const std::uint8_t, 3> average);

// The cell grid of a frame width (width ≥ 1).
struct CellGrid {
    std::uint64_t cell_width;
    std::uint64_t cols;
    std::uint64_t usable_cols;
};
CellGrid cell_grid(std::uint64_t width);

}  // namespace vx::scroll
