#pragma once
// The core's own commands (`app_relaunch`, `cursor_location`) and the page-load hook.
#include <optional>
#include <string_view>
#include <vector>

#include "desktop/src/core/app.hpp"
#include "platform/shell/shell.hpp"

namespace vx::program {

// The pointer in logical pixels of the monitor whose physical rectangle holds it; nothing when no
// monitor does or the pointer is unknown.
std::optional<Point> cursor_location(const std::vector<platform::shell::Monitor>& monitors,
                                     std::optional<Point> pointer);

// A page of `label` starts or finishes loading (main thread).
void on_page_load(App& app, std::string_view label, platform::shell::LoadPhase phase);

// Asks the program to end and start again (`app_relaunch`, `update_relaunch`).
void relaunch_into(App& app);

// `app_relaunch`, `cursor_location`.
void bind_core_commands(App& app);

}  // namespace vx::program
