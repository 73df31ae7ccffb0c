#pragma once
// Carrying the media files of the previous captures folder into the current one.
#include <atomic>
#include <cstdint>
#include <filesystem>

#include "desktop/src/core/app.hpp"
#include "desktop/src/media/names.hpp"

namespace vx::media {

inline constexpr std::string_view kMoveProgressEvent = "media://move-progress";

// The managed state of the move: its cancel flag, set by `media_folder_move_cancel`, cleared when a
// move starts and read before each file.
struct MediaMove {
    std::atomic<bool> cancel{false};
};

// Moves the movable files of `from` into the current folder, one at a time, emitting
// "media://move-progress" {moved, total, cancelled} after each. Only the previous folder may be moved
// (anything else would carry files of any folder into the readable library): else `invalid` and
// nothing moves. A name already taken in the current folder is never replaced: that file stays put
// and is logged. Answers the count moved.
Result<std::uint32_t> move_media_folder(App& app, const MediaDir& dir, MediaMove& move, const fs::path& from);

}  // namespace vx::media
