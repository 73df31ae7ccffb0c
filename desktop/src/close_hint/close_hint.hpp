#pragma once
// The first time the last main window closes, one notice tells the person the program is still in
// the tray; the settings store remembers it was shown.
#include <array>
#include <chrono>
#include <string_view>

#include "desktop/src/core/app.hpp"
#include "desktop/src/store/store.hpp"

namespace vx::close_hint {

inline constexpr std::string_view kShownKey = "vestrolux_cmd_q_explained";
inline constexpr auto kMainLabels = std::to_array<std::string_view>(
    {"home", "settings", "studio", "recorder", "permissions", "camera", "update", "about"});

bool is_main_label(std::string_view label);
// The store holds the key, whatever its value.
bool close_hint_shown(store::Store& store);
// One task's body (blocking pool): waits `delay`, then posts the notice when no main window is left,
// the program is not quitting and the hint was not shown yet.
void show_close_hint(App& app, bool quitting, std::chrono::milliseconds delay = std::chrono::milliseconds(250));
// The window-event rule: a destroyed main window starts one task on the blocking pool.
void on_window_destroyed(App& app, std::string_view label, bool quitting);

}  // namespace vx::close_hint
