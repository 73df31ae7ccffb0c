/*
 * Shrinks pictures by area averaging in two passes that share one table format.
 * `area_average_weights` works out, for one axis, which source indices each output index covers
 * and how strongly; `ScalingCache` keeps both axes' tables and a row of sums for a given pair of
 * sizes. For each output row, `area_average_resample` first adds up the weighted source rows in
 * that accumulator, then combines its columns into pixels and rounds once at the end.
 */
#include "platform/encode/area_scale.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vx::platform::encode {

namespace {

// The smallest span a run may have, so that a degenerate run still divides.
constexpr double k_min_span = 2.220446049250313e-16;

// Converting NaN or a negative number to an unsigned type is undefined, so both become 0 first.
std::uint64_t to_index(double value) {
    if (std::isnan(value) || value < 0) return 0;
    return static_cast<std::uint64_t>(value);
}

std::uint32_t to_weight(double value) {
    auto rounded = std::round(value);
    // Written as a negation so that NaN, for which every comparison is false, gives 0 as well.
    if (!(rounded > 0)) return 0;
    if (rounded >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(rounded);
}

}  // namespace

// Output index g covers the source from g·q to (g+1)·q. For 5 → 2, q is 2.5: index 0 covers 0 to
// 2.5, overlapping by 1, 1 and 0.5, which gives weights 410, 410 and 205. A source length of 0 is
// treated as 1; a destination length of 0 gives an empty table.
AreaWeights area_average_weights(std::size_t source_length, std::size_t destination_length) {
    AreaWeights table;
    const double n = static_cast<double>(std::max<std::size_t>(source_length, 1));
    const auto n_count = static_cast<std::uint64_t>(n);
    const double q = n / static_cast<double>(destination_length);
    table.starts.reserve(destination_length);
    table.run_ends.reserve(destination_length + 1);
    for (std::size_t g = 0; g < destination_length; ++g) {
        double t0 = static_cast<double>(g) * q;
        double next = static_cast<double>(g + 1) * q;
        double t1 = std::isnan(next) ? n : std::min(next, n);
        std::uint64_t first = std::min(to_index(std::floor(t0)), n_count - 1);
        // `first` is at most `n_count - 1`, so the lower bound never exceeds the upper one, as
        // `clamp` requires, and a run has at least one source index, even when enlarging.
        std::uint64_t end = std::clamp(to_index(std::ceil(t1)), first + 1, n_count);
        double span = std::max(t1 - t0, k_min_span);

        auto run_begin = table.weights.size();
        for (std::uint64_t j = first; j < end; ++j) {
            double jd = static_cast<double>(j);
            double overlap = std::min(t1, jd + 1) - std::max(t0, jd);
            table.weights.push_back(to_weight(std::max(overlap, 0.0) / span * 1024));
        }
        if (table.weights.size() > run_begin) {
            // Rounding may leave the run a little off 1024; the largest weight absorbs it, so a flat
            // colour stays exactly that colour.
            std::uint32_t sum = 0;
            std::size_t largest = run_begin;
            for (auto i = run_begin; i < table.weights.size(); ++i) {
                sum += table.weights[i];
                // With `>=` the last of equal weights is taken.
                if (table.weights[i] >= table.weights[largest]) largest = i;
            }
            // Signed 64-bit, so that a negative result shows instead of wrapping. In the 5 → 2
            // example the sum is 1025, and the second 410 becomes 409.
            std::int64_t mended = static_cast<std::int64_t>(table.weights[largest]) + 1024 - sum;
            table.weights[largest] = mended < 0 ? 0 : static_cast<std::uint32_t>(mended);
        }
        table.starts.push_back(first);
        // `run_ends` starts with a 0, so this is entry g + 1, the end of run g and the start of
        // the next.
        table.run_ends.push_back(table.weights.size());
    }
    return table;
}

// The accumulator check keeps a default-made cache, whose sizes are all 0, from passing as ready.
bool ScalingCache::fits(std::uint32_t src_w, std::uint32_t src_h, std::uint32_t dst_w, std::uint32_t dst_h) const {
    return source_width == src_w && source_height == src_h && destination_width == dst_w &&
           destination_height == dst_h && !accumulator.empty();
}

ScalingCache ScalingCache::make(std::uint32_t src_w, std::uint32_t src_h, std::uint32_t dst_w, std::uint32_t dst_h) {
    ScalingCache cache;
    cache.source_width = src_w;
    cache.source_height = src_h;
    cache.destination_width = dst_w;
    cache.destination_height = dst_h;
    cache.horizontal = area_average_weights(src_w, dst_w);
    cache.vertical = area_average_weights(src_h, dst_h);
    // As wide as the source, not the destination, because rows are combined before columns.
    cache.accumulator.assign(static_cast<std::size_t>(src_w) * 4, 0);
    return cache;
}

// Writes to the cache's accumulator, so two calls must not share one cache at the same time. The
// cache has to be made for the sizes of these buffers.
void area_average_resample(ScalingCache& cache, std::span<const std::uint8_t> source, std::size_t source_pitch,
                           std::span<std::uint8_t> destination, std::size_t destination_pitch,
                           std::size_t horizontal_offset) {
    const std::size_t row_bytes = static_cast<std::size_t>(cache.source_width) * 4;
    const std::size_t out_bytes = static_cast<std::size_t>(cache.destination_width) * 4;
    auto& sums = cache.accumulator;
    for (std::size_t y = 0; y < cache.vertical.size(); ++y) {
        std::size_t out_begin = horizontal_offset * 4 + y * destination_pitch;
        // Later rows start even further on, so once one does not fit the rest are given up too.
        if (out_begin + out_bytes > destination.size()) return;

        // The sums still hold the previous output row, or the previous frame.
        std::fill(sums.begin(), sums.end(), 0u);
        auto taps = cache.vertical.run(y);
        for (std::size_t k = 0; k < taps.size(); ++k) {
            auto row = std::min<std::uint64_t>(cache.vertical.starts[y] + k, cache.source_height - 1);
            std::size_t row_begin = row * source_pitch;
            if (row_begin + row_bytes > source.size()) continue;
            const std::uint8_t* in = source.data() + row_begin;
            const std::uint32_t weight = taps[k];
            // The weights of a run add up to 1024, so a sum stays within 1024 · 255 = 261,120.
            for (std::size_t i = 0; i < row_bytes; ++i) sums[i] += weight * in[i];
        }

        std::uint8_t* out = destination.data() + out_begin;
        for (std::size_t x = 0; x < cache.horizontal.size(); ++x) {
            auto columns = cache.horizontal.run(x);
            std::size_t first = cache.horizontal.starts[x];
            for (std::size_t byte = 0; byte < 4; ++byte) {
                std::uint32_t s = 0;
                for (std::size_t k = 0; k < columns.size(); ++k) s += columns[k] * sums[(first + k) * 4 + byte];
                // Both passes scale by 1024, so the result is divided by 2^20, with half of that,
                // 524,288, added to round to nearest. White gives 255 · 2^20 = 267,386,880, which
                // fits 32 bits and comes out as 255 again.
                out[x * 4 + byte] =
                    columns.empty() ? 0 : static_cast<std::uint8_t>(std::min((s + 524'288u) >> 20, 255u));
            }
        }
    }
}

}  // namespace vx::platform::encode
