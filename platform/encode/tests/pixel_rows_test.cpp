/*
 * Checks two drawing paths, layer composition on a canvas and RGBA to 4:2:0 conversion, by running
 * every kernel set the machine offers against the plain kernels and asking for identical bytes.
 * Both tests draw their input from one seeded picture generator, so a failing case fails the same
 * way on the next run. The conversion test also measures the fast output against BT.709 computed
 * in floating point; since the plain output must equal it byte for byte, that one measurement
 * covers both.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "platform/encode/compose.hpp"
#include "platform/encode/i420.hpp"
#include "platform/encode/pixel_rows.hpp"

namespace vx::platform::encode {
namespace {

// Something like a screen recording: smooth gradients with sharp-edged text-like marks and a little
// noise, so every tap, weight and rounding step shows. `alpha` below 255 makes a premultiplied picture
// with its alpha varying across it, as a page's caption or shade.
std::vector<std::uint8_t> screen_like(int width, int height, bool translucent, unsigned seed) {
    // The cast comes first so the whole product is computed in size_t rather than int.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    // The standard fixes this generator's sequence for a given seed, so the same arguments give
    // the same picture on each platform.
    std::mt19937 noise(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            // Cells of 7 × 11 pixels, marked along diagonals: x 0 to 6 in the top row is marked (0
            // % 5), x 7 to 34 is not, and x 35 starts the next mark (35 / 7 = 5). Neither 7 nor 11
            // divides a usual vector width, so the edges fall at shifting places within a vector.
            const bool mark = (x / 7 + y / 11) % 5 == 0;
            // One draw per pixel, from -4 to 4, shared by its colour channels. It is taken on
            // marks too, so the noise elsewhere does not depend on where the marks lie.
            const int n = static_cast<int>(noise() % 9) - 4;
            // The clamp comes before the narrowing cast: at x = 0 with noise -4 the sum is -4,
            // which the cast alone would turn into 252.
            p[0] = static_cast<std::uint8_t>(mark ? 250 : std::clamp(x * 255 / width + n, 0, 255));
            p[1] = static_cast<std::uint8_t>(mark ? 20 : std::clamp(y * 255 / height + n, 0, 255));
            p[2] = static_cast<std::uint8_t>(std::clamp((x + y) % 256 + n, 0, 255));
            // Alpha climbs and wraps, so neighbours can differ sharply: in the top row x = 85 has
            // 255 and x = 86 has 258 % 256 = 2.
            p[3] = translucent ? static_cast<std::uint8_t>((x * 3 + y * 5) % 256) : 255;
        }
    }
    // Takes a count of pixels, not bytes. Without this step a mark's 250 could stand beside an
    // alpha of 2, which no premultiplied picture holds.
    if (translucent) premultiply(pixels.data(), pixels.size() / 4);
    return pixels;
}

// Every layer kind an export draws, through each set of SIMD kernels this machine runs and through the
// plain ones: the frames are the same bytes. Odd sizes leave tails the wide loops hand to narrower ones.
TEST(PixelRows, TheFastCanvasDrawsEveryPlacementAsThePlainOneDoes) {
    // 331 is 20 × 16 + 11 and also 41 × 8 + 3, so full-width rows end in a tail for vectors of
    // either 16 or 8 pixels.
    constexpr int kWidth = 331, kHeight = 187;
    const auto video = screen_like(203, 117, false, 1);
    const auto caption = screen_like(150, 41, true, 2);
    const auto shade = screen_like(kWidth, kHeight, true, 3);
    // The last argument is true for this picture alone, the one generated with alpha 255
    // throughout; the three others carry varying alpha.
    const PictureView video_view{video.data(), 203, 117, std::size_t{203} * 4, true};
    const PictureView caption_view{caption.data(), 150, 41, std::size_t{150} * 4, false};
    const PictureView shade_view{shade.data(), kWidth, kHeight, std::size_t{kWidth} * 4, false};
    // With a width of 1 there is no right-hand neighbour to blend with, and the row is just 4
    // bytes long, so a kernel that loads a whole vector without checking would show here.
    const auto line = screen_like(1, 60, true, 5);
    const PictureView line_view{line.data(), 1, 60, 4, false};
    const ComposeRect whole{0, 0, kWidth, kHeight};
    struct Case {
        const char* name;
        const PictureView* picture;
        LayerPlacement placement;
    };
    // The placements mix whole and fractional edges. Half of 203 × 117 is 101.5 × 58.5, so the
    // zoom samples between pixels, while the caption in its own place maps 150 × 41 onto 150 × 41
    // with no scaling. The card's mask box starts at y = 9, 14 rows above its picture, and both
    // end at y = 173, so mask and picture edges differ.
    const Case cases[] = {
        {"2x zoom over the frame", &video_view, {.from = {50, 29, 101.5, 58.5}, .to = whole}},
        {"shrunk into a corner", &video_view, {.from = {0, 0, 203, 117}, .to = {230.5, 120.25, 81, 47}}},
        {"a camera in a circle, mirrored",
         &video_view,
         {.from = {40, 0, 117, 117}, .to = {200, 50, 93, 93}, .mask = MaskShape::circle, .mirror = true}},
        {"a screen in a rounded card",
         &video_view,
         {.from = {0, 0, 203, 117},
          .to = {17, 23, 297, 150},
          .mask = MaskShape::rounded,
          .radius = 12,
          .has_mask_box = true,
          .mask_box = {17, 9, 297, 164}}},
        {"fading in", &video_view, {.from = {0, 0, 203, 117}, .to = whole, .opacity = 0.4}},
        {"a caption in its own place", &caption_view, {.from = {0, 0, 150, 41}, .to = {90, 140, 150, 41}}},
        {"a caption scaled", &caption_view, {.from = {0, 0, 150, 41}, .to = {60.5, 120, 211, 57.5}}},
        {"a shade over the frame", &shade_view, {.from = whole, .to = whole}},
        {"a picture one pixel wide, stretched", &line_view, {.from = {0, 0, 1, 60}, .to = {30, 10, 25.5, 90}}},
    };
    for (const auto& [set, rows] : runnable_pixel_rows())
        for (const auto& c : cases) {
            SCOPED_TRACE(fmt::format("{}, {}", set, c.name));
            // Fresh canvases for each case, so a difference in one cannot carry over into the
            // next.
            ComposeCanvas plain(kWidth, kHeight, plain_pixel_rows()), fast(kWidth, kHeight, *rows);
            // Over a frame already drawn, so source-over has something to blend with.
            for (auto* canvas : {&plain, &fast}) {
                canvas->draw(video_view, {.from = {0, 0, 203, 117}, .to = whole});
                canvas->draw(*c.picture, c.placement);
            }
            const std::size_t bytes = static_cast<std::size_t>(kWidth) * kHeight * 4;
            // The offset reported below leads back to a pixel: a row is 331 × 4 = 1324 bytes, so
            // byte 1330 is row 1, pixel 1, channel 2.
            const auto mismatch = std::mismatch(plain.pixels(), plain.pixels() + bytes, fast.pixels());
            EXPECT_EQ(mismatch.first, plain.pixels() + bytes)
                << "first differing byte " << (mismatch.first - plain.pixels());
        }
}

// The 4:2:0 conversion is BT.709 limited range to within rounding (a luma sample its pixel's, a
// chroma sample the mean of its 2 × 2 pixels), and the fast kernels give the plain ones' bytes.
TEST(PixelRows, The420ConversionIsBt709OfEachPixelAndBlockInBothKernelSets) {
    // Sizes are even because a chroma sample covers 2 × 2 pixels. 70 × 34 gives chroma rows of 35
    // samples, an odd tail, and 2 × 2 gives a single chroma sample.
    for (const auto& [set, rows] : runnable_pixel_rows())
        for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{70, 34}, std::pair{2, 2}}) {
            SCOPED_TRACE(fmt::format("{}, {}x{}", set, width, height));
            const auto rgba = screen_like(width, height, false, 4);
            auto plain = I420Converter::open(width, height, plain_pixel_rows());
            auto fast = I420Converter::open(width, height, *rows);
            ASSERT_TRUE(plain && fast);
            // The second vector takes its size from the first, so the order of these two
            // declarations matters.
            std::vector<std::uint8_t> plain_planes(i420_bytes(width, height)), fast_planes(plain_planes.size());
            (*plain)->convert(rgba.data(), plain_planes.data());
            (*fast)->convert(rgba.data(), fast_planes.data());
            EXPECT_EQ(plain_planes, fast_planes);

            auto channel = [&](int x, int y, int c) { return rgba[(static_cast<std::size_t>(y) * width + x) * 4 + c]; };
            double worst_luma = 0, worst_chroma = 0;
            // The planes lie one after another: luma, then U, then V. For 70 × 34 that is 2380
            // bytes of luma, U from 2380 and V from 2975, 595 bytes each.
            const std::size_t luma = static_cast<std::size_t>(width) * height;
            const std::size_t chroma = static_cast<std::size_t>(width / 2) * (height / 2);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    // Black gives 16 and white 16 + 219 = 235, the ends of limited range for luma.
                    const double want =
                        16 + 219.0 / 255 *
                                 (0.2126 * channel(x, y, 0) + 0.7152 * channel(x, y, 1) + 0.0722 * channel(x, y, 2));
                    // Keeps the largest error and asserts once after the loops, rather than once
                    // for each of the two million pixels of the largest size.
                    worst_luma =
                        std::max(worst_luma, std::abs(fast_planes[static_cast<std::size_t>(y) * width + x] - want));
                }
            }
            for (int y = 0; y < height / 2; ++y) {
                for (int x = 0; x < width / 2; ++x) {
                    // The formula is linear, so converting the mean of four pixels equals the mean
                    // of their four conversions, as long as nothing is rounded in between.
                    double mean[3] = {};
                    for (int c = 0; c < 3; ++c)
                        mean[c] = (channel(2 * x, 2 * y, c) + channel(2 * x + 1, 2 * y, c) +
                                   channel(2 * x, 2 * y + 1, c) + channel(2 * x + 1, 2 * y + 1, c)) /
                                  4.0;
                    const double y709 = 0.2126 * mean[0] + 0.7152 * mean[1] + 0.0722 * mean[2];
                    // The divisors are 2 × (1 - 0.0722) and 2 × (1 - 0.2126), which bring each
                    // difference to ±127.5. Pure blue: y709 is 18.41, (255 - 18.41) / 1.8556 =
                    // 127.5, times 224 / 255 is 112, so U is 240, the top of its range.
                    const double u = 128 + 224.0 / 255 * (mean[2] - y709) / 1.8556;
                    const double v = 128 + 224.0 / 255 * (mean[0] - y709) / 1.5748;
                    const std::size_t at = static_cast<std::size_t>(y) * (width / 2) + x;
                    worst_chroma = std::max({worst_chroma, std::abs(fast_planes[luma + at] - u),
                                             std::abs(fast_planes[luma + chroma + at] - v)});
                }
            }
            // Rounding to nearest is off by at most 0.5, and the extra 0.01 leaves room for
            // fixed-point weights. Cutting off the fraction instead could be off by nearly 1 and
            // would fail.
            EXPECT_LE(worst_luma, 0.51);
            EXPECT_LE(worst_chroma, 0.51);
        }
}

}  // namespace
}  // namespace vx::platform::encode
