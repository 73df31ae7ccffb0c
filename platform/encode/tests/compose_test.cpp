#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>

#include <fmt/format.h>

#include "platform/encode/compose.hpp"
#include "platform/encode/i420.hpp"
#include "platform/encode/tests/test_pictures.hpp"
#include "platform/encode/video_source.hpp"
#include "tests/support/command.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::platform::encode {
namespace {

using test_pictures::gradient;
using test_pictures::Picture;

// Bilinear sampling written out in doubles, the way a canvas maps destination pixel centres.
double reference(const Picture& p, const ComposeRect& from, const ComposeRect& to, int dx, int dy, int ch) {
    auto sample = [&](double s, double lo, double hi) { return std::clamp(s, lo, hi); };
    const double sx = sample(from.x + (dx + 0.5 - to.x) * from.width / to.width - 0.5, from.x, from.x + from.width - 1);
    const double sy =
        sample(from.y + (dy + 0.5 - to.y) * from.height / to.height - 0.5, from.y, from.y + from.height - 1);
    const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
    const int x1 = std::min(x0 + 1, p.width - 1), y1 = std::min(y0 + 1, p.height - 1);
    const double fx = sx - x0, fy = sy - y0;
    const double top = p.at(x0, y0)[ch] * (1 - fx) + p.at(x1, y0)[ch] * fx;
    const double bottom = p.at(x0, y1)[ch] * (1 - fx) + p.at(x1, y1)[ch] * fx;
    return top * (1 - fy) + bottom * fy;
}

int pixel(const ComposeCanvas& c, int x, int y, int ch) {
    return c.pixels()[(static_cast<std::size_t>(y) * c.width() + x) * 4 + ch];
}

TEST(ComposeCanvas, ScaledCopiesMatchBilinearSamplingOfTheSourceRectangle) {
    const auto picture = gradient(64, 36);
    struct Case {
        const char* name;
        ComposeRect from, to;
        bool mirror = false;
    };
    const Case cases[] = {
        {"identity", {0, 0, 64, 36}, {0, 0, 64, 36}},
        {"2x zoom on the middle", {16, 9, 32, 18}, {0, 0, 64, 36}},
        {"fractional zoom", {10.25, 4.5, 40.5, 22.75}, {0, 0, 64, 36}},
        {"shrunk into a corner", {0, 0, 64, 36}, {40, 20, 16, 9}},
        {"fractional place", {0, 0, 64, 36}, {10.5, 3.25, 40.5, 30}},
        // A mirrored camera: each pixel is the one across the place's middle of the unflipped copy.
        {"mirrored", {0, 0, 64, 36}, {0, 0, 64, 36}, true},
        {"mirrored zoom into a corner", {10.25, 4.5, 40.5, 22.75}, {40, 20, 16, 9}, true},
    };
    // Drawn as a picture that may hold transparent pixels, and as an opaque one (a video frame's copy).
    for (int both = 0; both < 2 * static_cast<int>(std::size(cases)); ++both) {
        const auto& c = cases[both / 2];
        const bool opaque = both % 2 == 1;
        SCOPED_TRACE(fmt::format("{}{}", c.name, opaque ? ", opaque" : ""));
        ComposeCanvas canvas(64, 36);
        canvas.draw(picture.view(opaque), {.from = c.from, .to = c.to, .mirror = c.mirror});
        int worst = 0;
        // The pixels the place covers whole; its edges blend with what is under them.
        for (int y = static_cast<int>(std::ceil(c.to.y)); y + 1 <= c.to.y + c.to.height; ++y) {
            for (int x = static_cast<int>(std::ceil(c.to.x)); x + 1 <= c.to.x + c.to.width; ++x) {
                // Mirrored, the pixel shows what the unflipped copy shows across the place's middle.
                const int shown = c.mirror ? static_cast<int>(2 * c.to.x + c.to.width) - 1 - x : x;
                for (int ch = 0; ch < 3; ++ch) {
                    const int want = static_cast<int>(std::lround(reference(picture, c.from, c.to, shown, y, ch)));
                    worst = std::max(worst, std::abs(pixel(canvas, x, y, ch) - want));
                }
            }
        }
        EXPECT_LE(worst, 1);
        // Outside the destination the canvas stays black.
        if (c.to.x > 0) {
            EXPECT_EQ(pixel(canvas, 0, 0, 0), 0);
        }
    }
}

TEST(ComposeCanvas, OpacityMasksAndPremultipliedPicturesBlendSourceOver) {
    Picture white{20, 20, std::vector<std::uint8_t>(std::size_t{20} * 20 * 4, 255)};
    struct Case {
        const char* name;
        LayerPlacement placement;
        int x, y, want;  // red at (x, y)
    };
    const ComposeRect whole{0, 0, 20, 20};
    const Case cases[] = {
        {"half opacity", {.from = whole, .to = whole, .opacity = 0.5}, 10, 10, 128},
        {"circle: centre drawn", {.from = whole, .to = whole, .mask = MaskShape::circle}, 10, 10, 255},
        {"circle: corner left", {.from = whole, .to = whole, .mask = MaskShape::circle}, 0, 0, 0},
        {"rounded: corner left", {.from = whole, .to = whole, .mask = MaskShape::rounded, .radius = 6}, 0, 0, 0},
        {"rounded: edge drawn", {.from = whole, .to = whole, .mask = MaskShape::rounded, .radius = 6}, 10, 0, 255},
        {"half-pixel edge", {.from = whole, .to = {0.5, 0, 19.5, 20}}, 0, 5, 128},
        // A transition's circle of radius 4 about (10, 10): its own outline, not the picture's place.
        {"own circle: centre drawn",
         {.from = whole,
          .to = whole,
          .mask = MaskShape::rounded,
          .radius = 4,
          .has_mask_box = true,
          .mask_box = {6, 6, 8, 8}},
         10,
         10,
         255},
        {"own circle: beyond it left",
         {.from = whole,
          .to = whole,
          .mask = MaskShape::rounded,
          .radius = 4,
          .has_mask_box = true,
          .mask_box = {6, 6, 8, 8}},
         10,
         2,
         0},
        {"own circle kept outside: centre left",
         {.from = whole,
          .to = whole,
          .mask = MaskShape::rounded,
          .radius = 4,
          .has_mask_box = true,
          .mask_box = {6, 6, 8, 8},
          .mask_outside = true},
         10,
         10,
         0},
        {"own circle kept outside: beyond it drawn",
         {.from = whole,
          .to = whole,
          .mask = MaskShape::rounded,
          .radius = 4,
          .has_mask_box = true,
          .mask_box = {6, 6, 8, 8},
          .mask_outside = true},
         10,
         2,
         255},
        // A card 10 px taller than the picture, its title bar above it: only the card's lower corners
        // are rounded off the picture, and the picture's own edge still bounds it.
        {"card: upper corner drawn",
         {.from = whole,
          .to = whole,
          .mask = MaskShape::rounded,
          .radius = 6,
          .has_mask_box = true,
          .mask_box = {0, -10, 20, 30}},
         0,
         0,
         255},
        {"card: lower corner left",
         {.from = whole,
          .to = whole,
          .mask = MaskShape::rounded,
          .radius = 6,
          .has_mask_box = true,
          .mask_box = {0, -10, 20, 30}},
         0,
         19,
         0},
        {"card: half-pixel edge of the picture",
         {.from = whole,
          .to = {0.5, 0, 19.5, 20},
          .mask = MaskShape::rounded,
          .radius = 6,
          .has_mask_box = true,
          .mask_box = {-5, -10, 30, 30}},
         0,
         5,
         128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComposeCanvas canvas(20, 20);
        canvas.draw(white.view(), c.placement);
        EXPECT_NEAR(pixel(canvas, c.x, c.y, 0), c.want, 1);
        EXPECT_EQ(pixel(canvas, c.x, c.y, 3), 255);
    }

    // A caption plate: straight half-transparent red, premultiplied, over a white frame.
    std::vector<std::uint8_t> plate(std::size_t{4} * 4 * 4);
    for (std::size_t i = 0; i < plate.size(); i += 4) {
        plate[i] = 255;
        plate[i + 3] = 128;
    }
    EXPECT_FALSE(premultiply(plate.data(), 16));
    EXPECT_EQ(plate[0], 128);
    ComposeCanvas canvas(4, 4);
    canvas.draw(white.view(), {.from = whole, .to = {0, 0, 4, 4}});
    canvas.draw({plate.data(), 4, 4, 16}, {.from = {0, 0, 4, 4}, .to = {0, 0, 4, 4}});
    EXPECT_NEAR(pixel(canvas, 1, 1, 0), 255, 1);
    EXPECT_NEAR(pixel(canvas, 1, 1, 1), 127, 1);

    // A canvas cleared for a group holds nothing: drawn onto black at half opacity it leaves black,
    // and white composed onto it first comes out half grey.
    ComposeCanvas group(4, 4);
    group.clear_transparent();
    ComposeCanvas frame(4, 4);
    frame.draw(group.view(), {.from = {0, 0, 4, 4}, .to = {0, 0, 4, 4}, .opacity = 0.5});
    EXPECT_EQ(pixel(frame, 2, 2, 0), 0);
    group.draw(white.view(), {.from = whole, .to = {0, 0, 4, 4}});
    frame.draw(group.view(), {.from = {0, 0, 4, 4}, .to = {0, 0, 4, 4}, .opacity = 0.5});
    EXPECT_NEAR(pixel(frame, 2, 2, 0), 128, 1);
    EXPECT_EQ(pixel(frame, 2, 2, 3), 255);
}

TEST(ComposeCanvas, AMaskAndItsOutsideTogetherDrawThePictureWhole) {
    // Whatever a mask keeps inside its outline and the same mask kept outside it add up to the picture
    // drawn unmasked: the pixels a mask covers whole, copied without their outline, and its edge,
    // ramped, meet without a seam. Drawn on black, so each part's pixels are the picture's times its cover.
    const auto picture = gradient(96, 64);
    struct Case {
        const char* name;
        LayerPlacement placement;
    };
    const ComposeRect whole{0, 0, 96, 64};
    const Case cases[] = {
        {"a circle of its own",
         {.from = whole,
          .to = whole,
          .mask = MaskShape::rounded,
          .radius = 20.5,
          .has_mask_box = true,
          .mask_box = {27.25, 11.5, 41, 41}}},
        {"a card's corners round a fractional place",
         {.from = whole,
          .to = {3.5, 10.25, 88, 50},
          .mask = MaskShape::rounded,
          .radius = 9,
          .has_mask_box = true,
          .mask_box = {3.5, 2.25, 88, 58}}},
        {"a rounded camera zoomed in",
         {.from = {10, 8, 48, 32}, .to = {12, 6, 72, 48}, .mask = MaskShape::rounded, .radius = 14}},
    };
    for (const auto& c : cases) {
        for (const bool opaque : {false, true}) {
            SCOPED_TRACE(fmt::format("{}{}", c.name, opaque ? ", opaque" : ""));
            ComposeCanvas plain(96, 64), inside(96, 64), outside(96, 64);
            for (auto* canvas : {&plain, &inside, &outside}) canvas->clear_transparent();
            LayerPlacement unmasked = c.placement;
            unmasked.mask = MaskShape::none;
            unmasked.has_mask_box = false;
            plain.draw(picture.view(opaque), unmasked);
            inside.draw(picture.view(opaque), c.placement);
            LayerPlacement rest = c.placement;
            rest.has_mask_box = true;
            rest.mask_box = c.placement.has_mask_box ? c.placement.mask_box : c.placement.to;
            rest.mask_outside = true;
            outside.draw(picture.view(opaque), rest);
            int worst = 0, kept = 0;
            for (int y = 0; y < 64; ++y) {
                for (int x = 0; x < 96; ++x) {
                    kept += pixel(inside, x, y, 3) == 255 ? 1 : 0;
                    for (int ch = 0; ch < 4; ++ch)
                        worst = std::max(worst, std::abs(pixel(inside, x, y, ch) + pixel(outside, x, y, ch) -
                                                         pixel(plain, x, y, ch)));
                }
            }
            EXPECT_LE(worst, 2);
            EXPECT_GT(kept, 500);  // the mask keeps a good part whole
        }
    }
}

TEST(ComposeCanvas, ASourceRectangleBeyondThePictureReadsItsNearestEdgeAndNothingPastIt) {
    // A description may name a part of a video that lies beyond its frame: the copy shows the frame's
    // nearest edge pixel, as a clamped tap does, instead of reading memory after the picture.
    const auto picture = gradient(8, 6);
    ComposeCanvas canvas(16, 12);
    canvas.draw(picture.view(true), {.from = {40, 30, 4, 4}, .to = {0, 0, 16, 12}});
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{15, 11}, std::pair{7, 5}}) {
        SCOPED_TRACE(fmt::format("({}, {})", x, y));
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(pixel(canvas, x, y, ch), picture.at(7, 5)[ch]);
    }
}

