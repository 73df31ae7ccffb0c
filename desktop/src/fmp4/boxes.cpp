/*
 * Walks MP4 boxes by checking every claimed size against the bytes that remain before using it.
 * The edit path finds the movie box on disk, loads its content, takes the movie timescale from it
 * and steps a cursor from sound track to sound track. The repair path loads one fragment box at a
 * time, patches durations in memory and writes the same number of bytes back, so no box moves.
 * Files are read and written by position, which leaves the descriptor's own offset alone.
 */
#include "desktop/src/fmp4/boxes.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include "common/fd/unique_fd.hpp"
#include "common/log/log.hpp"

namespace vx::fmp4 {

namespace {

// Each flag bit says that an optional field is present, so the bits also decide where the later
// fields lie.
constexpr std::uint32_t k_trun_data_offset = 0x000001;
constexpr std::uint32_t k_trun_first_flags = 0x000004;
constexpr std::uint32_t k_trun_duration = 0x000100;
constexpr std::uint32_t k_trun_size = 0x000200;
constexpr std::uint32_t k_trun_flags = 0x000400;
constexpr std::uint32_t k_trun_composition = 0x000800;
constexpr std::uint32_t k_tfhd_base_offset = 0x000001;
constexpr std::uint32_t k_tfhd_description = 0x000002;
constexpr std::uint32_t k_tfhd_duration = 0x000008;
// Bounds the edit loop whatever entry count the file claims.
constexpr std::size_t k_max_edit_entries = 64;

// Big-endian read; the caller must have checked that four bytes are there. Each byte is widened
// before its shift, so a high first byte never shifts into a sign bit.
std::uint32_t be32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}
std::uint64_t be64(const std::uint8_t* at) { return std::uint64_t{be32(at)} << 32 | be32(at + 4); }

BoxType type_at(const std::uint8_t* at) {
    BoxType type;
    std::memcpy(type.data(), at, 4);
    return type;
}

// Whether [offset, offset + length) lies within `size` bytes, without overflow.
bool fits(std::size_t offset, std::size_t length, std::size_t size) {
    // The first test keeps the subtraction from wrapping. With size 10, offset 8 and a length near
    // the type's maximum, a sum would wrap to a small number, while the comparison with 2 refuses
    // it.
    return offset <= size && length <= size - offset;
}

// The positions must come from a search of these same `bytes`, since they are relative to that
// range.
std::span<const std::uint8_t> content_of(std::span<const std::uint8_t> bytes, Content content) {
    return bytes.subspan(content.start, content.length);
}

// Needs at least four bytes. The mask drops the version, which shares the word with the 24 flag
// bits.
std::uint32_t full_box_flags(std::span<const std::uint8_t> content) { return be32(content.data()) & 0xFFFFFF; }

// Sets a wrapped 4-byte duration at `offset` to 1; whether it did.
bool unwrap_duration(std::span<std::uint8_t> content, std::size_t offset) {
    // The first byte holds the top bit, so 0xFFFFFFF0 (-16 when read as signed) becomes 1, while
    // 0x00000400 stays 1024.
    if (!fits(offset, 4, content.size()) || (content[offset] & 0x80) == 0) return false;
    const std::uint8_t one[4] = {0, 0, 0, 1};
    std::memcpy(content.data() + offset, one, 4);
    return true;
}

// The content is version and flags, sample count, optional fields, then one entry per sample with
// its duration first. Flags 0x000301 give an offset of 12 and entries of 8 bytes, so the durations
// lie at 12, 20, 28 and so on.
std::uint32_t repair_trun(std::span<std::uint8_t> content) {
    if (content.size() < 8) return 0;
    auto flags = full_box_flags(content);
    if (!(flags & k_trun_duration)) return 0;
    std::uint64_t count = be32(content.data() + 4);
    std::size_t offset = 8 + (flags & k_trun_data_offset ? 4 : 0) + (flags & k_trun_first_flags ? 4 : 0);
    std::size_t entry =
        4 + (flags & k_trun_size ? 4 : 0) + (flags & k_trun_flags ? 4 : 0) + (flags & k_trun_composition ? 4 : 0);
    std::uint32_t fixed = 0;
    // The count comes from the file and may exceed the entries present, so the loop also stops at
    // the first entry that is not whole.
    for (std::uint64_t i = 0; i < count && fits(offset, entry, content.size()); ++i, offset += entry)
        fixed += unwrap_duration(content, offset) ? 1 : 0;
    return fixed;
}

std::uint32_t repair_tfhd(std::span<std::uint8_t> content) {
    if (content.size() < 4) return 0;
    auto flags = full_box_flags(content);
    if (!(flags & k_tfhd_duration)) return 0;
    // Version, flags and track number take 8 bytes. Flags 0x00000B add a base offset of 8 and a
    // description index of 4, which puts the default duration at 20.
    std::size_t offset = 8 + (flags & k_tfhd_base_offset ? 8 : 0) + (flags & k_tfhd_description ? 4 : 0);
    return unwrap_duration(content, offset) ? 1 : 0;
}

// A single pread may return fewer bytes than asked or be interrupted, hence the loop. Reaching the
// end of the file early is a failure, and a zero length succeeds without a read.
Result<void> read_exact(int fd, std::uint8_t* into, std::size_t length, std::uint64_t offset) {
    while (length > 0) {
        auto got = ::pread(fd, into, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(os_failure(errno));
        if (got == 0) return std::unexpected(failure(FailureKind::io, "failed to fill whole buffer"));
        into += got;
        length -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return {};
}

// Continues after short writes like its reading twin; when a later write fails, the bytes already
// written stay in the file.
Result<void> write_exact(int fd, const std::uint8_t* from, std::size_t length, std::uint64_t offset) {
    while (length > 0) {
        auto put = ::pwrite(fd, from, length, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return std::unexpected(os_failure(errno));
        if (put == 0) return std::unexpected(failure(FailureKind::io, "failed to write whole buffer"));
        from += put;
        length -= static_cast<std::size_t>(put);
        offset += static_cast<std::uint64_t>(put);
    }
    return {};
}

}  // namespace

std::optional<BoxHeader> parse_box_header(std::span<const std::uint8_t> head, std::uint64_t offset,
                                          std::uint64_t file_length) {
    // The offset is compared first, because the subtraction after it would wrap for an offset past
    // the end.
    if (offset > file_length || file_length - offset < 8 || head.size() < 8) return std::nullopt;
    auto remaining = file_length - offset;
    BoxHeader header;
    header.type = type_at(head.data() + 4);
    std::uint64_t size = be32(head.data());
    // A size field of 0 means that the box runs to the end of the file.
    if (size == 0) {
        size = remaining;
    } else if (size == 1) {
        // A size field of 1 means that the real size is the 64-bit number after the type, so the
        // header takes 16 bytes and all of them must be present.
        if (remaining < 16 || head.size() < 16) return std::nullopt;
        size = be64(head.data() + 8);
        header.header_length = 16;
    }
    // Compared with what remains, never added to the offset: a size near 2^64 cannot wrap.
    if (size < header.header_length || size > remaining) return std::nullopt;
    header.size = size;
    return header;
}

Result<std::optional<BoxHeader>> read_box_header(int fd, std::uint64_t offset, std::uint64_t file_length) {
    // Too few bytes for a header is the normal end of a walk, so it gives an empty success and not
    // a failure.
    if (offset > file_length || file_length - offset < 8) return std::optional<BoxHeader>();
    std::uint8_t head[16] = {};
    // A last box may have only 8 to 15 bytes left, and asking read_exact for 16 would then fail.
    auto length = std::min<std::uint64_t>(16, file_length - offset);
    VX_TRY_VOID(read_exact(fd, head, static_cast<std::size_t>(length), offset));
    return parse_box_header({head, static_cast<std::size_t>(length)}, offset, file_length);
}

std::vector<Box> split_mp4_boxes(std::span<const std::uint8_t> bytes) {
    std::vector<Box> boxes;
    std::size_t offset = 0;
    while (bytes.size() - offset >= 8) {
        std::size_t size = be32(bytes.data() + offset);
        // Sizes 0 and 1 end the split here, unlike in parse_box_header. An accepted size is at
        // least 8 and at most what remains, so the loop advances and its subtraction cannot wrap.
        if (size < 8 || size > bytes.size() - offset) break;
        boxes.push_back({type_at(bytes.data() + offset + 4), offset + 8, offset + size});
        offset += size;
    }
    return boxes;
}

// The first match wins, and its position is relative to `bytes`.
std::optional<Content> find_mp4_child_box(std::span<const std::uint8_t> bytes, BoxType type) {
    for (const auto& box : split_mp4_boxes(bytes))
        if (box.type == type) return Content{box.content_start, box.end - box.content_start};
    return std::nullopt;
}

std::optional<SoundTrackSummary> read_audio_edit_list(std::size_t& cursor, std::span<const std::uint8_t> movie,
                                                      std::uint32_t movie_timescale) {
    auto boxes = split_mp4_boxes(movie);
    for (const auto& box : boxes) {
        // Every call splits the movie afresh and skips what earlier calls handled. After a box
        // ending at 100, its content start of 8 is below the cursor, while the next box's 108 is
        // not.
        if (box.content_start < cursor) continue;
        // Moved before the checks below, so a track they reject is not visited again.
        cursor = box.end;
        if (box.type != box_type("trak")) continue;
        auto track = movie.subspan(box.content_start, box.end - box.content_start);
        auto mdia_at = find_mp4_child_box(track, box_type("mdia"));
        if (!mdia_at) continue;
        auto mdia = content_of(track, *mdia_at);
        auto hdlr_at = find_mp4_child_box(mdia, box_type("hdlr"));
        // The handler type follows 8 bytes of other fields, so 12 bytes are needed to read it.
        if (!hdlr_at || hdlr_at->length < 12) continue;
        if (type_at(content_of(mdia, *hdlr_at).data() + 8) != box_type("soun")) continue;
        auto mdhd_at = find_mp4_child_box(mdia, box_type("mdhd"));
        if (!mdhd_at || mdhd_at->length == 0) continue;
        auto mdhd = content_of(mdia, *mdhd_at);
        // Version 1 stores two 64-bit times before the timescale, which puts it at 4 + 8 + 8 = 20;
        // with 32-bit times it is at 12.
        bool long_times = mdhd[0] == 1;
        if (mdhd.size() < (long_times ? 24u : 16u)) continue;
        auto media_timescale = be32(mdhd.data() + (long_times ? 20 : 12));
        if (media_timescale == 0) continue;

        SoundTrackSummary summary;
        auto edts_at = find_mp4_child_box(track, box_type("edts"));
        // A sound track without an edit list still counts, with zero times and no first segment.
        if (!edts_at) return summary;
        auto edts = content_of(track, *edts_at);
        auto elst_at = find_mp4_child_box(edts, box_type("elst"));
        if (!elst_at || elst_at->length < 8) return summary;
        auto elst = content_of(edts, *elst_at);
        auto count = std::min<std::uint64_t>(be32(elst.data() + 4), k_max_edit_entries);
        bool wide = elst[0] == 1;
        std::size_t width = wide ? 8 : 4;
        // An entry is a segment length, a media time and 4 bytes of rate, which is not read.
        std::size_t entry = wide ? 20 : 12;
        for (std::uint64_t i = 0; i < count; ++i) {
            auto at = 8 + static_cast<std::size_t>(i) * entry;
            if (!fits(at, 2 * width, elst.size())) break;
            auto segment = wide ? be64(elst.data() + at) : be32(elst.data() + at);
            // The narrow form passes through a signed 32-bit type so that 0xFFFFFFFF becomes -1
            // and not 4294967295.
            auto media_time = wide ? static_cast<std::int64_t>(be64(elst.data() + at + 8))
                                   : static_cast<std::int64_t>(static_cast<std::int32_t>(be32(elst.data() + at + 4)));
            // Segment lengths count in the movie's timescale, media times in the track's own: 500
            // at 1000 is 0.5 s, while a media time of 24000 at 48000 is also 0.5 s.
            auto segment_s = static_cast<double>(segment) / movie_timescale;
            // A negative media time marks an empty edit. Those before the sound add up, and the
            // first entry with media ends the loop.
            if (media_time < 0) {
                summary.leading_empty_s += segment_s;
                continue;
            }
            summary.media_start_s = static_cast<double>(media_time) / media_timescale;
            if (segment != 0) summary.first_segment_s = segment_s;
            break;
        }
        return summary;
    }
    cursor = movie.size();
    return std::nullopt;
}

std::vector<SoundEdit> read_sound_edits(std::span<const std::uint8_t> movie) {
    auto mvhd_at = find_mp4_child_box(movie, box_type("mvhd"));
    if (!mvhd_at || mvhd_at->length == 0) return {};
    auto mvhd = content_of(movie, *mvhd_at);
    bool long_times = mvhd[0] == 1;
    if (mvhd.size() < (long_times ? 24u : 16u)) return {};
    auto timescale = be32(mvhd.data() + (long_times ? 20 : 12));
    // The timescale becomes a divisor for every segment length.
    if (timescale == 0) return {};
    std::vector<SoundEdit> edits;
    // The cursor lives across the calls, and each call moves it forward until no sound track is
    // left.
    for (std::size_t cursor = 0; auto edit = read_audio_edit_list(cursor, movie, timescale);) edits.push_back(*edit);
    return edits;
}

Result<std::vector<SoundEdit>> read_file_sound_edits(int fd) {
    struct stat facts{};
    if (::fstat(fd, &facts) != 0) return std::unexpected(os_failure(errno));
    auto length = static_cast<std::uint64_t>(facts.st_size);
    for (std::uint64_t offset = 0;;) {
        auto header = VX_TRY(read_box_header(fd, offset, length));
        if (!header) return std::vector<SoundEdit>{};
        if (header->type != box_type("moov")) {
            // The header reader already checked that the box ends within the file.
            offset += header->size;
            continue;
        }
        // Checked before the allocation, so the file's claimed size cannot ask for more memory
        // than this limit.
        if (header->size > k_max_movie_box) return std::vector<SoundEdit>{};
        std::vector<std::uint8_t> movie(static_cast<std::size_t>(header->size - header->header_length));
        VX_TRY_VOID(read_exact(fd, movie.data(), movie.size(), offset + header->header_length));
        return read_sound_edits(movie);
    }
}

// The subspans share the caller's bytes, so a repair deep in a child box changes `content` itself.
// Each split gives positions relative to its own parent.
std::uint32_t repair_moof_content(std::span<std::uint8_t> content) {
    std::uint32_t fixed = 0;
    for (const auto& traf : split_mp4_boxes(content)) {
        if (traf.type != box_type("traf")) continue;
        auto traf_content = content.subspan(traf.content_start, traf.end - traf.content_start);
        for (const auto& child : split_mp4_boxes(traf_content)) {
            auto child_content = traf_content.subspan(child.content_start, child.end - child.content_start);
            if (child.type == box_type("trun")) fixed += repair_trun(child_content);
            if (child.type == box_type("tfhd")) fixed += repair_tfhd(child_content);
        }
    }
    return fixed;
}

Result<std::uint32_t> repair_fragments(const std::filesystem::path& path) {
    UniqueFd file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!file) return std::unexpected(os_failure(errno));
    struct stat facts{};
    if (::fstat(file.get(), &facts) != 0) return std::unexpected(os_failure(errno));
    auto length = static_cast<std::uint64_t>(facts.st_size);

    std::uint32_t total = 0;
    std::vector<std::uint8_t> content;
    for (std::uint64_t offset = 0;;) {
        auto header = VX_TRY(read_box_header(file.get(), offset, length));
        if (!header) break;
        // A larger box is stepped over unchanged, like any other type.
        if (header->type == box_type("moof") && header->size <= k_max_repaired_moof) {
            auto start = offset + header->header_length;
            content.resize(static_cast<std::size_t>(header->size - header->header_length));
            VX_TRY_VOID(read_exact(file.get(), content.data(), content.size(), start));
            // Only a changed box is written back, at the place and length it was read from.
            if (auto fixed = repair_moof_content(content); fixed > 0) {
                VX_TRY_VOID(write_exact(file.get(), content.data(), content.size(), start));
                total += fixed;
            }
        }
        // The header reader already checked that the box ends within the file.
        offset += header->size;
    }
    if (total > 0) {
        if (::fsync(file.get()) != 0) return std::unexpected(os_failure(errno));
        log::get("vestrolux_lib::fmp4")
            ->info("fmp4: rewrote {} wrapped sample duration(s) in {}", total, path.string());
    }
    return total;
}

Result<std::optional<std::uint32_t>> settle_partial_recording(const std::filesystem::path& file) {
    auto partial = std::filesystem::path(file.native() + ".partial");
    std::error_code missing;
    // An error while looking, kept in `missing`, counts as no partial file.
    if (!std::filesystem::exists(partial, missing)) return std::nullopt;
    // The rename replaces an existing `file` and comes before the repair, so a failed repair
    // leaves the recording under its final name. A count of 0 means moved with nothing to mend.
    if (::rename(partial.c_str(), file.c_str()) != 0) return std::unexpected(os_failure(errno));
    return repair_fragments(file);
}

}  // namespace vx::fmp4
