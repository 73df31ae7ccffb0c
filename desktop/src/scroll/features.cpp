/*
 * Reduces a frame's pixels to statistics per cell and compares frames through those statistics.
 * `analyse_frame_into` lays the grid from `cell_grid` over each pixel row, sums each cell with the
 * routine `pick_sum_cell` chose, and stores averages and flat flags twice: as byte lists and as
 * packed words and bits. `match_cell_run` reads the byte lists for long runs of cells,
 * `matching_averages` the packed words for one pair of rows, and `row_bits` brings a mask into the
 * same bit-per-column form. The vector loops must agree exactly with the plain loops, which finish
 * their leftovers.
 */
#include "desktop/src/scroll/features.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vx::scroll {

namespace {

// Both divisions in `cell_grid` round so that a row never gets more cells than this. A row's flat
// flags share one 32-bit word, one bit a column, so a limit above 32 would shift past the word.
constexpr std::uint64_t kMaxCells = 24;

// The starting values are the neutral ones, minimum 255 and maximum 0, so the first pixel replaces
// them and a cell can be built up in several calls.
struct CellSums {
    std::array<std::uint32_t, 3> sum{};
    std::array<std::uint8_t, 3> lo{255, 255, 255};
    std::array<std::uint8_t, 3> hi{};
    // Compares all four bytes of a pixel, so a change in the fourth channel alone makes a cell
    // non-flat although sums, minima and maxima leave that channel out.
    bool differs = false;
};

// Adds to whatever `out` already holds. `first` is passed in because the leftover pixels of a
// vector loop must be compared with the first pixel of the whole cell, not with the first
// leftover.
void add_pixels_plain(const std::uint8_t* p, std::uint64_t count, std::uint32_t first, CellSums& out) {
    for (std::uint64_t i = 0; i < count; ++i, p += 4) {
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, p, 4);
        out.differs = out.differs || pixel != first;
        for (int c = 0; c < 3; ++c) {
            out.sum[c] += p[c];
            out.lo[c] = std::min(out.lo[c], p[c]);
            out.hi[c] = std::max(out.hi[c], p[c]);
        }
    }
}

