// A transition's turned, blurred and tiled pictures, and parts of a picture reaching past its edges,
// checked on the pixels the canvas ends up with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/encode/compose.hpp"
#include "platform/encode/compose_effects.hpp"
#include "platform/encode/tests/test_pictures.hpp"

namespace vx::platform::encode {
namespace {

using test_pictures::gradient;
using test_pictures::Picture;

Picture flat(int width, int height, std::uint8_t level) {
    Picture p{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, level)};
    for (std::size_t i = 3; i < p.pixels.size(); i += 4) p.pixels[i] = 255;
    return p;
}

const std::uint8_t* pixel(const ComposeCanvas& canvas, int x, int y) {
    return canvas.pixels() + (static_cast<std::size_t>(y) * canvas.width() + x) * 4;
}

ComposeRect whole(int width, int height) { return {0, 0, static_cast<double>(width), static_cast<double>(height)}; }

TEST(TurnedPictures, AQuarterAndAHalfTurnMoveEveryPixelWhereTheTurnTakesIt) {
    const auto picture = gradient(40, 40);
    struct Case {
        double degrees;
        int (*x)(int, int);
        int (*y)(int, int);
    };
    // Clockwise on a canvas whose y points down: the picture's left column becomes the top row.
    const Case cases[] = {
        {90, [](int, int dy) { return dy; }, [](int dx, int) { return 39 - dx; }},
        {180, [](int dx, int) { return 39 - dx; }, [](int, int dy) { return 39 - dy; }},
        {-90, [](int, int dy) { return 39 - dy; }, [](int dx, int) { return dx; }},
    };
    EffectCanvas effects;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        ComposeCanvas canvas(40, 40);
        effects.draw(canvas, picture.view(true), {.from = whole(40, 40), .to = whole(40, 40)}, {.turn_deg = c.degrees});
        int worst = 0;
        for (int dy = 0; dy < 40; ++dy)
            for (int dx = 0; dx < 40; ++dx)
                for (int ch = 0; ch < 4; ++ch)
                    worst =
                        std::max(worst, std::abs(pixel(canvas, dx, dy)[ch] - picture.at(c.x(dx, dy), c.y(dx, dy))[ch]));
        EXPECT_LE(worst, 1);
    }
}

TEST(TurnedPictures, AnEighthTurnCoversItsOwnAreaWithSoftEdgesAndAtItsOpacity) {
    // White, 20 px square in the middle of a black 40 px canvas, turned 45°: its corners reach 14.1 px
    // from the middle along the axes, the unturned square's corners are left black, and the light it
    // adds is its area, the edges' partial pixels included.
    const auto white = flat(20, 20, 255);
    for (const double opacity : {1.0, 0.5}) {
        SCOPED_TRACE(opacity);
        ComposeCanvas canvas(40, 40);
        EffectCanvas effects;
        effects.draw(canvas, white.view(true), {.from = whole(20, 20), .to = {10, 10, 20, 20}, .opacity = opacity},
                     {.turn_deg = 45});
        double light = 0;
        int partial = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                light += pixel(canvas, x, y)[0] / 255.0;
                partial += pixel(canvas, x, y)[0] > 0 && pixel(canvas, x, y)[0] < std::lround(255 * opacity);
            }
        // Within 1 %: the corners' few pixels are covered by the product of two edges' ramps.
        EXPECT_NEAR(light, 400 * opacity, 4 * opacity);
        EXPECT_GT(partial, 40);  // the four slanted edges are ramps, not steps
        EXPECT_EQ(pixel(canvas, 20, 20)[0], std::lround(255 * opacity));
        EXPECT_EQ(pixel(canvas, 20, 20)[3], 255);
        for (const auto& [x, y] : {std::pair{11, 11}, std::pair{28, 11}, std::pair{11, 28}, std::pair{28, 28}})
            EXPECT_EQ(pixel(canvas, x, y)[0], 0) << x << "," << y;
        EXPECT_GT(pixel(canvas, 20, 7)[0], 0);  // the top corner, past the unturned square's top
    }
}

