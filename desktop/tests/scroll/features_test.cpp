/*
 * Checks how a frame of four-byte pixels is cut into cells and summed up as averages, signatures,
 * flat flags and detail counts, and how cells and rows of two frames are compared. Small frames
 * with hand-worked numbers pin the rules first. Then plain references check the fast paths on
 * random frames: the analysis must equal plain_analysis, and match_cell_run and rows_match_bits
 * must answer as cells_match and rows_match do. The random generators have fixed seeds, so a
 * failure comes back with the same pixels.
 */
#include <gtest/gtest.h>

#include <random>

#include "desktop/src/scroll/features.hpp"
#include "desktop/tests/scroll/synthetic_page.hpp"

namespace vx::scroll {
namespace {

std::vector<std::uint8_t> solid(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> colour) {
    std::vector<std::uint8_t> bytes(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 4)
        std::copy(colour.begin(), colour.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i));
    return bytes;
}

TEST(FrameAnalysis, RefusesFramesWhosePixelsDoNotFillTheirSize) {
    const std::vector<std::uint8_t> bytes(40, 0);
    struct Case {
        std::uint32_t width, height;
        std::size_t bytes;
    };
    for (const Case& c : {Case{0, 1, 40}, Case{1, 0, 40}, Case{3, 4, 47}}) {
        // The min keeps the span inside the 40-byte buffer; a 3 × 4 frame needs 48 bytes, so it is
        // refused. A zero width or height is refused as well.
        auto result = analyse_frame(std::span(bytes).first(std::min<std::size_t>(c.bytes, 40)), c.width, c.height);
        ASSERT_FALSE(result) << c.width << "x" << c.height;
        EXPECT_EQ(result.error(), failure(FailureKind::invalid, "a frame's pixels do not fill its size"));
    }
}

TEST(FrameAnalysis, CutsRowsIntoAtMostTwentyFourCells) {
    struct Case {
        std::uint32_t width;
        std::uint64_t cell_width, cols, usable_cols;
    };
    // Margins: 1 → 0 px, 25 → 12, 240 → 16, 1920 → 120 px.
    for (const Case& c : {Case{1, 1, 1, 1}, Case{2, 1, 2, 1}, Case{25, 2, 13, 6}, Case{240, 10, 24, 22},
                          Case{1920, 80, 24, 22}, Case{1919, 80, 24, 22}}) {
        // The cell width is the frame width over 24, rounded up: 25 gives 2 pixels and 13 cells,
        // the last a single pixel wide. Usable cells are those that fit whole beside the margin:
        // (25 − 12) / 2 = 6, (240 − 16) / 10 = 22, (1920 − 120) / 80 = 22, rounded down.
        const auto features = analyse_frame(solid(c.width, 1, {1, 2, 3, 255}), c.width, 1).value();
        EXPECT_EQ(features.cell_width, c.cell_width) << c.width;
        EXPECT_EQ(features.cols, c.cols) << c.width;
        EXPECT_EQ(features.usable_cols, c.usable_cols) << c.width;
    }
}

TEST(FrameAnalysis, OnePixelCellsAreNeverFlatSoANarrowFrameHasDetailInEveryRow) {
    const auto wide = analyse_frame(solid(25, 3, {9, 9, 9, 255}), 25, 3).value();
    // Width 25 makes twelve two-pixel cells and a thirteenth, index 12, of one pixel. A cell needs
    // two pixels to count as flat, so this one does not, though the frame is a single colour.
    EXPECT_EQ(wide.flat[12], 0) << "the 1-pixel last cell";
    EXPECT_EQ(wide.flat[0], 1);
    const auto narrow = analyse_frame(solid(1, 5, {9, 9, 9, 255}), 1, 5).value();
    for (std::uint8_t detail : narrow.detail) EXPECT_EQ(detail, 1);
}

TEST(FrameAnalysis, AveragesAreHalvedAndSignaturesKeepTheExtremes) {
    // 48 pixels in 24 cells of two: (10, 20, 31) then (13, 40, 0).
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 24; ++i) bytes.insert(bytes.end(), {10, 20, 31, 255, 13, 40, 0, 255});
    const auto features = analyse_frame(bytes, 48, 1).value();
    ASSERT_EQ(features.cols, 24U);
    // Sums 23, 60, 31 over 2 pixels: 11, 30, 15, halved.
    EXPECT_EQ(std::vector<std::uint8_t>(features.averages.begin(), features.averages.begin() + 3),
              (std::vector<std::uint8_t>{5, 15, 7}));
    // The lowest value of the three channels comes first, then the highest, and each channel is
    // taken on its own: the low 0 of the third channel is from the second pixel, its high 31 from
    // the first.
    EXPECT_EQ(cell_signature(features, 0, 0), (std::array<std::uint8_t, 6>{10, 20, 0, 13, 40, 31}));
    EXPECT_EQ(features.flat[0], 0);
}

