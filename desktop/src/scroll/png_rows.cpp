/*
 * Turns rows of RGBA pixels into a PNG on a file descriptor while keeping just one earlier row in
 * memory. A row is filtered against the one before it, fed to a single deflate stream spanning the
 * whole picture, and cut into chunks that pass through a small write buffer. The order is fixed:
 * start, exactly as many rows as the height given, then finish. Until finish succeeds, the end of
 * the picture may still sit in zlib or in the buffer.
 */
#include "desktop/src/scroll/png_rows.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <zlib.h>

namespace vx::scroll {

namespace {

constexpr std::size_t kFileBuffer = 8192;
constexpr std::size_t kDeflateChunk = 65536;
constexpr std::uint8_t kFilterUp = 2;

// PNG numbers are big-endian: 300 goes out as 00 00 01 2C.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

CommandFailure png_failure(std::string_view what) {
    return failure(FailureKind::invalid, fmt::format("png: {}", what));
}

}  // namespace

// Stays on the heap behind the writer's pointer because zlib's internal state points back at `zs`:
// moving the writer must not move the stream.
struct PngRowWriter::State {
    int fd = -1;
    std::uint32_t width = 0, height = 0, rows_written = 0;
    z_stream zs{};
    bool deflating = false;
    std::vector<std::uint8_t> previous, filtered, compressed, file_buffer;

    ~State() {
        // Nothing is flushed here, so a writer dropped before finish leaves a cut-off file.
        if (deflating) deflateEnd(&zs);
    }

    Result<void> write_file(std::span<const std::uint8_t> bytes) {
        if (file_buffer.size() + bytes.size() < kFileBuffer) {
            file_buffer.insert(file_buffer.end(), bytes.begin(), bytes.end());
            return {};
        }
        // What is buffered must reach the file first, or these bytes would overtake it. With 8000
        // bytes waiting, 100 more are kept, while 200 more empty the buffer and go straight to the
        // file.
        VX_TRY_VOID(flush_file());
        return write_all(bytes);
    }
    Result<void> flush_file() {
        VX_TRY_VOID(write_all(file_buffer));
        file_buffer.clear();
        return {};
    }
    Result<void> write_all(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::unexpected(os_failure(errno));
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        }
        return {};
    }
    Result<void> chunk(const char (&type)[5], std::span<const std::uint8_t> data) {
        std::vector<std::uint8_t> head;
        put_u32(head, static_cast<std::uint32_t>(data.size()));
        head.insert(head.end(), type, type + 4);
        // The checksum covers the type and the data but not the length.
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
        // zlib starts over (answers 0) when handed no buffer, which an empty chunk's data is.
        if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
        std::vector<std::uint8_t> tail;
        put_u32(tail, static_cast<std::uint32_t>(crc));
        VX_TRY_VOID(write_file(head));
        VX_TRY_VOID(write_file(data));
        return write_file(tail);
    }
    // Runs deflate over what is queued; every full output buffer becomes one IDAT chunk.
    Result<void> pump(int flush) {
        for (;;) {
            zs.next_out = compressed.data();
            zs.avail_out = static_cast<uInt>(compressed.size());
            const int rc = deflate(&zs, flush);
            if (rc == Z_STREAM_ERROR) return std::unexpected(png_failure("deflate failed"));
            const std::size_t produced = compressed.size() - zs.avail_out;
            if (produced > 0) VX_TRY_VOID(chunk("IDAT", std::span(compressed).first(produced)));
            // While rows come in, space left in the output means that deflate has used up its
            // input; a full buffer may hide more, so it runs again. The last call ends only at
            // Z_STREAM_END.
            if (flush == Z_FINISH ? rc == Z_STREAM_END : zs.avail_out != 0) return {};
        }
    }
};

PngRowWriter::PngRowWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
PngRowWriter::PngRowWriter(PngRowWriter&&) noexcept = default;
PngRowWriter& PngRowWriter::operator=(PngRowWriter&&) noexcept = default;
PngRowWriter::~PngRowWriter() = default;

Result<PngRowWriter> PngRowWriter::start(int fd, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return std::unexpected(png_failure("an empty picture has no PNG"));
    auto state = std::make_unique<State>();
    state->fd = fd;
    state->width = width;
    state->height = height;
    if (deflateInit2(&state->zs, Z_BEST_SPEED, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::unexpected(png_failure("deflate could not start"));
    state->deflating = true;
    // The zeros stand for the row above the first one, so the first row goes out as its plain
    // values.
    state->previous.assign(std::size_t{width} * 4, 0);
    state->filtered.resize(std::size_t{width} * 4 + 1);
    state->compressed.resize(kDeflateChunk);
    state->file_buffer.reserve(kFileBuffer);

    static constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    VX_TRY_VOID(state->write_file(kSignature));
    std::vector<std::uint8_t> header;
    put_u32(header, width);
    put_u32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filters, not interlaced
    VX_TRY_VOID(state->chunk("IHDR", header));
    return PngRowWriter(std::move(state));
}

Result<void> PngRowWriter::write_row(std::span<const std::uint8_t> row) {
    State& s = *state_;
    const std::size_t bytes = std::size_t{s.width} * 4;
    if (row.size() < bytes || s.rows_written >= s.height)
        return std::unexpected(png_failure("a row does not fit the picture"));
    s.filtered[0] = kFilterUp;
    // Differences wrap at 256: a 3 below a 5 gives 254, and the reader's addition wraps back to 3.
    // `previous` may be overwritten only after this loop.
    for (std::size_t i = 0; i < bytes; ++i) s.filtered[i + 1] = static_cast<std::uint8_t>(row[i] - s.previous[i]);
    std::memcpy(s.previous.data(), row.data(), bytes);
    s.zs.next_in = s.filtered.data();
    s.zs.avail_in = static_cast<uInt>(s.filtered.size());
    ++s.rows_written;
    auto pumped = s.pump(Z_NO_FLUSH);
    if (!pumped) return std::unexpected(failure(FailureKind::io, pumped.error().message));
    return {};
}

Result<void> PngRowWriter::finish() {
    State& s = *state_;
    // The header has already promised `height` rows, so a shorter picture is refused before the
    // stream is closed.
    if (s.rows_written != s.height) return std::unexpected(png_failure("the picture lacks rows"));
    s.zs.next_in = nullptr;
    s.zs.avail_in = 0;
    VX_TRY_VOID(s.pump(Z_FINISH));
    VX_TRY_VOID(s.chunk("IEND", {}));
    return s.flush_file();
}

}  // namespace vx::scroll
