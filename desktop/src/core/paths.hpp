#pragma once
// Where the program keeps its files: roaming data (settings, databases, captures) and local data
// (cache, models, thumbnails, logs), each under the application identifier (identity::kIdentifier).
#include <filesystem>
#include <string_view>

#include "common/result/result.hpp"

namespace vx {

struct AppPaths {
    std::filesystem::path roaming;  // $XDG_DATA_HOME/<identifier>
    std::filesystem::path local;    // $XDG_CACHE_HOME/<identifier>, also the cache folder
    std::filesystem::path logs;     // <local>/logs

    // From HOME and the XDG variables, so tests isolate the program by setting them.
    static AppPaths from_environment();
    static AppPaths under(const std::filesystem::path& roaming_base, const std::filesystem::path& local_base);
};

// Makes the roaming and local folders, mode 0700, and narrows them when an earlier run or another
// program left them open to other users: everything the program keeps (settings, edits, captures,
// logs) sits below one of them, so files made there with default modes stay private too.
Result<void> prepare_app_folders(const AppPaths& paths);

}  // namespace vx
