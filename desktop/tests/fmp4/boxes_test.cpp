#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "desktop/src/fmp4/boxes.hpp"
#include "desktop/tests/fmp4/box_builder.hpp"

namespace vx::fmp4 {
namespace {

using test::box;
using test::bytes_of;
using test::full_box;
using test::u32;
using test::u64;

TEST(BoxHeader, FitsInTheFileOrEndsTheWalk) {
    struct Case {
        const char* name;
        Bytes head;
        std::uint64_t offset, length;
        std::optional<BoxHeader> header;
    };
    auto large = [](std::uint64_t size) { return u32(1) + bytes_of("mdat") + u64(size); };
    const Case cases[] = {
        {"plain", u32(16) + bytes_of("moof"), 0, 100, BoxHeader{8, box_type("moof"), 16}},
        {"size 0 runs to the end", u32(0) + bytes_of("mdat"), 10, 100, BoxHeader{8, box_type("mdat"), 90}},
        {"large size", large(40), 0, 40, BoxHeader{16, box_type("mdat"), 40}},
        {"large size near 2^64", large(std::numeric_limits<std::uint64_t>::max() - 3), 8, 100, std::nullopt},
        {"large size below its header", large(15), 0, 100, std::nullopt},
        {"large size without its 16 bytes", large(15), 88, 100, std::nullopt},
        {"past the end", u32(101) + bytes_of("moof"), 0, 100, std::nullopt},
        {"below its header", u32(7) + bytes_of("moof"), 0, 100, std::nullopt},
        {"fewer than 8 bytes left", u32(8) + bytes_of("free"), 93, 100, std::nullopt},
        {"offset beyond the file", u32(8) + bytes_of("free"), 200, 100, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_box_header(c.head, c.offset, c.length), c.header) << c.name;
}

TEST(SplitBoxes, StopsAtTheFirstBoxThatDoesNotFit) {
    auto bytes = box("free", u32(7)) + box("moov", {}) + u32(4) + bytes_of("bad!") + box("late", {});
    auto boxes = split_mp4_boxes(bytes);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], (Box{box_type("free"), 8, 12}));
    EXPECT_EQ(boxes[1], (Box{box_type("moov"), 20, 20}));
    EXPECT_TRUE(split_mp4_boxes(u32(0xFFFFFFFF) + bytes_of("huge") + u32(0)).empty());
    EXPECT_EQ(find_mp4_child_box(bytes, box_type("moov")), (Content{20, 0}));
    EXPECT_FALSE(find_mp4_child_box(bytes, box_type("late")));
}

Bytes sound_track(const Bytes& elst, std::uint32_t media_timescale = 48'000, std::string_view handler = "soun") {
    auto hdlr = full_box("hdlr", 0, 0, u32(0) + bytes_of(handler) + u32(0) + u32(0) + u32(0));
    auto mdhd = full_box("mdhd", 0, 0, u32(0) + u32(0) + u32(media_timescale) + u32(0) + u32(0));
    auto trak = box("tkhd", u32(0)) + box("mdia", mdhd + hdlr);
    if (!elst.empty()) trak = trak + box("edts", elst);
    return box("trak", trak);
}

Bytes edit_list_v0(const std::vector<std::pair<std::uint32_t, std::int32_t>>& entries) {
    Bytes content = u32(static_cast<std::uint32_t>(entries.size()));
    for (auto [segment, media_time] : entries)
        content = content + u32(segment) + u32(static_cast<std::uint32_t>(media_time)) + u32(0x00010000);
    return full_box("elst", 0, 0, content);
}

TEST(EditList, SummarisesEachSoundTrackInTurn) {
    struct Case {
        const char* name;
        Bytes elst;
        double leading, start;
        std::optional<double> first;
    };
    const Case cases[] = {
        {"empty edit then media", edit_list_v0({{1000, -1}, {5000, 2048}}), 1.0, 2048.0 / 48'000, 5.0},
        {"a zero segment has no first segment", edit_list_v0({{0, 480}}), 0, 0.01, std::nullopt},
        {"no edit list", {}, 0, 0, std::nullopt},
        {"only empty edits", edit_list_v0({{500, -1}, {250, -1}}), 0.75, 0, std::nullopt},
        {"a count beyond the content stops at the content",
         full_box("elst", 0, 0, u32(1000) + u32(1000) + u32(0xFFFFFFFF) + u32(0)), 1.0, 0, std::nullopt},
        {"version 1", full_box("elst", 1, 0, u32(1) + u64(3000) + u64(96'000) + u32(0)), 0, 2.0, 3.0},
    };
    for (const auto& c : cases) {
        auto movie = box("mvhd", u32(0)) + sound_track(c.elst);
        std::size_t cursor = 0;
        auto summary = read_audio_edit_list(cursor, movie, 1000);
        ASSERT_TRUE(summary) << c.name;
        EXPECT_NEAR(summary->leading_empty_s, c.leading, 1e-9) << c.name;
        EXPECT_NEAR(summary->media_start_s, c.start, 1e-9) << c.name;
        EXPECT_EQ(summary->first_segment_s.has_value(), c.first.has_value()) << c.name;
        if (c.first && summary->first_segment_s) {
            EXPECT_NEAR(*summary->first_segment_s, *c.first, 1e-9) << c.name;
        }
    }
}

TEST(EditList, SkipsOtherTracksAndWalksOnToTheNext) {
    auto movie = box("mvhd", u32(0)) + sound_track(edit_list_v0({{1000, 0}}), 48'000, "vide") +
                 sound_track(edit_list_v0({{2000, 0}})) + sound_track({}, 0) + sound_track(edit_list_v0({{3000, 0}}));
    std::size_t cursor = 0;
    auto first = read_audio_edit_list(cursor, movie, 1000);
    auto second = read_audio_edit_list(cursor, movie, 1000);
    auto third = read_audio_edit_list(cursor, movie, 1000);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->first_segment_s, 2.0);
    EXPECT_EQ(second->first_segment_s, 3.0) << "a timescale of 0 skips the track";
    EXPECT_FALSE(third);
}

TEST(RepairMoof, RewritesOnlyWrappedDurationsThatFit) {
    struct Case {
        const char* name;
        Bytes child;
        std::uint32_t fixed;
        std::size_t changed_at;  // offset in the child's content of the rewritten duration
    };
    const Case cases[] = {
        {"trun 0x301, two samples",
         full_box("trun", 0, 0x301, u32(2) + u32(0) + u32(0xFFFFFFFF) + u32(10) + u32(512) + u32(10)), 1, 12},
        {"trun without durations", full_box("trun", 0, 0x201, u32(1) + u32(0) + u32(0xFFFFFFFF)), 0, 0},
        {"trun entry that does not fit",
         full_box("trun", 0, 0x300, u32(2) + u32(0xFF000000) + u32(1) + u32(0xFF000000)), 1, 8},
        {"trun with a huge count", full_box("trun", 0, 0x100, u32(0xFFFFFFFF) + u32(0x80000000)), 1, 8},
        {"tfhd 0x0B", full_box("tfhd", 0, 0x0B, u32(1) + u64(0) + u32(1) + u32(0xFFFFFF00)), 1, 20},
        {"tfhd default that does not fit", full_box("tfhd", 0, 0x08, u32(1) + Bytes{0xFF, 0xFF}), 0, 0},
        {"tfhd without a default", full_box("tfhd", 0, 0x20000, u32(1) + u32(0xFFFFFF00)), 0, 0},
        {"durations without the top bit", full_box("trun", 0, 0x100, u32(1) + u32(0x7FFFFFFF)), 0, 0},
    };
    for (const auto& c : cases) {
        auto content = box("mfhd", u32(0) + u32(1)) + box("traf", c.child);
        auto before = content;
        EXPECT_EQ(repair_moof_content(content), c.fixed) << c.name;
        if (c.fixed == 0) {
            EXPECT_EQ(content, before) << c.name;
            continue;
        }
        auto at = 16 + 8 + 8 + c.changed_at;  // after mfhd, the traf header and the child header
        EXPECT_EQ(Bytes(content.begin() + at, content.begin() + at + 4), u32(1)) << c.name;
        EXPECT_EQ(repair_moof_content(content), 0u) << c.name << ": a second pass finds nothing";
    }
}

}  // namespace
}  // namespace vx::fmp4
