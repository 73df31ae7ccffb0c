/*
 * Checks a mask from float values to stored file: values become bytes, a mask is judged by its
 * cover and its straight outline, resized, written as a PNG, and removed again by file name. The
 * tests share no state. Each builds its own mask with blank, a row-major vector of one byte per
 * pixel, and draws into it. The resize is held to a plain reference written here, which must round
 * exactly as the real one does. Table tests put a limit and its nearest neighbour side by side, so
 * a moved limit fails on a named row.
 */
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/src/exchange/masks.hpp"
#include "desktop/src/subject/refine.hpp"
#include "desktop/src/subject/subject.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::subject {
namespace {

constexpr std::uint32_t kSide = 1024;

// The width is widened to size_t before the multiplication, so a large mask cannot overflow 32
// bits. The defaults give 1024 x 1024 bytes of background.
Mask blank(std::uint32_t width = kSide, std::uint32_t height = kSide, std::uint8_t value = 0) {
    return {std::vector<std::uint8_t>(std::size_t{width} * height, value), width, height};
}

// The range is half-open and used for both axes: 256 to 768 sets 512 x 512 pixels. Nothing checks
// the bounds, so `to` must not exceed the width or the height.
void fill_square(Mask& mask, std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t y = from; y < to; ++y)
        for (std::uint32_t x = from; x < to; ++x) mask.data[std::size_t{y} * mask.width + x] = 255;
}

// Distances are taken from pixel centres, hence the added 0.5, which keeps the disc symmetrical in
// a mask of even width. The centre comes from the width alone and serves both axes, so the disc is
// centred only in a square mask.
void fill_disc(Mask& mask, double radius) {
    const double centre = mask.width / 2.0;
    for (std::uint32_t y = 0; y < mask.height; ++y)
        for (std::uint32_t x = 0; x < mask.width; ++x)
            if (std::hypot(x + 0.5 - centre, y + 0.5 - centre) <= radius)
                mask.data[std::size_t{y} * mask.width + x] = 255;
}

TEST(QuantizeMask, ClampsScalesAndRoundsHalfAway) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 0.5 scales to 127.5 and becomes 128 where truncation would give 127. 0.002 scales to 0.51
    // and becomes 1, 0.001 to 0.255 and becomes 0, and 0.25 to 63.75 and becomes 64. NaN compares
    // false with both limits of a clamp, so its 0 has to be pinned separately.
    const std::vector<float> values{0.5f, -1.0f, 2.0f, nan, 1.0f, 0.0f, 0.002f, 0.001f, 0.25f};
    const std::vector<std::uint8_t> expected{128, 0, 255, 0, 255, 0, 1, 0, 64};
    EXPECT_EQ(quantize_mask(values), expected);
}

// One mask with the judgement expected of it: `cover` is the share of grid cells that count as
// subject, `straight` the share of the outline that lies in long straight runs.
struct JudgementCase {
    const char* name;
    Mask mask;
    float cover;
    float straight;
};

class ThresholdMask : public testing::TestWithParam<int> {};

