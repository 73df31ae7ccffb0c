/*
 * Pins down the half-open edges of Rect, its derived position, size and centre, and the text form
 * and default alpha of Rgba.
 */
#include "common/geometry/geometry.hpp"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(Rect, LeftAndTopEdgesInsideRightAndBottomOutside) {
    const Rect rect{10, 20, 100, 50};
    struct Case {
        Point p;
        bool inside;
    };
    // The rectangle spans x from 10 up to but not including 110, and y from 20 up to but not
    // including 70. Two rectangles side by side therefore never both contain a point on their
    // shared edge.
    const Case cases[] = {
        {{10, 20}, true}, {{109.5, 69.5}, true}, {{110, 20}, false}, {{10, 70}, false}, {{9.99, 30}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(rect.contains(c.p), c.inside) << c.p.x << "," << c.p.y;
    // An empty rectangle does not contain even its own corner, since 0 < 0 is false.
    EXPECT_FALSE((Rect{0, 0, 0, 0}).contains(0, 0));
    EXPECT_EQ(rect.position(), (Point{10, 20}));
    EXPECT_EQ(rect.size(), (Size{100, 50}));
    // 10 + 100 / 2 is 60 and 20 + 50 / 2 is 45.
    EXPECT_EQ(rect.centre(), (Point{60, 45}));
}

TEST(Rgba, HexLeavesAlphaOut) {
    EXPECT_EQ(hex_rgb({0, 122, 255}), "#007aff");
    // An alpha of 0 leaves the text unchanged, so colours that differ only in alpha give the same
    // string.
    EXPECT_EQ(hex_rgb({255, 255, 255, 0}), "#ffffff");
    EXPECT_EQ((Rgba{1, 2, 3}).alpha, 255);
}

}  // namespace
}  // namespace vx