// Three box passes of radius r along one row in doubles, edges repeated, rounded at the end.
std::vector<int> three_boxes(std::vector<double> row, int r) {
    const int n = static_cast<int>(row.size());
    for (int pass = 0; pass < 3; ++pass) {
        std::vector<double> out(row.size());
        for (int i = 0; i < n; ++i) {
            double sum = 0;
            for (int k = -r; k <= r; ++k) sum += row[std::clamp(i + k, 0, n - 1)];
            out[i] = sum / (2 * r + 1);
        }
        row = out;
    }
    std::vector<int> rounded;
    rounded.reserve(row.size());
    for (const double v : row) rounded.push_back(static_cast<int>(std::nearbyint(v)));
    return rounded;
}

TEST(BlurredPictures, AnEdgeSpreadsAsThreeBoxPassesSpreadItAndAFlatPictureStaysFlat) {
    // Dark on the left, light on the right, every row alike: blurred down, rows stay alike.
    constexpr int kW = 16, kH = 5;
    Picture edge{kW, kH, std::vector<std::uint8_t>(std::size_t{kW} * kH * 4)};
    std::vector<double> row;
    row.reserve(kW);
    for (int x = 0; x < kW; ++x) row.push_back(x < kW / 2 ? 20 : 220);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            auto* px = edge.pixels.data() + (static_cast<std::size_t>(y) * kW + x) * 4;
            px[0] = px[1] = px[2] = static_cast<std::uint8_t>(row[x]);
            px[3] = 255;
        }
    for (const int radius : {1, 2}) {
        SCOPED_TRACE(radius);
        auto blurred = edge;
        box_blur(blurred.pixels.data(), kW, kH, radius);
        const auto expected = three_boxes(row, radius);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                EXPECT_EQ(blurred.at(x, y)[0], expected[x]) << x << "," << y;
                EXPECT_EQ(blurred.at(x, y)[3], 255);
            }
        EXPECT_GT(blurred.at(kW / 2 - 1, 0)[0], 20);
        EXPECT_LT(blurred.at(kW / 2, 0)[0], 220);
    }
    auto grey = flat(9, 7, 140);
    const auto before = grey.pixels;
    box_blur(grey.pixels.data(), 9, 7, 3);
    EXPECT_EQ(grey.pixels, before);
}

TEST(BlurredPictures, AReducedBlurStretchesBackIntoItsPlace) {
    // A 64 × 32 picture, dark on its left half and light on its right, reduced to 8 × 4 and blurred
    // there: stretched back into a place of 64 × 32 at (16, 8), the far sides keep their levels, the
    // middle is softened, and nothing lands outside the place.
    Picture halves{64, 32, std::vector<std::uint8_t>(std::size_t{64} * 32 * 4)};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            auto* px = halves.pixels.data() + (static_cast<std::size_t>(y) * 64 + x) * 4;
            px[0] = px[1] = px[2] = x < 32 ? 40 : 200;
            px[3] = 255;
        }
    ComposeCanvas canvas(96, 48);
    EffectCanvas effects;
    effects.draw(canvas, halves.view(true), {.from = whole(64, 32), .to = {16, 8, 64, 32}},
                 {.blurred = true, .blur_width = 8, .blur_height = 4, .blur_radius = 1});
    EXPECT_NEAR(pixel(canvas, 17, 20)[0], 40, 20);
    EXPECT_NEAR(pixel(canvas, 78, 20)[0], 200, 20);
    EXPECT_NEAR(pixel(canvas, 48, 20)[0], 120, 12);
    for (int y = 8; y < 40; ++y) EXPECT_EQ(pixel(canvas, 48, y)[0], pixel(canvas, 48, 20)[0]);
    for (const auto& [x, y] : {std::pair{15, 20}, std::pair{80, 20}, std::pair{48, 7}, std::pair{48, 40}})
        EXPECT_EQ(pixel(canvas, x, y)[0], 0) << x << "," << y;
}