// Every pixel is read once per frame, so this is the analysis's hot loop: four pixels at a time, sums
// in 16-bit lanes widened before they could overflow, and the four pixel lanes folded together with
// shuffles rather than one by one.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VX_SCROLL_AVX2 1
// The same eight pixels at a time, for processors with AVX2 (chosen once, at the first frame).
__attribute__((target("avx2"))) CellSums sum_cell_avx2(const std::uint8_t* p, std::uint64_t count) {
    CellSums out;
    std::uint32_t first = 0;
    // Reads a pixel before looking at `count`, so a cell must have at least one.
    std::memcpy(&first, p, 4);
    const std::uint64_t octets = count / 8;
    if (octets > 0) {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i first8 = _mm256_set1_epi32(static_cast<int>(first));
        __m256i lo = _mm256_set1_epi8(static_cast<char>(0xFF));
        __m256i hi = zero;
        __m256i same = _mm256_set1_epi32(-1);
        __m256i wide = zero;  // 32-bit sums of channels 0..3, in each 128-bit half
        const std::uint8_t* at = p;
        for (std::uint64_t done = 0; done < octets;) {
            // Per 16-bit lane as in the four-pixel loop; the two 128-bit halves meet only once widened.
            const std::uint64_t steps = std::min<std::uint64_t>(64, octets - done);
            __m256i sum16 = zero;
            for (std::uint64_t step = 0; step < steps; ++step, at += 32) {
                const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
                lo = _mm256_min_epu8(lo, v);
                hi = _mm256_max_epu8(hi, v);
                same = _mm256_and_si256(same, _mm256_cmpeq_epi32(v, first8));
                // Each step adds two pixels into every lane: in each half, lanes 0 to 3 collect
                // pixels 0 and 2, lanes 4 to 7 pixels 1 and 3.
                sum16 = _mm256_add_epi16(
                    sum16, _mm256_add_epi16(_mm256_unpacklo_epi8(v, zero), _mm256_unpackhi_epi8(v, zero)));
            }
            // Adds the upper four lanes onto the lower four, leaving one sum a channel there. The
            // upper lanes are now meaningless, and the unpack below reads the lower ones alone.
            sum16 = _mm256_add_epi16(sum16, _mm256_srli_si256(sum16, 8));
            wide = _mm256_add_epi32(wide, _mm256_unpacklo_epi16(sum16, zero));
            done += steps;
        }
        __m128i lo4 = _mm_min_epu8(_mm256_castsi256_si128(lo), _mm256_extracti128_si256(lo, 1));
        __m128i hi4 = _mm_max_epu8(_mm256_castsi256_si128(hi), _mm256_extracti128_si256(hi, 1));
        // 0x4E swaps the 64-bit halves and 0xB1 the neighbouring 32-bit lanes, so after both folds
        // the lowest lane holds each channel's minimum over all pixels read.
        lo4 = _mm_min_epu8(lo4, _mm_shuffle_epi32(lo4, 0x4E));
        lo4 = _mm_min_epu8(lo4, _mm_shuffle_epi32(lo4, 0xB1));
        hi4 = _mm_max_epu8(hi4, _mm_shuffle_epi32(hi4, 0x4E));
        hi4 = _mm_max_epu8(hi4, _mm_shuffle_epi32(hi4, 0xB1));
        const __m128i wide4 = _mm_add_epi32(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
        const auto lows = static_cast<std::uint32_t>(_mm_cvtsi128_si32(lo4));
        const auto highs = static_cast<std::uint32_t>(_mm_cvtsi128_si32(hi4));
        alignas(16) std::array<std::uint32_t, 4> sums{};
        _mm_store_si128(reinterpret_cast<__m128i*>(sums.data()), wide4);
        for (int c = 0; c < 3; ++c) {
            out.sum[c] = sums[c];
            out.lo[c] = static_cast<std::uint8_t>(lows >> (8 * c));
            out.hi[c] = static_cast<std::uint8_t>(highs >> (8 * c));
        }
        // A plain assignment, so it has to come before the leftover pixels, which can then still
        // set the flag. With no full group of eight it is skipped and the flag starts out false.
        out.differs = _mm256_movemask_epi8(same) != -1;
    }
    // A cell of 57 pixels gives 7 groups of eight; the plain loop starts at byte 224 and takes the
    // 1 pixel left.
    add_pixels_plain(p + octets * 32, count - octets * 8, first, out);
    return out;
}
#endif

// Has the same contract as the AVX2 routine, including the need for at least one pixel. Without
// SSE2 the whole cell goes through the plain loop.
CellSums sum_cell_sse2(const std::uint8_t* p, std::uint64_t count) {
    CellSums out;
    std::uint32_t first = 0;
    std::memcpy(&first, p, 4);
#if defined(__SSE2__)
    const std::uint64_t quads = count / 4;
    if (quads > 0) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i first4 = _mm_set1_epi32(static_cast<int>(first));
        __m128i lo = _mm_set1_epi8(static_cast<char>(0xFF));
        __m128i hi = zero;
        __m128i same = _mm_set1_epi32(-1);
        __m128i wide = zero;  // 32-bit sums of channels 0..3
        const std::uint8_t* at = p;
        for (std::uint64_t done = 0; done < quads;) {
            // 64 steps add at most 64 × 2 × 255 to a lane, and folding the two halves doubles that:
            // still below 65536.
            const std::uint64_t steps = std::min<std::uint64_t>(64, quads - done);
            __m128i sum16 = zero;
            for (std::uint64_t step = 0; step < steps; ++step, at += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
                lo = _mm_min_epu8(lo, v);
                hi = _mm_max_epu8(hi, v);
                same = _mm_and_si128(same, _mm_cmpeq_epi32(v, first4));
                sum16 = _mm_add_epi16(sum16, _mm_add_epi16(_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)));
            }
            sum16 = _mm_add_epi16(sum16, _mm_srli_si128(sum16, 8));
            wide = _mm_add_epi32(wide, _mm_unpacklo_epi16(sum16, zero));
            done += steps;
        }
        lo = _mm_min_epu8(lo, _mm_shuffle_epi32(lo, 0x4E));
        lo = _mm_min_epu8(lo, _mm_shuffle_epi32(lo, 0xB1));
        hi = _mm_max_epu8(hi, _mm_shuffle_epi32(hi, 0x4E));
        hi = _mm_max_epu8(hi, _mm_shuffle_epi32(hi, 0xB1));
        const auto lows = static_cast<std::uint32_t>(_mm_cvtsi128_si32(lo));
        const auto highs = static_cast<std::uint32_t>(_mm_cvtsi128_si32(hi));
        alignas(16) std::array<std::uint32_t, 4> sums{};
        _mm_store_si128(reinterpret_cast<__m128i*>(sums.data()), wide);
        for (int c = 0; c < 3; ++c) {
            out.sum[c] = sums[c];
            out.lo[c] = static_cast<std::uint8_t>(lows >> (8 * c));
            out.hi[c] = static_cast<std::uint8_t>(highs >> (8 * c));
        }
        // Sixteen bytes give sixteen mask bits, so all equal reads as 0xFFFF here, where the
        // 32-byte version fills the whole int and reads as -1.
        out.differs = _mm_movemask_epi8(same) != 0xFFFF;
    }
    add_pixels_plain(p + quads * 16, count - quads * 4, first, out);
