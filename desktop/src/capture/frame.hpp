#pragma once
// One grabbed picture, and grabbing it for a capture target.
#include <cstdint>
#include <vector>

#include "common/result/result.hpp"
#include "desktop/src/capture/geometry.hpp"
#include "desktop/src/capture/records.hpp"
#include "desktop/src/core/app.hpp"

namespace vx::capture {

// Rows top to bottom, packed RGBA.
struct RgbaFrame {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0, height = 0;
};

// A display, an area of one (clamped, at least 8 × 8 logical units) or a window, as it is now. Displays
// and areas leave the program's own windows out as `target.includeOwnWindows` says.
Result<RgbaFrame> capture_one_frame(App& app, const TargetRef& target);

// The visible top-level windows front to back, frames in logical units of their display; empty when the
// screen cannot be read.
std::vector<ScreenWindow> list_screen_windows();

}  // namespace vx::capture
