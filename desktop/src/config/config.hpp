#pragma once
// What is fixed when the program is built: identity, the pages' security policy, the one capability
// that governs the page-side shell operations, the opener's address scope and the asset scope.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/paths.hpp"

namespace vx::config {

struct AppInfo {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    std::string_view description;
};

const AppInfo& app_info();

// The `Content-Security-Policy` header value for HTML pages. `media_origin` is the loopback HTTP
// origin that serves media files, when it is running.
std::string content_security_policy(std::optional<std::string_view> media_origin);

// Whether a page in the window `label` may call the shell operation `operation` ("window:show").
bool operation_granted(std::string_view operation, std::string_view label);

// Whether the opener may hand `url` to the system's handler.
bool opener_allows(std::string_view url);

// Files the asset protocol may serve: the fixed patterns plus files added while the program runs.
// Thread-safe.
class AssetScope {
public:
    explicit AssetScope(const AppPaths& paths);
    void allow_file(const std::filesystem::path& file);
    void allow_folder(const std::filesystem::path& folder);
    // Checks the canonical path (no "..", no symbolic-link escape).
    bool allows(const std::filesystem::path& path) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> folders_;
    std::vector<std::filesystem::path> files_;
};

}  // namespace vx::config