#else
    add_pixels_plain(p, count, first, out);
#endif
    return out;
}

using SumCell = CellSums (*)(const std::uint8_t*, std::uint64_t);

// Asks the processor at run time, because the AVX2 routine is compiled in by its target attribute
// even when the rest of the build assumes no AVX2.
SumCell pick_sum_cell() {
#if defined(VX_SCROLL_AVX2)
    if (__builtin_cpu_supports("avx2")) return sum_cell_avx2;
#endif
    return sum_cell_sse2;
}

}  // namespace

// A width of 1920 gives cells of 80 pixels, 24 columns, a margin of 120 and (1920 - 120) / 80 = 22
// usable columns. A width of 0 would make `cell_width` 0 and the next line divide by it, so
// callers must rule it out.
CellGrid cell_grid(std::uint64_t width) {
    const std::uint64_t cell_width = (width + kMaxCells - 1) / kMaxCells;
    const std::uint64_t cols = (width + cell_width - 1) / cell_width;
    // The right edge is where a scroll bar sits: its thumb moves with every scroll and would look like content.
    const std::uint64_t margin = std::min(width / 2, std::max<std::uint64_t>(width / 16, 16));
    // Rounds down, so a cell that reaches even partly into the margin is not usable. At least one
    // column stays usable however narrow the frame.
    const std::uint64_t usable = std::min(cols, std::max<std::uint64_t>(1, (width - margin) / cell_width));
    return {cell_width, cols, usable};
}

Result<FrameFeatures> analyse_frame(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height) {
    FrameFeatures features;
    VX_TRY_VOID(analyse_frame_into(bytes, width, height, features));
    return features;
}

// The size check comes before any write, so a refused frame leaves `features` as the previous
// frame left it. Bytes beyond the last row are ignored.
Result<void> analyse_frame_into(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                                FrameFeatures& features) {
    // Widened before multiplying, since four times a large 32-bit width would wrap.
    const std::uint64_t row_bytes = std::uint64_t{width} * 4;
    if (width == 0 || height == 0 || bytes.size() < row_bytes * height)
        return std::unexpected(failure(FailureKind::invalid, "a frame's pixels do not fill its size"));
    static const SumCell sum_cell = pick_sum_cell();
    const CellGrid grid = cell_grid(width);
    features.cols = grid.cols;
    features.cell_width = grid.cell_width;
    features.usable_cols = grid.usable_cols;
    const std::uint64_t cells = grid.cols * height;
    // When the lists are reused, resizing keeps old values, which is harmless because the loop
    // below overwrites every entry except the spare words, whose comparison bits are dropped.
    features.averages.resize(cells * 3);
    features.signatures.resize(cells * 6);
    features.flat.resize(cells);
    features.detail.resize(height);
    // Three spare words: a row's last read of four words stays inside (see `matching_averages`).
    features.average_words.resize(cells + 3);
    features.flat_bits.resize(height);

    // These cursors run through the whole frame and are never set back at a row's start. That
    // works because cells lie row by row without gaps, as `FrameFeatures::index` counts them, so
    // each cursor must advance exactly once a cell.
    std::uint8_t* average = features.averages.data();
    std::uint8_t* signature = features.signatures.data();
    std::uint8_t* flat = features.flat.data();
    std::uint32_t* average_word = features.average_words.data();
    for (std::uint64_t y = 0; y < height; ++y) {
        const std::uint8_t* row = bytes.data() + y * row_bytes;
        unsigned detail = 0;
        std::uint32_t flat_bits = 0;
        for (std::uint64_t c = 0; c < grid.cols; ++c) {
            const std::uint64_t x0 = c * grid.cell_width;
            // The last cell may be narrower: at width 1366 cells are 57 pixels wide and the 24th
            // has 55. It is never empty, because `cols` is rounded up from the same width, so
            // dividing by `count` below cannot meet zero.
            const std::uint64_t x1 = std::min<std::uint64_t>(width, x0 + grid.cell_width);
            const std::uint8_t* p = row + x0 * 4;
            const std::uint64_t count = x1 - x0;
            CellSums sums = sum_cell(p, count);
            const std::uint32_t s0 = sums.sum[0], s1 = sums.sum[1], s2 = sums.sum[2];
            const std::uint8_t lo0 = sums.lo[0], lo1 = sums.lo[1], lo2 = sums.lo[2];
            const std::uint8_t hi0 = sums.hi[0], hi1 = sums.hi[1], hi2 = sums.hi[2];
            const bool differs = sums.differs;
            // Both steps round down: 57 pixels summing to 11457 average 201 and are stored as 100.
            // Halving also widens the tolerance of later comparisons: 200 and 203 become 100 and
            // 101, which still match within one.
            average[0] = static_cast<std::uint8_t>((s0 / count) >> 1);
            average[1] = static_cast<std::uint8_t>((s1 / count) >> 1);
            average[2] = static_cast<std::uint8_t>((s2 / count) >> 1);
            signature[0] = lo0;
            signature[1] = lo1;
            signature[2] = lo2;
            signature[3] = hi0;
            signature[4] = hi1;
            signature[5] = hi2;
            *flat = count >= 2 && !differs ? 1 : 0;
            // A one-pixel cell is never flat, so in frames at most 24 pixels wide every usable
            // cell counts as detail.
            if (c < grid.usable_cols && *flat == 0) ++detail;
            *average_word =
                std::uint32_t{average[0]} | std::uint32_t{average[1]} << 8 | std::uint32_t{average[2]} << 16;
            flat_bits |= std::uint32_t{*flat} << c;
            average += 3;
            signature += 6;
            ++flat;
            ++average_word;
        }
        // With at most 24 columns the cap is not reached; it protects the narrowing to a byte
        // should the grid become finer.
        features.detail[y] = static_cast<std::uint8_t>(std::min(detail, 255U));
        features.flat_bits[y] = flat_bits;
    }
    return {};
}