TEST(I420Converter, GreyAndColourReachTheirBt709LimitedRangeValues) {
    auto converter = I420Converter::open(4, 2);
    ASSERT_TRUE(converter);
    std::vector<std::uint8_t> rgba(std::size_t{4} * 2 * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = rgba[i + 1] = rgba[i + 2] = i < 16 ? 0 : 255;
        rgba[i + 3] = 255;
    }
    std::vector<std::uint8_t> planes(i420_bytes(4, 2));
    (*converter)->convert(rgba.data(), planes.data());
    EXPECT_NEAR(planes[0], 16, 1);   // black
    EXPECT_NEAR(planes[4], 235, 1);  // white
    EXPECT_NEAR(planes[8], 128, 1);  // no colour
}

// A clip whose frame n is grey level 16 + 7 n, with B-frames and a key frame every 10, so that
// reordering, seeking back and exact frame boundaries all show in the level read.
class VideoSourceTest : public ::testing::Test {
protected:
    static constexpr int kFrames = 30;
    void SetUp() override {
        path_ = folder_.path() / "levels.mp4";
        const std::string command =
            "ffmpeg -v error -y -f lavfi -i color=c=black:s=64x48:r=30:d=1 -vf "
            "\"format=yuv420p,geq=lum='16+7*N':cb=128:cr=128\" -c:v libx264 -g 10 -bf 2 -color_range tv "
            "-colorspace bt709 -color_primaries bt709 -color_trc bt709 '" +
            path_.string() + "' && echo made";
        ASSERT_NE(test::output_of(command).find("made"), std::string::npos);
    }
    std::unique_ptr<VideoSource> open() {
        auto source = VideoSource::open(UniqueFd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC)));
        EXPECT_TRUE(source) << (source ? "" : source.error().message);
        return source ? std::move(*source) : nullptr;
    }
    static int frame_of(const I420Picture& picture) {
        const std::uint8_t luma = picture.planes[0][static_cast<std::size_t>(picture.strides[0]) * 24 + 32];
        return static_cast<int>(std::lround((luma - 16) / 7.0));
    }
    static int frame_of(const VideoSource& source) {
        auto picture = source.lend_i420(64, 48);
        return picture ? frame_of(*picture) : -1;
    }
    test::TempFolder folder_{"vx-video-source"};
    std::filesystem::path path_;
};

