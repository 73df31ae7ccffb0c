#include "desktop/src/exchange/masks.hpp"

#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "desktop/src/config/config.hpp"
#include "desktop/src/media/files.hpp"
#include "desktop/src/media/names.hpp"

namespace vx::exchange {
namespace {

Result<void> remove_masks_of(const std::filesystem::path& folder, const std::string& name) {
    if (!media::is_media_name(name)) return std::unexpected(media::not_a_media_name(name));
    const std::string prefix = name + "-";
    std::vector<std::string> doomed;
    auto listed = media::for_each_entry(folder, [&](const media::FolderEntry& entry) {
        if (entry.name.starts_with(prefix)) doomed.emplace_back(entry.name);
    });
    if (!listed) {
        if (listed.error() == ENOENT) return {};
        return std::unexpected(os_failure(listed.error()));
    }
    for (const auto& file : doomed) {
        const auto path = folder / file;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(os_failure(errno));
    }
    return {};
}

}  // namespace

void remove_masks(const std::filesystem::path& folder, const std::vector<std::string>& names) {
    for (const auto& name : names) {
        if (auto removed = remove_masks_of(folder, name); !removed) {
            log::get("vestrolux_lib::subject")
                ->warn("subject mask for {}: not removed: {}", name, removed.error().message);
        }
    }
}

Result<void> setup_masks_folder(App& app) {
    const auto folder = app.paths().local / "subject-masks";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return std::unexpected(failure(FailureKind::io, fmt::format("{}: {}", folder.string(), error.message())));
    // Pages show masks straight from their files.
    if (auto scope = app.states().find<config::AssetScope>()) scope->allow_folder(folder);
    app.states().manage_if_absent(std::make_shared<MasksDir>(MasksDir{folder}));
    return {};
}

}  // namespace vx::exchange
