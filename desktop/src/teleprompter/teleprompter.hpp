#pragma once
// The teleprompter window's native side: opening and closing it, and telling the pages whether it is
// open ("teleprompter://open"). Where the person leaves it is kept with the other windows' frames
// (app_windows/kept_frames.hpp).
#include <string_view>

#include "desktop/src/core/app.hpp"

namespace vx::teleprompter {

inline constexpr std::string_view kLabel = "teleprompter";

void bind_teleprompter_commands(App& app);

// From the window events, on the main thread, when the `teleprompter` window has gone: tells the pages.
void teleprompter_destroyed(App& app);

}  // namespace vx::teleprompter