TEST_F(VideoSourceTest, ShowsTheNewestFrameNotAfterEachTimeForwardAndBack) {
    auto source = open();
    ASSERT_TRUE(source);
    EXPECT_EQ(source->width(), 64);
    EXPECT_EQ(source->height(), 48);
    struct Step {
        double time_s;
        int frame;
    };
    const Step steps[] = {
        {0, 0},        {0.5 / 30, 0},          {1.0 / 30, 1},   {2.0 / 30 - 1e-4, 1}, {7.0 / 30, 7}, {7.0 / 30, 7},
        {3.0 / 30, 3}, {25.0 / 30 + 1e-3, 25}, {12.0 / 30, 12}, {29.0 / 30, 29},      {5.0, 29},     {0, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.time_s);
        auto shown = source->show(step.time_s);
        ASSERT_TRUE(shown) << shown.error().message;
        ASSERT_TRUE(*shown);
        EXPECT_EQ(frame_of(*source), step.frame);
        auto rgba = source->rgba({0, 0, 64, 48});
        ASSERT_TRUE(rgba);
        // Limited-range grey 16 + 7n opens to full range: (7n) × 255 / 219.
        EXPECT_NEAR(rgba->pixels[std::size_t{24 * 64 + 32} * 4], std::lround(7.0 * step.frame * 255 / 219), 3);
    }
}

