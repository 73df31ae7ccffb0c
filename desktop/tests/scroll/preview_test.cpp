/*
 * Checks the reduced picture of a scrolling capture that a PreviewSlot holds while rows are still
 * arriving. Source pixels carry their own row and column, so one byte of an answer tells which
 * source row or column it came from. Rows go in through append_preview_rows, provisional ones
 * through set_preview_tail and later corrections through patch_preview_row; preview_answer then
 * gives a header and the pixels from a requested row on. The slot remembers patched rows between
 * answers, so the order of calls within a test matters.
 */
#include "desktop/src/scroll/preview.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace vx::scroll {
namespace {

// Red holds the low byte of the row number and blue the high byte, so rows stay distinct past 255:
// row 300 gives red 44 and blue 1. Green is the column modulo 256. first_row lets a later block
// carry on the numbering of an earlier one.
std::vector<std::uint8_t> rows_of(std::uint32_t width, std::uint32_t count, std::uint32_t first_row) {
    std::vector<std::uint8_t> bytes(std::size_t{width} * count * 4);
    for (std::uint32_t r = 0; r < count; ++r)
        for (std::uint32_t x = 0; x < width; ++x) {
            auto* p = &bytes[(std::size_t{r} * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(first_row + r);
            p[1] = static_cast<std::uint8_t>(x);
            p[2] = static_cast<std::uint8_t>((first_row + r) >> 8);
            p[3] = 255;
        }
    return bytes;
}

// Mirrors the first 24 bytes of an answer, six 32-bit fields without padding, so the field order
// must match. start is the first preview row sent; tail counts the provisional rows that follow
// the committed ones.
struct Header {
    std::uint32_t width, start, committed, tail, source_rows, source_width;
};
// The answer must hold at least 24 bytes. A slot without rows answers with nothing, so rows have
// to go in first.
Header header_of(const std::vector<std::uint8_t>& answer) {
    Header h{};
    std::memcpy(&h, answer.data(), sizeof h);  // little-endian host
    return h;
}

TEST(Preview, GeometryFollowsTheWidthAndTheLimit) {
    auto wide = make_preview(1000, 32767);
    EXPECT_EQ(wide.width, 300U);
    EXPECT_DOUBLE_EQ(wide.x_scale, 10.0 / 3);
    // This is 32767 / 4096, a little under 8, which is why sampled rows fall just short of the
    // multiples of 8.
    EXPECT_DOUBLE_EQ(wide.y_step, 7.999755859375);
    auto narrow = make_preview(200, 2000);
    EXPECT_EQ(narrow.width, 200U);
    EXPECT_DOUBLE_EQ(narrow.x_scale, 1);
    EXPECT_DOUBLE_EQ(narrow.y_step, 1);
    EXPECT_EQ(make_preview(0, 0).source_width, 1U);
}

TEST(Preview, OneToOneRowsAreCopiedAndTheAnswerCarriesOnlyWhatIsNew) {
    PreviewSlot slot;
    EXPECT_TRUE(preview_answer(slot, 0).empty());  // nothing yet: no header either
    const auto first = rows_of(200, 10, 0);
    append_preview_rows(slot, 2000, 200, first, 10);
    set_preview_tail(slot, 2000, 200, rows_of(200, 3, 10), 3);
    auto answer = preview_answer(slot, 0);
    auto h = header_of(answer);
    EXPECT_EQ(h.width, 200U);
    EXPECT_EQ(h.start, 0U);
    EXPECT_EQ(h.committed, 10U);
    EXPECT_EQ(h.tail, 3U);
    EXPECT_EQ(h.source_rows, 13U);
    EXPECT_EQ(h.source_width, 200U);
    ASSERT_EQ(answer.size(), 24 + 13 * 200 * 4U);
    EXPECT_EQ(std::vector<std::uint8_t>(answer.begin() + 24, answer.begin() + 24 + first.size()), first);

    // `from` past the committed rows: only the tail after the header.
    answer = preview_answer(slot, 50);
    h = header_of(answer);
    EXPECT_EQ(h.start, 10U);
    EXPECT_EQ(answer.size(), 24 + 3 * 200 * 4U);
}

TEST(Preview, WideRowsAreAveragedAcrossAndSampledDown) {
    PreviewSlot slot;
    const auto rows = rows_of(1000, 40, 0);
    append_preview_rows(slot, 32767, 1000, rows, 40);
    auto answer = preview_answer(slot, 0);
    auto h = header_of(answer);
    EXPECT_EQ(h.committed, 6U);  // rows 0, 7.99…, 15.99…, 23.99…, 31.99…, 39.99…
    // Preview row 1 samples stitched row 7; its column 1 averages stitched pixels 3..5 (x 3, 4, 5).
    const std::uint8_t* p = &answer[24 + (1 * 300 + 1) * 4];
    // The sample position 7.99 is cut down to 7; rounding it would pick row 8.
    EXPECT_EQ(p[0], 7);
    EXPECT_EQ(p[1], 4);
    // A part that does not hold a whole row stops there and resumes with the next rows.
    PreviewSlot split;
    const auto two = rows_of(200, 2, 0);
    // 807 bytes are one whole row of 800 and 7 bytes over, although the call announces two rows.
    append_preview_rows(split, 2000, 200, std::span(two).first(200 * 4 + 7), 2);
    EXPECT_EQ(header_of(preview_answer(split, 0)).committed, 1U);
}

TEST(Preview, PatchesMarkTheRowTheyReachAndOnlyWholeColumns) {
    PreviewSlot slot;
    append_preview_rows(slot, 32767, 240, rows_of(240, 1000, 0), 1000);
    {
        std::lock_guard lock(slot.mutex);
        slot.preview->y_step = 8;  // a round step makes row 800 the 100th preview row
        // 1000 source rows gave only about 126 preview rows, so a request from row 150 would be
        // cut back to their end. With 200 rows it stands.
        slot.preview->rows.resize(std::size_t{200} * 240 * 4);
    }
    std::vector<std::uint8_t> run(std::size_t{20} * 4, 9);
    patch_preview_row(slot, 801, 0, run);  // no preview row samples 801: nothing
    auto h = header_of(preview_answer(slot, 150));
    EXPECT_EQ(h.start, 150U);
    patch_preview_row(slot, 800, 10, run);  // pixels 10..29
    auto answer = preview_answer(slot, 150);
    // A patched row before the requested one pulls the start back from 150 to 100, so the patched
    // row comes directly after the header.
    EXPECT_EQ(header_of(answer).start, 100U);
    const std::uint8_t* row = &answer[24];
    EXPECT_EQ(row[std::ptrdiff_t{10} * 4], 9);
    EXPECT_EQ(row[std::ptrdiff_t{29} * 4], 9);
    // Preview row 100 was sampled from source row 799, whose red is 799 - 768 = 31, so a 9 here
    // would mean the patch had spilled over.
    EXPECT_NE(row[std::ptrdiff_t{9} * 4], 9);
    EXPECT_NE(row[std::ptrdiff_t{30} * 4], 9);
    EXPECT_EQ(header_of(preview_answer(slot, 150)).start, 150U);  // reported once
    patch_preview_row(slot, 5000, 0, run);                          // beyond the rows taken in
    EXPECT_EQ(header_of(preview_answer(slot, 150)).start, 150U);

    // A patch covering part of a wide column's span leaves it as it was.
    PreviewSlot wide;
    append_preview_rows(wide, 32767, 1000, rows_of(1000, 1, 0), 1);
    std::vector<std::uint8_t> part(std::size_t{2} * 4, 200);
    patch_preview_row(wide, 0, 3, part);  // column 1 spans 3..5; the run has 3..4
    answer = preview_answer(wide, 0);
    EXPECT_EQ(answer[24 + 4 + 1], 4);
}

TEST(Preview, AFrameOfAnotherWidthStartsAgain) {
    PreviewSlot slot;
    append_preview_rows(slot, 2000, 200, rows_of(200, 10, 0), 10);
    append_preview_rows(slot, 2000, 100, rows_of(100, 4, 0), 4);
    auto h = header_of(preview_answer(slot, 10));
    EXPECT_EQ(h.width, 100U);
    EXPECT_EQ(h.committed, 4U);
    // The new width dropped the ten old rows, so the request from row 10 is cut back to the four
    // rows there are now.
    EXPECT_EQ(h.start, 4U);
}

}  // namespace
}  // namespace vx::scroll
