/*
 * Puts new files into a folder under a name that is free, or over a path already chosen.
 * place_in_free_name picks a candidate, has a filler write the bytes into that candidate's partial
 * file, and hands the closed file to rename_into_free_name, which settles the final name.
 * place_replacing takes the same write-then-rename path but replaces its target. Nothing is locked
 * between looking at a name and using it, so the exclusive open and the no-replace rename decide
 * who gets it.
 */
#include "desktop/src/exchange/placing.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "desktop/src/exchange/names.hpp"

namespace vx::exchange {
namespace {

// O_EXCL | O_NOFOLLOW: a partial name that exists (an interrupted save, or a stranger's file or link)
// is never opened, so its owner's bytes are never replaced or redirected.
constexpr int kExclusiveFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;

// lstat does not follow links, so a dangling link still counts as taken. A failed lookup counts as
// free; the open or rename that follows reports the real error.
bool taken(const fs::path& path) {
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0;
}

fs::path candidate(const fs::path& folder, std::string_view name, std::uint32_t n) {
    return folder / (n < 2 ? std::string(name) : numbered_name(name, n));
}

media::SysResult fill_and_close(media::UniqueFd fd, const FileFiller& fill) {
    if (auto filled = fill(fd.get()); !filled) return filled;
    // A write error can surface as late as close, so its result counts. release comes first so
    // that the destructor does not close the same descriptor again.
    if (::close(fd.release()) != 0) return std::unexpected(errno);
    return {};
}

}  // namespace

// Null offsets make both calls read and advance the descriptors' own positions, so copying starts
// wherever `from` stands.
media::SysValue<std::uint64_t> copy_descriptor(int from, int to) {
    std::uint64_t copied = 0;
    bool in_kernel_copy = true;
    for (;;) {
        // copy_file_range shares extents or copies in the kernel; pairs of file systems it refuses on
        // older kernels go through sendfile, still without the bytes passing through this process.
        const ssize_t moved = in_kernel_copy ? ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0)
                                             : ::sendfile(to, from, nullptr, 1 << 30);
        if (moved > 0) {
            copied += static_cast<std::uint64_t>(moved);
            continue;
        }
        if (moved == 0) return copied;
        if (errno == EINTR) continue;
        const bool refused = errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
        // The switch to sendfile happens once, and only before any byte has moved; a refusal after
        // that is returned as an error.
        if (!in_kernel_copy || !refused || copied != 0) return std::unexpected(errno);
        in_kernel_copy = false;
    }
}

// The filler keeps a view, not a copy: the bytes must outlive it.
FileFiller bytes_filler(std::string_view bytes) {
    return [bytes](int fd) -> media::SysResult {
        if (auto written = media::write_all(fd, bytes); !written) return written;
        if (::fsync(fd) != 0) return std::unexpected(errno);
        return {};
    };
}

FileFiller copy_filler(int source_fd) {
    return [source_fd](int fd) -> media::SysResult {
        VX_TRY_VOID(copy_descriptor(source_fd, fd));
        return {};
    };
}

Result<fs::path> place_in_free_name(const fs::path& folder, std::string_view name, const FileFiller& fill) {
    std::uint32_t n = 1;
    fs::path target;
    fs::path partial;
    for (;; ++n) {
        target = candidate(folder, name, n);
        if (taken(target)) continue;
        partial = export_partial_path(target);
        media::UniqueFd fd(::open(partial.c_str(), kExclusiveFlags, 0644));
        // If "a.png" is free but its partial name exists, n goes from 1 to 2 and the numbered name
        // is tried. Past this point the filler runs once, which matters for copy_filler, whose
        // source position is used up by a run.
        if (!fd && errno == EEXIST) continue;
        if (!fd) return std::unexpected(os_failure(errno));
        if (auto filled = fill_and_close(std::move(fd), fill); !filled)
            return std::unexpected(os_failure(filled.error()));
        break;
    }
    return rename_into_free_name(folder, name, partial, n);
}

Result<fs::path> rename_into_free_name(const fs::path& folder, std::string_view name, const fs::path& finished,
                                       std::uint32_t first) {
    for (std::uint32_t n = first;; ++n) {
        auto target = candidate(folder, name, n);
        if (taken(target)) continue;
        auto renamed = media::rename_no_replace(finished, target);
        if (renamed) return target;
        // EEXIST means the name was taken after the lookup, so the next number is tried; other
        // errors would not go away with another name.
        if (renamed.error() != EEXIST) return std::unexpected(os_failure(renamed.error()));
    }
}

Result<fs::path> place_replacing(const fs::path& target, const FileFiller& fill) {
    const auto partial = export_partial_path(target);
    // O_TRUNC reuses a leftover partial file, where the exclusive open would refuse it.
    media::UniqueFd fd(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd) return std::unexpected(os_failure(errno));
    if (auto filled = fill_and_close(std::move(fd), fill); !filled) return std::unexpected(os_failure(filled.error()));
    if (::rename(partial.c_str(), target.c_str()) != 0) return std::unexpected(os_failure(errno));
    return target;
}

}  // namespace vx::exchange
