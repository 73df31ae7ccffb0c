#pragma once
// What follows a window's moves, close requests and destruction.
#include "desktop/src/core/app.hpp"
#include "platform/shell/shell.hpp"

namespace vx::program {

// Runs on the main thread for every event of every window.
void on_window_event(App& app, platform::shell::WindowEvent& event);

}  // namespace vx::program