// Limited-range BT.601 red (Y 81, Cb 90, Cr 240): read as BT.601 its green is 0, read as BT.709 about 24.
TEST(VideoSourceColours, AStreamIsReadInTheColoursItSaysAndAnUntaggedOneByItsHeight) {
    test::TempFolder folder{"vx-video-colours"};
    struct Case {
        const char* tags;
        int width, height;
        int green;
        bool passed_through;  // its numbers go to the BT.709 output as they are
    };
    const Case cases[] = {
        {"", 64, 48, 0, false},
        {"-colorspace bt709 -color_primaries bt709 -color_trc bt709", 64, 48, 24, true},
        {"-colorspace smpte170m -color_primaries smpte170m -color_trc smpte170m", 64, 48, 0, false},
        {"", 1280, 720, 24, true},
        {"-colorspace smpte170m -color_primaries smpte170m -color_trc smpte170m", 1280, 720, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tags) + " " + std::to_string(c.height));
        const auto path = folder.path() / "red.mp4";
        const std::string command = fmt::format(
            "ffmpeg -v error -y -f lavfi -i color=c=black:s={}x{}:r=30:d=0.1 -vf " "\"format=yuv420p,geq=lum=81:cb=90:cr=240\" -c:v libx264 -color_range tv {} '{}' && echo made",
            c.width, c.height, c.tags, path.string());
        ASSERT_NE(test::output_of(command).find("made"), std::string::npos);
        auto source = VideoSource::open(UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)));
        ASSERT_TRUE(source) << source.error().message;
        auto shown = (*source)->show(0);
        ASSERT_TRUE(shown && *shown);
        auto rgba = (*source)->rgba({0, 0, static_cast<double>(c.width), static_cast<double>(c.height)});
        ASSERT_TRUE(rgba);
        const std::size_t middle = (static_cast<std::size_t>(c.height / 2) * c.width + c.width / 2) * 4;
        EXPECT_NEAR(rgba->pixels[middle], 255, 3);
        EXPECT_NEAR(rgba->pixels[middle + 1], c.green, 4);
        EXPECT_EQ((*source)->lend_i420(c.width, c.height).has_value(), c.passed_through);
    }
}

