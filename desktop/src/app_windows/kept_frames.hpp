#pragma once
// Where the person leaves the camera bubble, the camera window and the teleprompter. Pages hear no
// window moves, so the shell's configure events feed one frame saver per window; each writes its
// window's store key once the window has rested, and the exit step writes what is still waiting.
#include <string_view>

#include "desktop/src/core/app.hpp"

namespace vx::app_windows {

// The savers as a managed state, writing through the program's settings store.
void register_frame_savers(App& app);

// From the window events, on the main thread; labels without a kept frame are passed over. A move or
// resize hands the measured frame to the window's saver; the window's end writes a waiting frame now.
void window_frame_changed(App& app, std::string_view label);
void window_frame_gone(App& app, std::string_view label);

// The exit step, before the store closes: frames still waiting are written and the savers joined.
void stop_frame_savers(App& app);

}  // namespace vx::app_windows
