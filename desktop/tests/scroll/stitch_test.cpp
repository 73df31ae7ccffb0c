/*
 * Feeds frames cut from generated pages to the stitcher and checks that the joined picture equals
 * the page, byte for byte where the content allows it. Capture passes frames on and writes the
 * picture at the end; frame_at cuts a window at a scroll position and can lay fixed bars over it.
 * Because offsets are measured against the last accepted frame, the order of frames decides each
 * answer. Other tests call the steps of the offset search directly: listing candidates, picking
 * one and describing them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "desktop/tests/scroll/capture_fixture.hpp"

namespace vx::scroll {
namespace {

using testing::Capture;
using testing::frame_at;
using testing::make_page;
using testing::Page;

// A window scrolled at an uneven pace, sometimes not at all, must give back the page it showed.
TEST(Stitching, AScrolledPlainPageComesBackRowForRow) {
    // The scroll positions must rise by less than a frame height, or two frames share no rows and
    // cannot be joined.
    struct Case {
        std::uint32_t width, frame_height;
        std::vector<std::uint32_t> scrolls;  // the content's scroll position at each frame
    };
    // The steps include standing still (37, 37), a single row (0, 1) and an overlap of just 10
    // rows (260 to 370 with frames of 120).
    const std::vector<Case> cases = {
        {320, 200, {0, 37, 37, 157, 160, 300, 355, 499, 600}},
        {97, 120, {0, 1, 50, 110, 119, 200, 260, 370}},
        {1920, 300, {0, 120, 240, 250, 370, 600, 700}},
    };
    for (const Case& c : cases) {
        // The page ends exactly where the last frame does, so a complete picture has the height of
        // the page: 600 + 200 = 800 rows in the first case.
        const Page page = make_page(c.width, c.scrolls.back() + c.frame_height, 3);
        Capture capture;
        for (std::uint32_t scroll : c.scrolls) capture.add(frame_at(page, c.frame_height, scroll), c.width);
        const auto picture = capture.finish();
        ASSERT_EQ(picture.width, c.width);
        ASSERT_EQ(picture.height, page.height) << c.width;
        EXPECT_TRUE(picture.pixels == page.pixels) << c.width;
    }
}

// A photograph's slow gradients make rows a step or two apart look alike to the cell comparison, and a
// page of text is mostly flat white: either must still come back pixel for pixel, at full-HD width.
TEST(Stitching, PhotographsAndTextComeBackRowForRow) {
    struct Case {
        const char* name;
        Page page;
    };
    const std::uint32_t width = 1920, frame_height = 540;
    // The step from 660 to 661 is the hard one: in a slow gradient a shift of one row hardly
    // differs from no shift.
    const std::vector<std::uint32_t> scrolls = {0, 110, 240, 330, 440, 570, 660, 661, 780, 900};
    const std::uint32_t height = scrolls.back() + frame_height;
    const std::vector<Case> cases = {
        {"photo", testing::make_photo_page(width, height, 4)},
        {"photo, another light", testing::make_photo_page(width, height, 9)},
        {"text", testing::make_text_page(width, height, 4)},
    };
    for (const Case& c : cases) {
        Capture capture;
        for (std::uint32_t scroll : scrolls) capture.add(frame_at(c.page, frame_height, scroll), width);
        const auto picture = capture.finish();
        ASSERT_EQ(picture.height, c.page.height) << c.name;
        // The picture's height stands for "no wrong row". The loop ends at the first mismatch, so
        // a failure names the row where stitching went astray and does not dump millions of bytes.
        std::uint32_t first_wrong = picture.height;
        for (std::uint32_t y = 0; y < picture.height && first_wrong == picture.height; ++y)
            if (std::memcmp(picture.pixels.data() + std::size_t{y} * width * 4, c.page.row(y),
                            std::size_t{width} * 4) != 0)
                first_wrong = y;
        EXPECT_EQ(first_wrong, picture.height) << c.name << ": the first row that differs from the page";
    }
}

// Bars that stay put above and below a photograph: the photograph between them moves by its exact
// offset, a single row included, and the bars appear once.
TEST(Stitching, StickyBarsOverAPhotographAppearOnceWithThePhotographExact) {
    const std::uint32_t width = 1920, frame_height = 400;
    const Page page = testing::make_photo_page(width, 1200, 6);
    const Page bars = make_page(width, 80, 12);
    // The header takes 48 rows and the footer 32, leaving 400 - 80 = 320 rows of page in a frame.
    // The last frame therefore shows the page up to row 1000.
    const testing::Fixed fixed{&bars, 48, 32};
    Capture capture;
    const std::vector<std::uint32_t> scrolls = {0, 90, 200, 330, 331, 420, 560, 680};
    for (std::uint32_t scroll : scrolls) capture.add(frame_at(page, frame_height, scroll, fixed), width);
    const auto picture = capture.finish();
    // Header, the page's rows [0, 680 + 320), footer.
    std::vector<std::uint8_t> expected(bars.row(0), bars.row(48));
    expected.insert(expected.end(), page.row(0), page.row(680 + 320));
    // bars has 80 rows, so row(80) is the end of its pixels and is used only as the end of the
    // range.
    expected.insert(expected.end(), bars.row(48), bars.row(80));
    ASSERT_EQ(picture.height, 48U + 1000U + 32U);
    EXPECT_TRUE(picture.pixels == expected);
}

TEST(Stitching, StickyHeaderAndFooterAppearOnceWithTheContentExact) {
    const Page page = make_page(400, 900, 5);
    const Page bars = make_page(400, 80, 11);
    const testing::Fixed fixed{&bars, 40, 30};
    Capture capture;
    for (std::uint32_t scroll : {0U, 60U, 150U, 150U, 290U, 400U, 530U, 670U})
        capture.add(frame_at(page, 250, scroll, fixed), 400);
    const auto picture = capture.finish();
    // Header, the page's rows [0, 670 + 180), footer.
    std::vector<std::uint8_t> expected(bars.row(0), bars.row(40));
    expected.insert(expected.end(), page.row(0), page.row(670 + 180));
    // The footer is cut from the bottom of bars, rows 50 to 79; rows 40 to 49 belong to neither
    // bar and must not appear.
    expected.insert(expected.end(), bars.row(50), bars.row(80));
    // A frame of 250 rows less 70 of bars shows 180 rows of page, so the scroll of 670 ends at
    // page row 850.
    ASSERT_EQ(picture.height, 40U + 850U + 30U);
    EXPECT_TRUE(picture.pixels == expected);
}

TEST(Stitching, AnswersFollowTheFramesStatesAndKeepTheirOrder) {
    const Page page = make_page(200, 600, 2);
    const Page flat_page{200, 100, std::vector<std::uint8_t>(std::size_t{200} * 100 * 4, 0x80)};
    Capture capture;
    EXPECT_EQ(capture.add(frame_at(page, 100, 0), 200), (StitchStatus{StitchKind::started}));
    EXPECT_EQ(capture.add(frame_at(page, 100, 0), 200), (StitchStatus{StitchKind::unchanged}));
    EXPECT_EQ(capture.stitcher->debug_note, "still");
    EXPECT_EQ(capture.add(frame_at(page, 100, 30), 200), (StitchStatus{StitchKind::added, 30}));
    EXPECT_TRUE(capture.stitcher->debug_note->starts_with("offset 30 hint None best [("));
    // Content from elsewhere: no placement; the reference stays, so the next frame still fits.
    EXPECT_EQ(capture.add(frame_at(make_page(200, 100, 99), 100, 0), 200), (StitchStatus{StitchKind::lost}));
    EXPECT_TRUE(capture.stitcher->debug_note->starts_with("lost hint None best ["));
    // The 40 is measured from scroll 30, the last frame that was placed. Had the foreign frame
    // become the reference, this one would be lost too.
    EXPECT_EQ(capture.add(frame_at(page, 100, 70), 200), (StitchStatus{StitchKind::added, 40}));

    Capture single_colour;
    single_colour.add(flat_page.pixels, 200);
    // A single colour gives nothing to measure an offset by; two equal frames still count as
    // standing still and not as lost.
    EXPECT_EQ(single_colour.add(flat_page.pixels, 200), (StitchStatus{StitchKind::unchanged}));
}

TEST(Stitching, AFrameOfAnotherSizeIsRefusedAndTheReferenceStays) {
    const Page page = make_page(200, 400, 4);
    Capture capture;
    capture.add(frame_at(page, 100, 0), 200);
    const auto small = frame_at(page, 90, 20);
    // append_frame is called directly because Capture::add takes no height, and here the stated
    // height is what matters.
    auto refused = append_frame(*capture.stitcher, small, 200, 90, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), failure(FailureKind::invalid, "frames of one scrolling capture must be one size"));
    // The offset of 50 counts from scroll 0, which shows that the refused frame did not replace
    // the reference.
    EXPECT_EQ(capture.add(frame_at(page, 100, 50), 200), (StitchStatus{StitchKind::added, 50}));
    // The stated size now matches the capture, but the bytes fill only 90 of the 100 rows, so a
    // different check refuses it.
    auto bad = append_frame(*capture.stitcher, small, 200, 100, std::nullopt);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "a frame's pixels do not fill its size");
    const auto picture = capture.finish();
    EXPECT_EQ(picture.height, 150U);
}

TEST(Stitching, TheHeightLimitCountsTheRowsHeldBackUnderTheBand) {
    const Page page = make_page(160, 800, 6);
    const Page bars = make_page(160, 30, 12);
    const testing::Fixed footer{&bars, 0, 30};
    Capture capture(300);
    std::vector<StitchStatus> answers;
    for (std::uint32_t scroll : {0U, 50U, 100U, 150U, 200U, 250U, 300U})
        answers.push_back(capture.add(frame_at(page, 100, scroll, footer), 160));
    // 70 + 50 → 120, 170, 220, 270; then 270 + 50 + 30 > 300: nothing more, and Full from then on.
    EXPECT_EQ(answers[4], (StitchStatus{StitchKind::added, 50}));
    EXPECT_EQ(answers[5], (StitchStatus{StitchKind::full}));
    EXPECT_EQ(answers[6], (StitchStatus{StitchKind::full}));
    // The height counts the rows above the band's lower edge. The 30 footer rows are held back
    // until the picture is written, and 270 + 30 uses up the limit exactly.
    EXPECT_EQ(capture.stitcher->height, 270U);
    const auto picture = capture.finish();
    ASSERT_EQ(picture.height, 300U);
    std::vector<std::uint8_t> expected(page.row(0), page.row(270));
    expected.insert(expected.end(), bars.row(0), bars.row(30));
    EXPECT_TRUE(picture.pixels == expected);
}

TEST(Stitching, AFirstFrameTallerThanTheLimitIsKeptWhole) {
    const Page page = make_page(120, 300, 8);
    // The limit of 50 is below the height of one frame. The first frame is not cut, and the frames
    // after it add nothing.
    Capture capture(50);
    capture.add(frame_at(page, 100, 0), 120);
    EXPECT_EQ(capture.add(frame_at(page, 100, 40), 120), (StitchStatus{StitchKind::full}));
    EXPECT_EQ(capture.add(frame_at(page, 100, 80), 120), (StitchStatus{StitchKind::full}));
    EXPECT_EQ(capture.finish().height, 100U);
}

TEST(Stitching, OneFrameGivesThatFrameAndNoFrameGivesNothing) {
    const Page page = make_page(64, 50, 9);
    Capture one;
    one.add(page.pixels, 64);
    const auto picture = one.finish();
    EXPECT_TRUE(picture.pixels == page.pixels);

    Capture none;
    // The path is copied first because it belongs to the stitcher, which is destroyed below;
    // destroying it must remove the strip file even when no picture was written.
    const auto strip = none.stitcher->strip_path;
    auto result = write_stitched_picture(*none.stitcher, none.folder.path() / "page.png");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), failure(FailureKind::invalid, "nothing was captured"));
    none.stitcher.reset();
    EXPECT_FALSE(std::filesystem::exists(strip));
}

TEST(OffsetSearch, HintsAddTheirNeighboursBelowTheSpan) {
    // A flat frame votes for nothing, so only the hint's offsets are listed.
    const std::vector<std::uint8_t> flat(std::size_t{64} * 100 * 4, 0x40);
    const auto features = analyse_frame(flat, 64, 100).value();
    struct Case {
        std::optional<std::uint32_t> hint;
        std::vector<std::uint64_t> offsets;
    };
    // A hint brings itself and the offsets 8 below and above, kept when they lie above 0 and below
    // the span of 100. So 8 loses its lower neighbour 0, and 95 loses 103. A hint of 0 adds
    // nothing, not even 8.
    for (const Case& c : {Case{std::nullopt, {}}, Case{0, {}}, Case{8, {8, 16}}, Case{9, {1, 9, 17}},
                          Case{95, {87, 95}}, Case{120, {}}}) {
        const auto set = find_offset_candidates(features, features, {}, 0, 100, c.hint);
        std::vector<std::uint64_t> offsets;
        offsets.reserve(set.candidates.size());
        for (const auto& candidate : set.candidates) offsets.push_back(candidate.offset);
        EXPECT_EQ(offsets, c.offsets) << (c.hint ? *c.hint : -1);
    }
    // A band of one row has no room for an offset, so even a small hint lists nothing.
    EXPECT_TRUE(find_offset_candidates(features, features, {}, 10, 11, 5U).candidates.empty()) << "a band of one row";
}

// A candidate is its offset, the rows that matched and the rows compared. High shares win
// outright: 35 of 40 beats 30 of 40 although the two are close. Weaker ones need at least a
// quarter matched and a clear lead: 30 of 100 wins against 9 but not against 11, and 30 of 121
// falls just short of a quarter. A doubtful result can still be settled by a candidate near the
// hint, as 41 is for 40.
TEST(OffsetSearch, ThePickWeighsMatchesRunnersUpAndTheHint) {
    using C = OffsetCandidate;
    struct Case {
        const char* what;
        std::vector<C> candidates;
        std::optional<std::uint32_t> hint;
        std::optional<std::uint64_t> offset;
    };
    const std::vector<Case> cases = {
        {"nothing to pick", {}, 40, std::nullopt},
        {"confident, most matched", {{20, 30, 40}, {50, 35, 40}}, std::nullopt, 50},
        {"confident tie: smaller offset", {{20, 30, 40}, {50, 30, 40}}, std::nullopt, 20},
        {"too few matches without a hint", {{20, 15, 100}}, std::nullopt, std::nullopt},
        {"a close runner-up without a hint", {{20, 30, 100}, {40, 11, 100}}, std::nullopt, std::nullopt},
        {"clear best at a quarter", {{20, 30, 100}, {40, 9, 100}}, std::nullopt, 20},
        {"below a quarter", {{20, 30, 121}}, std::nullopt, std::nullopt},
        {"doubtful, the hint's neighbour", {{20, 15, 100}, {41, 9, 100}}, 40, 41},
        {"doubtful, nothing near the hint", {{20, 15, 100}}, 40, std::nullopt},
        {"a confident far pick yields to a near one", {{101, 41, 50}, {130, 45, 50}}, 100, 101},
        {"unless the near one is much worse", {{101, 30, 50}, {130, 45, 50}}, 100, 130},
    };
    for (const Case& c : cases) EXPECT_EQ(pick_offset(c.candidates, c.hint), c.offset) << c.what;
}

TEST(Stitching, AWindowScrolledByAWholeFrameIsLostAndTheNextOverlapPicksUp) {
    const Page page = make_page(97, 600, 3);
    Capture capture;
    for (std::uint32_t scroll : {0U, 60U}) capture.add(frame_at(page, 120, scroll), 97);
    // From 60 to 180 is 120 rows, the full frame height, so the two frames have no row in common.
    EXPECT_EQ(capture.add(frame_at(page, 120, 180), 97), (StitchStatus{StitchKind::lost}));
    // Scroll 150 is measured against 60, the last frame placed, and overlaps it by 30 rows. Going
    // back from 180 does not matter, since that frame was not kept.
    EXPECT_EQ(capture.add(frame_at(page, 120, 150), 97), (StitchStatus{StitchKind::added, 90}));
}

TEST(OffsetSearch, AHintAloneDecidesOnlyWhenNoCandidateMatchedEightRows) {
    // Frames with little in common (every row differs from the reference): a hint places the frame.
    const Page page = make_page(200, 300, 21);
    const Page other = make_page(200, 100, 22);
    Capture capture;
    capture.add(frame_at(page, 100, 0), 200);
    // The two pages come from different seeds, so the rows give no usable match and the offset of
    // 40 rests on the hint. Without a hint such a frame is reported as lost.
    EXPECT_EQ(capture.add(frame_at(other, 100, 0), 200, 40U), (StitchStatus{StitchKind::added, 40}));
    EXPECT_EQ(capture.stitcher->debug_note, "hint-only 40");
}

TEST(OffsetSearch, CandidatesAreDescribedMostMatchedFirst) {
    const std::vector<OffsetCandidate> candidates = {{120, 12, 50}, {118, 40, 50}, {3, 12, 50}, {7, 1, 2}, {9, 0, 0}};
    // The tuples read matched, offset, compared, unlike the order of the candidate's own fields.
    // The two with 12 matches keep the order they came in, 120 before 3, and the candidate without
    // a match is left out, so four of the five appear.
    EXPECT_EQ(describe_candidates(candidates), "best [(40, 118, 50), (12, 120, 50), (12, 3, 50), (1, 7, 2)]");
    EXPECT_EQ(describe_candidates({}), "best []");
}

}  // namespace
}  // namespace vx::scroll