// The composed frames' buffers: one still held is never handed out again, and one let go is taken
// again instead of a fresh one (whose pages would fault in every frame).
TEST(I420Pool, AHeldBufferIsNeverLentTwiceAndALetGoOneIsReused) {
    auto pool = I420Pool::open(64, 48);
    ASSERT_TRUE(pool) << pool.error().message;
    std::vector<I420Pool::Lent> held;
    for (int i = 0; i < 4; ++i) {
        auto lent = (*pool)->take();
        ASSERT_TRUE(lent);
        EXPECT_EQ(lent->picture.planes[1], lent->pixels + std::ptrdiff_t{64} * 48);
        EXPECT_EQ(lent->picture.planes[2], lent->pixels + std::ptrdiff_t{64} * 48 + std::ptrdiff_t{32} * 24);
        EXPECT_EQ(lent->picture.strides, (std::array<int, 3>{64, 32, 32}));
        std::memset(lent->pixels, 10 * i, i420_bytes(64, 48));
        held.push_back(std::move(*lent));
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(held[i].pixels[0], 10 * i) << "a held buffer was written by a later frame";
        EXPECT_EQ(held[i].pixels[i420_bytes(64, 48) - 1], 10 * i);
    }
    const std::uint8_t* second = held[1].pixels;
    held.erase(held.begin() + 1);
    auto again = (*pool)->take();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->pixels, second);
    // The pool may go before the pictures it lent: they stay whole.
    pool->reset();
    EXPECT_EQ(held[0].pixels[100], 0);
    EXPECT_EQ(held[2].pixels[100], 30);
}

// A lent frame is the encoder's until it lets go: the frames the source decodes after it (forward, and
// again after a seek back) never write into it.
TEST_F(VideoSourceTest, ALentFrameKeepsItsPictureWhileTheSourceMovesOn) {
    auto source = open();
    ASSERT_TRUE(source);
    std::vector<std::pair<int, I420Picture>> lent;
    for (const int frame : {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 20, 2, 25}) {
        auto shown = source->show(frame / 30.0);
        ASSERT_TRUE(shown && *shown);
        auto picture = source->lend_i420(64, 48);
        ASSERT_TRUE(picture);
        lent.emplace_back(frame, std::move(*picture));
    }
    ASSERT_TRUE(source->show(29 / 30.0));
    for (const auto& [frame, picture] : lent) EXPECT_EQ(frame_of(picture), frame);
    EXPECT_FALSE(source->lend_i420(32, 48)) << "another size is not lent";
}

TEST_F(VideoSourceTest, AFileThatIsNoVideoFailsWithAClearText) {
    const auto text = folder_.path() / "notes.mp4";
    ASSERT_EQ(test::output_of("printf 'not a video' > '" + text.string() + "' && echo ok"), "ok\n");
    auto source = VideoSource::open(UniqueFd(::open(text.c_str(), O_RDONLY | O_CLOEXEC)));
    ASSERT_FALSE(source);
    EXPECT_TRUE(source.error().message.starts_with("the video could not be read: ")) << source.error().message;
}

}  // namespace
}  // namespace vx::platform::encode
