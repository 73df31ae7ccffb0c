#pragma once
// The shape of a window that draws only a rounded frame along its edges.
//
// Without a compositing manager a see-through window cannot be seen through: where its page is clear
// the screen shows black. A window whose page draws nothing but a frame (the outline around a recorded
// display or window) is therefore cut to that frame, and what lies below shows through its middle.
#include <vector>

namespace vx::platform::shell {

// The frame drawn: `width` pixels wide along every edge, outer corners rounded with `radius`, inner
// ones with `radius - width` (as a page draws a rounded border).
struct FrameShape {
    int width = 0;
    int radius = 0;
    friend bool operator==(const FrameShape&, const FrameShape&) = default;
};

struct ShapeRect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const ShapeRect&, const ShapeRect&) = default;
};

// The rectangles, top to bottom and left to right without overlap, covering every pixel of a
// `window_width` × `window_height` window whose centre lies inside the frame. A window no wider or
// taller than twice the frame is all frame.
std::vector<ShapeRect> frame_rectangles(int window_width, int window_height, FrameShape frame);

}  // namespace vx::platform::shell
