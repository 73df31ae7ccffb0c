/*
 * Checks the MP4 box reader and the repair of fragment durations on bytes built in the test. It
 * moves from a single header to a walk over boxes, then to the edit lists of sound tracks, to
 * whole files read through a descriptor, and last to the repair. The builder functions nest: an
 * edit list goes into a track, the track into a movie box, and memory_file puts that into an
 * anonymous file. Two clocks matter throughout: segment lengths count in the movie's timescale,
 * media start times in the track's own.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "common/fd/unique_fd.hpp"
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
    // A 32-bit size of 1 means that the real size follows the type as 64 bits, which makes the
    // header 16 bytes long.
    auto large = [](std::uint64_t size) { return u32(1) + bytes_of("mdat") + u64(size); };
    // The expected values are header length, type and whole size. Size 0 at offset 10 of 100 gives
    // 90. The size near 2^64 plus its offset of 8 would wrap round to 4 and seem to fit, so the
    // size has to be compared with the space left. At offset 200 that space itself would wrap if
    // it were subtracted unchecked.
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
    // The size of 4 is smaller than a header, so nothing tells where the next box starts. The walk
    // ends there, and "late" is not found although it is well formed.
    auto bytes = box("free", u32(7)) + box("moov", {}) + u32(4) + bytes_of("bad!") + box("late", {});
    auto boxes = split_mp4_boxes(bytes);
    ASSERT_EQ(boxes.size(), 2u);
    // A Box holds the start and end of its content: the 12-byte "free" box has its content from 8
    // to 12.
    EXPECT_EQ(boxes[0], (Box{box_type("free"), 8, 12}));
    EXPECT_EQ(boxes[1], (Box{box_type("moov"), 20, 20}));
    EXPECT_TRUE(split_mp4_boxes(u32(0xFFFFFFFF) + bytes_of("huge") + u32(0)).empty());
    // Content gives a start and a length, unlike Box, so the empty moov is {20, 0} here and 20 to
    // 20 above.
    EXPECT_EQ(find_mp4_child_box(bytes, box_type("moov")), (Content{20, 0}));
    EXPECT_FALSE(find_mp4_child_box(bytes, box_type("late")));
}

// A track with the parts the reader needs: hdlr names the kind of track and mdhd holds its
// timescale. An empty elst leaves out the edts box altogether.
Bytes sound_track(const Bytes& elst, std::uint32_t media_timescale = 48'000, std::string_view handler = "soun") {
    auto hdlr = full_box("hdlr", 0, 0, u32(0) + bytes_of(handler) + u32(0) + u32(0) + u32(0));
    auto mdhd = full_box("mdhd", 0, 0, u32(0) + u32(0) + u32(media_timescale) + u32(0) + u32(0));
    auto trak = box("tkhd", u32(0)) + box("mdia", mdhd + hdlr);
    // The edit list is placed after mdia, so a reader has to find it by type and not by position.
    if (!elst.empty()) trak = trak + box("edts", elst);
    return box("trak", trak);
}

// A media time of -1 is stored as 0xFFFFFFFF and marks an empty edit, which delays the sound.
// 0x00010000 is a playback rate of 1.0 in 16.16 fixed point.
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
    // First case: 1000 at movie timescale 1000 is 1 s of silence, the media starts at 2048/48,000
    // s, and the segment lasts 5 s. Empty edits add up: 500 and 250 give 0.75 s. The count of 1000
    // has content for one entry, which is still used. Version 1 has 64-bit times: 3000 gives 3 s
    // and 96,000 gives 2 s.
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
        // The reader moves the cursor on, so each case needs a fresh one.
        std::size_t cursor = 0;
        auto summary = read_audio_edit_list(cursor, movie, 1000);
        ASSERT_TRUE(summary) << c.name;
        EXPECT_NEAR(summary->leading_empty_s, c.leading, 1e-9) << c.name;
        EXPECT_NEAR(summary->media_start_s, c.start, 1e-9) << c.name;
        EXPECT_EQ(summary->first_segment_s.has_value(), c.first.has_value()) << c.name;
        // Both sides are checked because a mismatch was already reported above and must not lead
        // to reading an empty optional.
        if (c.first && summary->first_segment_s) {
            EXPECT_NEAR(*summary->first_segment_s, *c.first, 1e-9) << c.name;
        }
    }
}

TEST(EditList, SkipsOtherTracksAndWalksOnToTheNext) {
    // Four tracks in turn: video, sound of 2 s, sound with timescale 0, and sound of 3 s. Dividing
    // by a timescale of 0 would give no usable time.
    auto movie = box("mvhd", u32(0)) + sound_track(edit_list_v0({{1000, 0}}), 48'000, "vide") +
                 sound_track(edit_list_v0({{2000, 0}})) + sound_track({}, 0) + sound_track(edit_list_v0({{3000, 0}}));
    // Shared by the three calls, so each goes on where the last one stopped.
    std::size_t cursor = 0;
    auto first = read_audio_edit_list(cursor, movie, 1000);
    auto second = read_audio_edit_list(cursor, movie, 1000);
    auto third = read_audio_edit_list(cursor, movie, 1000);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->first_segment_s, 2.0);
    EXPECT_EQ(second->first_segment_s, 3.0) << "a timescale of 0 skips the track";
    EXPECT_FALSE(third);
}

// A file in memory: `parts` written at their offsets, at least `length` bytes long (the gaps read as
// zeros and take no memory).
UniqueFd memory_file(const std::vector<std::pair<std::uint64_t, Bytes>>& parts, std::uint64_t length = 0) {
    // The returned UniqueFd owns the descriptor, so the caller must keep it alive while the file
    // is read.
    UniqueFd fd{::memfd_create("edits.mp4", MFD_CLOEXEC)};
    // Checks here are EXPECT because gtest's ASSERT macros need a function that returns void. A
    // part written past this length makes the file grow.
    EXPECT_EQ(::ftruncate(fd.get(), static_cast<off_t>(length)), 0);
    for (const auto& [at, bytes] : parts)
        EXPECT_EQ(::pwrite(fd.get(), bytes.data(), bytes.size(), static_cast<off_t>(at)),
                  static_cast<ssize_t>(bytes.size()));
    return fd;
}

// The payload counts from the version byte and must be at least 1. The timescale sits after two
// times, at 12 when they are 32-bit and at 20 in version 1, where they are 64-bit. If its four
// bytes do not fit, it is left out, as with version 1 and 23 bytes.
Bytes movie_header(std::uint8_t version, std::size_t payload, std::uint32_t timescale = 1000) {
    Bytes content(payload, 0);
    content[0] = version;
    auto at = version == 1 ? 20u : 12u;
    if (payload >= at + 4) {
        auto scale = u32(timescale);
        std::copy(scale.begin(), scale.end(), content.begin() + at);
    }
    return box("mvhd", content);
}

// The start of a movie box of exactly `size` bytes: the header, one sound track, then the header of
// a "free" box whose zeros fill the rest (left to the file's gap).
Bytes movie_of_size(std::uint64_t size) {
    auto inner = movie_header(0, 96) + sound_track(edit_list_v0({{1000, 0}}));
    // Taking off moov's own 8-byte header leaves the whole size of the "free" box, header
    // included. The given size must leave room for at least that header, or the subtraction wraps.
    auto padding = static_cast<std::uint32_t>(size - inner.size() - 8);
    return u32(static_cast<std::uint32_t>(size)) + bytes_of("moov") + inner + u32(padding) + bytes_of("free");
}

TEST(FileSoundEdits, FindsTheMovieBoxAndReadsItsSoundTracks) {
    // The video track's 1 s must not show up in the results. The first sound track has an empty
    // edit before its 2 s, and the second lasts 3 s.
    auto movie =
        box("moov", movie_header(0, 96) + sound_track(edit_list_v0({{1000, 0}}), 48'000, "vide") +
                        sound_track(edit_list_v0({{500, -1}, {2000, 0}})) + sound_track(edit_list_v0({{3000, 4800}})));
    auto ftyp = box("ftyp", bytes_of("isom") + u32(0));
    auto large = [](std::uint64_t size) { return u32(1) + bytes_of("mdat") + u64(size); };
    // The lower 32 bits of this size are zero, so a reader that cut it to 32 bits would lose it.
    // The gap in the file takes no memory.
    const std::uint64_t big = std::uint64_t{1} << 32;
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint64_t, Bytes>> parts;
        std::vector<double> durations;
        std::uint64_t length = 0;
    };
    // Broken or missing boxes give an empty list, not a failure. An mdat of size 0 swallows the
    // movie behind it. The size near 2^64 added to ftyp's 16 bytes would wrap to offset 8, back
    // inside ftyp. A version 1 header needs 24 bytes to reach its timescale. A movie box may be
    // exactly k_max_movie_box long, and one byte more skips it.
    const std::vector<Case> cases = {
        {"movie first", {{0, ftyp + movie}}, {2.0, 3.0}},
        {"movie after the media data", {{0, ftyp + box("mdat", Bytes(1000, 7)) + movie}}, {2.0, 3.0}},
        {"a 64-bit size of 2^32 or more is skipped", {{0, ftyp + large(big)}, {ftyp.size() + big, movie}}, {2.0, 3.0}},
        {"a 64-bit size without its 16 bytes", {{0, ftyp + u32(1) + bytes_of("mdat") + u32(0)}}, {}},
        {"a size of 0 runs to the end", {{0, ftyp + u32(0) + bytes_of("mdat") + movie}}, {}},
        {"a size past the end", {{0, ftyp + u32(100000) + bytes_of("mdat") + movie}}, {}},
        {"a size near 2^64", {{0, ftyp + large(~std::uint64_t{0} - 7) + movie}}, {}},
        {"no movie box", {{0, ftyp + box("mdat", Bytes(16, 0))}}, {}},
        {"an empty file", {}, {}},
        {"movie header version 1 of 23 bytes",
         {{0, box("moov", movie_header(1, 23) + sound_track(edit_list_v0({{1000, 0}})))}},
         {}},
        {"movie header version 1 of 24 bytes",
         {{0, box("moov", movie_header(1, 24) + sound_track(edit_list_v0({{1000, 0}})))}},
         {1.0}},
        {"movie timescale 0", {{0, box("moov", movie_header(0, 96, 0) + sound_track(edit_list_v0({{1000, 0}})))}}, {}},
        {"movie of exactly 64 MiB", {{0, movie_of_size(k_max_movie_box)}}, {1.0}, k_max_movie_box},
        {"movie of 64 MiB and one byte", {{0, movie_of_size(k_max_movie_box + 1)}}, {}, k_max_movie_box + 1},
    };
    for (const auto& c : cases) {
        auto fd = memory_file(c.parts, c.length);
        auto edits = read_file_sound_edits(fd.get());
        // A file that was read but holds no sound edits still has a value, unlike the bad
        // descriptor in the next test.
        ASSERT_TRUE(edits.has_value()) << c.name;
        std::vector<double> durations;
        // A missing first segment becomes -1, which matches none of the expected durations.
        for (const auto& edit : *edits) durations.push_back(edit.first_segment_s.value_or(-1));
        EXPECT_EQ(durations, c.durations) << c.name;
    }
}

TEST(FileSoundEdits, EachSoundTrackKeepsItsOwnEdit) {
    // The first track gives 500/1000 = 0.5 s of silence and starts 24,000/48,000 = 0.5 s into its
    // media. The second has no edit list but still gets an entry, so positions in the result match
    // the sound tracks.
    auto movie = movie_header(0, 96) + sound_track(edit_list_v0({{500, -1}, {2000, 24'000}})) + sound_track({});
    auto edits = read_sound_edits(movie);
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_DOUBLE_EQ(edits[0].leading_empty_s, 0.5);
    EXPECT_DOUBLE_EQ(edits[0].media_start_s, 0.5);
    EXPECT_EQ(edits[0].first_segment_s, 2.0);
    EXPECT_EQ(edits[1].first_segment_s, std::nullopt);
    // Segment lengths cannot be turned into seconds without the movie's timescale.
    EXPECT_TRUE(read_sound_edits(sound_track({})).empty()) << "no movie header";
    EXPECT_FALSE(read_file_sound_edits(-1).has_value()) << "a descriptor that cannot be read";
}

// A duration with its top bit set is taken as a negative number that wrapped, and is replaced by
// 1. Where durations sit depends on the flags, so a wrong offset would damage sizes or other
// fields.
TEST(RepairMoof, RewritesOnlyWrappedDurationsThatFit) {
    struct Case {
        const char* name;
        Bytes child;
        std::uint32_t fixed;
        std::size_t changed_at;  // offset in the child's content of the rewritten duration
    };
    // In trun 0x301 the flags word, count and data offset put the first duration at 12, and the
    // normal 512 stays. With 0x201 the large value is a sample size and is left alone. A count
    // larger than the content ends at the last entry that fits. In tfhd 0x0B the flags word, track
    // id, 8-byte base offset and 4-byte description index put the default duration at 20.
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
        // With nothing to fix, changed_at has no meaning; the bytes must be untouched instead.
        if (c.fixed == 0) {
            EXPECT_EQ(content, before) << c.name;
            continue;
        }
        // The mfhd box is 16 bytes, so the first case looks at 32 + 12 = 44.
        auto at = 16 + 8 + 8 + c.changed_at;  // after mfhd, the traf header and the child header
        EXPECT_EQ(Bytes(content.begin() + at, content.begin() + at + 4), u32(1)) << c.name;
        EXPECT_EQ(repair_moof_content(content), 0u) << c.name << ": a second pass finds nothing";
    }
}

}  // namespace
}  // namespace vx::fmp4
