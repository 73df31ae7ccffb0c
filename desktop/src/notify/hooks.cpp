/*
 * Connects the notice code to the running program: the actions that notices need become closures
 * over the window shell, the settings store and the desktop's launchers. The closures look up the
 * shell and the store when called, so they can be built before either is registered, and answer
 * false or a failure while it is absent. Identity setup is a separate step that does nothing
 * unless the notice center is registered first.
 */
#include "desktop/src/notify/hooks.hpp"

#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/notify/icon.hpp"
#include "desktop/src/store/store.hpp"
#include "platform/launch/launch.hpp"
#include "platform/reveal/reveal.hpp"
#include "platform/shell/shell.hpp"

namespace vx::notify {
namespace {

Result<void> from_launch(std::expected<void, std::string> done) {
    if (done) return {};
    return std::unexpected(failure(FailureKind::io, std::move(done.error())));
}

// "studio" and "settings" are also the origin words that `origin_window` recognises; any other
// kind ends at home.
std::pair<app_windows::WindowKind, std::string_view> window_of(WindowKind kind) {
    switch (kind) {
        case WindowKind::settings: return {app_windows::WindowKind::settings, "settings"};
        case WindowKind::studio: return {app_windows::WindowKind::studio, "studio"};
        case WindowKind::home: break;
    }
    return {app_windows::WindowKind::home, "home"};
}

}  // namespace

// The closures hold `app` by reference, so it must outlive the returned hooks. Members not
// assigned here stay empty, and calling an empty `std::function` throws, so callers must test
// them.
NoticeHooks program_notice_hooks(App& app) {
    NoticeHooks hooks;
    hooks.open_window = [&app](WindowKind kind, const std::optional<std::string>& query) {
        auto [app_kind, label] = window_of(kind);
        return app_windows::open_app_window(app, app_kind, label, query);
    };
    hooks.reveal_file = [](const std::string& path) { return from_launch(platform::reveal::reveal_file(path)); };
    hooks.open_url = [](const std::string& url) { return from_launch(platform::launch::open_link(url)); };
    hooks.is_visible = [&app](const std::string& label) {
        auto shell = app.states().find<platform::shell::Shell>();
        if (!shell || !shell->exists(label)) return false;
        // A visibility query that fails counts as not visible.
        auto visible = shell->is_visible(label);
        return visible && *visible;
    };
    // The window shell cannot say which window has the focus yet, so a notice is never quiet for
    // focus alone (the tray popup's visibility still counts).
    hooks.write_store_value = [&app](std::string_view key, std::string_view json_value) -> Result<void> {
        auto store = app.states().find<store::Store>();
        if (!store) return std::unexpected(failure(FailureKind::invalid, "the store is not open yet"));
        return store::store_write_value(app, *store, key, json_value);
    };
    return hooks;
}

}  // namespace vx::notify

namespace vx::notify {

void setup_notification_identity(App& app) {
    auto center = app.states().find<NoticeCenter>();
    if (center) register_notification_identity(app, *center, notification_icon_png());
}

}  // namespace vx::notify
