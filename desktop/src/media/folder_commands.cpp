// The commands that show, choose, probe and move the captures folder.
#include <sys/stat.h>

#include <fmt/format.h>

#include "desktop/src/media/bindings.hpp"
#include "desktop/src/media/folder.hpp"
#include "desktop/src/media/move.hpp"
#include "desktop/src/media/text.hpp"

namespace vx::media {
namespace {

// Only the settings page chooses the captures folder.
constexpr std::string_view kChooserLabel = "settings";

Outcome folder_info(const MediaDir& dir) { return Json::parse(media_folder_info(dir).dump()); }

// The folder a choice keeps: the path as given when no link lies on its way, else the folder the links
// lead to now. A path through links (/proc/self/cwd) would name another folder later, one the guard
// never saw.
fs::path kept_folder(const fs::path& folder) {
    const auto real = resolved_folder(folder);
    auto plain = folder.lexically_normal();
    if (!plain.has_filename() && plain != plain.root_path()) plain = plain.parent_path();
    return real == plain ? folder : real;
}

// Steps 1 and 2 of a choice, then the guard: the own folder, or one the person picked in a folder
// dialog this run, and never the root, the home folder or the kernel's folders (judged on the folder
// the path leads to).
Result<fs::path> chosen_folder(App& app, const MediaDir& dir, const std::string& text) {
    fs::path folder(text);
    if (!text.starts_with('/')) {
        return std::unexpected(failure(FailureKind::invalid, fmt::format("not a full path: {}", quoted_literal(text))));
    }
    struct stat info{};
    if (::stat(folder.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
        return std::unexpected(failure(FailureKind::invalid, fmt::format("not a folder: {}", quoted_literal(text))));
    }
    if (is_forbidden_folder(folder, home_folder())) {
        return std::unexpected(
            failure(FailureKind::invalid, fmt::format("cannot keep captures in {}", quoted_literal(text))));
    }
    auto picked = app.states().find<PickedFolders>();
    const bool allowed = same_folder(folder, dir.own_folder()) || (picked && picked->contains(folder));
    if (!allowed) {
        return std::unexpected(failure(
            FailureKind::invalid, fmt::format("pick the folder in the folder dialog first: {}", quoted_literal(text))));
    }
    return kept_folder(folder);
}

Outcome media_folder_use(Invocation& in, MediaDir& dir) {
    if (in.label() != kChooserLabel) {
        return refuse(failure(FailureKind::invalid, "Only Settings can change the captures folder."));
    }
    auto folder = chosen_folder(in.app(), dir, in.text("path"));
    if (!folder) return refuse(folder.error());
    if (auto prepared = prepare_media_folder(*folder); !prepared) return refuse(prepared.error());
    if (auto probed = probe_folder_writable(*folder); !probed) return refuse(probed.error());
    allow_media_folder(in.app(), *folder);
    switch_media_folder(dir, *folder);
    return folder_info(dir);
}

Outcome media_folder_reset(Invocation&, MediaDir& dir) {
    if (auto prepared = prepare_media_folder(dir.own_folder()); !prepared) return refuse(prepared.error());
    switch_media_folder(dir, dir.own_folder());
    return folder_info(dir);
}

Outcome media_folder_previous(Invocation&, MediaDir& dir) {
    auto previous = dir.previous_media_folder();
    if (!previous) return Json(nullptr);
    return Json(path_text(*previous));
}

Outcome media_folder_contents(Invocation& in) {
    const auto contents = count_movable_files(in.text("path"));
    nlohmann::ordered_json answer;
    answer["files"] = contents.files;
    answer["bytes"] = contents.bytes;
    return Json::parse(answer.dump());
}

Outcome media_folder_writable(Invocation&, MediaDir& dir) {
    if (auto writable = ensure_media_folder_writable(dir); !writable) return refuse(writable.error());
    return Json(nullptr);
}

Outcome media_folder_move(Invocation& in, MediaDir& dir) {
    auto move = in.app().states().find<MediaMove>();
    if (!move) return std::unexpected(unmanaged_state(in, "state"));
    auto moved = move_media_folder(in.app(), dir, *move, in.text("from"));
    if (!moved) return refuse(moved.error());
    return Json(*moved);
}

}  // namespace

void bind_folder_commands(App& app) {
    auto& commands = app.commands();
    commands.bind("media_dir", with_state<MediaDir>("dir", [](Invocation&, MediaDir& dir) -> Outcome {
                      return Json(path_text(dir.current_media_folder()));
                  }));
    commands.bind("media_folder",
                  with_state<MediaDir>("dir", [](Invocation&, MediaDir& dir) { return folder_info(dir); }));
    commands.bind("media_folder_use", with_state<MediaDir>("dir", media_folder_use));
    commands.bind("media_folder_reset", with_state<MediaDir>("dir", media_folder_reset));
    commands.bind("media_folder_previous", with_state<MediaDir>("dir", media_folder_previous));
    commands.bind("media_folder_forget_previous",
                  with_state<MediaDir>("dir", [](Invocation&, MediaDir& dir) -> Outcome {
                      dir.set_previous_media_folder(std::nullopt);
                      return Json(nullptr);
                  }));
    commands.bind("media_folder_contents", media_folder_contents);
    commands.bind("media_folder_writable", with_state<MediaDir>("dir", media_folder_writable));
    commands.bind("media_folder_move", with_state<MediaDir>("dir", media_folder_move));
    commands.bind("media_folder_move_cancel",
                  with_state<MediaMove>("state", [](Invocation&, MediaMove& move) -> Outcome {
                      move.cancel.store(true, std::memory_order_relaxed);
                      return Json(nullptr);
                  }));
}

}  // namespace vx::media
