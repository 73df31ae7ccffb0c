/*
 * Checks how a captured frame is placed in an output of fixed size and how it is shrunk by area
 * averaging. Placement is a table of inputs and exact results. The averaging is tested in two
 * layers: first the weight table, whose runs must total 1024, then the resampler that applies such
 * weights through a ScalingCache to rows with their own pitches. The resampling tests rest on the
 * weight rule, since a flat colour comes through unchanged just when each run has its full total.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "platform/encode/area_scale.hpp"
#include "platform/encode/frame_fit.hpp"

namespace vx::platform::encode {
namespace {

// One row of the placement table. An empty crop means the whole frame, and an empty expected
// result means the frame is to be skipped.
struct PlaceCase {
    const char* name;
    std::int32_t frame_w, frame_h;
    std::optional<CropRect> crop;
    // Pixels per logical unit: at 1.5, a frame of 2880 × 1620 stands for 1920 × 1080.
    double scale;
    std::int32_t out_w, out_h;
    // By the cases below: the source rectangle read (x, y, width, height), the size it is drawn
    // at, then its offset in the output.
    std::optional<FramePlacement> expected;
};

// Centring halves what is left over and rounds down to even: 1600 × 900 into 800 × 600 is drawn
// 800 × 450, leaving (600 - 450) / 2 = 75, so 74. An area past the right or bottom edge is cut, as
// 200 × 200 at (700, 500) in 800 × 600 leaves 100 × 100, but one with a negative origin is moved
// to 0 and keeps its full 100 × 100. A single surplus column or row is cropped, because scaling
// 1921 to 1920 would soften the whole picture.
TEST(PlaceFrame, CropsAndFitsWithoutEnlarging) {
    const PlaceCase cases[] = {
        {"whole frame fills", 1920, 1080, std::nullopt, 1, 1920, 1080,
         FramePlacement{0, 0, 1920, 1080, 1920, 1080, 0, 0}},
        {"one column and row over the output are left out", 1921, 1081, std::nullopt, 1, 1920, 1080,
         FramePlacement{0, 0, 1920, 1080, 1920, 1080, 0, 0}},
        {"smaller crop centred, never enlarged", 1000, 1000, std::nullopt, 1, 1920, 1080,
         FramePlacement{0, 0, 1000, 1000, 1000, 1000, 460, 40}},
        {"twice the output is halved", 3840, 2160, std::nullopt, 1, 1920, 1080,
         FramePlacement{0, 0, 3840, 2160, 1920, 1080, 0, 0}},
        {"logical scale 1.5 fills the output", 2880, 1620, std::nullopt, 1.5, 1920, 1080,
         FramePlacement{0, 0, 2880, 1620, 1920, 1080, 0, 0}},
        {"area crop read exactly", 1920, 1080, CropRect{100, 50, 640, 480}, 1, 640, 480,
         FramePlacement{100, 50, 640, 480, 640, 480, 0, 0}},
        {"area reaching past the frame is clipped", 800, 600, CropRect{700, 500, 200, 200}, 1, 200, 200,
         FramePlacement{700, 500, 100, 100, 100, 100, 50, 50}},
        {"area wholly outside is skipped", 800, 600, CropRect{900, 0, 100, 100}, 1, 100, 100, std::nullopt},
        {"negative origin clamps to the frame", 800, 600, CropRect{-10, -10, 100, 100}, 1, 100, 100,
         FramePlacement{0, 0, 100, 100, 100, 100, 0, 0}},
        {"grown window is shrunk into the start's size", 1600, 900, std::nullopt, 1, 800, 600,
         FramePlacement{0, 0, 1600, 900, 800, 450, 0, 74}},
        {"odd offsets are made even", 998, 600, std::nullopt, 1, 1000, 600,
         FramePlacement{0, 0, 998, 600, 998, 600, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides are optionals, so a placement where a skip is expected fails as well as a
        // wrong placement.
        EXPECT_EQ(place_frame(c.frame_w, c.frame_h, c.crop, c.scale, c.out_w, c.out_h), c.expected);
    }
}

// For 3 to 2 each output pixel covers 1.5 source pixels: one whole, 1 / 1.5 × 1024 = 683, and half
// of the middle one, 0.5 / 1.5 × 1024 = 341. The middle source pixel belongs to both runs, hence
// starts of 0 and 1. An empty source still gives one run of full weight.
TEST(AreaWeights, RunsAddUpTo1024) {
    struct Case {
        std::size_t from, to;
        // The first source index of each output's run; the weights of all runs follow one another
        // in a single list.
        std::vector<std::uint64_t> starts;
        std::vector<std::uint32_t> weights;
    };
    const Case cases[] = {
        {3, 2, {0, 1}, {683, 341, 341, 683}},
        {4, 2, {0, 2}, {512, 512, 512, 512}},
        {2, 2, {0, 1}, {1024, 1024}},
        {0, 1, {0}, {1024}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        auto table = area_average_weights(c.from, c.to);
        EXPECT_EQ(table.starts, c.starts);
        EXPECT_EQ(table.weights, c.weights);
        // A leading 0 and then one end per output, so a run's bounds can be read from two
        // neighbouring entries without a special case for the first.
        EXPECT_EQ(table.run_ends.front(), 0u);
        EXPECT_EQ(table.run_ends.size(), c.to + 1);
    }
    // Down to an eighth, as far as pictures shrink in practice; far beyond that, runs of over a
    // thousand weights of 1 cannot add up to 1024 and the mend leaves them off by their rounding.
    for (std::size_t from : {7u, 1920u, 2561u, 3840u}) {
        for (std::size_t to : {1u, 3u, 480u, 1000u, 1280u}) {
            // Leaves out enlarging and anything beyond an eighth. 3840 to 480 is exactly an eighth
            // (480 × 8 = 3840) and stays in; 1920 to 3 is left out.
            if (to > from || to * 8 < from) continue;
            auto table = area_average_weights(from, to);
            for (std::size_t g = 0; g < table.size(); ++g) {
                auto run = table.run(g);
                ASSERT_FALSE(run.empty());
                // Separately rounded weights need not add up to 1024, so this is where a missing
                // correction would show.
                EXPECT_EQ(std::accumulate(run.begin(), run.end(), 0u), 1024u) << from << "->" << to << " at " << g;
                // A run reaching past `from` would make the resampler read beyond the end of a
                // row.
                EXPECT_LE(table.starts[g] + run.size(), from);
            }
        }
    }
}

// Each byte depends on its column and row, so a sample taken from the wrong place usually shows as
// a wrong value. `pitch` must be at least width × 4; the bytes beyond that stay 0xEE as padding.
std::vector<std::uint8_t> pattern(std::uint32_t width, std::uint32_t height, std::size_t pitch) {
    std::vector<std::uint8_t> pixels(pitch * height, 0xEE);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width * 4; ++x)
            pixels[y * pitch + x] = static_cast<std::uint8_t>((x * 7 + y * 13) & 0xFF);
    return pixels;
}

TEST(AreaResample, HalvingAveragesEveryBlockOfFour) {
    const std::uint32_t w = 8, h = 6;
    const std::size_t pitch = w * 4 + 12;  // a padded source pitch must not leak into pixels
    auto source = pattern(w, h, pitch);
    auto cache = ScalingCache::make(w, h, w / 2, h / 2);
    // The output has its own pitch, and the offset counts pixels: 2 × 4 + 4 × 4 = 24 bytes of each
    // 40-byte row are spanned.
    const std::size_t out_pitch = 40, offset = 2;
    std::vector<std::uint8_t> out(out_pitch * (h / 2), 0x11);
    area_average_resample(cache, source, pitch, out, out_pitch, offset);
    for (std::uint32_t y = 0; y < h / 2; ++y) {
        for (std::uint32_t x = 0; x < w / 2; ++x) {
            for (int b = 0; b < 4; ++b) {
                auto at = [&](std::uint32_t sx, std::uint32_t sy) {
                    return source[(sy * pitch) + (std::size_t{sx} * 4) + b];
                };
                unsigned sum =
                    at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
                // Adding 2 before dividing rounds halves up: a sum of 6 gives 2, a sum of 5 gives
                // 1. The expected value is rounded once. Pixels 1, 0 over 0, 0 give 0, whereas
                // rounding each pair first would give 1 and then 1 again.
                EXPECT_EQ(out[y * out_pitch + (offset + x) * 4 + b], (sum + 2) / 4) << x << "," << y << " byte " << b;
            }
        }
        EXPECT_EQ(out[y * out_pitch], 0x11) << "bytes before the offset are left alone";
    }
}

// 7 to 3 and 5 to 2 are not whole ratios, so the weights themselves are rounded. The colour
// survives because they still total 1024; with a total of 1020, 200 would come out as 199.
TEST(AreaResample, FlatColourStaysExact) {
    const std::uint32_t w = 7, h = 5;
    std::vector<std::uint8_t> source(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = std::array<std::uint8_t, 4>{10, 200, 255, 0}[i % 4];
    auto cache = ScalingCache::make(w, h, 3, 2);
    std::vector<std::uint8_t> out(std::size_t{3} * 2 * 4);
    area_average_resample(cache, source, std::size_t{w} * 4, out, std::size_t{3} * 4, 0);
    // The source is one colour throughout, so its first four bytes serve as the expected value for
    // each output pixel.
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], source[i % 4]) << i;
}

// Halving 4 rows, output row 0 needs source rows 0 and 1, and output row 1 needs rows 2 and 3.
// With three source rows and room for one output row, just the first can be made.
TEST(AreaResample, ShortBuffersAreNeverOverrun) {
    const std::uint32_t w = 4, h = 4;
    auto source = pattern(w, h, std::size_t{w} * 4);
    auto cache = ScalingCache::make(w, h, 2, 2);
    const std::size_t row = std::size_t{2} * 4;
    std::vector<std::uint8_t> whole(row * 2);
    // The reference, made from full buffers with the same cache.
    area_average_resample(cache, source, std::size_t{w} * 4, whole, row, 0);
    // A source short of its last row and room for one output row only, in a larger buffer marked past
    // its end: the row that fits is the same as from whole buffers, and nothing past it is written.
    std::vector<std::uint8_t> out(row * 2, 0xAB);
    area_average_resample(cache, std::span(source).first(std::size_t{w} * 4 * 3), std::size_t{w} * 4,
                          std::span(out).first(row), row, 0);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(row), whole.begin()));
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(row), out.end(),
                            [](std::uint8_t b) { return b == 0xAB; }));
}

}  // namespace
}  // namespace vx::platform::encode
