#pragma once
// Reading the box structure of MP4 files (ISO base media format): box headers on disk, boxes of a
// byte range in memory, a child box by type, the edit lists of sound tracks; and the in-place
// repair of fragmented files whose sample durations were written wrapped (top bit set).
//
// Box arithmetic never wraps and never reads past what it was given: a size that does not fit
// ends the walk or the split, however large it claims to be.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/result/result.hpp"

namespace vx::fmp4 {

using BoxType = std::array<char, 4>;
constexpr BoxType box_type(std::string_view four) { return {four[0], four[1], four[2], four[3]}; }

struct BoxHeader {
    std::uint64_t header_length = 8;
    BoxType type{};
    std::uint64_t size = 0;  // the whole box, header included
    friend bool operator==(const BoxHeader&, const BoxHeader&) = default;
};

// The header at `offset` of a file `file_length` bytes long: nothing when fewer than 8 (16 for a
// large size) bytes remain, when the size is below the header length, or when the box would end
// after the file; a failure (kind `io`) when reading fails.
Result<std::optional<BoxHeader>> read_box_header(int fd, std::uint64_t offset, std::uint64_t file_length);
// The same rule over bytes already read: `head` holds up to 16 bytes from `offset`.
std::optional<BoxHeader> parse_box_header(std::span<const std::uint8_t> head, std::uint64_t offset,
                                          std::uint64_t file_length);

struct Box {
    BoxType type{};
    std::size_t content_start = 0, end = 0;  // relative to the range split
    friend bool operator==(const Box&, const Box&) = default;
};
struct Content {
    std::size_t start = 0, length = 0;
    friend bool operator==(const Content&, const Content&) = default;
};

// Boxes with 32-bit sizes of at least 8, in order; stops at the first that does not fit.
std::vector<Box> split_mp4_boxes(std::span<const std::uint8_t> bytes);
std::optional<Content> find_mp4_child_box(std::span<const std::uint8_t> bytes, BoxType type);

struct SoundTrackSummary {
    double leading_empty_s = 0;
    double media_start_s = 0;
    std::optional<double> first_segment_s;
};

// Walks the top-level boxes of a movie box's content from `cursor`; gives the next sound track's
// summary and leaves the cursor after it, or nothing when no sound track follows.
std::optional<SoundTrackSummary> read_audio_edit_list(std::size_t& cursor, std::span<const std::uint8_t> movie,
                                                      std::uint32_t movie_timescale);

// A sound track's edit: the empty time before its sound, the media time the sound starts from, and
// the first segment's length when the edit gives one.
using SoundEdit = SoundTrackSummary;

// A movie box larger than this (header included) is not read for its edits.
inline constexpr std::uint64_t k_max_movie_box = std::uint64_t{64} * 1024 * 1024;

// The sound edits of a movie box's content, in track order; none without a usable "mvhd".
std::vector<SoundEdit> read_sound_edits(std::span<const std::uint8_t> movie);
// The sound edits of the file behind `fd` (read by position): the first top-level "moov" box found
// by skipping every box before it; none without one or when it is too large. Fails (kind `io`) only
// when reading fails.
Result<std::vector<SoundEdit>> read_file_sound_edits(int fd);

// Rewrites every wrapped sample duration of the "moof" boxes of at most 4 MiB to 1, in place;
// the number rewritten. Fails (kind `io`) on any file operation; fixes made before stay.
Result<std::uint32_t> repair_fragments(const std::filesystem::path& path);
// A camera take cut short: moves "<file>.partial" over `file` and repairs it; nothing to do (no
// count) when there is no ".partial". Failures are the move's or the repair's (kind `io`).
Result<std::optional<std::uint32_t>> settle_partial_recording(const std::filesystem::path& file);
// The repair of one "moof" content in memory; the number of durations rewritten.
std::uint32_t repair_moof_content(std::span<std::uint8_t> content);

inline constexpr std::uint64_t k_max_repaired_moof = std::uint64_t{4} * 1024 * 1024;

}  // namespace vx::fmp4
