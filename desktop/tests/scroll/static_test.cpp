#include <gtest/gtest.h>

#include <cstring>

#include "desktop/tests/scroll/capture_fixture.hpp"

namespace vx::scroll {
namespace {

using testing::Capture;
using testing::frame_at;
using testing::make_page;
using testing::Page;

std::vector<std::uint8_t> grid(std::uint64_t rows, std::uint64_t cols, std::initializer_list<std::pair<int, int>> set) {
    std::vector<std::uint8_t> mask(rows * cols, 0);
    for (auto [r, c] : set) mask[static_cast<std::size_t>(r) * cols + static_cast<std::size_t>(c)] = 1;
    return mask;
}

TEST(StaticRects, GroupsFloodDiagonallyAndCloseGroupsMerge) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> mask;
        std::uint64_t cols;
        std::vector<StaticRect> rects;
    };
    const std::vector<Case> cases = {
        {"no columns", {1, 1}, 0, {}},
        {"a diagonal is one group", grid(3, 4, {{0, 0}, {1, 1}, {2, 2}}), 4, {{0, 2, 0, 3}}},
        {"apart in columns", grid(2, 6, {{0, 0}, {0, 4}}), 6, {{0, 0, 0, 1}, {0, 0, 4, 5}}},
        {"64 rows apart merge", grid(70, 3, {{0, 1}, {64, 1}}), 3, {{0, 64, 1, 2}}},
        {"65 rows apart stay two", grid(70, 3, {{0, 1}, {65, 1}}), 3, {{0, 0, 1, 2}, {65, 65, 1, 2}}},
    };
    for (const Case& c : cases) EXPECT_EQ(find_static_rects(c.mask, c.mask.size(), c.cols), c.rects) << c.what;
}

// Frames of a page whose left `bar` pixels show `side` instead, never scrolling.
std::vector<std::uint8_t> with_side_bar(std::vector<std::uint8_t> frame, const Page& side, std::uint32_t width,
                                        std::uint32_t bar) {
    const std::size_t rows = frame.size() / (std::size_t{width} * 4);
    for (std::size_t y = 0; y < rows; ++y)
        std::memcpy(&frame[y * width * 4], side.row(static_cast<std::uint32_t>(y)), std::size_t{bar} * 4);
    return frame;
}

TEST(StaticCounters, CellsThatStayCountUpAndCellsThatScrollReset) {
    const Page page = make_page(240, 400, 31);
    const Page side = make_page(240, 100, 32);
    Capture capture;
    for (std::uint32_t scroll : {0U, 20U, 45U})
        capture.add(with_side_bar(frame_at(page, 100, scroll), side, 240, 40), 240);
    const Stitcher& s = *capture.stitcher;
    const std::uint64_t cols = 24;
    // Two compared frames after the band was fixed... the first match already counts once.
    EXPECT_EQ(s.still_runs[50 * cols + 0], 2) << "a side-bar cell";
    EXPECT_EQ(s.still_runs[50 * cols + 10], 0) << "a content cell";
    EXPECT_EQ(s.colour_runs[50 * cols + 10], 0);
}

TEST(StaticCounters, ACellWhoseColourHoldsWhileItsPixelsFlickerBecomesStatic) {
    const Page page = make_page(240, 400, 33);
    Capture capture;
    std::uint32_t scroll = 0;
    for (int frame = 0; frame < 5; ++frame, scroll += 25) {
        auto pixels = frame_at(page, 100, scroll);
        // A 10-pixel cell at column 0 that stays put: its shade depends on the row, and every other
        // frame it is 6 brighter, so it never matches itself exactly but its colour holds.
        for (std::uint32_t y = 0; y < 100; ++y)
            for (std::uint32_t x = 0; x < 10; ++x) {
                std::uint8_t* p = &pixels[(std::size_t{y} * 240 + x) * 4];
                const auto shade = 30 + (y * 37) % 180 + (frame % 2) * 6 + (x & 1U) * 2;
                p[0] = p[1] = p[2] = static_cast<std::uint8_t>(shade);
            }
        capture.add(pixels, 240);
    }
    const Stitcher& s = *capture.stitcher;
    EXPECT_EQ(s.still_runs[std::size_t{50} * 24], 0);
    EXPECT_GE(s.colour_runs[std::size_t{50} * 24], 3);
    EXPECT_EQ(static_mask(s)[std::size_t{50} * 24], 1);
}