// One cell whose averages and signature are set by hand.
FrameFeatures one_cell(std::array<std::uint8_t, 3> average, std::array<std::uint8_t, 6> signature) {
    // The packed fields average_words and flat_bits are not filled, so the result suits the plain
    // comparisons it is passed to below.
    FrameFeatures f;
    f.cols = f.usable_cols = f.cell_width = 1;
    f.averages.assign(average.begin(), average.end());
    f.signatures.assign(signature.begin(), signature.end());
    f.flat = {0};
    f.detail = {1};
    return f;
}

TEST(CellComparison, AveragesMayDifferByOneAndSignaturesBySix) {
    const auto base = one_cell({50, 50, 50}, {10, 10, 10, 100, 100, 100});
    struct Case {
        std::array<std::uint8_t, 3> average;
        std::array<std::uint8_t, 6> signature;
        bool match;
    };
    // The first case lies right on the limits: averages 51 and 49 against 50, signature bytes 16
    // and 4 against 10. An average of 52 and a signature byte of 107 against 100 are one past
    // them. The third case still matches as a row, since its averages are equal.
    for (const Case& c :
         {Case{{51, 49, 51}, {16, 4, 16, 106, 94, 106}, true}, Case{{52, 50, 50}, {10, 10, 10, 100, 100, 100}, false},
          Case{{50, 50, 50}, {10, 10, 10, 100, 107, 100}, false}}) {
        const auto other = one_cell(c.average, c.signature);
        EXPECT_EQ(cells_match(base, 0, 0, other, 0), c.match);
        EXPECT_EQ(rows_match(base, 0, other, 0, {}), c.average[0] <= 51) << "rows ignore signatures";
    }
}

TEST(ColourKeys, EachChannelIsQuantisedTwoWaysAndDuplicatesStay) {
    const std::array<std::uint8_t, 3> two = {2, 0, 0};
    // Eight keys come from two readings of each of three channels. A 2 reads as 0 one way and as 1
    // the other, while a 0 reads as 0 both ways, so the keys split four and four.
    const auto keys = colour_keys(two);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), 0U), 4);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), 1U), 4);
    const std::array<std::uint8_t, 3> fours = {4, 4, 4};
    const auto same = colour_keys(fours);
    // A 4 reads as 1 both ways in all three channels, so the eight keys coincide; the shifts show
    // that channels sit six bits apart.
    EXPECT_EQ(std::count(same.begin(), same.end(), 1U | 1U << 6 | 1U << 12), 8);
}

