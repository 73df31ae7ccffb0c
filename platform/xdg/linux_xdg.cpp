/*
 * Works out where a user's files belong from environment variables, the account database and
 * user-dirs.dirs, and makes or picks folders open to their owner alone. The base folders rest on
 * home_folder, and the downloads lookup reads its file under config_home and hands the text to the
 * line parser. The runtime folder comes from an ordered list of candidates, of which the first to
 * pass the privacy check wins. Nothing is cached, so each call sees the environment and the disk
 * as they are then.
 */
#include "platform/xdg/xdg.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace vx::platform::xdg {
namespace {

namespace fs = std::filesystem;

// Reads errno, so it must be called straight after the call that failed, before another call can
// change it.
std::string os_error(std::string_view what, const fs::path& path) {
    return fmt::format("{} {}: {}", what, path.string(), std::strerror(errno));
}

// An XDG variable counts only when it holds an absolute path.
fs::path base_folder(const char* variable, std::string_view fallback) {
    if (const char* value = std::getenv(variable); value && *value == '/') return value;
    return home_folder() / fallback;
}

// A file that is missing or can't be opened gives an empty string, which callers can't tell from
// an empty file.
std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value of one `KEY="…"` line, when the line is that key's; nullopt otherwise.
std::optional<std::string> quoted_value(std::string_view line, std::string_view key) {
    auto skip_blanks = [&line] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    skip_blanks();
    if (!line.starts_with(key)) return std::nullopt;
    line.remove_prefix(key.size());
    skip_blanks();
    // Requiring '=' here keeps a longer name from matching: with key XDG_DOWNLOAD_DIR, a line for
    // XDG_DOWNLOAD_DIRS stops at the 'S'.
    if (!line.starts_with('=')) return std::nullopt;
    line.remove_prefix(1);
    skip_blanks();
    if (!line.starts_with('"')) return std::nullopt;
    line.remove_prefix(1);
    std::string value;
    for (std::size_t at = 0; at < line.size(); ++at) {
        char c = line[at];
        if (c == '"') return value;
        // A backslash makes the next character literal, so a\"b reads as a"b and the escaped quote
        // doesn't end the value.
        if (c == '\\' && at + 1 < line.size()) c = line[++at];
        value += c;
    }
    return std::nullopt;  // no closing quote
}

}  // namespace

std::optional<fs::path> account_home(uid_t uid) {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096, '\0');
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        int rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        // The size is checked before doubling, so a 4096-byte buffer can grow to 1 MiB; a further
        // ERANGE falls through to nullopt.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || !found || !entry.pw_dir || entry.pw_dir[0] != '/') return std::nullopt;
        // pw_dir points into the local buffer, so the path has to copy it before returning.
        return fs::path(entry.pw_dir);
    }
}

fs::path home_folder() {
    if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
    return account_home(::getuid()).value_or("/tmp");
}

fs::path data_home() { return base_folder("XDG_DATA_HOME", ".local/share"); }
fs::path cache_home() { return base_folder("XDG_CACHE_HOME", ".cache"); }
fs::path config_home() { return base_folder("XDG_CONFIG_HOME", ".config"); }

std::vector<fs::path> data_dirs() {
    std::vector<fs::path> folders;
    const char* value = std::getenv("XDG_DATA_DIRS");
    std::string_view text = value && *value ? value : "/usr/local/share:/usr/share";
    while (!text.empty()) {
        // With no colon left, npos makes the part the whole rest. "/a::b:/c" gives /a and /c: the
        // empty and the relative entry drop out.
        const auto end = text.find(':');
        const auto part = text.substr(0, end);
        // Relative entries are ignored, as for the single-folder variables.
        if (part.starts_with('/')) folders.emplace_back(part);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return folders;
}

// The last usable line for the key wins; a later malformed or relative one leaves the earlier
// result in place.
std::optional<fs::path> user_dirs_entry(std::string_view text, std::string_view key, const fs::path& home) {
    std::optional<fs::path> found;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        auto value = quoted_value(line, key);
        if (!value) continue;
        std::string_view rest = *value;
        fs::path path;
        // The size or slash test turns away names such as $HOMEWORK that only begin with $HOME.
        if (rest.starts_with("$HOME") && (rest.size() == 5 || rest[5] == '/')) {
            // Slashes after $HOME must go, because joining an absolute path would replace home:
            // "$HOME//Music" becomes home / "Music", and "$HOME/" is home itself.
            rest.remove_prefix(5);
            while (rest.starts_with('/')) rest.remove_prefix(1);
            path = rest.empty() ? home : home / rest;
        } else if (rest.starts_with('/')) {
            path = rest;
        } else {
            continue;
        }
        auto tidy = path.string();
        while (tidy.size() > 1 && tidy.ends_with('/')) tidy.pop_back();
        found = fs::path(tidy);
    }
    return found;
}

