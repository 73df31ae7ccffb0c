/*
 * Answers what the program needs to know about itself: names and version, bundled files, server,
 * updater settings and the Google Drive client. The values are set when the program is built; only
 * the client can be replaced at run time, through the environment.
 */
#include "desktop/src/config/config.hpp"

#include <array>
#include <cstdlib>

#include "common/identity/identity.hpp"
#include "desktop/src/assets/table.hpp"

namespace vx::config {
namespace {

constexpr AppInfo kAppInfo{identity::kProductName, identity::kVersion, identity::kIdentifier, identity::kDescription};

// Three fields come from kAppInfo, so the two records cannot disagree on them.
constexpr PackageInfo kPackageInfo{kAppInfo.product_name, kAppInfo.version, kAppInfo.description, identity::kName};

constexpr std::array<std::string_view, 5> kBundleIcons{
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico",
};

constexpr std::array<std::string_view, 1> kBundledPrograms{"binaries/vestrolux-mcp"};

// Nothing here fills in the braced names; they reach the updater settings as written.
constexpr std::string_view kUpdatePath = "/api/desktop/update/{{target}}/{{arch}}/{{current_version}}";

}  // namespace

const AppInfo& app_info() { return kAppInfo; }
const PackageInfo& package_info() { return kPackageInfo; }

std::span<const std::string_view> bundle_icons() { return kBundleIcons; }
std::span<const std::string_view> bundled_programs() { return kBundledPrograms; }

WindowIcon window_icon() { return {32, 32, assets::window_icon_rgba()}; }

std::string_view product_server() { return VX_PRODUCT_SERVER; }

// An unset and an empty id both select the build's pair, and then a secret set on its own is
// ignored.
OAuthClient google_drive_client(const std::function<std::optional<std::string>(std::string_view)>& variable) {
    auto id = variable("VESTROLUX_GOOGLE_DRIVE_CLIENT_ID");
    // The build's secret belongs to the build's client: another id brings its own secret, or none.
    if (id && !id->empty()) return {*id, variable("VESTROLUX_GOOGLE_DRIVE_CLIENT_SECRET").value_or("")};
    return {VX_GOOGLE_DRIVE_CLIENT_ID, VX_GOOGLE_DRIVE_CLIENT_SECRET};
}

OAuthClient google_drive_client() {
    return google_drive_client([](std::string_view name) -> std::optional<std::string> {
        // A string_view need not end in a null byte, which getenv requires, hence the temporary
        // string.
        const char* value = std::getenv(std::string(name).c_str());
        if (!value) return std::nullopt;
        // Copied, since a later change to the environment may invalidate the pointer.
        return std::string(value);
    });
}

const UpdaterSettings& updater_settings() {
    // Built on the first call and shared by later ones. The path brings its own leading slash, so
    // a server address ending in one would give two.
    static const UpdaterSettings settings{
        true,
        {std::string(product_server()) + std::string(kUpdatePath)},
        VX_UPDATER_PUBKEY,
        "passive",
    };
    return settings;
}

}  // namespace vx::config
