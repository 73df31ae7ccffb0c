/*
 * Decides which folder captures go to and checks that it can be used. At start
 * `setup_media_folder` prepares the app's own folder, then prefers the stored choice if it is
 * absolute, allowed and can be prepared; the result is kept in the shared `MediaDir`. Later
 * switches go through `switch_media_folder`, which also remembers the folder left behind. Paths
 * are compared in resolved form where links or a trailing slash could hide that two are the same.
 */
#include "desktop/src/media/folder.hpp"

#include "platform/xdg/xdg.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/log/log.hpp"
#include "desktop/src/config/config.hpp"
#include "desktop/src/media/files.hpp"
#include "desktop/src/media/text.hpp"
#include "desktop/src/store/store.hpp"

namespace vx::media {
namespace {

// The extension is what follows the last "."; a name whose only "." opens it has none.
bool has_partial_extension(std::string_view name) {
    // "clip.mp4.partial" counts, ".partial" alone does not.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    return name.substr(dot + 1) == "partial";
}

}  // namespace

fs::path resolved_folder(const fs::path& folder) {
    std::error_code error;
    // Resolves links in the part of the path that exists and accepts a missing rest, so a folder
    // not yet created can be compared too.
    auto canonical = fs::weakly_canonical(folder, error);
    if (error) canonical = folder.lexically_normal();
    // A trailing slash leaves an empty last component: "/a/b/" becomes "/a/b", while "/" stays as
    // it is.
    if (!canonical.has_filename() && canonical != canonical.root_path()) canonical = canonical.parent_path();
    return canonical;
}

std::optional<std::string> stored_folder_text(App& app, std::string_view key) {
    auto store = app.states().find<store::Store>();
    if (!store) return std::nullopt;
    auto text = store::store_read_keys(*store, std::vector<std::string>{std::string(key)});
    if (!text) return std::nullopt;
    auto object = nlohmann::json::parse(*text, nullptr, false);
    // Text that failed to parse is a discarded value, which is no object either, so this covers
    // both cases.
    if (!object.is_object()) return std::nullopt;
    auto found = object.find(key);
    // An empty string counts as no choice.
    if (found == object.end() || !found->is_string() || found->get_ref<const std::string&>().empty())
        return std::nullopt;
    return found->get<std::string>();
}

// Creates the folder and clears out unfinished files. Every file directly in it with the extension
// "partial" is deleted, so this must not run while such a file is still being written there.
Result<void> prepare_media_folder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return std::unexpected(os_failure(error.value()));
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The folder exists by now; if it can't be listed, the leftovers stay and preparation still
    // succeeds.
    if (fd < 0) return {};
    UniqueFd owned(fd);
    (void)for_each_entry(folder, [&](const FolderEntry& entry) {
        if (!has_partial_extension(entry.name)) return;
        // `unlinkat` needs a terminated string, which a view doesn't promise. Called without a
        // flag for folders, it leaves a folder of such a name in place.
        const std::string name(entry.name);
        (void)::unlinkat(owned.get(), name.c_str(), 0);
    });
    return {};
}

Result<void> probe_folder_writable(const fs::path& folder) {
    const auto probe = join_name(folder, kWriteTestName);
    // Creating a real file tests what permission bits alone can't show, such as a read-only mount.
    // A probe left over from before is simply truncated.
    UniqueFd fd(::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd) return std::unexpected(os_failure(errno));
    fd.reset();
    (void)::unlink(probe.c_str());
    return {};
}

Result<void> ensure_media_folder_writable(const MediaDir& dir) {
    const auto folder = dir.current_media_folder();
    struct stat info{};
    // `stat` follows links, so a link to a folder is accepted as the captures folder.
    const bool is_folder = ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    if (!is_folder || !probe_folder_writable(folder)) {
        return std::unexpected(failure(FailureKind::folder, path_text(folder)));
    }
    return {};
}