fs::path downloads_folder() {
    auto home = home_folder();
    auto text = read_text(config_home() / "user-dirs.dirs");
    return user_dirs_entry(text, "XDG_DOWNLOAD_DIR", home).value_or(home / "Downloads");
}

// Missing parents are created with mode 0700 too, while existing ones keep their mode; only the
// final folder is tightened.
std::expected<void, std::string> make_private_folder(const fs::path& folder) {
    fs::path made;
    for (const auto& part : folder.lexically_normal()) {
        made /= part;
        // A trailing slash yields an empty last part, and the root needs no mkdir.
        if (part.empty() || made == made.root_path()) continue;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(os_error("cannot create", made));
    }
    struct stat info{};
    if (::stat(folder.c_str(), &info) != 0) return std::unexpected(os_error("cannot read", folder));
    if (!S_ISDIR(info.st_mode)) return std::unexpected(fmt::format("{} is not a folder", folder.string()));
    // The mask covers the setuid, setgid and sticky bits as well, so 01700 also leads to a chmod.
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
        return std::unexpected(os_error("cannot make private", folder));
    }
    return {};
}

bool is_private_folder(const fs::path& folder, uid_t uid) {
    struct stat info{};
    // lstat doesn't follow a link, so a symlink fails the directory test even when its target
    // would pass.
    if (::lstat(folder.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == uid && (info.st_mode & 07777) == 0700;
}

std::string_view describe(RuntimeKind kind) {
    switch (kind) {
        case RuntimeKind::session: return "the session's runtime folder";
        case RuntimeKind::shared_temp: return "a folder of its own under /tmp";
        case RuntimeKind::home: return "a folder of its own in the home folder";
    }
    return "";
}

// The order is the preference. The home candidate uses the account's entry rather than HOME, and
// is left out when the account has no absolute home.
std::vector<RuntimeFolder> runtime_candidates(std::string_view program, uid_t uid) {
    std::vector<RuntimeFolder> candidates{
        {fmt::format("/run/user/{}", uid), RuntimeKind::session},
        {fmt::format("/tmp/{}-{}", program, uid), RuntimeKind::shared_temp},
    };
    if (auto home = account_home(uid)) {
        candidates.push_back({*home / fmt::format(".{}-{}", program, uid), RuntimeKind::home});
    }
    return candidates;
}

std::optional<RuntimeFolder> first_private_folder(const std::vector<RuntimeFolder>& candidates, uid_t uid,
                                                  bool create) {
    // Folders are created one at a time, so a later candidate is touched only after the earlier
    // ones failed. The mkdir result can be ignored because the check decides.
    for (const auto& candidate : candidates) {
        // mkdir never follows or replaces what stands at the name, so a planted link or folder stays
        // as it is and fails the check below.
        if (create && candidate.kind != RuntimeKind::session) ::mkdir(candidate.path.c_str(), 0700);
        if (is_private_folder(candidate.path, uid)) return candidate;
    }
    return std::nullopt;
}

std::optional<RuntimeFolder> runtime_folder(std::string_view program, bool create) {
    const uid_t uid = ::getuid();
    return first_private_folder(runtime_candidates(program, uid), uid, create);
}

}  // namespace vx::platform::xdg
