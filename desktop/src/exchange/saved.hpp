#pragma once
// The files this run exported or saved: the only files `download_reveal` shows, and what the assistant
// bridge checks an export tool's files against. Kept in memory for the run.
#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>

namespace vx::exchange {

namespace fs = std::filesystem;

inline constexpr std::size_t kSavedCapacity = 32;

// A ring of the last 32 saved paths, oldest first. Thread-safe.
class Saved {
public:
    // Keeps the file's canonical path (links resolved), or the path as given when it has none.
    void remember(const fs::path& path);
    // Whether some kept path names the same path component by component.
    bool contains(const fs::path& path) const;

private:
    mutable std::mutex mutex_;
    std::deque<fs::path> paths_;
};

// The canonical path of an existing file; nothing when it cannot be had.
std::optional<fs::path> canonical_path(const fs::path& path);

}  // namespace vx::exchange
