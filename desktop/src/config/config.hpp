#pragma once
// What is fixed when the program is built: identity (generated from identity.json), the pages' security
// policy, the one capability that governs the page-side shell operations, the opener's address scope and
// the asset scope.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/core/paths.hpp"

namespace vx::config {

struct AppInfo {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    std::string_view description;
};

const AppInfo& app_info();

// The package's own description of the running program.
struct PackageInfo {
    std::string_view name;           // "Vestrolux"
    std::string_view version;        // a semantic version, "major.minor.patch"
    std::string_view description;
    std::string_view internal_name;  // "vestrolux"
};

const PackageInfo& package_info();

// Packaging: icon files (in this order) and the programs shipped beside the main program, relative
// to the desktop folder.
std::span<const std::string_view> bundle_icons();
std::span<const std::string_view> bundled_programs();

// The default window icon: 32 × 32 RGBA, row by row from the top (4,096 bytes).
struct WindowIcon {
    std::uint32_t width;
    std::uint32_t height;
    std::string_view rgba;
};

WindowIcon window_icon();

// The updater's settings. `endpoints` carry the placeholders {{target}}, {{arch}} and
// {{current_version}}, filled before each check. The server and the public key are build settings
// (VX_PRODUCT_SERVER, VX_UPDATER_PUBKEY); an empty key means no installer can be trusted.
struct UpdaterSettings {
    bool active;
    std::vector<std::string> endpoints;
    std::string_view public_key;  // base64 of a minisign public-key file
    std::string_view windows_install_mode;
};

const UpdaterSettings& updater_settings();

// The product server's origin ("https://host"), shared by the update check and usage analytics.
std::string_view product_server();

// An OAuth client the pages sign in with; both empty when the build has none.
struct OAuthClient {
    std::string client_id;
    std::string client_secret;
};

// The Google Drive client: VESTROLUX_GOOGLE_DRIVE_CLIENT_ID and VESTROLUX_GOOGLE_DRIVE_CLIENT_SECRET of
// the environment when the id is set there, else the build settings of those names (empty in the
// repository). The pages' "not configured" text names the variable a person can set.
OAuthClient google_drive_client();
// The same choice over any environment: `variable` reads one variable, nothing when unset.
OAuthClient google_drive_client(const std::function<std::optional<std::string>(std::string_view)>& variable);

// The origin of the asset protocol (/<absolute path>); pages and commands are under identity::kAppOrigin.
inline constexpr std::string_view kAssetOrigin = "asset://localhost";

// The `Content-Security-Policy` header value for HTML pages. `media_origin` is the loopback HTTP
// origin that serves media files, when it is running ("http://127.0.0.1:<port>"); anything else is
// left out of the policy. `product_server` joins `connect-src` only when it too is such an origin
// (https servers are allowed already).
std::string content_security_policy(std::optional<std::string_view> media_origin,
                                    std::optional<std::string_view> product_server = std::nullopt);

// The one capability: the window-label patterns it covers ("region-*") and the shell operations it
// grants, named "<area>:<operation>".
std::span<const std::string_view> capability_windows();
std::span<const std::string_view> granted_operations();

// Whether `label` matches a pattern in which `*` stands for any run of characters.
bool label_matches(std::string_view pattern, std::string_view label);

// Whether a page in the window `label` may call the shell operation `operation` ("window:show").
bool operation_granted(std::string_view operation, std::string_view label);

// Whether the opener may hand `url` to the system's handler: HTTPS to any host, mailto:, and plain
// HTTP to 127.0.0.1 or localhost on any port.
bool opener_allows(std::string_view url);

// Files the asset protocol may serve: the fixed patterns plus files added while the program runs.
// Thread-safe.
class AssetScope {
public:
    explicit AssetScope(const AppPaths& paths);
    // Refused (with the system's text) when the file's canonical path cannot be had.
    std::expected<void, std::string> allow_file(const std::filesystem::path& file);
    void allow_folder(const std::filesystem::path& folder);
    // Checks the canonical path (no "..", no symbolic-link escape); only existing regular files pass.
    bool allows(const std::filesystem::path& path) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> folders_;
    std::vector<std::filesystem::path> files_;
};

}  // namespace vx::config
