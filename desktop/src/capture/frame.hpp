#pragma once
// One grabbed picture, and grabbing it for a capture target.
#include <cstdint>
#include <vector>

#include "common/result/result.hpp"
#include "desktop/src/capture/records.hpp"

namespace vx::capture {

// Rows top to bottom, packed RGBA.
struct RgbaFrame {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0, height = 0;
};

// A display, an area of one (clamped, at least 8 × 8 logical units) or a window, as it is now.
Result<RgbaFrame> capture_one_frame(const TargetRef& target);

}  // namespace vx::capture
