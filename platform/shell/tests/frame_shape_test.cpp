#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/shell/frame_shape.hpp"

namespace vx::platform::shell {
namespace {

int times_covered(const std::vector<ShapeRect>& rects, int x, int y) {
    return static_cast<int>(std::ranges::count_if(
        rects, [&](const ShapeRect& r) { return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height; }));
}

TEST(FrameShape, SquareCornersGiveFourStrips) {
    EXPECT_EQ(frame_rectangles(10, 10, {3, 0}),
              (std::vector<ShapeRect>{{0, 0, 10, 3}, {0, 3, 3, 4}, {7, 3, 3, 4}, {0, 7, 10, 3}}));
}

TEST(FrameShape, SmallOrEmptyWindows) {
    struct Case {
        int width, height;
        FrameShape frame;
        std::vector<ShapeRect> expected;
    };
    const Case cases[] = {
        {0, 5, {3, 8}, {}},
        {5, -1, {3, 8}, {}},
        // No room for a hole: the window is all frame.
        {6, 40, {3, 0}, {{0, 0, 6, 40}}},
        {40, 5, {3, 0}, {{0, 0, 40, 5}}},
        // A frame of no width leaves nothing but the hole.
        {20, 20, {0, 0}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frame_rectangles(c.width, c.height, c.frame), c.expected) << c.width << "x" << c.height;
    }
}

TEST(FrameShape, RoundedFrameCoversItsBorderOnce) {
    // A 3-pixel border with 8-pixel corners, as the outline draws it.
    const auto rects = frame_rectangles(100, 60, {3, 8});
    struct Pixel {
        int x, y;
        bool covered;
    };
    const Pixel pixels[] = {
        {0, 0, false},
        {4, 0, false},
        {5, 0, true},
        {50, 0, true},
        {95, 0, false},
        {94, 0, true},
        {0, 30, true},
        {2, 30, true},
        {3, 30, false},
        {50, 30, false},
        {96, 30, false},
        {97, 30, true},
        {99, 59, false},
        {50, 59, true},
        {50, 57, true},
        {50, 56, false},
        // The inner corner is rounded too: the hole starts later in its first rows.
        {5, 3, true},
        {6, 3, false},
        {3, 10, false},
        {2, 10, true},
    };
    for (const auto& p : pixels) EXPECT_EQ(times_covered(rects, p.x, p.y), p.covered ? 1 : 0) << p.x << "," << p.y;
    // Every pixel at most once, and inside the window; the same on both sides and at both ends.
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 100; ++x) {
            const int here = times_covered(rects, x, y);
            ASSERT_LE(here, 1) << x << "," << y;
            ASSERT_EQ(here, times_covered(rects, 99 - x, y)) << x << "," << y;
            ASSERT_EQ(here, times_covered(rects, x, 59 - y)) << x << "," << y;
        }
    }
    for (const auto& r : rects) {
        EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.width <= 100 && r.y + r.height <= 60 && r.width > 0 &&
                    r.height > 0);
    }
    // Rows alike are joined: the straight part of a side is one rectangle.
    EXPECT_LT(rects.size(), 40u);
}

}  // namespace
}  // namespace vx::platform::shell