// The expected shares rest on a grid of 256 x 256 = 65536 cells, so a cell of a 1024-pixel mask is
// 4 x 4 pixels. Coordinates that are multiples of 4 fill whole cells and keep the fractions exact.
std::vector<JudgementCase> judgement_cases() {
    std::vector<JudgementCase> cases;
    // With no outline to measure, the straight share is 1 rather than 0, which makes holds_subject
    // refuse the mask on that count too.
    cases.push_back({"all background", blank(), 0.0f, 1.0f});
    cases.push_back({"all subject", blank(kSide, kSide, 255), 1.0f, 1.0f});
    Mask square = blank();
    // 128 x 128 cells are 16384 of 65536, a cover of 0.25.
    fill_square(square, 256, 768);  // cells 64 to 191
    cases.push_back({"square of 128 cells", square, 0.25f, 1.0f});
    Mask eleven = blank();
    fill_square(eleven, 400, 444);  // 11 x 11 cells: runs too short to count
    cases.push_back({"square of 11 cells", eleven, 121.0f / 65536, 0.0f});
    Mask twelve = blank();
    // 400 to 448 is cells 100 to 111, twelve a side. One cell more than the case above turns the
    // straight share from 0 to 1, so the two cases together fix the shortest run that counts at 12
    // cells.
    fill_square(twelve, 400, 448);
    cases.push_back({"square of 12 cells", twelve, 144.0f / 65536, 1.0f});
    Mask one_pixel = blank();
    one_pixel.data[0] = 255;  // mean 15.9 of its cell
    cases.push_back({"one pixel of a cell", one_pixel, 0.0f, 1.0f});
    // Eight full pixels of sixteen give a cell mean of 127.5, which must count as subject, while
    // the 15.9 of the case before must not.
    Mask eight_pixels = blank();
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) eight_pixels.data[std::size_t{y} * kSide + x] = 255;
    // The one cell sits in the corner: its two neighbours inside the grid are background.
    cases.push_back({"eight pixels of a cell", eight_pixels, 1.0f / 65536, 0.0f});
    // Cutting the data to 100 bytes leaves width and height claiming 1024 x 1024. Such a mask is
    // judged like one without a subject instead of being read past its end.
    Mask short_data = blank();
    short_data.data.resize(100, 255);
    cases.push_back({"fewer bytes than pixels", short_data, 0.0f, 1.0f});
    // A mask of zero size must still give defined shares, with no division by its width or height.
    cases.push_back({"no pixels", blank(0, 0), 0.0f, 1.0f});
    return cases;
}

TEST(ThresholdMaskTable, CoverAndStraightShare) {
    for (const auto& c : judgement_cases()) {
        // The loop goes on after a failed EXPECT, so the trace is what tells which row failed.
        SCOPED_TRACE(c.name);
        const auto judgement = threshold_mask(c.mask);
        EXPECT_FLOAT_EQ(judgement.cover, c.cover);
        EXPECT_FLOAT_EQ(judgement.straight, c.straight);
    }
}

// A subject needs at least 1% of the cells and an outline less than 40% straight.
TEST(ThresholdMaskTable, WhichJudgementsHoldASubject) {
    // The cover limit is inclusive and the straight limit exclusive. The limits must be compared
    // as floats: 0.01f lies slightly below the double 0.01, so a double limit would refuse the
    // second row.
    const std::tuple<float, float, bool> cases[] = {
        {0.0099f, 0.0f, false}, {0.01f, 0.0f, true}, {0.5f, 0.39f, true}, {0.5f, 0.4f, false}, {1.0f, 1.0f, false},
    };
    for (const auto& [cover, straight, holds] : cases)
        EXPECT_EQ(holds_subject({.cover = cover, .straight = straight}), holds) << cover << " " << straight;
}

TEST(ThresholdMaskTable, DiscOfTheSquaresAreaHasAShortStraightShare) {
    Mask disc = blank();
    // The radius is about 288.9 pixels, so the disc covers 512 x 512 = 262144 pixels, a quarter of
    // the mask, and fits inside it.
    fill_disc(disc, 512.0 / std::sqrt(3.14159265358979));  // the area of a 512-pixel square
    const auto judgement = threshold_mask(disc);
    // Cells on the rim count wholly or not at all, so the cover only comes near a quarter. The
    // tolerance allows about 328 cells.
    EXPECT_NEAR(judgement.cover, 0.25f, 0.005f);
    EXPECT_LT(judgement.straight, 0.4f);
    EXPECT_TRUE(holds_subject(judgement));
    // Nearly the same cover as the disc, yet refused: only the straight outline separates the two.
    Mask square = blank();
    fill_square(square, 256, 768);
    EXPECT_FALSE(holds_subject(threshold_mask(square)));
}

