#pragma once
// The capture commands: targets, screenshots, previews, app icons and devices.
#include "desktop/src/core/app.hpp"

namespace vx::capture {

// The own-window exclusion state, over the window builder's list of main windows.
void register_capture_states(App& app);
void bind_capture_commands(App& app);

}  // namespace vx::capture
