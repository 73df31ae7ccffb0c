/*
 * Recognises mask files by their names, deletes those of given pictures and prepares the folder
 * that holds them. The matcher reads back the format mask_key writes, so the two have to change
 * together. Deletion lists the folder, picks the matching names and then unlinks them; the variant
 * for several names repeats this per name and turns failures into log lines.
 */
#include "desktop/src/exchange/masks.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "desktop/src/config/config.hpp"
#include "desktop/src/media/files.hpp"
#include "desktop/src/media/names.hpp"

namespace vx::exchange {
namespace {

constexpr std::string_view kMaskEndings[] = {".png", ".none", ".png.partial"};

// Consumes one or more decimal digits from the front of `text`.
bool take_digits(std::string_view& text) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    text.remove_prefix(digits);
    return digits > 0;
}

}  // namespace

std::string mask_key(std::string_view name, std::uint64_t bytes, std::uint64_t modified_ms) {
    return fmt::format("{}-{}-{}", name, bytes, modified_ms);
}

// With the name "a.png", the file "a.png-2.png-10-77.png" leaves "2.png-10-77.png" after the dash;
// the digits end at "." where a second "-" is needed, so it is refused. With the name
// "a.png-2.png", both numbers are consumed and ".png" remains, which is a known ending.
bool is_mask_file_of(std::string_view file, std::string_view name) {
    if (!file.starts_with(name)) return false;
    file.remove_prefix(name.size());
    if (!file.starts_with('-')) return false;
    file.remove_prefix(1);
    if (!take_digits(file) || !file.starts_with('-')) return false;
    file.remove_prefix(1);
    if (!take_digits(file)) return false;
    return std::ranges::find(kMaskEndings, file) != std::end(kMaskEndings);
}

Result<void> remove_mask_files(const std::filesystem::path& folder, const std::string& name) {
    if (!media::is_media_name(name)) return std::unexpected(media::not_a_media_name(name));
    // Names are copied here and unlinked after the listing ends, so the folder does not change
    // under the walk.
    std::vector<std::string> doomed;
    auto listed = media::for_each_entry(folder, [&](const media::FolderEntry& entry) {
        if (is_mask_file_of(entry.name, name)) doomed.emplace_back(entry.name);
    });
    if (!listed) {
        if (listed.error() == ENOENT) return {};
        return std::unexpected(os_failure(listed.error()));
    }
    for (const auto& file : doomed) {
        const auto path = folder / file;
        // A file that has vanished since the listing counts as removed. Another error stops at
        // once and leaves the remaining names in place; a later call can pick them up again.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(os_failure(errno));
    }
    return {};
}

void remove_masks(const std::filesystem::path& folder, const std::vector<std::string>& names) {
    for (const auto& name : names) {
        if (auto removed = remove_mask_files(folder, name); !removed) {
            log::get("vestrolux_lib::subject")
                ->warn("subject mask for {}: not removed: {}", name, removed.error().message);
        }
    }
}

Result<void> setup_masks_folder(App& app) {
    const auto folder = app.paths().local / "subject-masks";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return std::unexpected(failure(FailureKind::io, fmt::format("{}: {}", folder.string(), error.message())));
    // Pages show masks straight from their files.
    if (auto scope = app.states().find<config::AssetScope>()) scope->allow_folder(folder);
    app.states().manage_if_absent(std::make_shared<MasksDir>(MasksDir{folder}));
    return {};
}

}  // namespace vx::exchange
