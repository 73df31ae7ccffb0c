/*
 * Registers files the person chose under tokens and queues those the program was opened with. For
 * each file argument, take_opened_files first looks for a reason to refuse; a file that passes
 * goes through allow_picked_path, which clears it with the asset scope and draws its token. Files
 * and refusals then wait in Opened until they are taken. Picked and Opened have to be in the app
 * state beforehand, and each guards its containers with its own mutex.
 */
#include "desktop/src/exchange/picked.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "common/text/text.hpp"
#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/config/config.hpp"
#include "desktop/src/exchange/names.hpp"
#include "desktop/src/media/text.hpp"

namespace vx::exchange {
namespace {

constexpr std::array<std::string_view, 9> kOpenableExtensions{"png", "jpg", "jpeg", "gif", "webp",
                                                              "mp4", "mov", "m4v",  "webm"};

}  // namespace

Json picked_file_json(const PickedFile& file) {
    Json json = Json::object();
    json["token"] = file.token;
    json["name"] = file.name;
    json["path"] = file.path;
    json["bytes"] = file.bytes;
    return json;
}

Json picked_files_json(const std::vector<PickedFile>& files) {
    Json list = Json::array();
    for (const auto& file : files) list.push_back(picked_file_json(file));
    return list;
}

// fetch_add returns the old value, so the first token is "pick-1". The same path remembered twice
// gets two tokens, and both stay valid.
std::string Picked::remember(const fs::path& path) {
    const auto token = fmt::format("pick-{}", next_.fetch_add(1) + 1);
    std::lock_guard lock(mutex_);
    files_[token] = path;
    return token;
}

// Returns a copy, so the result can be used after the lock is released.
std::optional<fs::path> Picked::find(const std::string& token) const {
    std::lock_guard lock(mutex_);
    auto found = files_.find(token);
    if (found == files_.end()) return std::nullopt;
    return found->second;
}

// Walks all held paths, since the map is ordered by token. Paths are compared as written, without
// asking the file system, so a link and its target count as different.
bool Picked::holds(const fs::path& path) const {
    std::lock_guard lock(mutex_);
    for (const auto& [token, held] : files_) {
        if (held == path) return true;
    }
    return false;
}

// Returns the mutex unlocked. The map holds it weakly, so the caller must keep the returned
// pointer for as long as it holds the lock; otherwise the entry expires and the next import of
// that target gets a different mutex.
std::shared_ptr<std::mutex> Picked::import_lock(const fs::path& target) {
    std::lock_guard lock(mutex_);
    // Drops entries whose mutex has no owner left, so the map does not grow with each target ever
    // imported.
    std::erase_if(import_locks_, [](const auto& entry) { return entry.second.expired(); });
    // A new target gets an empty weak pointer here; locking it gives null, which leads to the
    // creation below.
    auto& slot = import_locks_[target];
    auto held = slot.lock();
    if (!held) {
        held = std::make_shared<std::mutex>();
        slot = held;
    }
    return held;
}

void Opened::append(PickedFile file) {
    std::lock_guard lock(mutex_);
    files_.push_back(std::move(file));
}

void Opened::refuse(std::string text) {
    std::lock_guard lock(mutex_);
    refused_.push_back(std::move(text));
}

// Hands over the list and leaves an empty one in a single locked step, so a file is delivered once
// and one appended meanwhile waits for the next call.
std::vector<PickedFile> Opened::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(files_, {});
}

std::vector<std::string> Opened::take_refused() {
    std::lock_guard lock(mutex_);
    return std::exchange(refused_, {});
}

Json opened_json(const std::vector<PickedFile>& files, const std::vector<std::string>& refused) {
    Json list = picked_files_json(files);
    for (const auto& text : refused) {
        Json entry = Json::object();
        entry["refused"] = text;
        list.push_back(std::move(entry));
    }
    return list;
}

