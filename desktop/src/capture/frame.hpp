#pragma once
// One grabbed picture, and grabbing it for a capture target.
#include <cstdint>
#include <memory>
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

// Frames of one target taken again and again, as a scrolling capture takes them: one X connection for
// all of them, the display's rectangle worked out once, and the program's own windows left out of a
// display's frames for as long as the grabber lives rather than around every frame. One thread uses it.
class FrameGrabber {
public:
    static Result<std::unique_ptr<FrameGrabber>> open(App& app, const TargetRef& target);
    ~FrameGrabber();
    FrameGrabber(const FrameGrabber&) = delete;
    FrameGrabber& operator=(const FrameGrabber&) = delete;
    // The target as it is now; failures as `capture_one_frame`'s.
    Result<RgbaFrame> grab();

private:
    struct State;
    explicit FrameGrabber(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The visible top-level windows front to back, frames in logical units of their display; empty when the
// screen cannot be read.
std::vector<ScreenWindow> list_screen_windows();

}  // namespace vx::capture
