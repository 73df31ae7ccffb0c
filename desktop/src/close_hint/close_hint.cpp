/*
 * Decides, each time a main window is destroyed, whether to show the tray notice.
 * on_window_destroyed moves the work to the pool, where show_close_hint waits, checks the windows
 * and the store, shows the notice and then records it.
 */
#include "desktop/src/close_hint/close_hint.hpp"

#include <algorithm>
#include <thread>

#include <asio/post.hpp>

#include "common/log/log.hpp"
#include "desktop/src/notify/center.hpp"
#include "platform/shell/shell.hpp"

namespace vx::close_hint {
namespace {

bool main_window_left(App& app) {
    auto shell = app.states().find<platform::shell::Shell>();
    // Without a shell no window can be found, which counts as none left.
    if (!shell) return false;
    return std::ranges::any_of(kMainLabels, [&](std::string_view label) { return shell->exists(label); });
}

}  // namespace

bool is_main_label(std::string_view label) { return std::ranges::find(kMainLabels, label) != kMainLabels.end(); }

bool close_hint_shown(store::Store& store) {
    auto text = store::store_read_keys(store, std::vector<std::string>{std::string(kShownKey)});
    if (!text) return false;
    // Parsing with exceptions off turns broken text into a discarded value, which reads as not
    // shown.
    auto value = Json::parse(*text, nullptr, false);
    return !value.is_discarded() && value.is_object() && value.contains(kShownKey);
}

void show_close_hint(App& app, bool quitting, std::chrono::milliseconds delay) {
    std::this_thread::sleep_for(delay);
    bool left = main_window_left(app);
    auto store = app.states().find<store::Store>();
    bool shown = store && close_hint_shown(*store);
    if (quitting || left || shown) return;
    notify::Notice notice{
        "Still in the tray",
        "Vestrolux keeps your shortcuts working. To quit, choose Quit in its menu in the system tray.", std::nullopt,
        notify::target::None{}, notify::Tone::info};
    // The store is asked again just before showing, as another task may have recorded the hint
    // meanwhile. Without a store this stops too, since the notice could not be remembered.
    store = app.states().find<store::Store>();
    if (!store || close_hint_shown(*store)) return;
    // A hint nobody saw is not spent: the next time the last window closes it is tried again.
    if (!notify::show_notice(app, notice)) return;
    auto written = store::store_apply_values(*store, std::string("{\"") + std::string(kShownKey) + "\":true}");
    // A failed write is just logged, so the notice can come again.
    if (!written)
        log::get("vestrolux_lib::close_hint")
            ->warn("close hint: could not remember it was shown: {}", written.error().message);
}

void on_window_destroyed(App& app, std::string_view label, bool quitting) {
    if (!is_main_label(label)) return;
    // The task keeps a reference to `app`, which must outlive it, and `quitting` as it was when
    // the window went.
    asio::post(app.pool(), [&app, quitting] { show_close_hint(app, quitting); });
}

}  // namespace vx::close_hint
