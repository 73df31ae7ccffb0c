// The library commands: list, usage, copy, size, read and locate media files.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>
#include <unordered_set>

#include <fmt/format.h>

#include "desktop/src/media/bindings.hpp"
#include "desktop/src/media/files.hpp"
#include "desktop/src/media/folder.hpp"
#include "desktop/src/media/text.hpp"

namespace vx::media {
namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;

// The current folder is listed first, the order in which `resolve_media_path` looks, so a name
// found in both folders is reported once, with the size and time of the current folder's file. A
// listing error is dropped, so an unreadable previous folder does not hide the current one's
// files.
Outcome media_list(Invocation&, MediaDir& dir) {
    std::vector<fs::path> folders{dir.current_media_folder()};
    if (auto previous = dir.previous_media_folder()) folders.push_back(std::move(*previous));
    Json entries = Json::array();
    std::unordered_set<std::string> taken;
    for (const auto& folder : folders) {
        (void)for_each_entry(folder, [&](const FolderEntry& entry) {
            if (!is_movable_file(entry.name, entry.type == EntryType::regular)) return;
            auto [at, fresh] = taken.emplace(entry.name);
            if (!fresh) return;
            // Times before 1970 count as 0, because the unsigned cast below would turn -1 into a
            // huge number. 1,500,000,000 ns becomes 1500 ms.
            const std::int64_t modified_ms = entry.modified_ns < 0 ? 0 : entry.modified_ns / kNsPerMs;
            entries.push_back(
                {{"name", *at}, {"bytes", entry.bytes}, {"modifiedMs", static_cast<std::uint64_t>(modified_ms)}});
        });
    }
    return entries;
}

// Counts regular files of the current folder whatever their names, ".partial" ones included, so
// the sum can exceed that of `media_list`. Here a listing error refuses the command.
Outcome media_usage(Invocation&, MediaDir& dir) {
    const auto folder = dir.current_media_folder();
    std::uint64_t used = 0;
    auto listed = for_each_entry(folder, [&](const FolderEntry& entry) {
        if (entry.type == EntryType::regular) used += entry.bytes;
    });
    if (!listed) return refuse(os_failure(listed.error()));
    struct statvfs volume{};
    // `f_bavail` counts blocks in units of `f_frsize`: 1000 blocks of 4096 bytes give 4,096,000.
    // When the volume cannot be examined, the answer is 0 and the usage is still reported.
    const std::uint64_t available =
        ::statvfs(folder.c_str(), &volume) == 0 ? static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize : 0;
    return Json{{"usedBytes", used}, {"availableBytes", available}};
}

// The copy goes to "<to>.partial" and then takes the final name without replacing anything, so a file
// that appeared under that name after the check is never overwritten.
Outcome media_copy(Invocation& in, MediaDir& dir) {
    // The source may lie in the previous folder, while the destination is always in the current
    // one.
    auto source = resolve_media_path(dir, in.text("from"));
    if (!source) return refuse(source.error());
    const auto to = in.text("to");
    auto destination = check_media_name(dir, to);
    if (!destination) return refuse(destination.error());
    auto taken = [&] {
        return failure(FailureKind::invalid, fmt::format("{} is already taken", path_text(*destination)));
    };
    struct stat info{};
    // Spares copying the bytes when the name is plainly taken. It cannot replace the check made by
    // the rename, as a file may appear in between.
    if (::stat(destination->c_str(), &info) == 0) return refuse(taken());
    // Lies beside the destination, so the rename stays within one folder. `prepare_media_folder`
    // removes it if the program ends midway.
    const fs::path partial = join_name(destination->parent_path(), to + std::string(kPartialSuffix));
    auto copied = copy_file_bytes(*source, partial);
    if (!copied) return refuse(os_failure(copied.error()));
    if (auto placed = rename_no_replace(partial, *destination); !placed) {
        if (placed.error() != EEXIST) return refuse(os_failure(placed.error()));
        (void)::unlink(partial.c_str());
        return refuse(taken());
    }
    return Json(*copied);
}

Outcome media_stat(Invocation& in, MediaDir& dir) {
    auto path = resolve_media_path(dir, in.text("name"));
    if (!path) return refuse(path.error());
    // A link counts as no file: its target may lie anywhere.
    struct stat info{};
    // `resolve_media_path` follows links, so the path is examined again here without following
    // them.
    if (::lstat(path->c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) return Json(nullptr);
        return Json(static_cast<std::uint64_t>(info.st_size));
    }
    // A missing file is an ordinary answer, null. Other errors, such as a denied permission, are
    // refused.
    if (errno == ENOENT || errno == ENOTDIR) return Json(nullptr);
    return refuse(os_failure(errno));
}

// Half the physical memory: a read that would need more is refused before it starts, rather than
// letting the system end the program.
std::uint64_t read_limit_bytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGE_SIZE);
    // `sysconf` answers -1 for a value it cannot tell; the read then has no limit of its own.
    if (pages <= 0 || page_size <= 0) return UINT64_MAX;
    // 4,194,304 pages of 4096 bytes are 16 GiB, which gives a limit of 8 GiB.
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 2;
}

