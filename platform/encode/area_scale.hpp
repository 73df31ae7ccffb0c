#pragma once
// Area-average downscaling of 4-byte pixels in fixed point: every output pixel is the average of
// the source pixels it covers, weighted by how much of each it covers. Integer weights in 1/1024
// and one row of 32-bit sums keep it to integer multiply-adds per byte, reused frame to frame.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vx::platform::encode {

// For each output index g: the source indices starts[g] … and their weights
// weights[run_ends[g] … run_ends[g + 1]). run_ends begins with 0. Every run that is not empty
// adds up to exactly 1024.
struct AreaWeights {
    std::vector<std::uint64_t> starts;
    std::vector<std::size_t> run_ends{0};
    std::vector<std::uint32_t> weights;

    std::size_t size() const { return starts.size(); }
    std::span<const std::uint32_t> run(std::size_t index) const {
        return std::span(weights).subspan(run_ends[index], run_ends[index + 1] - run_ends[index]);
    }
};

AreaWeights area_average_weights(std::size_t source_length, std::size_t destination_length);

// The weights and the accumulator row of one source size → destination size; remade only when
// one of the four sizes changes.
struct ScalingCache {
    std::uint32_t source_width = 0, source_height = 0;
    std::uint32_t destination_width = 0, destination_height = 0;
    AreaWeights horizontal, vertical;
    std::vector<std::uint32_t> accumulator;  // four sums per source column

    bool fits(std::uint32_t src_w, std::uint32_t src_h, std::uint32_t dst_w, std::uint32_t dst_h) const;
    static ScalingCache make(std::uint32_t src_w, std::uint32_t src_h, std::uint32_t dst_w, std::uint32_t dst_h);
};

// Scales the source (cache.source_width × cache.source_height pixels in rows of source_pitch bytes)
// into the destination, whose first byte is the first row of the picture, at horizontal_offset
// pixels into each row. The byte order of the pixels is kept; all four bytes are averaged.
// Rows or taps that would reach past either buffer are left out rather than read or written.
void area_average_resample(ScalingCache& cache, std::span<const std::uint8_t> source, std::size_t source_pitch,
                           std::span<std::uint8_t> destination, std::size_t destination_pitch,
                           std::size_t horizontal_offset);

}  // namespace vx::platform::encode
