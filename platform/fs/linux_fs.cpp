#include "platform/fs/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/fd/unique_fd.hpp"

namespace vx::platform::fs {

std::filesystem::path temporary_path(const std::filesystem::path& path) {
    auto temporary = path;
    temporary.replace_extension("tmp");
    return temporary;
}

Result<void> write_and_flush(const std::filesystem::path& path, std::string_view bytes) {
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() < 0) return std::unexpected(os_failure(errno));
    while (!bytes.empty()) {
        const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_failure(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(file.get()) != 0) return std::unexpected(os_failure(errno));
    // A failed close can report a write error that was deferred until then.
    if (::close(file.release()) != 0) return std::unexpected(os_failure(errno));
    return {};
}

Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(os_failure(errno));
    return {};
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
    const auto temporary = temporary_path(path);
    VX_TRY_VOID(write_and_flush(temporary, bytes));
    return replace_file(temporary, path);
}

Result<std::optional<std::string>> read_file(const std::filesystem::path& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return std::nullopt;
    struct stat status{};
    if (::fstat(file.get(), &status) != 0) return std::unexpected(os_failure(errno));
    if (!S_ISREG(status.st_mode)) return std::nullopt;
    std::string bytes;
    if (status.st_size > 0) bytes.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_failure(errno));
        }
        if (got == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace vx::platform::fs
