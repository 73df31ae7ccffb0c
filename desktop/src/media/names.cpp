/*
 * Decides which names count as media names and turns them into paths in the current or previous
 * captures folder. `check_media_name` validates before it joins, and `resolve_media_path` builds
 * on it, so a rejected name never becomes a path. `MediaDir` hands out copies of its changing
 * folders, each under its own lock. Paths are compared as text, without the disk.
 */
#include "desktop/src/media/names.hpp"

#include <sys/stat.h>

#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "desktop/src/media/folder.hpp"
#include "desktop/src/media/text.hpp"

namespace vx::media {
namespace {

bool is_name_byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// False for a link whose target is gone, and for any other failure of `stat`.
bool exists_following_links(const fs::path& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0;
}

// "/a//b/./" gives "/", "a", "b". The parts are views into `text`, which must outlive them.
std::vector<std::string_view> components(const std::string& text) {
    std::vector<std::string_view> parts;
    if (text.starts_with('/')) parts.push_back("/");
    std::string_view rest = text;
    bool first = true;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const auto part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty()) continue;
        // A "." that begins a relative path is kept: "./a" names a folder relative to where one stands.
        const bool leading_relative = first && parts.empty();
        first = false;
        if (part == "." && !leading_relative) continue;
        parts.push_back(part);
    }
    return parts;
}

}  // namespace

bool is_media_name(std::string_view name) {
    // Refusing a leading "." also rules out "." and "..", and `is_name_byte` refuses "/", so the
    // name cannot leave its folder.
    if (name.empty() || name.size() > kMaxNameBytes || name.front() == '.' || name.ends_with(kPartialSuffix)) {
        return false;
    }
    for (char c : name) {
        if (!is_name_byte(c)) return false;
    }
    return true;
}

CommandFailure not_a_media_name(std::string_view name) {
    return failure(FailureKind::invalid, fmt::format("not a media file name: {}", quoted_literal(name)));
}

fs::path MediaDir::current_media_folder() const {
    std::shared_lock lock(current_mutex_);
    // Copied while the lock is held; a reference would be read after its release.
    return current_folder_;
}

std::optional<fs::path> MediaDir::previous_media_folder() const {
    std::shared_lock lock(previous_mutex_);
    return previous_folder_;
}

void MediaDir::set_media_folder(fs::path folder) {
    std::unique_lock lock(current_mutex_);
    current_folder_ = std::move(folder);
}

void MediaDir::set_previous_media_folder(std::optional<fs::path> folder) {
    std::unique_lock lock(previous_mutex_);
    previous_folder_ = std::move(folder);
}

// "/m" and "/m/" both give "/m/a.png". Text is joined because the path operator `/` would let an
// absolute name replace the folder.
fs::path join_name(const fs::path& folder, std::string_view name) {
    std::string text = folder.native();
    if (!text.ends_with('/')) text += '/';
    text += name;
    return text;
}

Result<fs::path> check_media_name(const MediaDir& dir, std::string_view name) {
    if (!is_media_name(name)) return std::unexpected(not_a_media_name(name));
    return join_name(dir.current_media_folder(), name);
}

Result<fs::path> resolve_media_path(const MediaDir& dir, std::string_view name) {
    auto current = VX_TRY(check_media_name(dir, name));
    if (exists_following_links(current)) return current;
    if (auto previous = dir.previous_media_folder()) {
        auto there = join_name(*previous, name);
        if (exists_following_links(there)) return there;
    }
    // Found in neither folder: the current path is returned, and the caller's own file call
    // reports it missing.
    return current;
}

// "/m/" equals "/m", but "/m/x/.." does not.
bool same_folder(const fs::path& a, const fs::path& b) { return components(a.native()) == components(b.native()); }

}  // namespace vx::media
