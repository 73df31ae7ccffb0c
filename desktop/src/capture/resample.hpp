#pragma once
// Resizing RGBA pictures: box averaging when shrinking, bilinear sampling with aligned pixel centres
// when either side grows.
#include <cstdint>
#include <span>
#include <vector>

namespace vx::capture {

// Always answers `to_width` × `to_height` × 4 bytes; all zero when a size is 0 or the source holds
// fewer than `width` × `height` pixels.
std::vector<std::uint8_t> resize_rgba(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                                      std::uint32_t to_width, std::uint32_t to_height);

}  // namespace vx::capture
