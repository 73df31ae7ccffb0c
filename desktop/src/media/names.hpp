#pragma once
// Media names and the captures folders they are looked up in.
//
// The library has no index: a media file is known to pages only by its file name, and these are the
// one place where a name from a page is checked, so no page reaches a file outside the captures folders.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <shared_mutex>
#include <string_view>

#include "common/result/result.hpp"

namespace vx::media {

namespace fs = std::filesystem;

inline constexpr std::size_t kMaxNameBytes = 200;

// 1 to 200 bytes of ASCII letters, digits, ".", "_" and "-", not starting with "." and not ending with
// ".partial": always one plain file name inside its folder, and never a file in the making (those are
// deleted at the next start).
bool is_media_name(std::string_view name);

// `invalid`, "not a media file name: " and the name quoted.
CommandFailure not_a_media_name(std::string_view name);

// The managed state of the captures folders. Thread-safe: each changing folder has its own lock, held
// only to copy or replace the path, never both at once.
class MediaDir {
public:
    MediaDir(fs::path own_folder, fs::path current_folder)
        : own_folder_(std::move(own_folder)), current_folder_(std::move(current_folder)) {}

    // The program's own folder, "media" in the data folder; fixed for the run.
    const fs::path& own_folder() const { return own_folder_; }
    // Where new media files go.
    fs::path current_media_folder() const;
    // The folder that was current before the last switch; its files stay readable until forgotten.
    std::optional<fs::path> previous_media_folder() const;
    void set_media_folder(fs::path folder);
    void set_previous_media_folder(std::optional<fs::path> folder);

private:
    const fs::path own_folder_;
    mutable std::shared_mutex current_mutex_;
    fs::path current_folder_;
    mutable std::shared_mutex previous_mutex_;
    std::optional<fs::path> previous_folder_;
};

// The folder and the name with exactly one "/" between them.
fs::path join_name(const fs::path& folder, std::string_view name);

// Checks the name and joins it to the current folder: for files about to be created, and for work
// that must stay in the current folder.
Result<fs::path> check_media_name(const MediaDir& dir, std::string_view name);

// As `check_media_name`, but a file that is not in the current folder (or cannot be examined there)
// and is in the previous one resolves there. Links are followed here; nothing is opened or created
// (what reads the file refuses a link).
Result<fs::path> resolve_media_path(const MediaDir& dir, std::string_view name);

// Whether two paths name the same folder by their components: repeated and trailing "/" and "."
// components (except a leading one) do not count, ".." is a plain component, letter case counts.
// Nothing is looked up on disk.
bool same_folder(const fs::path& a, const fs::path& b);

}  // namespace vx::media
