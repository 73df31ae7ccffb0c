#pragma once
// Two start-up duties of the library: which folder exports go to, and removing old shared copies.
#include <chrono>
#include <filesystem>
#include <mutex>
#include <shared_mutex>

#include "desktop/src/core/app.hpp"

namespace vx::media {

inline constexpr std::string_view kExportFolderKey = "vestrolux_export_folder";
inline constexpr std::string_view kSharePrefix = "vestrolux-share-";
inline constexpr std::chrono::seconds kShareFolderLifetime{86'400};

// The managed state of the export folder; the export-folder commands replace it. Thread-safe.
class ExportFolder {
public:
    explicit ExportFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::filesystem::path folder() const {
        std::shared_lock lock(mutex_);
        return folder_;
    }
    void set_folder(std::filesystem::path folder) {
        std::unique_lock lock(mutex_);
        folder_ = std::move(folder);
    }

private:
    mutable std::shared_mutex mutex_;
    std::filesystem::path folder_;
};

// The user's Downloads folder: XDG_DOWNLOAD_DIR of `$XDG_CONFIG_HOME/user-dirs.dirs`, read at each
// call, else `$HOME/Downloads`.
std::filesystem::path downloads_folder();

// The stored export folder when it names an existing folder, else Downloads. Not probed for writing.
std::filesystem::path choose_export_folder(App& app);

// Set-up: registers `ExportFolder`.
Result<void> setup_export_folder(App& app);

// Removes the user's own "vestrolux-share-*" folders in the temporary folder that were last written
// more than a day before `now`, without following links. Answers how many were removed.
unsigned clean_share_temp_folders(const std::filesystem::path& temp_folder, std::chrono::system_clock::time_point now);

// Set-up: runs the clean-up once on the pool; nothing waits for it.
void spawn_share_cleanup(App& app);

}  // namespace vx::media