// The plain definition, pixel by pixel, against which the analysis is checked.
FrameFeatures plain_analysis(const std::vector<std::uint8_t>& bytes, std::uint32_t width, std::uint32_t height) {
    FrameFeatures f;
    // The grid is taken from cell_grid and not derived again, so this reference checks what is
    // computed inside the cells, not the cutting itself.
    const CellGrid grid = cell_grid(width);
    f.cols = grid.cols;
    f.cell_width = grid.cell_width;
    f.usable_cols = grid.usable_cols;
    for (std::uint32_t y = 0; y < height; ++y) {
        unsigned detail = 0;
        for (std::uint64_t c = 0; c < grid.cols; ++c) {
            // The last cell is cut at the frame's edge: at width 25, cell 12 runs from pixel 24 to
            // 25.
            const std::uint64_t x0 = c * grid.cell_width, x1 = std::min<std::uint64_t>(width, x0 + grid.cell_width);
            std::array<std::uint64_t, 3> sum{};
            std::array<std::uint8_t, 3> lo{255, 255, 255}, hi{};
            bool flat = x1 - x0 >= 2;
            for (std::uint64_t x = x0; x < x1; ++x) {
                const std::uint8_t* p = &bytes[(std::size_t{y} * width + x) * 4];
                const std::uint8_t* first = &bytes[(std::size_t{y} * width + x0) * 4];
                // All four bytes count for flatness, while the averages and extremes use the first
                // three.
                flat = flat && std::equal(p, p + 4, first);
                for (int i = 0; i < 3; ++i) {
                    sum[i] += p[i];
                    lo[i] = std::min(lo[i], p[i]);
                    hi[i] = std::max(hi[i], p[i]);
                }
            }
            // Both divisions round down: a sum of 23 over 2 pixels is 11, then 5.
            for (int i = 0; i < 3; ++i) f.averages.push_back(static_cast<std::uint8_t>((sum[i] / (x1 - x0)) / 2));
            f.signatures.insert(f.signatures.end(), lo.begin(), lo.end());
            f.signatures.insert(f.signatures.end(), hi.begin(), hi.end());
            f.flat.push_back(flat ? 1 : 0);
            // Cells in the margin do not count, so detail is at most usable_cols.
            if (c < grid.usable_cols && !flat) ++detail;
        }
        f.detail.push_back(static_cast<std::uint8_t>(detail));
    }
    return f;
}

// A frame of random pixels in which every `flat_every`-th row is runs of one colour, 40 pixels each, so
// that flat cells occur too.
std::vector<std::uint8_t> random_frame(std::mt19937& random, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t flat_every) {
    std::vector<std::uint8_t> bytes(std::size_t{width} * height * 4);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random() % 256);
    // Width 25 fits inside one run, so its two-pixel cells are all flat on these rows; at 1920 an
    // 80-pixel cell spans two runs and is not.
    for (std::uint32_t y = 0; y < height; y += flat_every)
        for (std::uint32_t x = 0; x < width; ++x)
            std::fill_n(&bytes[(std::size_t{y} * width + x) * 4], 4, static_cast<std::uint8_t>(x / 40));
    return bytes;
}

TEST(FrameAnalysis, EqualsThePlainDefinitionOnRandomFrames) {
    std::mt19937 random(7);
    // 14400 gives cells of 600 pixels, longer than one run of the 16-bit sums before they are widened.
    for (std::uint32_t width : {1U, 2U, 25U, 1919U, 1920U, 3840U, 14400U}) {
        const std::uint32_t height = 9;
        const std::vector<std::uint8_t> bytes = random_frame(random, width, height, 2);
        const auto fast = analyse_frame(bytes, width, height).value();
        const auto plain = plain_analysis(bytes, width, height);
        EXPECT_EQ(fast.averages, plain.averages) << width;
        EXPECT_EQ(fast.signatures, plain.signatures) << width;
        EXPECT_EQ(fast.flat, plain.flat) << width;
        EXPECT_EQ(fast.detail, plain.detail) << width;
    }
}

