#pragma once
// The system's accent as this system knows it, and the managed accent state built on it.
#include "desktop/src/appearance/appearance.hpp"
#include "desktop/src/core/app.hpp"

namespace vx::appearance {

// Reads the desktop theme's selected-background colour; GTK thread only.
ReadSystemAccent system_accent_reader();

// Registers the process's `AccentState`. The system colour is read once the display is open
// (`start_following_system_accent`); until then pages get the program's blue. Also registers with the
// window builder for new windows (`follow_new_windows`), so the builder's state comes first.
void register_appearance_states(App& app);

}  // namespace vx::appearance
