#include <gtest/gtest.h>

#include "desktop/src/capture/resample.hpp"

namespace vx::capture {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Resize, TableOfSizes) {
    struct Case {
        const char* what;
        Bytes source;
        std::uint32_t width, height, to_width, to_height;
        Bytes expected;
    };
    const Case cases[] = {
        {"2x2 to 1x1 rounds halves up", {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0}, 2, 2, 1, 1, {1, 1, 0, 0}},
        {"1x1 to 3x3 repeats", {9, 8, 7, 6}, 1, 1, 3, 3, Bytes{9, 8, 7, 6, 9, 8, 7, 6, 9, 8, 7, 6, 9, 8, 7, 6, 9, 8,
                                                               7, 6, 9, 8, 7, 6, 9, 8, 7, 6, 9, 8, 7, 6, 9, 8, 7, 6}},
        {"same size copies", {1, 2, 3, 4, 5, 6, 7, 8}, 2, 1, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"short source gives zeros", {1, 2, 3}, 1, 1, 2, 1, Bytes(8)},
        {"zero size gives zeros", {1, 2, 3, 4}, 0, 1, 1, 2, Bytes(8)},
        {"2x1 to 3x1 is bilinear with aligned centres",
         {0, 0, 0, 255, 90, 90, 90, 255},
         2,
         1,
         3,
         1,
         {0, 0, 0, 255, 45, 45, 45, 255, 90, 90, 90, 255}},
        {"3x1 to 2x1 boxes overlap the middle",
         {0, 0, 0, 0, 30, 30, 30, 30, 90, 90, 90, 90},
         3,
         1,
         2,
         1,
         {15, 15, 15, 15, 60, 60, 60, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(resize_rgba(c.source, c.width, c.height, c.to_width, c.to_height), c.expected);
    }
}

TEST(Resize, OneSideShrinkingAndTheOtherGrowingIsBilinearOnBoth) {
    // 100 × 10 to 50 × 20: a box average of a column pair would give 1.5 where bilinear gives the
    // sampled value between source columns.
    Bytes source(100 * 10 * 4);
    for (std::uint32_t y = 0; y < 10; ++y)
        for (std::uint32_t x = 0; x < 100; ++x)
            for (int c = 0; c < 4; ++c) source[(y * 100 + x) * 4 + c] = static_cast<std::uint8_t>(x * 2);
    const auto out = resize_rgba(source, 100, 10, 50, 20);
    ASSERT_EQ(out.size(), 50u * 20 * 4);
    // Column 0 samples source x = 0.5: values 0 and 2 → 1. Column 10 samples 20.5: 40 and 42 → 41.
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[10 * 4], 41);
    EXPECT_EQ(out[(19 * 50 + 10) * 4], 41);
}

}  // namespace
}  // namespace vx::capture