TEST(Painting, FillsWithTheCommonestColourAndBlackWhenTheSampleIsEmpty) {
    Capture capture;
    Stitcher& s = *capture.stitcher;
    s.frame_width = 24;
    s.frame_height = 4;
    s.still_runs.assign(std::size_t{24} * 4, 0);
    s.colour_runs.assign(std::size_t{24} * 4, 0);
    s.still_runs[2 * 24 + 3] = 2;  // cell (2, 3): one pixel wide
    s.last_row.assign(std::size_t{24} * 4, 0);
    std::vector<std::uint8_t> rows(std::size_t{24} * 4 * 2, 7);  // frame rows 1 and 2
    // The row above the element: pixel 3 is its sample.
    const std::uint8_t colour[4] = {1, 2, 3, 4};
    std::memcpy(&rows[std::size_t{3} * 4], colour, 4);
    const auto painted = paint_static_regions(s, rows, 1);
    EXPECT_EQ(painted, (std::vector<PaintedRow>{{1, 1U << 3}}));
    EXPECT_EQ(std::vector<std::uint8_t>(rows.begin() + (std::ptrdiff_t{24} * 4) + 12,
                                        rows.begin() + (std::ptrdiff_t{24} * 4) + 16),
              (std::vector<std::uint8_t>{1, 2, 3, 4}));
    // No stitched row yet: nothing painted.
    s.last_row.clear();
    EXPECT_TRUE(paint_static_regions(s, rows, 1).empty());
}

// A side bar never enters the picture past the first frame; everything else is the page.
TEST(Stitching, ASideBarIsPaintedOutAndTheContentBesideItIsExact) {
    const std::uint32_t width = 240, bar = 40, frame_height = 120;
    const Page page = make_page(width, 700, 41);
    const Page side = make_page(width, frame_height, 42);
    Capture capture;
    const std::vector<std::uint32_t> scrolls = {0, 30, 70, 110, 160, 230, 300, 380, 450, 520, 580};
    for (std::uint32_t scroll : scrolls)
        capture.add(with_side_bar(frame_at(page, frame_height, scroll), side, width, bar), width);
    const auto picture = capture.finish();
    ASSERT_EQ(picture.height, 700U);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        const std::uint8_t* got = &picture.pixels[std::size_t{y} * width * 4];
        ASSERT_EQ(std::memcmp(got + (std::size_t{bar} * 4), page.row(y) + (std::size_t{bar} * 4),
                              std::size_t{width - bar} * 4),
                  0)
            << "row " << y;
    }
    // The bar shows in the first frame's rows only (and the last frame's rows under the band, none here).
    EXPECT_EQ(std::memcmp(&picture.pixels[0], side.row(0), std::size_t{bar} * 4), 0);
    const std::size_t late = 400;
    EXPECT_NE(std::memcmp(&picture.pixels[late * width * 4], side.row(static_cast<std::uint32_t>(late % frame_height)),
                          std::size_t{bar} * 4),
              0);
}

}  // namespace
}  // namespace vx::scroll

namespace vx::scroll {
namespace {

// A button floating over the page at one place of the window: outside the cells still marked as
// painted, the picture is the page; the button itself is kept only where the first frame showed it.
TEST(Stitching, AFloatingButtonStaysOutOfTheRowsThatCameIntoView) {
    const std::uint32_t width = 240, frame_height = 150;
    const Page page = testing::make_page(width, 900, 51);
    const std::uint32_t bx = 150, by = 100, bw = 40, bh = 24;
    auto with_button = [&](std::vector<std::uint8_t> frame) {
        for (std::uint32_t y = by; y < by + bh; ++y)
            for (std::uint32_t x = bx; x < bx + bw; ++x) {
                std::uint8_t* p = &frame[(std::size_t{y} * width + x) * 4];
                p[0] = 250, p[1] = static_cast<std::uint8_t>(40 + (x & 3U) * 20),
                p[2] = static_cast<std::uint8_t>(y * 7);
            }
        return frame;
    };
    testing::Capture capture;
    const std::vector<std::uint32_t> scrolls = {0,   35,  80,  120, 170, 215, 260, 300, 350,
                                                400, 450, 500, 550, 600, 650, 700, 750};
    for (std::uint32_t scroll : scrolls) capture.add(with_button(testing::frame_at(page, frame_height, scroll)), width);
    const std::vector<std::uint32_t> marks = capture.stitcher->row_marks;
    const std::uint64_t cell_width = cell_grid(width).cell_width;
    const auto picture = capture.finish();
    ASSERT_EQ(picture.height, 900U);
    std::uint64_t differing = 0;
    for (std::uint32_t y = frame_height; y < marks.size(); ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            if ((marks[y] >> (x / cell_width) & 1U) != 0) continue;
            const std::size_t at = (std::size_t{y} * width + x) * 4;
            if (std::memcmp(&picture.pixels[at], &page.pixels[at], 4) != 0) ++differing;
        }
    EXPECT_EQ(differing, 0U);
    // Only the button's cells stay marked, never whole rows.
    std::uint64_t marked = 0;
    for (std::uint32_t bits : marks) marked += static_cast<std::uint64_t>(__builtin_popcount(bits));
    EXPECT_LT(marked, marks.size() * 4);
}

}  // namespace
}  // namespace vx::scroll
