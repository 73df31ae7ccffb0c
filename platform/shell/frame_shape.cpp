#include "platform/shell/frame_shape.hpp"

#include <algorithm>
#include <cmath>

namespace vx::platform::shell {
namespace {

// How far a row's pixels start from the side of a rounded rectangle `height` rows tall: the first
// column whose centre lies inside the corner's circle.
int inset(int row, int height, int radius) {
    if (radius <= 0) return 0;
    const double from_edge = std::min(row, height - 1 - row) + 0.5;  // centre's distance from top or bottom
    if (from_edge >= radius) return 0;
    const double dy = radius - from_edge;
    const double dx = std::sqrt(static_cast<double>(radius) * radius - dy * dy);
    return static_cast<int>(std::ceil(radius - dx - 0.5));
}

// One row's spans: [left, right) less the hole [hole_left, hole_right) when it has one.
struct Row {
    int left = 0, right = 0, hole_left = 0, hole_right = 0;
    bool operator==(const Row&) const = default;
};

}  // namespace

std::vector<ShapeRect> frame_rectangles(int window_width, int window_height, FrameShape frame) {
    std::vector<ShapeRect> rects;
    if (window_width <= 0 || window_height <= 0) return rects;
    const int width = std::max(frame.width, 0);
    const int radius = std::clamp(frame.radius, 0, std::min(window_width, window_height) / 2);
    const int inner_radius = std::max(radius - width, 0);
    const int inner_width = window_width - 2 * width, inner_height = window_height - 2 * width;
    auto row_at = [&](int y) {
        Row row;
        row.left = inset(y, window_height, radius);
        row.right = window_width - row.left;
        if (inner_width > 0 && inner_height > 0 && y >= width && y < window_height - width) {
            const int in =
                inset(y - width, inner_height, std::min(inner_radius, std::min(inner_width, inner_height) / 2));
            row.hole_left = width + in;
            row.hole_right = window_width - width - in;
        }
        return row;
    };
    auto emit = [&](const Row& row, int top, int rows) {
        if (row.hole_left >= row.hole_right) {
            if (row.left < row.right) rects.push_back({row.left, top, row.right - row.left, rows});
            return;
        }
        if (row.left < row.hole_left) rects.push_back({row.left, top, row.hole_left - row.left, rows});
        if (row.hole_right < row.right) rects.push_back({row.hole_right, top, row.right - row.hole_right, rows});
    };
    // Rows that look alike are joined: a frame is a few dozen rectangles, not one per row.
    Row run = row_at(0);
    int run_top = 0;
    for (int y = 1; y < window_height; ++y) {
        Row row = row_at(y);
        if (row == run) continue;
        emit(run, run_top, y - run_top);
        run = row;
        run_top = y;
    }
    emit(run, run_top, window_height - run_top);
    return rects;
}

}  // namespace vx::platform::shell