void switch_media_folder(MediaDir& dir, const fs::path& folder) {
    // Read before the change, since afterwards `dir` answers the new folder.
    auto old = dir.current_media_folder();
    dir.set_media_folder(folder);
    auto now = dir.current_media_folder();
    // Choosing the folder already in use leaves no previous one.
    if (same_folder(old, now)) dir.set_previous_media_folder(std::nullopt);
    else dir.set_previous_media_folder(std::move(old));
}

nlohmann::ordered_json media_folder_info(const MediaDir& dir) {
    const auto current = dir.current_media_folder();
    nlohmann::ordered_json info;
    info["path"] = path_text(current);
    info["ownPath"] = path_text(dir.own_folder());
    info["isOwn"] = same_folder(current, dir.own_folder());
    return info;
}

void allow_media_folder(App& app, const fs::path& folder) {
    if (auto scope = app.states().find<config::AssetScope>()) {
        scope->allow_folder(folder);
        return;
    }
    log::get("vestrolux_lib::media")
        ->error("captures folder {}: the studio will not be able to read it: {}", path_text(folder), "no asset scope");
}

bool is_movable_file(std::string_view name, bool is_regular) { return is_regular && is_media_name(name); }

FolderContents count_movable_files(const fs::path& folder) {
    FolderContents contents;
    (void)for_each_entry(folder, [&](const FolderEntry& entry) {
        // The same test as for a single file, so the totals cover regular files with a media name
        // and leave out links and subfolders.
        if (!is_movable_file(entry.name, entry.type == EntryType::regular)) return;
        ++contents.files;
        contents.bytes += entry.bytes;
    });
    return contents;
}

void PickedFolders::remember(const fs::path& folder) {
    std::lock_guard lock(mutex_);
    folders_.push_back(folder);
}

bool PickedFolders::contains(const fs::path& folder) const {
    std::vector<fs::path> picked;
    {
        // The list is copied under the lock and compared after it, because resolving paths touches
        // the disk and would hold up `remember`.
        std::lock_guard lock(mutex_);
        picked = folders_;
    }
    const auto wanted = resolved_folder(folder);
    for (const auto& one : picked) {
        // The direct comparison comes first and spares resolving `one` when it already matches.
        if (same_folder(one, folder) || resolved_folder(one) == wanted) return true;
    }
    return false;
}

void remember_picked_folder(App& app, const fs::path& folder) {
    // Without a `PickedFolders` state the pick is dropped silently.
    if (auto picked = app.states().find<PickedFolders>()) picked->remember(folder);
}

fs::path home_folder() { return platform::xdg::home_folder(); }

// Refuses the root, the home folder itself and anything under /proc, /sys or /dev. "/home/me" is
// refused for that home, "/home/me/Videos" is not. The path is resolved first, so a link into
// /proc is caught as well.
bool is_forbidden_folder(const fs::path& folder, const fs::path& home) {
    const auto real = resolved_folder(folder);
    if (real == real.root_path() || real == resolved_folder(home)) return true;
    // The first component of an absolute path is "/"; the one after it names the top folder.
    auto part = real.begin();
    // A path still relative after resolving is not refused here; `setup_media_folder` tests for an
    // absolute path separately.
    if (part == real.end() || *part != "/") return false;
    ++part;
    if (part == real.end()) return false;
    return *part == "proc" || *part == "sys" || *part == "dev";
}

Result<void> setup_media_folder(App& app) {
    const auto own = app.paths().roaming / "media";
    VX_TRY_VOID(prepare_media_folder(own));
    fs::path current = own;
    if (auto chosen = stored_folder_text(app, kCaptureFolderKey)) {
        const fs::path folder(*chosen);
        // A stored choice that cannot hold captures is passed over without a word, as a vanished one is.
        const bool usable = folder.is_absolute() && !is_forbidden_folder(folder, home_folder());
        // The order matters: preparing creates the folder and deletes partial files, so it must
        // not be reached for a folder that was ruled out.
        if (usable && prepare_media_folder(folder)) {
            allow_media_folder(app, folder);
            current = folder;
        }
    }
    app.states().manage_if_absent(std::make_shared<MediaDir>(own, std::move(current)));
    return {};
}

}  // namespace vx::media