TEST(TiledPictures, ThePictureShowsOnlyInItsTilesAndWholeAcrossASeam) {
    const auto white = flat(20, 10, 255);
    // Two tiles touching at x = 5.5, one alone at (12.25, 2) of 3 × 3, and one from y = 2.3 to 5.7.
    const PictureEffect mosaic{.tiled = true,
                               .tiles = {{0, 0, 5.5, 10}, {5.5, 0, 4.5, 10}, {12.25, 2, 3, 3}, {17, 2.3, 2, 3.4}}};
    ComposeCanvas canvas(20, 10);
    EffectCanvas effects;
    effects.draw(canvas, white.view(true), {.from = whole(20, 10), .to = whole(20, 10)}, mosaic);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(pixel(canvas, x, y)[0], 255) << x << "," << y;
    EXPECT_EQ(pixel(canvas, 10, 3)[0], 0);
    EXPECT_EQ(pixel(canvas, 13, 3)[0], 255);
    EXPECT_NEAR(pixel(canvas, 12, 3)[0], 0.75 * 255, 1);
    EXPECT_NEAR(pixel(canvas, 15, 3)[0], 0.25 * 255, 1);
    EXPECT_NEAR(pixel(canvas, 12, 4)[0], 0.75 * 255, 1);
    EXPECT_EQ(pixel(canvas, 13, 5)[0], 0);
    // Across a tile's top and bottom the canvas's clip covers by quarter rows: 3 of the 4 of rows 2
    // and 5 (0.7 of each by area).
    EXPECT_NEAR(pixel(canvas, 17, 2)[0], 0.75 * 255, 1);
    EXPECT_EQ(pixel(canvas, 17, 3)[0], 255);
    EXPECT_NEAR(pixel(canvas, 18, 5)[0], 0.75 * 255, 1);
    EXPECT_EQ(pixel(canvas, 18, 6)[0], 0);
    EXPECT_EQ(pixel(canvas, 18, 8)[0], 0);
    // Drawn again with no tiles, the canvas is as it was: nothing left over from the last tiles.
    const std::vector<std::uint8_t> before(canvas.pixels(), canvas.pixels() + std::size_t{20} * 10 * 4);
    effects.draw(canvas, gradient(20, 10).view(true), {.from = whole(20, 10), .to = whole(20, 10)}, {.tiled = true});
    EXPECT_TRUE(std::equal(before.begin(), before.end(), canvas.pixels()));
}

TEST(PartsPastThePicture, OnlyWhatThePictureHoldsIsDrawnInItsShareOfThePlace) {
    // A 100 × 50 picture whose part is named as if it were 200 × 100: the canvas clips the part to the
    // picture and draws it into the same share of the place, leaving the rest as it was.
    const auto picture = flat(100, 50, 255);
    struct Case {
        bool mirror;
        int lit_x, dark_x;
    };
    for (const auto& c : {Case{false, 90, 110}, Case{true, 110, 90}}) {
        SCOPED_TRACE(c.mirror);
        LayerPlacement place{.from = whole(200, 100), .to = whole(200, 100), .mirror = c.mirror};
        ASSERT_TRUE(clip_to_picture(100, 50, place));
        EXPECT_EQ(place.from, whole(100, 50));
        ComposeCanvas canvas(200, 100);
        canvas.draw(picture.view(true), place);
        EXPECT_EQ(pixel(canvas, c.lit_x, 40)[0], 255);
        EXPECT_EQ(pixel(canvas, c.dark_x, 40)[0], 0);
        EXPECT_EQ(pixel(canvas, c.lit_x, 60)[0], 0);
    }
    // A rounded mask keeps the outline of the place that was named.
    LayerPlacement rounded{.from = {50, 0, 100, 50}, .to = {0, 0, 100, 50}, .mask = MaskShape::rounded, .radius = 10};
    ASSERT_TRUE(clip_to_picture(100, 50, rounded));
    EXPECT_EQ(rounded.to, (ComposeRect{0, 0, 50, 50}));
    EXPECT_TRUE(rounded.has_mask_box);
    EXPECT_EQ(rounded.mask_box, (ComposeRect{0, 0, 100, 50}));
    // A part wholly inside is left alone; one wholly outside draws nothing.
    LayerPlacement inside{.from = {10, 10, 20, 20}, .to = {0, 0, 40, 40}};
    ASSERT_TRUE(clip_to_picture(100, 50, inside));
    EXPECT_EQ(inside.to, (ComposeRect{0, 0, 40, 40}));
    LayerPlacement outside{.from = {120, 0, 20, 20}, .to = {0, 0, 40, 40}};
    EXPECT_FALSE(clip_to_picture(100, 50, outside));
}

}  // namespace
}  // namespace vx::platform::encode
