#include "desktop/src/exchange/sound_probe.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "desktop/src/media/files.hpp"

namespace vx::exchange {
namespace {

std::uint32_t read_u32(const std::uint8_t* at) {
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

std::uint64_t read_u64(const std::uint8_t* at) { return (std::uint64_t{read_u32(at)} << 32) | read_u32(at + 4); }

bool has_type(const std::uint8_t* at, std::string_view type) { return std::memcmp(at + 4, type.data(), 4) == 0; }

enum class Walk { go_on, found, broken };

// Calls `visit(box, size)` for each child box in `payload` with 32-bit sizes. A size below 8 or a box
// that reaches past the payload ends the walk as broken. All arithmetic is on remaining lengths, so
// nothing can wrap.
template <class Visit>
Walk walk_children(std::span<const std::uint8_t> payload, Visit visit) {
    std::size_t at = 0;
    while (payload.size() - at >= 8) {
        const std::uint32_t size = read_u32(payload.data() + at);
        if (size < 8 || size > payload.size() - at) return Walk::broken;
        if (visit(payload.subspan(at, size)) == Walk::found) return Walk::found;
        at += size;
    }
    return Walk::go_on;
}

bool declares_sound(std::span<const std::uint8_t> handler) {
    return handler.size() >= 20 && std::memcmp(handler.data() + 16, "soun", 4) == 0;
}

Walk scan_media(std::span<const std::uint8_t> media) {
    return walk_children(media.subspan(8), [](std::span<const std::uint8_t> box) {
        return has_type(box.data(), "hdlr") && declares_sound(box) ? Walk::found : Walk::go_on;
    });
}

Walk scan_track(std::span<const std::uint8_t> track) {
    return walk_children(track.subspan(8), [](std::span<const std::uint8_t> box) {
        return has_type(box.data(), "mdia") && scan_media(box) == Walk::found ? Walk::found : Walk::go_on;
    });
}

bool read_exactly(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t length) {
    while (length > 0) {
        const ssize_t got = ::pread(fd, into, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into += got;
        offset += static_cast<std::uint64_t>(got);
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

bool moov_has_sound_track(std::span<const std::uint8_t> movie) {
    return walk_children(movie, [](std::span<const std::uint8_t> box) {
               return has_type(box.data(), "trak") && scan_track(box) == Walk::found ? Walk::found : Walk::go_on;
           }) == Walk::found;
}

std::optional<bool> has_audio_blocking(const std::filesystem::path& path) {
    // Opened for reading only, without blocking on a FIFO: a recording still being written can be probed.
    auto fd = media::open_regular(path);
    if (!fd) return std::nullopt;
    struct stat info{};
    if (::fstat(fd->get(), &info) != 0) return std::nullopt;
    const auto length = static_cast<std::uint64_t>(info.st_size);
    std::uint64_t position = 0;
    while (length - position >= 8) {
        std::uint8_t header[16];
        if (!read_exactly(fd->get(), position, header, 8)) return std::nullopt;
        std::uint64_t size = read_u32(header);
        std::uint64_t header_length = 8;
        if (size == 1) {
            if (length - position < 16 || !read_exactly(fd->get(), position + 8, header + 8, 8)) return std::nullopt;
            size = read_u64(header + 8);
            header_length = 16;
        } else if (size == 0) {
            size = length - position;
        }
        if (size < header_length) return std::nullopt;
        if (has_type(header, "moov")) {
            const std::uint64_t wanted = std::min(size - header_length, kMovieBoxReadLimit);
            if (wanted > length - position - header_length) return std::nullopt;
            std::vector<std::uint8_t> movie(static_cast<std::size_t>(wanted), 0);
            if (!read_exactly(fd->get(), position + header_length, movie.data(), movie.size())) return std::nullopt;
            return moov_has_sound_track(movie);
        }
        // A box that carries the walk past the end of the file ends it like a header that does not fit.
        if (size > length - position) return std::nullopt;
        position += size;
    }
    return std::nullopt;
}

}  // namespace vx::exchange
