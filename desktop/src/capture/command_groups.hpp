#pragma once
// The capture commands by what they serve; `bind_capture_commands` binds every group.
#include <utility>

#include "desktop/src/core/app.hpp"

namespace vx::capture {

// Which displays and windows there are, and which one is under a point.
void bind_target_commands(App& app);
// Screenshots into the captures folder, and the small preview of a target.
void bind_screenshot_commands(App& app);
// An app's icon, from its windows or the icon theme.
void bind_icon_commands(App& app);

}  // namespace vx::capture
