/*
 * Sets up the states that the exchange commands share, binds those commands, and decides which
 * paths a page may show in the file manager. A reveal request is resolved to a canonical path,
 * checked against the remembered saves and picks and then against the captures and export folders,
 * and only then handed on. States are looked up by type at the moment of use; here an absent one
 * means nothing to clean up or nothing allowed.
 */
#include "desktop/src/exchange/exchange.hpp"

#include <algorithm>
#include <vector>

#include "common/log/log.hpp"
#include "desktop/src/exchange/bindings.hpp"
#include "desktop/src/exchange/names.hpp"
#include "desktop/src/exchange/picked.hpp"
#include "desktop/src/exchange/saved.hpp"
#include "desktop/src/exchange/streamed.hpp"
#include "desktop/src/media/names.hpp"
#include "desktop/src/media/start_duties.hpp"
#include "desktop/src/media/text.hpp"

namespace vx::exchange {

void register_exchange_states(App& app) {
    app.states().manage(std::make_shared<Saved>());
    app.states().manage(std::make_shared<SaveStreams>());
    app.states().manage(std::make_shared<Picked>());
    app.states().manage(std::make_shared<Opened>());
    register_notice_stand_in(app);
    register_shell_dialogs(app);
}

void remove_export_leftovers(App& app) {
    auto exports = app.states().find<media::ExportFolder>();
    if (!exports) return;
    const auto folder = exports->folder();
    if (const auto removed = remove_save_leftovers(folder); removed > 0)
        log::get("vestrolux_lib::exchange")
            ->info("exports: removed {} unfinished save(s) from {}", removed, media::path_text(folder));
}

void end_window_saves(App& app, std::string_view label) {
    if (auto streams = app.states().find<SaveStreams>()) streams->abort_all(label);
}

namespace {

// The folder itself, or anything below it, judged on canonical paths.
bool is_within(const fs::path& canonical, const fs::path& folder) {
    auto root = canonical_path(folder);
    if (!root) return false;
    // Compares whole path components, not characters: with the root `/a/b`, `/a/b/c` uses up the
    // root and is inside, while `/a/bc` stops at `b` against `bc` and is not.
    auto [end, inside] = std::mismatch(root->begin(), root->end(), canonical.begin(), canonical.end());
    return end == root->end();
}

// The lists are asked for both spellings of the path, but the folders only for the canonical one,
// so a link inside a folder that leads elsewhere does not count as inside.
bool page_may_reveal(App& app, const fs::path& given, const fs::path& canonical) {
    if (auto saved = app.states().find<Saved>(); saved && (saved->contains(canonical) || saved->contains(given)))
        return true;
    if (auto picked = app.states().find<Picked>(); picked && (picked->holds(given) || picked->holds(canonical)))
        return true;
    std::vector<fs::path> folders;
    if (auto dir = app.states().find<media::MediaDir>()) {
        folders.push_back(dir->current_media_folder());
        if (auto previous = dir->previous_media_folder()) folders.push_back(*previous);
    }
    if (auto exports = app.states().find<media::ExportFolder>()) folders.push_back(exports->folder());
    return std::any_of(folders.begin(), folders.end(),
                       [&](const fs::path& folder) { return is_within(canonical, folder); });
}

}  // namespace

Result<void> reveal_item_for_page(App& app, const std::string& path) {
    const fs::path given(path);
    // A relative path is not resolved at all and ends in the same refusal as a missing file.
    const auto canonical = given.is_absolute() ? canonical_path(given) : std::nullopt;
    if (!canonical || !page_may_reveal(app, given, *canonical)) {
        return std::unexpected(failure(FailureKind::invalid, "not a file Vestrolux can show: " + path));
    }
    return reveal_in_file_manager(*canonical);
}

void bind_exchange_commands(App& app) {
    bind_export_commands(app);
    bind_share_commands(app);
    bind_trash_commands(app);
    bind_file_commands(app);
    bind_clipboard_commands(app);
}

}  // namespace vx::exchange
