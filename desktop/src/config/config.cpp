#include "config/config.hpp"

namespace vx::config {

// Placeholders until the configuration module is complete.
const AppInfo& app_info() {
    static const AppInfo info{"Vestrolux", "0.4.0", "com.vestrolux.desktop", "Vestrolux — screen recorder and screenshot studio"};
    return info;
}

std::string content_security_policy(std::optional<std::string_view>) { return "default-src 'self'"; }

bool operation_granted(std::string_view, std::string_view) { return false; }

bool opener_allows(std::string_view) { return false; }

AssetScope::AssetScope(const AppPaths&) {}
void AssetScope::allow_file(const std::filesystem::path&) {}
void AssetScope::allow_folder(const std::filesystem::path&) {}
bool AssetScope::allows(const std::filesystem::path&) const { return false; }

}  // namespace vx::config