Result<std::optional<PickedFile>> allow_picked_path(App& app, Picked& picked, const fs::path& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(os_failure(errno));
    if (!S_ISREG(info.st_mode)) return std::optional<PickedFile>();
    // Asked before the token is drawn, so a file the scope refuses leaves no entry in `picked`.
    // Without a registered scope this step is skipped and the file still gets its token.
    if (auto scope = app.states().find<config::AssetScope>()) {
        if (auto allowed = scope->allow_file(path); !allowed) {
            return std::unexpected(failure(FailureKind::invalid,
                                           fmt::format("cannot read {}: {}", media::path_text(path), allowed.error())));
        }
    }
    PickedFile file{.token = picked.remember(path),
                    .name = file_name_text(path),
                    .path = media::path_text(path),
                    .bytes = static_cast<std::uint64_t>(info.st_size)};
    return std::optional<PickedFile>(std::move(file));
}

bool has_openable_extension(const fs::path& path) {
    const auto name = path.filename();  // the parts below point into it
    const auto parts = split_extension(name.native());
    if (parts.extension.empty()) return false;
    // The dot is cut off before the comparison: "Clip.MP4" is looked up as "mp4". A file named
    // just ".mp4" has no extension by split_extension's rule and was turned away above.
    const auto extension = text::to_lower_ascii(parts.extension.substr(1));
    return std::find(kOpenableExtensions.begin(), kOpenableExtensions.end(), extension) != kOpenableExtensions.end();
}

namespace {

// Why a file named on the command line cannot be opened, or nothing when it can.
std::optional<std::string> opened_refusal(const fs::path& path) {
    // The name as the person can read it: a name that is not valid text shows with stand-ins.
    const auto name = text::utf8_or_replacement(path.filename().native());
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) {
        // ENOTDIR means that a part of the path used as a folder is something else, as in
        // "clip.mp4/x", so the file cannot exist either.
        if (errno == ENOENT || errno == ENOTDIR) return fmt::format("{} was not opened: there is no such file.", name);
        return fmt::format("{} was not opened: it cannot be read.", name);
    }
    if (S_ISDIR(info.st_mode)) return fmt::format("{} was not opened: it is a folder, not a file.", name);
    if (!S_ISREG(info.st_mode)) return fmt::format("{} was not opened: it is not a file.", name);
    if (!has_openable_extension(path))
        return fmt::format("{} is neither a video nor a picture Vestrolux can open.", name);
    // A path that is not valid Unicode cannot become a file address for the page.
    if (text::utf8_or_replacement(path.native()) != path.native())
        return fmt::format("{} was not opened: its name or folder is not valid text.", name);
    return std::nullopt;
}

}  // namespace

bool take_opened_files(App& app, const std::vector<std::string>& args, const fs::path& cwd) {
    auto picked = app.states().find<Picked>();
    auto opened = app.states().find<Opened>();
    if (!picked || !opened) return false;
    auto logger = log::get("vestrolux_lib::files");
    unsigned queued = 0;
    for (const auto& arg : args) {
        // A file whose name begins with "-" can still be given as "./-clip.mp4".
        if (arg.empty() || arg.front() == '-') continue;
        const fs::path given(arg);
        const auto path = given.is_absolute() ? given : cwd / given;
        if (auto refusal = opened_refusal(path)) {
            logger->warn("open with: {}", *refusal);
            opened->refuse(std::move(*refusal));
            // Refusals count as well, so the studio opens to report them even when no file could
            // be opened.
            ++queued;
            continue;
        }
        auto file = allow_picked_path(app, *picked, path);
        // The file is examined a second time here, so it can fail although it passed the check
        // above, for instance when it was deleted in between; the scope's refusal also ends up
        // here.
        if (!file) {
            logger->warn("open with: {}", file.error().message);
            opened->refuse(fmt::format("{} was not opened: it cannot be read.", file_name_text(path)));
            ++queued;
            continue;
        }
        // Reached when the path stopped being a regular file between the two checks; nothing is
        // queued for it.
        if (!*file) continue;
        opened->append(std::move(**file));
        ++queued;
    }
    if (queued == 0) return false;
    if (auto studio = app_windows::open_app_window(app, app_windows::WindowKind::studio, "studio", "opened=1");
        !studio) {
        logger->error("open with: studio: {}", studio.error().message);
    }
    // A studio that failed to open is logged, yet the answer stays true; what was queued remains
    // in Opened until it is taken.
    return true;
}

}  // namespace vx::exchange
