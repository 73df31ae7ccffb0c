/*
 * Turns a request path into an open descriptor with its real path and size, or into one of two
 * refusal texts. On success the descriptor moves to the caller.
 */
#include "platform/shell/asset_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "common/text/text.hpp"
#include "platform/shell/ipc.hpp"

namespace vx::platform::shell {

std::expected<AssetFile, std::string_view> open_asset(
    std::string_view request_path, const std::function<bool(const std::filesystem::path&)>& allowed) {
    auto decoded = text::percent_decode(request_path);
    if (!decoded || decoded->empty() || decoded->front() != '/') return std::unexpected(kNotAFilePath);
    if (!allowed(*decoded)) return std::unexpected(kOutsideScope);
    // Non-blocking, so a named pipe put where the file was cannot stall the main thread.
    UniqueFd fd(::open(decoded->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    // A file that cannot be opened gets the same answer as one outside the scope.
    if (!fd) return std::unexpected(kOutsideScope);
    std::error_code error;
    // The path and the size are both read through the descriptor, so they describe the opened file
    // even if its name has since been replaced.
    auto real = std::filesystem::read_symlink(fmt::format("/proc/self/fd/{}", fd.get()), error);
    struct stat info{};
    bool regular = !error && ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode);
    if (!regular || !allowed(real)) return std::unexpected(kOutsideScope);
    return AssetFile{std::move(fd), std::move(real), static_cast<std::uint64_t>(info.st_size)};
}

}  // namespace vx::platform::shell