TEST(ResizeMask, BilinearAtPixelCentres) {
    Mask row = blank(kSide, 1);
    for (std::uint32_t x = 0; x < kSide; ++x) row.data[x] = static_cast<std::uint8_t>(x % 256);
    row.data[0] = 100;
    row.data[1] = 200;
    // Doubling the width puts target column i at source position (i + 0.5) * 1024 / 2048 - 0.5,
    // which is i / 2 - 0.25.
    const auto wide = resize_mask(row, 2048, 1);
    ASSERT_EQ(wide.data.size(), 2048u);
    EXPECT_EQ(wide.data[0], 100);  // position -0.25, clamped to source column 0
    EXPECT_EQ(wide.data[1], 125);  // three quarters of column 0, a quarter of column 1
    // Position 0.75: 100 * 0.25 + 200 * 0.75 = 175.
    EXPECT_EQ(wide.data[2], 175);

    // Shrinking to one pixel samples position 511.5 on both axes, so just the four middle pixels
    // are blended and the rest of the mask has no say: (10 + 20 + 30 + 41) / 4 = 25.25. An average
    // over the whole area would give 0.
    Mask centre = blank();
    centre.data[511 * kSide + 511] = 10;
    centre.data[511 * kSide + 512] = 20;
    centre.data[512 * kSide + 511] = 30;
    centre.data[512 * kSide + 512] = 41;
    const auto one = resize_mask(centre, 1, 1);
    EXPECT_EQ(one.width, 1u);
    EXPECT_EQ(one.data, std::vector<std::uint8_t>{25});  // 25.25

    // At equal size each position falls exactly on a source pixel with a blend weight of 0, so the
    // bytes come back unchanged.
    Mask same = blank(3, 2);
    same.data = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(resize_mask(same, 3, 2).data, same.data);

    Mask broken = blank(3, 2);
    // Five bytes for six pixels: the result still has the requested size, filled with zeros, so a
    // caller can rely on its length. The empty source below gets the same treatment.
    broken.data.resize(5, 9);
    const auto zeros = resize_mask(broken, 4, 4);
    EXPECT_EQ(zeros.data, std::vector<std::uint8_t>(16, 0));
    EXPECT_EQ(resize_mask(blank(0, 0), 2, 2).data, std::vector<std::uint8_t>(4, 0));
}

// The sampling written out pixel by pixel, as plainly as it reads: the fast path must match it byte
// for byte, including where it sets long runs of one byte without blending.
std::vector<std::uint8_t> resized_pixel_by_pixel(const Mask& mask, std::uint32_t width, std::uint32_t height) {
    // Gives the two source indices to blend and the weight of the second. For target 1 of 2048
    // from 1024 the position is 0.25, so the result is 0, 1 and 0.25. The float type and the order
    // of multiplying before dividing are part of the reference: another order can round
    // differently and change a byte.
    const auto tap = [](std::uint32_t i, std::uint32_t target, std::uint32_t source) {
        const float s =
            std::clamp((static_cast<float>(i) + 0.5f) * static_cast<float>(source) / static_cast<float>(target) - 0.5f,
                       0.0f, static_cast<float>(source - 1));
        // The clamp has already removed negative positions, so the cast to unsigned is defined. At
        // the last source pixel the second index is held at the edge, where its weight is 0.
        const auto first = static_cast<std::uint32_t>(std::floor(s));
        return std::tuple{first, std::min(first + 1, source - 1), s - static_cast<float>(first)};
    };
    std::vector<std::uint8_t> out;
    for (std::uint32_t y = 0; y < height; ++y) {
        const auto [y0, y1, fy] = tap(y, height, mask.height);
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto [x0, x1, fx] = tap(x, width, mask.width);
            const auto m = [&](std::uint32_t r, std::uint32_t c) {
                return static_cast<float>(mask.data[std::size_t{r} * mask.width + c]);
            };
            // Blends along the row first and between the rows second. Swapping the two is equal on
            // paper but can differ in the last float bit.
            const float top = m(y0, x0) * (1 - fx) + m(y0, x1) * fx;
            const float bottom = m(y1, x0) * (1 - fx) + m(y1, x1) * fx;
            const float v = top * (1 - fy) + bottom * fy;
            // lround returns long, so the clamp limits are long as well. Halves round away from
            // zero, as in quantize_mask.
            out.push_back(static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)));
        }
    }
    return out;
}

