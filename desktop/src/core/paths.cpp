/*
 * Joins the application identifier onto a roaming and a local base folder, and makes the two
 * results as private folders. The paths come first from under or from_environment, and
 * prepare_app_folders then takes them.
 */
#include "desktop/src/core/paths.hpp"

#include "platform/xdg/xdg.hpp"

#include "common/identity/identity.hpp"

namespace vx {

AppPaths AppPaths::under(const std::filesystem::path& roaming_base, const std::filesystem::path& local_base) {
    AppPaths paths;
    paths.roaming = roaming_base / identity::kIdentifier;
    paths.local = local_base / identity::kIdentifier;
    paths.logs = paths.local / "logs";
    return paths;
}

AppPaths AppPaths::from_environment() { return under(platform::xdg::data_home(), platform::xdg::cache_home()); }

Result<void> prepare_app_folders(const AppPaths& paths) {
    // The logs folder is not made here. The first failure ends the loop, so local is not tried
    // once roaming has failed.
    for (const auto& folder : {paths.roaming, paths.local}) {
        if (auto made = platform::xdg::make_private_folder(folder); !made) {
            return std::unexpected(failure(FailureKind::folder, made.error()));
        }
    }
    return {};
}

}  // namespace vx
