/*
 * Scales packed four-byte pixels to an exact size by one of two routes. Each route first works
 * out, for each axis, which source positions feed each output position, so the pixel loops just
 * look those up. resize_rgba settles empty, short and same-size input before either route runs.
 * The helpers rely on that: they divide by the sizes, or subtract one from them, without checking.
 */
#include "desktop/src/capture/resample.hpp"

#include <algorithm>
#include <cmath>

namespace vx::capture {
namespace {

struct Span {
    std::uint32_t begin, end;
};

// Source rows (or columns) floor(n·i/m) up to ceil(n·(i+1)/m): at least one, never past the end.
std::vector<Span> box_spans(std::uint32_t from, std::uint32_t to) {
    // Neighbouring spans overlap when the sizes do not divide evenly. From 5 to 2 the spans are 0
    // to 3 and 2 to 5, so source position 2 counts towards both outputs.
    std::vector<Span> spans(to);
    for (std::uint32_t i = 0; i < to; ++i) {
        // The product is taken in 64 bits because a size times an index can pass 32 bits; the
        // quotient fits again.
        const auto begin = static_cast<std::uint32_t>(std::uint64_t{from} * i / to);
        auto end = static_cast<std::uint32_t>((std::uint64_t{from} * (i + 1) + to - 1) / to);
        end = std::min(from, std::max(end, begin + 1));
        spans[i] = {begin, end};
    }
    return spans;
}

std::vector<std::uint8_t> box_average(std::span<const std::uint8_t> src, std::uint32_t sw, std::uint32_t sh,
                                      std::uint32_t dw, std::uint32_t dh) {
    std::vector<std::uint8_t> out(std::size_t{dw} * dh * 4);
    const auto columns = box_spans(sw, dw);
    const auto rows = box_spans(sh, dh);
    // One output row of channel totals, cleared and used again for each row, so memory grows with
    // the width alone.
    std::vector<std::uint64_t> sums(std::size_t{dw} * 4);
    for (std::uint32_t j = 0; j < dh; ++j) {
        std::fill(sums.begin(), sums.end(), 0);
        for (std::uint32_t y = rows[j].begin; y < rows[j].end; ++y) {
            const std::uint8_t* row = src.data() + std::size_t{y} * sw * 4;
            for (std::uint32_t i = 0; i < dw; ++i) {
                std::uint64_t* sum = &sums[std::size_t{i} * 4];
                for (std::uint32_t x = columns[i].begin; x < columns[i].end; ++x) {
                    for (int c = 0; c < 4; ++c) sum[c] += row[std::size_t{x} * 4 + c];
                }
            }
        }
        const std::uint64_t height = rows[j].end - rows[j].begin;
        for (std::uint32_t i = 0; i < dw; ++i) {
            const std::uint64_t n = height * (columns[i].end - columns[i].begin);
            // Adding half the count rounds to the nearest value: a sum of 7 over 4 pixels gives (7
            // + 2) / 4 = 2, where plain division gives 1.
            for (int c = 0; c < 4; ++c)
                out[(std::size_t{j} * dw + i) * 4 + c] =
                    static_cast<std::uint8_t>((sums[std::size_t{i} * 4 + c] + n / 2) / n);
        }
    }
    return out;
}

struct Tap {
    std::uint32_t low, high;
    double fraction;
};

std::vector<Tap> bilinear_taps(std::uint32_t from, std::uint32_t to) {
    std::vector<Tap> taps(to);
    for (std::uint32_t i = 0; i < to; ++i) {
        // From 2 to 4 the positions come out as -0.25, 0.25, 0.75 and 1.25, and the clamp turns
        // the outer two into 0 and 1, so edge pixels repeat. A `from` of 0 would wrap in `from -
        // 1`.
        const double s = std::clamp((i + 0.5) * from / to - 0.5, 0.0, static_cast<double>(from - 1));
        const auto low = static_cast<std::uint32_t>(std::floor(s));
        // On the last source pixel both taps name that pixel and the fraction is 0, so nothing
        // past the end is read.
        taps[i] = {low, std::min(low + 1, from - 1), s - low};
    }
    return taps;
}

std::vector<std::uint8_t> bilinear(std::span<const std::uint8_t> src, std::uint32_t sw, std::uint32_t sh,
                                   std::uint32_t dw, std::uint32_t dh) {
    std::vector<std::uint8_t> out(std::size_t{dw} * dh * 4);
    const auto xs = bilinear_taps(sw, dw);
    const auto ys = bilinear_taps(sh, dh);
    const auto at = [&](std::uint32_t x, std::uint32_t y, int c) -> double {
        return src[(std::size_t{y} * sw + x) * 4 + c];
    };
    for (std::uint32_t y = 0; y < dh; ++y) {
        const auto& ty = ys[y];
        for (std::uint32_t x = 0; x < dw; ++x) {
            const auto& tx = xs[x];
            for (int c = 0; c < 4; ++c) {
                const double below = at(tx.high, ty.high, c) * tx.fraction + at(tx.low, ty.high, c) * (1 - tx.fraction);
                const double above = at(tx.high, ty.low, c) * tx.fraction + at(tx.low, ty.low, c) * (1 - tx.fraction);
                const double value = std::round(below * ty.fraction + above * (1 - ty.fraction));
                out[(std::size_t{y} * dw + x) * 4 + c] = static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
            }
        }
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> resize_rgba(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                                      std::uint32_t to_width, std::uint32_t to_height) {
    const std::size_t wanted = std::size_t{to_width} * to_height * 4;
    if (width == 0 || height == 0 || to_width == 0 || to_height == 0 || pixels.size() < std::size_t{width} * height * 4)
        return std::vector<std::uint8_t>(wanted);
    if (to_width == width && to_height == height)
        return {pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(wanted)};
    // One growing axis is enough to take the bilinear route for both: 100×100 to 200×50 goes this
    // way.
    if (to_width > width || to_height > height) return bilinear(pixels, width, height, to_width, to_height);
    return box_average(pixels, width, height, to_width, to_height);
}

}  // namespace vx::capture
