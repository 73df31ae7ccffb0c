#pragma once
// Opening windows by kind and label: an existing window is brought forward (and pointed at the new
// query), a new one is built from its kind's entry. Safe from any thread; window work happens on the
// main thread through the shell.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/src/app_windows/kinds.hpp"
#include "desktop/src/core/app.hpp"
#include "common/result/result.hpp"

namespace vx::app_windows {

Result<void> open_app_window(App& app, WindowKind kind, std::string_view label,
                             const std::optional<std::string>& query = std::nullopt);

// Native handles of the main windows and the tray, by label, for the capture subsystem.
std::vector<std::pair<std::string, std::uint64_t>> main_window_handles();
void forget_main_window(std::string_view label);

// Labels of windows closing because they handed the person on to another window.
void mark_handed_off(std::string_view label);
bool take_handed_off(std::string_view label);

// After the recorder or the camera window was destroyed: brings the home window back, unless it handed
// off or the program is quitting.
void return_home_after_close(App& app, std::string_view label, bool quitting);

// Keeps the tray popup on the pointer's monitor while it exists (thread `tray-follow`).
void follow_pointer_monitor(App& app);

// The window commands.
void bind_app_windows_commands(App& app);

}  // namespace vx::app_windows
