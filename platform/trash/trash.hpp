#pragma once
// Moving a file to the freedesktop Trash (GIO's g_file_trash), without any window. The file is never
// deleted for good: where its mount has no usable Trash it stays where it is.
#include <filesystem>
#include <string>

namespace vx::platform::trash {

enum class TrashResult { moved, no_trash, cancelled, failed };

struct TrashOutcome {
    TrashResult result;
    std::string error_text;  // the system's text for `failed`
};

// Blocks on the file system; call it from a worker.
TrashOutcome move_to_trash(const std::filesystem::path& file);

}  // namespace vx::platform::trash