// Reads until the end of the file and takes `expected_bytes` only for the early refusal and the
// reservation, so a file that shrinks or grows meanwhile is returned as long as it was found.
// Failures are errno values, ENOMEM for too large a file.
SysValue<std::string> read_whole(int fd, std::uint64_t expected_bytes) {
    const std::uint64_t limit = read_limit_bytes();
    if (expected_bytes > limit) return std::unexpected(ENOMEM);
    std::string bytes;
    try {
        bytes.reserve(static_cast<std::size_t>(expected_bytes));
        char chunk[65536];
        for (;;) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got < 0) {
                // A signal interrupted the call before it read anything; the read is simply
                // repeated.
                if (errno == EINTR) continue;
                return std::unexpected(errno);
            }
            if (got == 0) break;
            // The file may grow while it is read.
            if (bytes.size() + static_cast<std::size_t>(got) > limit) return std::unexpected(ENOMEM);
            bytes.append(chunk, static_cast<std::size_t>(got));
        }
    } catch (const std::bad_alloc&) {
        // An allocation can fail below the limit too; it becomes a refused command rather than an
        // exception leaving the handler.
        return std::unexpected(ENOMEM);
    }
    return bytes;
}

Outcome media_read(Invocation& in, MediaDir& dir) {
    auto path = resolve_media_path(dir, in.text("name"));
    if (!path) return refuse(path.error());
    auto fd = open_regular(*path);
    if (!fd) {
        // A missing file answers with no bytes, which the caller cannot tell from an empty file;
        // `media_stat` can, with null against 0.
        if (fd.error() == ENOENT || fd.error() == ENOTDIR) return RawBytes{};
        return refuse(os_failure(fd.error()));
    }
    struct stat info{};
    // Asks the open descriptor, not the path, so the size belongs to the file being read even if
    // the name is replaced meanwhile.
    if (::fstat(fd->get(), &info) != 0) return refuse(os_failure(errno));
    auto bytes = read_whole(fd->get(), static_cast<std::uint64_t>(info.st_size));
    if (!bytes) return refuse(os_failure(bytes.error()));
    return RawBytes{std::move(*bytes)};
}

Outcome media_locate(Invocation& in, MediaDir& dir) {
    auto path = resolve_media_path(dir, in.text("name"));
    if (!path) return refuse(path.error());
    struct stat info{};
    if (::lstat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return Json(nullptr);
    // The file may have resolved to the previous folder, so the folder it was found in is allowed,
    // not simply the current one. The path is answered even if that is refused.
    if (path->has_parent_path()) allow_media_folder(in.app(), path->parent_path());
    return Json(path_text(*path));
}

}  // namespace

// The handlers keep nothing between calls and ask `MediaDir` for the folders each time, so a
// switch applies from the next command on.
void bind_library_commands(App& app) {
    auto& commands = app.commands();
    commands.bind("media_list", with_state<MediaDir>("dir", media_list));
    commands.bind("media_usage", with_state<MediaDir>("dir", media_usage));
    commands.bind("media_copy", with_state<MediaDir>("dir", media_copy));
    commands.bind("media_stat", with_state<MediaDir>("dir", media_stat));
    commands.bind("media_read", with_state<MediaDir>("dir", media_read));
    commands.bind("media_locate", with_state<MediaDir>("dir", media_locate));
}

}  // namespace vx::media
