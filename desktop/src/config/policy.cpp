// The pages' content-security policy and the asset protocol's file scope.
#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

#include <fmt/format.h>

#include "common/identity/identity.hpp"
#include "common/log/log.hpp"
#include "desktop/src/assets/assets.hpp"
#include "desktop/src/config/config.hpp"

namespace vx::config {
namespace {

namespace fs = std::filesystem;

// A source that stands for "the origin this scheme is served under"; filled in when the policy is made.
constexpr std::string_view kIpcOrigin = "{ipc}";
constexpr std::string_view kAssetOriginSlot = "{asset}";
constexpr std::string_view kMediaOrigin = "{media}";
constexpr std::string_view kScriptHashes = "{script-hashes}";

struct Directive {
    std::string_view name;
    std::array<std::string_view, 11> sources;  // unused slots stay empty
};

constexpr std::array<Directive, 8> kPolicy{{
    {"connect-src",
     {"'self'", "ipc:", kIpcOrigin, "asset:", kAssetOriginSlot, "media:", kMediaOrigin, "blob:", "data:", "https:"}},
    {"default-src", {"'self'"}},
    {"font-src", {"'self'", "data:"}},
    {"img-src", {"'self'", "asset:", kAssetOriginSlot, "media:", kMediaOrigin, "blob:", "data:", "https:"}},
    {"media-src", {"'self'", "asset:", kAssetOriginSlot, "media:", kMediaOrigin, "blob:", "mediastream:"}},
    {"script-src", {"'self'", kScriptHashes}},
    {"style-src", {"'self'", "'unsafe-inline'"}},
    {"worker-src", {"'self'", "blob:"}},
}};

// The media server is ours and always answers on the loopback address; anything else handed in here
// would widen the policy (or break the header), so it is left out.
bool is_loopback_http_origin(std::string_view origin) {
    constexpr std::string_view prefix = "http://127.0.0.1:";
    if (!origin.starts_with(prefix)) return false;
    const auto port = origin.substr(prefix.size());
    return !port.empty() && port.size() <= 5 && std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `path` lies strictly inside `folder`; both canonical.
bool is_inside(const fs::path& folder, const fs::path& path) {
    auto [folder_end, path_at] = std::ranges::mismatch(folder, path);
    return folder_end == folder.end() && path_at != path.end();
}

// The folder as it is on disk; the folder may not exist yet (nothing inside it does either then).
std::optional<fs::path> canonical_folder(const fs::path& folder) {
    std::error_code error;
    auto canonical = fs::weakly_canonical(folder, error);
    if (error) return std::nullopt;
    // weakly_canonical keeps a trailing separator as an empty last element; drop it for comparisons.
    if (!canonical.has_filename()) canonical = canonical.parent_path();
    return canonical;
}

}  // namespace

std::string content_security_policy(std::optional<std::string_view> media_origin) {
    if (media_origin && !is_loopback_http_origin(*media_origin)) {
        log::get("vestrolux_lib::config")
            ->warn("policy: media origin {} is not a loopback HTTP origin; left out", *media_origin);
        media_origin.reset();
    }
    std::string policy;
    for (const auto& directive : kPolicy) {
        if (!policy.empty()) policy += "; ";
        policy += directive.name;
        for (const auto source : directive.sources) {
            if (source.empty()) break;
            if (source == kScriptHashes) {
                for (const auto hash : assets::script_hashes()) fmt::format_to(std::back_inserter(policy), " {}", hash);
                continue;
            }
            std::string_view text = source;
            if (source == kIpcOrigin) text = identity::kAppOrigin;
            if (source == kAssetOriginSlot) text = kAssetOrigin;
            if (source == kMediaOrigin) {
                if (!media_origin) continue;
                text = *media_origin;
            }
            policy += ' ';
            policy += text;
        }
    }
    return policy;
}

AssetScope::AssetScope(const AppPaths& paths)
    : folders_{paths.roaming / "media", paths.local / "thumbs", paths.local / "subject-masks"} {}

std::expected<void, std::string> AssetScope::allow_file(const fs::path& file) {
    std::error_code error;
    auto canonical = fs::weakly_canonical(file, error);
    if (error) return std::unexpected(error.message());
    std::lock_guard lock(mutex_);
    if (std::ranges::find(files_, canonical) == files_.end()) files_.push_back(std::move(canonical));
    return {};
}

void AssetScope::allow_folder(const fs::path& folder) {
    std::lock_guard lock(mutex_);
    if (std::ranges::find(folders_, folder) == folders_.end()) folders_.push_back(folder);
}

bool AssetScope::allows(const fs::path& path) const {
    // Only a file that exists can be served; its canonical form has every ".." and symbolic link
    // resolved, so a link inside a folder of the scope that points outside it is judged by its target.
    if (!path.is_absolute()) return false;
    std::error_code error;
    const auto canonical = fs::canonical(path, error);
    if (error || !fs::is_regular_file(canonical, error)) return false;

    std::vector<fs::path> folders;
    {
        std::lock_guard lock(mutex_);
        if (std::ranges::find(files_, canonical) != files_.end()) return true;
        folders = folders_;
    }
    // Folders are resolved at each check: they may be created, or reached through links, after start.
    return std::ranges::any_of(folders, [&](const fs::path& folder) {
        const auto resolved = canonical_folder(folder);
        return resolved && is_inside(*resolved, canonical);
    });
}

}  // namespace vx::config
