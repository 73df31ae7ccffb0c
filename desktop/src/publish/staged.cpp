/*
 * Builds a file in pieces under a ".part" name and gives it its final name only on commit, so an
 * unfinished file never stands under the final name. Calls run create, then any appends, then
 * commit, which also writes its own bytes.
 */
#include "desktop/src/publish/staged.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/fd/unique_fd.hpp"
#include "desktop/src/publish/jobs.hpp"

namespace vx::publish {
namespace {

constexpr std::string_view kPartSuffix = ".part";

std::unexpected<CommandFailure> io_failure() { return std::unexpected(os_failure(errno)); }

// write may take only part of the bytes: if 4 of 10 go through, the loop goes on with the
// remaining 6. An interrupted call is repeated.
Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return io_failure();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace

Result<void> write_staged_file(const std::filesystem::path& folder, std::string_view final_name, StageMode mode,
                               std::string_view bytes) {
    const std::string part_name = std::string(final_name) + std::string(kPartSuffix);
    // The suffix counts towards the 200 bytes, leaving 195 for the final name.
    VX_TRY_VOID(check_publish_file_name(part_name));
    const auto part = folder / part_name;
    // Only create may make the file or empty an old one; the other modes fail without a part.
    const int flags = mode == StageMode::create ? O_WRONLY | O_CREAT | O_TRUNC : O_WRONLY | O_APPEND;
    UniqueFd file(::open(part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return io_failure();
    struct stat info{};
    if (::fstat(file.get(), &info) != 0) return io_failure();
    if (!S_ISREG(info.st_mode)) return std::unexpected(failure(FailureKind::io, "not a regular file"));
    VX_TRY_VOID(write_all(file.get(), bytes));
    if (mode != StageMode::commit) return {};
    // Contents must reach the disk before the rename, or a crash could leave the final name on
    // incomplete data.
    if (::fsync(file.get()) != 0) return io_failure();
    VX_TRY_VOID(check_publish_file_name(final_name));
    if (::rename(part.c_str(), (folder / final_name).c_str()) != 0) return io_failure();
    // The rename itself lasts only once the folder is on disk too.
    UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory) (void)::fsync(directory.get());
    return {};
}

// A refused name and a missing part both read as 0.
std::uint64_t part_size(const std::filesystem::path& folder, std::string_view final_name) {
    const std::string part_name = std::string(final_name) + std::string(kPartSuffix);
    if (!check_publish_file_name(part_name)) return 0;
    return staged_size(folder, part_name).value_or(0);
}

// lstat does not follow links, so a symbolic link gives nullopt.
std::optional<std::uint64_t> staged_size(const std::filesystem::path& folder, std::string_view name) {
    struct stat info{};
    if (::lstat((folder / name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace vx::publish
