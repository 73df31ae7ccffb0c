/*
 * Saves a PNG so that the final name changes only in the closing rename. The picture overload
 * encodes and hands its bytes to the other overload, which does the file work: create a partial
 * file, write, close, rename. A failure before the rename leaves an existing file at the final
 * path as it was.
 */
#include "desktop/src/capture/picture_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include <fmt/format.h>

#include "common/fd/unique_fd.hpp"

namespace vx::capture {
namespace {

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // A write may take fewer bytes than asked: if 6 of 10 go out, the next round sends the
        // last 4.
        const auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            // Interrupted by a signal before anything was written, so the same bytes are tried
            // again.
            if (errno == EINTR) continue;
            return std::unexpected(os_failure(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace

std::filesystem::path partial_path_for(const std::filesystem::path& final_path, std::uint64_t nonce) {
    auto stem = final_path.filename();
    stem.replace_extension();
    // "shot.png" with nonce 255 gives "shot.00000000000000ff.png.partial". Staying in the same
    // folder keeps the later rename within one directory.
    return final_path.parent_path() / fmt::format("{}.{:016x}.png.partial", stem.string(), nonce);
}

Result<void> write_png_file(platform::image::RgbaView picture, const std::filesystem::path& final_path) {
    auto png = platform::image::encode_png(picture);
    if (!png) return std::unexpected(failure(FailureKind::capture, "png: " + png.error()));
    return write_png_file(std::string_view{*png}, final_path);
}

Result<void> write_png_file(std::string_view png, const std::filesystem::path& final_path) {
    std::random_device random;
    std::filesystem::path partial;
    UniqueFd fd;
    for (int attempt = 0; attempt < 8 && !fd; ++attempt) {
        partial = partial_path_for(final_path, (std::uint64_t{random()} << 32) | random());
        fd.reset(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        // Only a name already taken is worth another random try; other errors end the save at
        // once.
        if (!fd && errno != EEXIST) return std::unexpected(os_failure(errno));
    }
    if (!fd) return std::unexpected(os_failure(EEXIST));
    auto written = write_all(fd.get(), png);
    // Closing can report a delayed write error, so it is checked before the rename. release()
    // gives up ownership, which prevents a second close.
    if (written && ::close(fd.release()) != 0) written = std::unexpected(os_failure(errno));
    if (!written) {
        ::unlink(partial.c_str());
        return std::unexpected(failure(FailureKind::capture, "png: " + written.error().message));
    }
    if (::rename(partial.c_str(), final_path.c_str()) != 0) return std::unexpected(os_failure(errno));
    return {};
}

}  // namespace vx::capture
