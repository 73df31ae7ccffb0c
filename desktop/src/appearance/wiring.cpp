/*
 * Joins the appearance rules to the settings store, the shell and the window builder. The store,
 * shell and accent state are looked up when a call or callback needs them, and a missing one means
 * a fallback or no action. Stored choices reach the rules through `store_key_reader`, and the
 * rules act on pages and windows through thin shell adapters. `setup_appearance` needs the store
 * to be registered already, as it places its key watches only on a store it finds.
 */
#include "desktop/src/appearance/wiring.hpp"

#include "common/log/log.hpp"
#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/store/store.hpp"
#include "platform/appearance/appearance.hpp"

namespace vx::appearance {
namespace {

// `none` leaves the switch instead of returning, so it ends at `system`, as does a value outside
// the enumerators.
platform::shell::Theme shell_theme(WindowTheme theme) {
    switch (theme) {
        case WindowTheme::light: return platform::shell::Theme::light;
        case WindowTheme::dark: return platform::shell::Theme::dark;
        case WindowTheme::none: break;
    }
    return platform::shell::Theme::system;
}

// Without a shell (the command harness) there are no pages to reach.
struct NoPages final : PageHost {
    std::vector<std::string> page_labels() override { return {}; }
    Result<void> evaluate(std::string_view, std::string_view) override { return {}; }
};

// The page host lives on this stack frame, so `act` must finish with it before returning and must
// not keep the reference.
template <class F>
void with_pages(App& app, F act) {
    if (auto shell = app.states().find<platform::shell::Shell>()) {
        ShellPages pages(*shell);
        act(pages);
        return;
    }
    NoPages none;
    act(none);
}

}  // namespace

Result<void> ShellWindow::set_theme(WindowTheme theme) { return shell_.set_theme(label_, shell_theme(theme)); }

// A theme other than `light`, `system` included, counts as dark, so a successful answer is never
// `none`.
Result<WindowTheme> ShellWindow::effective_theme() {
    auto theme = VX_TRY(shell_.theme(label_));
    return theme == platform::shell::Theme::light ? WindowTheme::light : WindowTheme::dark;
}

Result<void> ShellWindow::set_background(Rgba colour) { return shell_.set_background(label_, colour); }

Result<void> ShellWindow::set_webview_background(Rgba colour) { return shell_.set_webview_background(label_, colour); }

// The store is looked up at each read, so a reader made before the store is registered starts to
// answer once it is. An empty optional means there is no store; the inner `Result` carries the
// outcome of the read itself. The reader holds `app` by reference and must not outlive it.
ReadStoredKey store_key_reader(App& app) {
    return [&app](std::string_view key) -> std::optional<Result<std::string>> {
        auto store = app.states().find<store::Store>();
        if (!store) return std::nullopt;
        return store::store_read_keys(*store, std::vector<std::string>{std::string(key)});
    };
}

Rgba current_accent(App& app) {
    auto accent = app.states().find<AccentState>();
    return accent ? accent->current_accent() : default_accent;
}

void start_following_system_accent(App& app) {
    auto accent = app.states().find<AccentState>();
    if (!accent) return;
    // The first reading is taken before the watch is placed, so a change callback finds a state
    // that has already been refreshed once.
    accent->refresh_system_accent();
    accent->remember_last_seen();
    // The callback shares ownership of the accent state but holds `app` by reference. If the watch
    // fails, the colour read above stays in use and only a warning is logged.
    auto watching = platform::appearance::watch_theme_changes(
        [&app, accent] { with_pages(app, [&](PageHost& pages) { accent->on_system_change(pages); }); });
    if (!watching) {
        log::get("vestrolux_lib::appearance::imp")
            ->warn("appearance: accent changes not followed: {}", watching.error());
    }
}

Result<void> setup_appearance(App& app) {
    auto store = app.states().find<store::Store>();
    auto accent = app.states().find<AccentState>();
    // Done before the store check, so the state gets a follow choice even without a store; the
    // reader then answers with nothing.
    if (accent) accent->set_follows(follow_system_accent(store_key_reader(app)));
    if (!store) return {};
    store->watch_keys(
        {.keys = {std::string(kThemeKey)}, .on_written = [](App& running) {
             auto shell = running.states().find<platform::shell::Shell>();
             if (!shell) return;
             // Owns the adapters whose raw pointers the callback hands out. Growing the vector
             // moves only the owning pointers, so the earlier windows stay valid until the themes
             // are applied.
             std::vector<std::unique_ptr<ShellWindow>> open;
             apply_theme_to_open_windows(store_key_reader(running), [&](std::string_view label) -> ThemedWindow* {
                 if (!shell->exists(label)) return nullptr;
                 return open.emplace_back(std::make_unique<ShellWindow>(*shell, std::string(label))).get();
             });
         }});
    // A removed choice falls back to its default, so removals are followed as well as writes.
    const auto follow_choice = [](App& running) {
        auto state = running.states().find<AccentState>();
        if (!state) return;
        with_pages(running,
                   [&](PageHost& pages) { state->set_follow_system_accent(store_key_reader(running), pages); });
    };
    store->watch_keys(
        {.keys = {std::string(kFollowAccentKey)}, .on_written = follow_choice, .on_removed = follow_choice});
    return {};
}

void on_page_loaded(App& app, std::string_view label) {
    auto accent = app.states().find<AccentState>();
    if (!accent) return;
    with_pages(app, [&](PageHost& pages) { accent->accent_page_load(label, pages); });
}

void theme_new_window(App& app, std::string_view kind, std::string_view label) {
    auto shell = app.states().find<platform::shell::Shell>();
    if (!shell || !is_main_window_kind(kind)) return;
    ShellWindow window(*shell, std::string(label));
    apply_window_theme(store_key_reader(app), kind, window);
}

void follow_new_windows(App& app) {
    // The page-load hook brings each document to the colour current when its load finishes.
    app_windows::on_window_spec(app, [&app](platform::shell::WindowSpec& spec) {
        // Read inside the callback, so a window gets the accent of the moment it is built, not the
        // one at registration.
        auto accent = current_accent(app);
        spec.accent = hex_rgb(accent);
        spec.init_scripts.push_back(accent_script(accent));
    });
    app_windows::on_window_built(app, [&app](const app_windows::BuiltWindow& window) {
        theme_new_window(app, window.kind.label, window.label);
    });
}

}  // namespace vx::appearance
