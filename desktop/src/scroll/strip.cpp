// The spill file: stitched rows appended as they come, a few patched in place, read back once for the PNG.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "desktop/src/scroll/finish.hpp"
#include "desktop/src/scroll/png_rows.hpp"
#include "desktop/src/scroll/stitcher.hpp"

namespace vx::scroll {

namespace fs = std::filesystem;

namespace {

// Enough numbers after the start time for any burst of captures; past it something else is wrong.
constexpr int kStripNameTries = 1000;

// Carries on after a short write: when pwrite takes 300 of 1000 bytes, the span and the offset
// both move on by 300 and the remaining 700 are tried again. EINTR is retried with nothing moved,
// since no byte was written.
Result<void> write_all_at(int fd, std::span<const std::uint8_t> bytes, off_t offset) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(os_failure(errno));
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        offset += n;
    }
    return {};
}

// The same loop for the end of the file. It needs no offset, because write itself moves the file
// position on.
Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(os_failure(errno));
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

bool is_strip_name(const std::string& name) {
    if (!name.starts_with("scroll-") || !name.ends_with(".strip")) return false;
    // 7 and 6 are the lengths of "scroll-" and ".strip", so "scroll-12.strip" leaves "12". The two
    // tests above cannot match overlapping text, so the name has at least 13 characters here and
    // the subtraction cannot wrap. "scroll-.strip" leaves nothing and is refused.
    const std::string digits = name.substr(7, name.size() - 7 - 6);
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

StripWriter::StripWriter(UniqueFd file) : file_(std::move(file)) { buffer_.reserve(kStripBufferBytes); }

Result<void> StripWriter::write(std::span<const std::uint8_t> bytes) {
    // The buffer always stays below 8192 bytes, so the subtraction cannot wrap and the reserved
    // room is never outgrown. With 8000 bytes buffered, 191 more are collected, while 192 take the
    // path below.
    if (bytes.size() < kStripBufferBytes - buffer_.size()) {
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        return {};
    }
    // What was buffered has to reach the file before the larger block, or the rows would land out
    // of order.
    VX_TRY_VOID(flush());
    return write_all(file_.get(), bytes);
}

Result<void> StripWriter::flush() {
    VX_TRY_VOID(write_all(file_.get(), buffer_));
    buffer_.clear();
    return {};
}

Result<StripFile> create_strip(const fs::path& cache_folder, std::uint64_t start_ms) {
    for (int i = 0; i < kStripNameTries; ++i) {
        fs::path path = cache_folder / fmt::format("scroll-{}.strip", start_ms + static_cast<std::uint64_t>(i));
        // O_EXCL makes the check and the creation one step, so a name that exists fails with
        // EEXIST and the next number is tried: after "scroll-500.strip" comes "scroll-501.strip".
        // Any other error would hit the next names too and ends the search at once.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return StripFile{std::move(path), UniqueFd(fd)};
        if (errno != EEXIST) return std::unexpected(os_failure(errno));
    }
    return std::unexpected(failure(FailureKind::io, "no free name for the scrolling capture's spill file"));
}

void remove_stale_strips(const fs::path& cache_folder) {
    std::error_code error;
    // A folder that cannot be opened gives an end iterator, so a missing cache folder means no
    // work. The name alone decides what goes, so this has to run before a capture starts: the
    // picture is later read back through the path.
    for (const auto& entry : fs::directory_iterator(cache_folder, error)) {
        if (!is_strip_name(entry.path().filename().string())) continue;
        std::error_code ignored;
        fs::remove(entry.path(), ignored);
    }
}

Stitcher::Stitcher(fs::path strip_path_in, StripWriter writer_in, PreviewSink preview_sink_in, std::uint32_t limit_in)
    : strip_path(std::move(strip_path_in)),
      writer(std::move(writer_in)),
      preview_sink(std::move(preview_sink_in)),
      limit(limit_in) {}

Stitcher::~Stitcher() {
    // The body runs before the members are destroyed, so the name is gone before `writer` closes
    // the descriptor.
    std::error_code ignored;
    fs::remove(strip_path, ignored);
}

// `bytes` must hold exactly `rows` rows of `frame_width` pixels, four bytes each. `height` grows
// only after the writer took the bytes, and it counts rows that are still in the writer's buffer.
Result<void> append_rows(Stitcher& s, std::span<const std::uint8_t> bytes, std::uint32_t rows) {
    VX_TRY_VOID(s.writer.write(bytes));
    s.height += rows;
    const std::size_t row_bytes = std::size_t{s.frame_width} * 4;
    // Without the size test, an input shorter than one row would put the start of the copy before
    // the data.
    if (rows > 0 && bytes.size() >= row_bytes)
        s.last_row.assign(bytes.end() - static_cast<std::ptrdiff_t>(row_bytes), bytes.end());
    // The event only borrows `bytes`, so a sink that needs them after the call has to copy them.
    if (s.preview_sink) s.preview_sink({PreviewRowsEvent::Kind::appended, rows, s.frame_width, bytes});
    return {};
}

Result<void> patch_rows(Stitcher& s, std::span<const std::uint8_t> pixels, std::span<const RepairSpan> spans) {
    if (spans.empty()) return {};
    // A row to be patched may still sit in the buffer. Without the flush, the later append would
    // write the old pixels over the patch.
    VX_TRY_VOID(s.writer.flush());
    std::vector<RepairSpan> merged;
    for (const RepairSpan& span : spans) {
        // Spans that touch in the same row become one write: x 0 to 32 and 32 to 64 turn into 0 to
        // 64. Only the previous span is compared, so spans merge when they come row by row from
        // left to right.
        if (!merged.empty() && merged.back().frame_row == span.frame_row &&
            merged.back().stitched_row == span.stitched_row && merged.back().x1 == span.x0) {
            merged.back().x1 = span.x1;
            continue;
        }
        merged.push_back(span);
    }
    const std::uint64_t b = std::uint64_t{s.frame_width} * 4;
    for (const RepairSpan& span : merged) {
        // The frame and the file have their own row numbers but share the x range. At a width of
        // 100, frame row 2 with x 10 to 20 starts at byte 2 * 400 + 40 = 840 and is 40 bytes long.
        const auto bytes = pixels.subspan(span.frame_row * b + span.x0 * 4, (span.x1 - span.x0) * 4);
        // Positional writes leave the file position at the end, where the next append goes.
        VX_TRY_VOID(write_all_at(s.writer.fd(), bytes, static_cast<off_t>(span.stitched_row * b + span.x0 * 4)));
        if (s.preview_sink)
            s.preview_sink(
                {PreviewRowsEvent::Kind::patched, span.stitched_row, static_cast<std::uint32_t>(span.x0), bytes});
    }
    return {};
}

// Meant to run once per capture, because it appends the closing rows to the spill file and raises
// `height`.
Result<PictureSize> write_stitched_picture(Stitcher& s, const fs::path& destination) {
    if (!s.reference) return std::unexpected(failure(FailureKind::invalid, "nothing was captured"));
    const std::size_t row_bytes = std::size_t{s.frame_width} * 4;
    // With a band, the rows below it are still to be added: a frame of 1000 rows and a band bottom
    // of 900 give the last 100. Without a band, the whole reference frame goes in.
    const std::uint32_t from = s.band ? s.band->bottom : 0;
    VX_TRY_VOID(
        append_rows(s, std::span(s.reference->pixels).subspan(std::size_t{from} * row_bytes), s.frame_height - from));
    // The file is read through a second descriptor below, which sees nothing that is still in the
    // writer's buffer.
    VX_TRY_VOID(s.writer.flush());

    // The picture grows under a neighbouring name, "a.png.partial" for "a.png", so a failure
    // midway never leaves half a picture at the destination.
    fs::path partial = destination;
    partial.replace_extension("png.partial");
    UniqueFd out(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out) return std::unexpected(os_failure(errno));
    PngRowWriter png = VX_TRY(PngRowWriter::start(out.get(), s.frame_width, s.height));

    UniqueFd in(::open(s.strip_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return std::unexpected(os_failure(errno));
    std::vector<std::uint8_t> buffer(kStripBufferBytes);
    std::size_t buffered = 0, used = 0;
    std::vector<std::uint8_t> row(row_bytes);
    for (std::uint32_t y = 0; y < s.height; ++y) {
        std::size_t filled = 0;
        // Rows and reads do not line up. At a width of 1000 a row has 4000 bytes, so the first
        // full read holds two rows and 192 bytes of the third, and the next read supplies the
        // other 3808.
        while (filled < row_bytes) {
            if (used == buffered) {
                const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return std::unexpected(os_failure(errno));
                if (n == 0) return std::unexpected(failure(FailureKind::io, "the spill file ended early"));
                buffered = static_cast<std::size_t>(n);
                used = 0;
            }
            const std::size_t take = std::min(row_bytes - filled, buffered - used);
            std::memcpy(row.data() + filled, buffer.data() + used, take);
            filled += take;
            used += take;
        }
        VX_TRY_VOID(png.write_row(row));
    }
    VX_TRY_VOID(png.finish());
    // Closed by hand because close can report a write error that a destructor would drop;
    // `release` keeps `out` from closing it again. Only then does the rename replace the
    // destination.
    if (::close(out.release()) != 0) return std::unexpected(os_failure(errno));
    std::error_code error;
    fs::rename(partial, destination, error);
    if (error) return std::unexpected(failure(FailureKind::io, error.message()));
    return PictureSize{s.frame_width, s.height};
}

}  // namespace vx::scroll
