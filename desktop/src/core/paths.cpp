#include "desktop/src/core/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "common/identity/identity.hpp"

namespace vx {
namespace {

std::filesystem::path home_folder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/tmp";
}

// An XDG variable counts only when it holds an absolute path.
std::filesystem::path xdg_folder(const char* variable, std::string_view fallback) {
    if (const char* value = std::getenv(variable); value && *value == '/') return value;
    return home_folder() / fallback;
}

}  // namespace

AppPaths AppPaths::under(const std::filesystem::path& roaming_base, const std::filesystem::path& local_base) {
    AppPaths paths;
    paths.roaming = roaming_base / identity::kIdentifier;
    paths.local = local_base / identity::kIdentifier;
    paths.logs = paths.local / "logs";
    return paths;
}

AppPaths AppPaths::from_environment() {
    return under(xdg_folder("XDG_DATA_HOME", ".local/share"), xdg_folder("XDG_CACHE_HOME", ".cache"));
}

}  // namespace vx
