#pragma once
// The teleprompter window's native side: opening and closing it, telling the pages whether it is
// open ("teleprompter://open"), and saving where the person leaves it, per monitor.
#include <string_view>

#include "desktop/src/core/app.hpp"

namespace vx::teleprompter {

inline constexpr std::string_view kLabel = "teleprompter";

// The frame saver as a managed state, writing through the program's settings store.
void register_teleprompter_states(App& app);
void bind_teleprompter_commands(App& app);

// From the window events, on the main thread, for the `teleprompter` window only: a move or resize
// hands the measured frame to the saver; the window's end closes the saver's channel and tells the
// pages.
void teleprompter_frame_changed(App& app);
void teleprompter_destroyed(App& app);

// The exit step, before the store closes: a frame still waiting is written and the saver is joined.
void stop_frame_saver(App& app);

}  // namespace vx::teleprompter
