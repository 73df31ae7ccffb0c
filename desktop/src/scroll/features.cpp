#include "desktop/src/scroll/features.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx::scroll {

namespace {

constexpr std::uint64_t kMaxCells = 24;

struct CellSums {
    std::array<std::uint32_t, 3> sum{};
    std::array<std::uint8_t, 3> lo{255, 255, 255};
    std::array<std::uint8_t, 3> hi{};
    bool differs = false;
};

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
// in 16-bit lanes widened before they could overflow.
CellSums sum_cell(const std::uint8_t* p, std::uint64_t count) {
    CellSums out;
    std::uint32_t first = 0;
    std::memcpy(&first, p, 4);
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i first4 = _mm_set1_epi32(static_cast<int>(first));
    __m128i lo = _mm_set1_epi8(static_cast<char>(0xFF));
    __m128i hi = zero;
    __m128i same = _mm_set1_epi32(-1);
    std::array<std::uint32_t, 4> wide{};
    std::uint64_t i = 0;
    while (i + 4 <= count) {
        // 64 steps add at most 64 × 2 × 255 to a lane: below 65536.
        __m128i sum16 = zero;
        for (int step = 0; step < 64 && i + 4 <= count; ++step, i += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * 4));
            lo = _mm_min_epu8(lo, v);
            hi = _mm_max_epu8(hi, v);
            same = _mm_and_si128(same, _mm_cmpeq_epi32(v, first4));
            sum16 = _mm_add_epi16(sum16, _mm_add_epi16(_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)));
        }
        alignas(16) std::array<std::uint16_t, 8> lanes{};
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes.data()), sum16);
        for (int c = 0; c < 4; ++c) wide[c] += std::uint32_t{lanes[c]} + lanes[c + 4];
    }
    if (i > 0) {
        alignas(16) std::array<std::uint8_t, 16> los{}, his{};
        _mm_store_si128(reinterpret_cast<__m128i*>(los.data()), lo);
        _mm_store_si128(reinterpret_cast<__m128i*>(his.data()), hi);
        for (int px = 0; px < 4; ++px)
            for (int c = 0; c < 3; ++c) {
                out.lo[c] = std::min(out.lo[c], los[px * 4 + c]);
                out.hi[c] = std::max(out.hi[c], his[px * 4 + c]);
            }
        for (int c = 0; c < 3; ++c) out.sum[c] = wide[c];
        out.differs = _mm_movemask_epi8(same) != 0xFFFF;
    }
    add_pixels_plain(p + i * 4, count - i, first, out);
#else
    add_pixels_plain(p, count, first, out);
#endif
    return out;
}

}  // namespace

CellGrid cell_grid(std::uint64_t width) {
    const std::uint64_t cell_width = (width + kMaxCells - 1) / kMaxCells;
    const std::uint64_t cols = (width + cell_width - 1) / cell_width;
    // The right edge is where a scroll bar sits: its thumb moves with every scroll and would look like content.
    const std::uint64_t margin = std::min(width / 2, std::max<std::uint64_t>(width / 16, 16));
    const std::uint64_t usable = std::min(cols, std::max<std::uint64_t>(1, (width - margin) / cell_width));
    return {cell_width, cols, usable};
}

Result<FrameFeatures> analyse_frame(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t row_bytes = std::uint64_t{width} * 4;
    if (width == 0 || height == 0 || bytes.size() < row_bytes * height)
        return std::unexpected(failure(FailureKind::invalid, "a frame's pixels do not fill its size"));
    const CellGrid grid = cell_grid(width);
    FrameFeatures features;
    features.cols = grid.cols;
    features.cell_width = grid.cell_width;
    features.usable_cols = grid.usable_cols;
    const std::uint64_t cells = grid.cols * height;
    features.averages.resize(cells * 3);
    features.signatures.resize(cells * 6);
    features.flat.resize(cells);
    features.detail.resize(height);

    std::uint8_t* average = features.averages.data();
    std::uint8_t* signature = features.signatures.data();
    std::uint8_t* flat = features.flat.data();
    for (std::uint64_t y = 0; y < height; ++y) {
        const std::uint8_t* row = bytes.data() + y * row_bytes;
        unsigned detail = 0;
        for (std::uint64_t c = 0; c < grid.cols; ++c) {
            const std::uint64_t x0 = c * grid.cell_width;
            const std::uint64_t x1 = std::min<std::uint64_t>(width, x0 + grid.cell_width);
            const std::uint8_t* p = row + x0 * 4;
            const std::uint64_t count = x1 - x0;
            CellSums sums = sum_cell(p, count);
            const std::uint32_t s0 = sums.sum[0], s1 = sums.sum[1], s2 = sums.sum[2];
            const std::uint8_t lo0 = sums.lo[0], lo1 = sums.lo[1], lo2 = sums.lo[2];
            const std::uint8_t hi0 = sums.hi[0], hi1 = sums.hi[1], hi2 = sums.hi[2];
            const bool differs = sums.differs;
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
            if (c < grid.usable_cols && *flat == 0) ++detail;
            average += 3;
            signature += 6;
            ++flat;
        }
        features.detail[y] = static_cast<std::uint8_t>(std::min(detail, 255U));
    }
    return features;
}

std::array<std::uint8_t, 6> cell_signature(const FrameFeatures& features, std::uint64_t row, std::uint64_t column) {
    std::array<std::uint8_t, 6> out{};
    std::memcpy(out.data(), &features.signatures[features.index(row, column) * 6], 6);
    return out;
}

std::array<std::uint32_t, 8> colour_keys(std::span<const std::uint8_t, 3> average) {
    std::array<std::array<std::uint32_t, 2>, 3> q{};
    for (int i = 0; i < 3; ++i) q[i] = {std::uint32_t{average[i]} / 4, (std::uint32_t{average[i]} + 2) / 4};
    std::array<std::uint32_t, 8> keys{};
    for (unsigned choice = 0; choice < 8; ++choice)
        keys[choice] = q[0][choice & 1] | q[1][(choice >> 1) & 1] << 6 | q[2][(choice >> 2) & 1] << 12;
    return keys;
}

}  // namespace vx::scroll
