#pragma once
// The capture commands: targets, screenshots, previews, app icons and devices.
#include "desktop/src/core/app.hpp"

namespace vx::capture {

void bind_capture_commands(App& app);

}  // namespace vx::capture