// Row and column are not checked; both must lie inside the analysed grid.
std::array<std::uint8_t, 6> cell_signature(const FrameFeatures& features, std::uint64_t row, std::uint64_t column) {
    std::array<std::uint8_t, 6> out{};
    std::memcpy(out.data(), &features.signatures[features.index(row, column) * 6], 6);
    return out;
}

// Expects halved averages. 127 gives at most (127 + 2) / 4 = 32, which fits the six bits each
// channel has, whereas a byte of 254 would reach 64 and spill into the next channel. Averages 7
// and 8 fall into steps 1 and 2 in the first quantisation but both into 2 in the second, so
// colours one apart on any channels share a key.
std::array<std::uint32_t, 8> colour_keys(std::span<const std::uint8_t, 3> average) {
    // Bit i of a key's place chooses channel i's second quantisation.
    const std::array<std::uint32_t, 2> r = {average[0] / 4U, (average[0] + 2U) / 4U};
    const std::array<std::uint32_t, 2> g = {average[1] / 4U << 6, (average[1] + 2U) / 4U << 6};
    const std::array<std::uint32_t, 2> b = {average[2] / 4U << 12, (average[2] + 2U) / 4U << 12};
    return {r[0] | g[0] | b[0], r[1] | g[0] | b[0], r[0] | g[1] | b[0], r[1] | g[1] | b[0],
            r[0] | g[0] | b[1], r[1] | g[0] | b[1], r[0] | g[1] | b[1], r[1] | g[1] | b[1]};
}

namespace {

// Per byte, how far the distance of `x` and `y` goes past `allowance`: zero where it stays within.
void over_allowance(const std::uint8_t* x, const std::uint8_t* y, std::size_t count, std::uint8_t allowance,
                    std::uint8_t* out) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i allowed = _mm_set1_epi8(static_cast<char>(allowance));
    for (; i + 16 <= count; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i));
        // Saturating subtraction leaves zero in the direction that would go negative, so the OR of
        // both directions is the absolute distance. With an allowance of 6, bytes 10 and 17 leave
        // 1, and 10 and 16 leave 0.
        const __m128i distance = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_subs_epu8(distance, allowed));
    }
#endif
    for (; i < count; ++i) {
        const int distance = std::abs(int{x[i]} - int{y[i]});
        out[i] = static_cast<std::uint8_t>(distance > allowance ? distance - allowance : 0);
    }
}

// Looks at the three averages and skips the fourth byte. Only the build without SSE2 calls it,
// hence the attribute.
[[maybe_unused]] bool averages_close(std::uint32_t a, std::uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 1) return false;
    return true;
}

}  // namespace

