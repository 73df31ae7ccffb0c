/*
 * Carries media files from the previous captures folder to the current one, by rename where
 * possible and by copy, size check and delete across file systems. `move_media_folder` checks the
 * source folder, collects the names once and passes them one by one to `move_one`, which turns to
 * `copy_across` only on EXDEV. A file that fails is logged and the loop goes on. The cancel flag
 * is shared with the cancel command and looked at between files, so a file under way is finished
 * first.
 */
#include "desktop/src/media/move.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "desktop/src/media/files.hpp"
#include "desktop/src/media/folder.hpp"
#include "desktop/src/media/text.hpp"

namespace vx::media {
namespace {

void emit_move_progress(App& app, std::uint32_t moved, std::uint32_t total, bool cancelled) {
    nlohmann::ordered_json progress;
    progress["moved"] = moved;
    progress["total"] = total;
    progress["cancelled"] = cancelled;
    app.emit_text(kMoveProgressEvent, progress.dump());
}

// The names are collected before anything moves, since moving takes entries out of the folder
// being listed. A listing error is not reported; the move then handles the names it got, perhaps
// none.
std::vector<std::string> movable_names(const fs::path& folder) {
    std::vector<std::string> names;
    (void)for_each_entry(folder, [&](const FolderEntry& entry) {
        if (is_movable_file(entry.name, entry.type == EntryType::regular)) names.emplace_back(entry.name);
    });
    return names;
}

// Another file system: the bytes go to "<name>.partial" in the target, are checked against the
// source's size, then take the final name without replacing anything; only then is the source removed.
Result<void> copy_across(const fs::path& source, const fs::path& destination) {
    // The suffix is appended, not swapped for the extension: "a.mp4" becomes "a.mp4.partial",
    // which is no media name and so stays out of listings.
    const fs::path partial = destination.native() + std::string(kPartialSuffix);
    auto copied = copy_file_bytes(source, partial);
    if (!copied) {
        (void)::unlink(partial.c_str());
        return std::unexpected(os_failure(copied.error()));
    }
    struct stat info{};
    // Asked after the copy, so a source that grew meanwhile shows up as a mismatch: 900 bytes
    // copied of 1000 is refused and the source kept.
    if (::stat(source.c_str(), &info) != 0) {
        // Saved first, because `unlink` may overwrite errno.
        const int error = errno;
        (void)::unlink(partial.c_str());
        return std::unexpected(os_failure(error));
    }
    if (*copied != static_cast<std::uint64_t>(info.st_size)) {
        (void)::unlink(partial.c_str());
        return std::unexpected(failure(FailureKind::invalid, fmt::format("{} copied as {} of {} bytes",
                                                                         path_text(source), *copied, info.st_size)));
    }
    if (auto placed = rename_no_replace(partial, destination); !placed) {
        (void)::unlink(partial.c_str());
        return std::unexpected(os_failure(placed.error()));
    }
    // Must stay last: until the copy has its final name, the source is the only complete file.
    if (::unlink(source.c_str()) != 0) return std::unexpected(os_failure(errno));
    return {};
}

Result<void> move_one(const fs::path& source, const fs::path& destination) {
    auto renamed = rename_no_replace(source, destination);
    if (renamed) return {};
    // Only EXDEV, a rename between file systems, calls for a copy. Any other error, such as a
    // taken name, would not be cured by one.
    if (renamed.error() != EXDEV) return std::unexpected(os_failure(renamed.error()));
    return copy_across(source, destination);
}

}  // namespace

Result<std::uint32_t> move_media_folder(App& app, const MediaDir& dir, MediaMove& move, const fs::path& from) {
    const auto target = dir.current_media_folder();
    if (same_folder(from, target)) return 0u;
    const auto previous = dir.previous_media_folder();
    if (!previous || !same_folder(from, *previous)) {
        return std::unexpected(failure(
            FailureKind::invalid,
            fmt::format("only the previous captures folder can be moved: {}", quoted_literal(path_text(from)))));
    }
    // Clears a cancel left from an earlier move, which would otherwise stop this one before its
    // first file.
    move.cancel.store(false, std::memory_order_relaxed);
    const auto names = movable_names(from);
    const auto total = static_cast<std::uint32_t>(names.size());
    std::uint32_t moved = 0;
    auto logger = log::get("vestrolux_lib::media");
    for (const auto& name : names) {
        if (move.cancel.load(std::memory_order_relaxed)) {
            emit_move_progress(app, moved, total, true);
            return moved;
        }
        if (auto done = move_one(join_name(from, name), join_name(target, name)); done) {
            ++moved;
        } else {
            logger->error("captures folder: {} stayed put: {}", name, done.error().message);
        }
        // Sent after failures too, so `moved` can end below `total`: with one of five names taken,
        // the last event says 4 of 5.
        emit_move_progress(app, moved, total, false);
    }
    return moved;
}

}  // namespace vx::media