// The whole-run comparisons give the per-cell and per-row answers, on pairs of random frames that differ
// by a little noise (more on some rows than others, so cells match, just miss and clearly miss), compared
// in place and shifted by a few rows, with and without a mask.
TEST(CellComparison, RunsAndRowBitsEqualThePlainComparisons) {
    std::mt19937 random(11);
    for (std::uint32_t width : {1U, 2U, 25U, 1919U, 1920U, 3840U}) {
        const std::uint32_t height = 12;
        const std::vector<std::uint8_t> bytes = random_frame(random, width, height, 3);
        std::vector<std::uint8_t> noisy = bytes;
        for (std::size_t i = 0; i < noisy.size(); ++i) {
            // The noise grows with the row and starts over after six: row 0 stays exact, row 1
            // moves by up to 3, row 5 by up to 15.
            const int spread = static_cast<int>((i / (std::size_t{width} * 4)) % 6) * 3;
            // The random part is cast to int before the subtraction so that the result can go
            // below zero; the clamp then brings it back into a byte.
            const int value = noisy[i] + static_cast<int>(random() % (2 * spread + 1)) - spread;
            noisy[i] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
        }
        const auto a = analyse_frame(bytes, width, height).value();
        const auto b = analyse_frame(noisy, width, height).value();

        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint64_t c = 0; c < a.cols; ++c) {
                const std::uint8_t* average = &a.averages[a.index(y, c) * 3];
                // The first channel sits in the low byte: averages 5, 15, 7 pack to 0x070F05.
                EXPECT_EQ(a.average_words[a.index(y, c)], average[0] | average[1] << 8 | average[2] << 16) << width;
                EXPECT_EQ((a.flat_bits[y] >> c) & 1U, a.flat[a.index(y, c)]) << width;
            }

        std::uint64_t matching_cells = 0, matching_rows = 0;
        for (std::uint32_t shift : {0U, 1U, 4U}) {
            // The last rows of a have no partner when b is shifted, so the run is shorter: with 24
            // columns and shift 4 it is 8 × 24 = 192 cells, starting at cell 96 of b and ending at
            // its last cell.
            const std::uint64_t cells = (height - shift) * a.cols;
            std::vector<std::uint8_t> run(cells);
            match_cell_run(a, 0, b, shift * a.cols, run);
            for (std::uint64_t i = 0; i < cells; ++i) {
                const bool plain = cells_match(a, i / a.cols, i % a.cols, b, i / a.cols + shift);
                EXPECT_EQ(run[i] != 0, plain) << width << " shift " << shift << " cell " << i;
                matching_cells += plain ? 1 : 0;
            }
        }

        std::vector<std::uint8_t> mask(height * a.cols);
        for (std::uint8_t& flag : mask) flag = random() % 5 == 0 ? 1 : 0;
        // Two thirds of the mask cover the first 8 of the 12 rows, so the last four have no flags.
        // row_bits must still return a word for those rows, since bits[ra] is read for all 12
        // below.
        const std::span<const std::uint8_t> short_mask = std::span(mask).first(mask.size() - mask.size() / 3);
        for (std::span<const std::uint8_t> m :
             {std::span<const std::uint8_t>{}, std::span<const std::uint8_t>(mask), short_mask}) {
            const std::vector<std::uint32_t> bits = row_bits(m, a.cols, height);
            for (std::uint32_t ra = 0; ra < height; ++ra)
                for (std::uint32_t rb = 0; rb < height; ++rb) {
                    const bool plain = rows_match(a, ra, b, rb, m);
                    // The mask goes with the row of the first frame, hence bits[ra] and not
                    // bits[rb].
                    EXPECT_EQ(rows_match_bits(a, ra, b, rb, bits[ra]), plain)
                        << width << " rows " << ra << ", " << rb << " mask " << m.size();
                    matching_rows += plain ? 1 : 0;
                }
        }
        // The frames must give both answers, or the comparison above shows nothing.
        EXPECT_GT(matching_cells, 0U) << width;
        EXPECT_LT(matching_cells, std::uint64_t{3} * height * a.cols) << width;
        EXPECT_GT(matching_rows, 0U) << width;
        EXPECT_LT(matching_rows, 3U * height * height) << width;
    }
}

}  // namespace
}  // namespace vx::scroll
