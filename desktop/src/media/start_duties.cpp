#include "desktop/src/media/start_duties.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <asio/post.hpp>

#include "common/log/log.hpp"
#include "desktop/src/media/files.hpp"
#include "desktop/src/media/folder.hpp"
#include "desktop/src/media/text.hpp"
#include "platform/xdg/xdg.hpp"

namespace vx::media {
namespace {

// Removes what is inside the open folder `fd`, never following a link: links are removed as names.
bool empty_folder(int fd, int& error) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(::dup(fd)), ::closedir);
    if (!dir) {
        error = errno;
        return false;
    }
    bool ok = true;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info{};
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            UniqueFd child(::openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child || !empty_folder(child.get(), error)) {
                if (!child) error = errno;
                ok = false;
                continue;
            }
            if (::unlinkat(fd, entry->d_name, AT_REMOVEDIR) != 0) {
                error = errno;
                ok = false;
            }
            continue;
        }
        if (::unlinkat(fd, entry->d_name, 0) != 0) {
            error = errno;
            ok = false;
        }
    }
    return ok;
}

// The folder `name` of the open parent, removed with everything in it; it must still be ours and a
// folder once opened (a link swapped in meanwhile is refused by O_NOFOLLOW).
SysResult remove_own_folder(int parent, const std::string& name) {
    UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::unexpected(errno);
    struct stat info{};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(errno);
    if (info.st_uid != ::getuid()) return std::unexpected(EPERM);
    int error = 0;
    if (!empty_folder(fd.get(), error)) return std::unexpected(error);
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) return std::unexpected(errno);
    return {};
}

fs::path temp_folder() {
    if (const char* temp = std::getenv("TMPDIR"); temp && *temp == '/') return temp;
    return "/tmp";
}

}  // namespace

fs::path downloads_folder() { return platform::xdg::downloads_folder(); }

fs::path choose_export_folder(App& app) {
    if (auto stored = stored_folder_text(app, kExportFolderKey)) {
        std::error_code error;
        if (fs::is_directory(*stored, error)) return *stored;
    }
    return downloads_folder();
}

Result<void> setup_export_folder(App& app) {
    app.states().manage_if_absent(std::make_shared<ExportFolder>(choose_export_folder(app)));
    return {};
}

unsigned clean_share_temp_folders(const fs::path& temp, std::chrono::system_clock::time_point now) {
    UniqueFd parent(::open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) return 0;
    const std::int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    const std::int64_t lifetime_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(kShareFolderLifetime).count();
    std::vector<std::string> old;
    (void)for_each_entry(temp, [&](const FolderEntry& entry) {
        // Only the user's own folders: others in a shared temporary folder are none of ours to remove.
        if (!entry.name.starts_with(kSharePrefix) || entry.type != EntryType::folder || entry.owner != ::getuid())
            return;
        if (now_ns - entry.modified_ns > lifetime_ns) old.emplace_back(entry.name);
    });
    unsigned removed = 0;
    for (const auto& name : old) {
        if (auto done = remove_own_folder(parent.get(), name); done) {
            ++removed;
        } else {
            log::get("vestrolux_lib::share")
                ->warn("share: could not remove {}: {}", path_text(temp / name), error_text(done.error()));
        }
    }
    if (removed > 0) log::get("vestrolux_lib")->info("share: removed {} old share folder(s)", removed);
    return removed;
}

void spawn_share_cleanup(App& app) {
    asio::post(app.pool(), [] { clean_share_temp_folders(temp_folder(), std::chrono::system_clock::now()); });
}

}  // namespace vx::media