TEST(ResizeMask, SameBytesAsThePixelByPixelSampling) {
    // The disc is 255 up to a distance of 336, falls to 0 at 340, and gives 127 at 338. That makes
    // long runs of 0 and of 255 with a narrow blended rim between them.
    Mask soft = blank();
    for (std::uint32_t y = 0; y < kSide; ++y)
        for (std::uint32_t x = 0; x < kSide; ++x)
            soft.data[std::size_t{y} * kSide + x] = static_cast<std::uint8_t>(
                std::clamp((340.0 - std::hypot(x - 512.0, y - 400.0)) / 4.0, 0.0, 1.0) * 255.0);
    // Rows whose two ends differ, rows of one byte other than 0, and single odd pixels near the ends.
    Mask ends = blank(300, 200);
    for (std::uint32_t y = 0; y < 200; ++y)
        for (std::uint32_t x = 0; x < 300; ++x)
            ends.data[std::size_t{y} * 300 + x] = y < 50            ? (x < 150 ? 255 : 0)
                                                  : y < 100         ? 77
                                                  : (x * 7 + y) % 3 ? 0
                                                                    : 200;
    // These overwrite a 200 in the first column of row 150 and in the last column of row 151, so a
    // shortcut that looks at one end of a row alone would miss one of them.
    ends.data[150 * 300 + 0] = 9;
    ends.data[151 * 300 + 299] = 250;
    // The seed is fixed and the standard defines this generator's output, so a failure repeats
    // with the same noise. The condition below is drawn before the value it guards, which keeps
    // the order of draws fixed too.
    std::mt19937 random(7);
    Mask noise = blank(97, 61);
    for (auto& byte : noise.data) byte = static_cast<std::uint8_t>(random() % 3 == 0 ? random() % 256 : 0);
    // The masks are held by reference and must outlive the table. The sizes cover growing,
    // shrinking, and growing on one axis while shrinking on the other.
    const struct {
        const char* name;
        const Mask& mask;
        std::uint32_t width, height;
    } cases[] = {
        {"soft disc to 1920 x 1080", soft, 1920, 1080},
        {"soft disc to 700 x 300", soft, 700, 300},
        {"soft disc to 1000 x 2000", soft, 1000, 2000},
        {"ends to 1021 x 777", ends, 1021, 777},
        {"ends to 150 x 90", ends, 150, 90},
        {"noise to 400 x 250", noise, 400, 250},
        {"noise to 3 x 2", noise, 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resize_mask(c.mask, c.width, c.height).data, resized_pixel_by_pixel(c.mask, c.width, c.height));
    }
}

TEST(WriteMaskPng, GreyAlphaWithGreyFullEverywhere) {
    const test::TempFolder folder("vx-mask-png");
    const auto path = folder.path() / "m.png";
    Mask mask = blank(3, 2);
    mask.data = {0, 255, 7, 128, 0, 1};
    ASSERT_TRUE(write_mask_png(path, mask));

    // libpng wants the structure zeroed and its version set before the read begins.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(image.format, PNG_FORMAT_GA);
    // The format is left as the header gave it, so nothing is converted: 3 x 2 pixels of two bytes
    // are 12 bytes.
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    // Each pair is grey, then alpha. The mask byte is the alpha, and grey stays 255 even where
    // alpha is 0.
    EXPECT_EQ(pixels, (std::vector<std::uint8_t>{255, 0, 255, 255, 255, 7, 255, 128, 255, 0, 255, 1}));

    // The colour type and depth as stored, not as a reader converts them.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // A PNG starts with 8 signature bytes, then the header chunk's length, type, width and height
    // at 4 bytes each. That puts the depth at byte 24 and the colour type at 25.
    unsigned char head[26];
    ASSERT_EQ(std::fread(head, 1, sizeof head, file), sizeof head);
    std::fclose(file);
    EXPECT_EQ(head[24], 8);  // depth
    EXPECT_EQ(head[25], 4);  // grey + alpha

    // The folder `missing` does not exist, so the file cannot be opened, and the failure must come
    // back as a value of kind io.
    const auto failed = write_mask_png(folder.path() / "missing" / "m.png", mask);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, FailureKind::io);
}

