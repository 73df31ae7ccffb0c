#include "desktop/src/media/thumbs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "desktop/src/config/config.hpp"
#include "desktop/src/media/bindings.hpp"
#include "desktop/src/media/files.hpp"
#include "desktop/src/media/names.hpp"
#include "desktop/src/media/text.hpp"

namespace vx::media {
namespace {

bool names_regular_file(const fs::path& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

Outcome thumb_missing(Invocation& in, ThumbsDir& dir) {
    Json missing = Json::array();
    for (const auto& name : in.text_list("names")) {
        auto path = thumb_path(dir.folder, name);
        if (!path) return refuse(path.error());
        if (!names_regular_file(*path)) missing.push_back(name);
    }
    return missing;
}

// The picture is written beside its final name and renamed over an older one of that name on purpose.
Outcome thumb_write(Invocation& in, ThumbsDir& dir) {
    auto name = visible_header(in, "x-name");
    if (!name) return refuse(failure(FailureKind::invalid, "x-name header missing"));
    auto path = thumb_path(dir.folder, *name);
    if (!path) return refuse(path.error());
    if (!in.has_raw_body()) return refuse(failure(FailureKind::invalid, "thumb_write takes a raw body"));
    const fs::path partial = path->native() + ".partial";
    UniqueFd fd(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd) return refuse(os_failure(errno));
    if (auto written = write_all(fd.get(), in.body()); !written) return refuse(os_failure(written.error()));
    if (::close(fd.release()) != 0) return refuse(os_failure(errno));
    if (::rename(partial.c_str(), path->c_str()) != 0) return refuse(os_failure(errno));
    return Json(path_text(*path));
}

Outcome thumb_delete(Invocation& in, ThumbsDir& dir) {
    std::uint32_t removed = 0;
    for (const auto& name : in.text_list("names")) {
        auto path = thumb_path(dir.folder, name);
        if (!path) return refuse(path.error());
        if (::unlink(path->c_str()) == 0) {
            ++removed;
            continue;
        }
        if (errno != ENOENT) return refuse(os_failure(errno));
    }
    return Json(removed);
}

}  // namespace

Result<fs::path> thumb_path(const fs::path& folder, std::string_view name) {
    if (!is_media_name(name)) return std::unexpected(not_a_media_name(name));
    if (!name.ends_with(".jpg")) {
        return std::unexpected(
            failure(FailureKind::invalid, fmt::format("not a thumbnail name: {}", quoted_literal(name))));
    }
    return join_name(folder, name);
}

Result<void> setup_thumbs_folder(App& app) {
    const auto folder = app.paths().local / "thumbs";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return std::unexpected(os_failure(error.value()));
    if (auto scope = app.states().find<config::AssetScope>()) {
        scope->allow_folder(folder);
    } else {
        log::get("vestrolux_lib::thumbs")
            ->error("thumbnail folder {}: cards will show icons: {}", path_text(folder), "no asset scope");
    }
    app.states().manage_if_absent(std::make_shared<ThumbsDir>(ThumbsDir{folder}));
    return {};
}

void bind_thumb_commands(App& app) {
    auto& commands = app.commands();
    commands.bind("thumb_missing", with_state<ThumbsDir>("dir", thumb_missing));
    commands.bind("thumb_write", with_state<ThumbsDir>("dir", thumb_write));
    commands.bind("thumb_delete", with_state<ThumbsDir>("dir", thumb_delete));
}

}  // namespace vx::media
