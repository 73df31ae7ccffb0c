#pragma once
// Preparing, probing and switching the captures folder, and which folders may become it.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/src/core/app.hpp"
#include "desktop/src/media/names.hpp"

namespace vx::media {

// Store key of the folder the person chose for captures; read once at start.
inline constexpr std::string_view kCaptureFolderKey = "vestrolux_capture_folder";
inline constexpr std::string_view kPartialSuffix = ".partial";
inline constexpr std::string_view kWriteTestName = ".vestrolux-write-test";

// The folder with every link and ".." resolved as far as it exists.
fs::path resolved_folder(const fs::path& folder);

// Creates the folder with its parents, then deletes the leftovers of interrupted writes in it (names
// whose extension is exactly "partial"). Only the creation can fail (`io`).
Result<void> prepare_media_folder(const fs::path& folder);

// Creates and deletes ".vestrolux-write-test" in the folder; `io` with the system's text when the
// file cannot be created.
Result<void> probe_folder_writable(const fs::path& folder);

// The current folder must be an existing folder that passes the probe; else `folder` with its path.
Result<void> ensure_media_folder_writable(const MediaDir& dir);

// Makes `folder` current; the old current folder becomes the previous one, unless it is the same
// folder, which clears the previous one.
void switch_media_folder(MediaDir& dir, const fs::path& folder);

// {path, ownPath, isOwn}.
nlohmann::ordered_json media_folder_info(const MediaDir& dir);

// Lets pages load the folder's files through the asset protocol; a refusal is only logged.
void allow_media_folder(App& app, const fs::path& folder);

// A regular file whose name is a media name and does not end in ".partial": what a move carries.
bool is_movable_file(std::string_view name, bool is_regular);

struct FolderContents {
    std::uint32_t files = 0;
    std::uint64_t bytes = 0;
};

// The movable files directly in `folder`; nothing when it cannot be listed.
FolderContents count_movable_files(const fs::path& folder);

// Folders the person picked in a folder dialog during this run (the shell reports each pick). Only
// these, and the own folder, may become the captures folder, so no page can make another part of the
// disk readable. Thread-safe.
class PickedFolders {
public:
    void remember(const fs::path& folder);
    bool contains(const fs::path& folder) const;

private:
    mutable std::mutex mutex_;
    std::vector<fs::path> folders_;
};

// Records a folder the person picked in a dialog.
void remember_picked_folder(App& app, const fs::path& folder);

// The root, the home folder itself, and anything under /proc, /sys or /dev, judged with links
// resolved: never a captures folder, however it was chosen.
bool is_forbidden_folder(const fs::path& folder, const fs::path& home);

// The user's home folder ($HOME, else the password database).
fs::path home_folder();

// The non-empty text stored under `key`; nothing when the store is missing or unreadable, or the value
// is absent, null, empty or not a text.
std::optional<std::string> stored_folder_text(App& app, std::string_view key);

// Set-up: prepares the own folder (its failure ends start-up), takes the stored choice when it can be
// used, and registers `MediaDir`.
Result<void> setup_media_folder(App& app);

}  // namespace vx::media
