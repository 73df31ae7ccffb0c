/*
 * Wraps the Linux file calls the media library needs, answering failures as plain error numbers.
 * Descriptors are held by owners that close them on each way out, and interrupted reads and writes
 * are retried. `copy_file_bytes` builds on `open_regular`, so its source obeys the same rule about
 * links and special files.
 */
#include "desktop/src/media/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "common/result/result.hpp"

namespace vx::media {
namespace {

EntryType type_of(mode_t mode) {
    if (S_ISREG(mode)) return EntryType::regular;
    if (S_ISDIR(mode)) return EntryType::folder;
    if (S_ISLNK(mode)) return EntryType::link;
    return EntryType::other;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::string error_text(int error_number) { return os_failure(error_number).message; }

SysResult for_each_entry(const fs::path& folder, const std::function<void(const FolderEntry&)>& visit) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    // On success the stream owns `fd` and closes it through `DirCloser`; `fd` stays usable for
    // `fstatat` until then, and closing it here as well would close it twice.
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        // Saved first because `close` may overwrite `errno`.
        const int error = errno;
        ::close(fd);
        return std::unexpected(error);
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info{};
        // Reports a link itself and not its target, which is how an entry can come out as
        // `EntryType::link`.
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // The nanoseconds always count forward: -1 s with 500'000'000 ns gives -500'000'000, half
        // a second before 1970.
        const std::int64_t modified_ns =
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
        visit({name, type_of(info.st_mode), static_cast<std::uint64_t>(info.st_size), modified_ns, info.st_uid});
    }
    return {};
}

SysValue<UniqueFd> open_regular(const fs::path& path, Links links) {
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
    const int no_follow = links == Links::refused ? O_NOFOLLOW : 0;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | no_follow));
    // With `O_NOFOLLOW` a link as last component fails with ELOOP, which is answered as a missing
    // file.
    if (!fd) return std::unexpected(errno == ELOOP && no_follow ? ENOENT : errno);
    struct stat info{};
    // Asks the open descriptor and not the path, so the file checked is the file that will be
    // read, even if the name is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(errno);
    if (!S_ISREG(info.st_mode)) return std::unexpected(ENOENT);
    return fd;
}

SysResult rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return std::unexpected(errno);
    // A file system without the flag: a hard link fails on a taken name, then the old name goes.
    if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(errno);
    // Until this succeeds both names lead to the same file, so the contents are never without a
    // name.
    if (::unlink(from.c_str()) != 0) return std::unexpected(errno);
    return {};
}

SysResult write_all(int fd, std::string_view bytes) {
    // One `write` may take only part: of 10 bytes with 4 written, the remaining 6 go round again.
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

SysValue<std::uint64_t> copy_file_bytes(const fs::path& from, const fs::path& to) {
    auto source = open_regular(from);
    if (!source) return std::unexpected(source.error());
    UniqueFd target(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!target) return std::unexpected(errno);
    std::uint64_t copied = 0;
    bool in_kernel_copy = true;
    // Null offsets make both calls advance the files' own positions, so each round continues where
    // the last ended. One round asks for at most 1 GiB, and 0 means the end of the source.
    for (;;) {
        // The kernel copies (or shares extents) without the bytes passing through this process; older
        // kernels refuse some pairs of file systems, and sendfile copies those in the kernel too.
        const ssize_t moved = in_kernel_copy
                                  ? ::copy_file_range(source->get(), nullptr, target.get(), nullptr, 1 << 30, 0)
                                  : ::sendfile(target.get(), source->get(), nullptr, 1 << 30);
        if (moved > 0) {
            copied += static_cast<std::uint64_t>(moved);
            continue;
        }
        if (moved == 0) break;
        if (errno == EINTR) continue;
        const bool refused = errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
        // The switch to sendfile happens only before the first byte has moved; a later refusal is
        // returned as a failure.
        if (in_kernel_copy && refused && copied == 0) {
            in_kernel_copy = false;
            continue;
        }
        return std::unexpected(errno);
    }
    // Closed by hand because some file systems report a write error only at close; `release` keeps
    // `target` from closing it a second time.
    if (::close(target.release()) != 0) return std::unexpected(errno);
    return copied;
}

}  // namespace vx::media