// Both runs must lie inside their frames. A run longer than a row pairs equal columns only when
// both frames have the same `cols`. An empty `out` reads nothing.
void match_cell_run(const FrameFeatures& a, std::uint64_t first_a, const FrameFeatures& b, std::uint64_t first_b,
                    std::span<std::uint8_t> out) {
    // Chunks whose per-byte results stay in the first-level cache; a cell then reads its six signature
    // bytes as one word and its three average bytes as another (the 8 spare bytes take the last reads).
    constexpr std::size_t kChunk = 256;
    std::array<std::uint8_t, kChunk * 6 + 8> signature_over{};
    std::array<std::uint8_t, kChunk * 3 + 8> average_over{};
    for (std::size_t done = 0; done < out.size(); done += kChunk) {
        const std::size_t n = std::min(kChunk, out.size() - done);
        over_allowance(&a.signatures[(first_a + done) * 6], &b.signatures[(first_b + done) * 6], n * 6, 6,
                       signature_over.data());
        over_allowance(&a.averages[(first_a + done) * 3], &b.averages[(first_b + done) * 3], n * 3, 1,
                       average_over.data());
        for (std::size_t i = 0; i < n; ++i) {
            std::uint64_t signature = 0;
            std::uint32_t average = 0;
            std::memcpy(&signature, &signature_over[i * 6], 8);
            std::memcpy(&average, &average_over[i * 3], 4);
            // Each read also picks up bytes of the next cell, two from the signatures and one from
            // the averages; the masks drop them, or a neighbour's mismatch would count against
            // this cell.
            out[done + i] = ((signature & 0xFFFF'FFFF'FFFFULL) | (average & 0xFF'FFFFU)) == 0 ? 1 : 0;
        }
    }
}

// Rows beyond the end of `flags` keep zero, so an empty list means that nothing is masked.
std::vector<std::uint32_t> row_bits(std::span<const std::uint8_t> flags, std::uint64_t cols, std::uint64_t rows) {
    std::vector<std::uint32_t> bits(rows, 0);
    std::uint64_t r = 0;
#if defined(__SSE2__)
    // A row's flags (at most 32) as the two halves of one 32-byte read, while that read stays in `flags`.
    if (cols <= 32) {
        // Shifting a 32-bit one by 32 is undefined, so the full width is its own case.
        const std::uint32_t columns = cols == 32 ? ~0U : (1U << cols) - 1;
        // With 24 columns and 10 rows there are 240 flags: rows 0 to 8 can be read 32 bytes at a
        // time, while row 9 would read up to byte 248 and is left to the plain loop.
        for (; r < rows && r * cols + 32 <= flags.size(); ++r) {
            const std::uint8_t* row = flags.data() + r * cols;
            const __m128i zero = _mm_setzero_si128();
            const auto low = static_cast<std::uint32_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)), zero)));
            const auto high = static_cast<std::uint32_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16)), zero)));
            // The comparison marks the zero flags, so the bits are inverted; the column mask then
            // removes those that belong to the next row.
            bits[r] = ~(low | high << 16) & columns;
        }
    }
#endif
    for (; r < rows && r * cols < flags.size(); ++r) {
        const std::uint8_t* row = flags.data() + r * cols;
        const std::uint64_t n = std::min<std::uint64_t>({cols, flags.size() - r * cols, 32});
        std::uint32_t word = 0;
        for (std::uint64_t c = 0; c < n; ++c) word |= (row[c] != 0 ? 1U : 0U) << c;
        bits[r] = word;
    }
    return bits;
}

std::uint32_t matching_averages(const FrameFeatures& a, std::uint64_t row_a, const FrameFeatures& b,
                                std::uint64_t row_b, std::uint64_t n) {
    // Each frame uses its own `cols`, since their widths may differ. `n` must not exceed either of
    // them.
    const std::uint32_t* x = a.average_words.data() + row_a * a.cols;
    const std::uint32_t* y = b.average_words.data() + row_b * b.cols;
    std::uint32_t bits = 0;
#if defined(__SSE2__)
    // Four cells a read; the last read may run past the row (into the next row or the spare words),
    // and the bits of those cells are dropped.
    const __m128i one = _mm_set1_epi8(1);
    for (std::uint64_t c = 0; c < n; c += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + c));
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + c));
        const __m128i distance = _mm_or_si128(_mm_subs_epu8(p, q), _mm_subs_epu8(q, p));
        // A whole 32-bit lane has to be zero, so one channel out of tolerance rejects the cell.
        // The fourth byte is zero in both frames and never decides.
        const __m128i close = _mm_cmpeq_epi32(_mm_subs_epu8(distance, one), _mm_setzero_si128());
        bits |= static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(close))) << c;
    }
    // For 22 columns the last read covers columns 20 to 23, and this mask clears bits 22 and 23.
    return n >= 32 ? bits : bits & ((1U << n) - 1);
#else
    for (std::uint64_t c = 0; c < n; ++c)
        if (averages_close(x[c], y[c])) bits |= 1U << c;
    return bits;
#endif
}

}  // namespace vx::scroll