TEST(AlphasFit, OnlyAMillionValuesEndingIn1024By1024) {
    struct Case {
        std::size_t values;
        std::vector<std::int64_t> shape;
        bool fits;
    };
    // The count alone is not enough: 2048 x 512 also has 1048576 values. The last two dimensions
    // must both be 1024, so a trailing 1 is refused, and so is a batch of two.
    const Case cases[] = {
        {1048576, {1, 1, 1024, 1024}, true}, {1048576, {1024, 1024}, true},        {1048576, {1, 1024, 1024}, true},
        {1048576, {1048576}, false},         {262144, {1, 1, 512, 512}, false},    {1048576, {1, 1024, 1024, 1}, false},
        {1048576, {1, 1, 2048, 512}, false}, {2097152, {2, 1, 1024, 1024}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.shape));
        EXPECT_EQ(alphas_fit(c.values, c.shape), c.fits);
    }
}

TEST(MaskFiles, KeyAndWhichFilesBelongToAPicture) {
    EXPECT_EQ(exchange::mask_key("disc.png", 20185, 1700000000123), "disc.png-20185-1700000000123");
    struct Case {
        const char* file;
        const char* name;
        bool belongs;
    };
    // After the name must come a dash, digits, a dash, digits and one of three endings. For
    // `a.png-2.png-10-20.png` and `a.png`, the 2 is followed by a dot instead of a dash, so the
    // file belongs to the longer name.
    const Case cases[] = {
        {"a.png-10-20.png", "a.png", true},
        {"a.png-10-20.none", "a.png", true},
        {"a.png-10-20.png.partial", "a.png", true},
        {"a.png-0-0.png", "a.png", true},
        // Another picture whose name starts with this one's and a dash keeps its masks.
        {"a.png-2.png-10-20.png", "a.png", false},
        {"a.png-2.png-10-20.png", "a.png-2.png", true},
        {"a.png-10-20.txt", "a.png", false},
        {"a.png-10.png", "a.png", false},
        {"a.png--20.png", "a.png", false},
        {"a.png-10-.png", "a.png", false},
        {"a.png-1x-20.png", "a.png", false},
        {"b.png-10-20.png", "a.png", false},
        {"a.png-10-20.png.partial.x", "a.png", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " of " + c.name);
        EXPECT_EQ(exchange::is_mask_file_of(c.file, c.name), c.belongs);
    }
}

TEST(MaskFiles, RemovingOnePicturesMasksLeavesOthers) {
    const test::TempFolder folder("vx-mask-files");
    const std::vector<std::string> files{"a.png-1-2.png",       "a.png-3-4.none",       "a.png-5-6.png.partial",
                                         "a.png-2.png-7-8.png", "a.png-2.png-9-9.none", "b.png-1-2.png"};
    // The files are empty: their names alone decide what is removed.
    for (const auto& file : files) std::fclose(std::fopen((folder.path() / file).c_str(), "w"));
    exchange::remove_masks(folder.path(), {"a.png"});
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        left.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted before they are compared.
    std::ranges::sort(left);
    EXPECT_EQ(left, (std::vector<std::string>{"a.png-2.png-7-8.png", "a.png-2.png-9-9.none", "b.png-1-2.png"}));
    // A folder that does not exist has nothing to remove, which counts as success.
    EXPECT_TRUE(exchange::remove_mask_files(folder.path() / "none-here", "a.png"));
    // This name is refused as invalid, although finding no matching files would otherwise be a
    // success.
    EXPECT_EQ(exchange::remove_mask_files(folder.path(), ".hidden").error().kind, FailureKind::invalid);
}

}  // namespace
}  // namespace vx::subject
