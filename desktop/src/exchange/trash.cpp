// `media_trash` and `media_delete`: a capture is its files, so removing one removes files, and the
// subject masks cut from it first.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "desktop/src/exchange/bindings.hpp"
#include "desktop/src/exchange/masks.hpp"
#include "desktop/src/media/names.hpp"
#include "desktop/src/media/text.hpp"
#include "platform/trash/trash.hpp"

namespace vx::exchange {
namespace {

using media::MediaDir;
using platform::trash::TrashResult;

bool exists_unfollowed(const fs::path& path) {
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0;
}

// Moves each file in turn; the first failure ends the list, with the files before it in the Trash.
Result<std::uint32_t> trash_files(const std::vector<fs::path>& paths) {
    std::uint32_t moved = 0;
    for (const auto& path : paths) {
        if (!exists_unfollowed(path)) continue;
        const auto text = media::path_text(path);
        const auto outcome = platform::trash::move_to_trash(path);
        switch (outcome.result) {
            case TrashResult::moved: ++moved; continue;
            case TrashResult::no_trash:
                return std::unexpected(
                    failure(FailureKind::invalid,
                            fmt::format("{} is on a drive with no Trash, so Vestrolux left it where it is", text)));
            case TrashResult::cancelled:
                return std::unexpected(
                    failure(FailureKind::invalid, fmt::format("moving {} to the Trash was stopped", text)));
            case TrashResult::failed:
                return std::unexpected(failure(
                    FailureKind::invalid, fmt::format("could not move {} to the Trash: {}", text, outcome.error_text)));
        }
    }
    return moved;
}

// The optional `masks` flag of both commands is accepted and ignored: masks always go with their capture.
Outcome media_trash(Invocation& in, MediaDir& dir) {
    auto masks = in.app().states().find<MasksDir>();
    if (!masks) return std::unexpected(unmanaged_state(in, "masks"));
    const auto names = in.text_list("names");
    std::vector<fs::path> paths;
    for (const auto& name : names) {
        auto path = VX_TRY(media::resolve_media_path(dir, name));
        paths.push_back(std::move(path));
    }
    remove_masks(masks->folder, names);
    auto moved = VX_TRY(trash_files(paths));
    return Json(moved);
}

Outcome media_delete(Invocation& in, MediaDir& dir) {
    auto masks = in.app().states().find<MasksDir>();
    if (!masks) return std::unexpected(unmanaged_state(in, "masks"));
    const auto names = in.text_list("names");
    remove_masks(masks->folder, names);
    std::uint32_t deleted = 0;
    for (const auto& name : names) {
        auto path = VX_TRY(media::resolve_media_path(dir, name));
        if (::unlink(path.c_str()) == 0) {
            ++deleted;
            continue;
        }
        if (errno == ENOENT) continue;
        return refuse(os_failure(errno));
    }
    return Json(deleted);
}

}  // namespace

void bind_trash_commands(App& app) {
    app.commands().bind("media_trash", with_state<MediaDir>("dir", media_trash));
    app.commands().bind("media_delete", with_state<MediaDir>("dir", media_delete));
}

}  // namespace vx::exchange
