#pragma once
// Live ink in the running program: the `Ink` state over the window shell, the tray, the settings store
// and the running take's telemetry, and the held-key reader its watchdog polls.
#include "desktop/src/core/app.hpp"

namespace vx::program {

// Before the recording states, whose shortcut hooks and take listeners reach it.
void register_ink(App& app);
// At exit: the watchdog thread ends.
void stop_ink(App& app);

}  // namespace vx::program
