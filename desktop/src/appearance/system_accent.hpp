#pragma once
// The system's accent as this system knows it, and the managed accent state built on it.
#include "appearance/appearance.hpp"
#include "lib/app.hpp"

namespace vx::appearance {

// Reads the desktop theme's selected-background colour; GTK thread only.
ReadSystemAccent system_accent_reader();

// Registers the process's `AccentState`, reading the system colour once (on the calling thread,
// which must be the GTK thread when there is a display).
void register_appearance_states(App& app);

}  // namespace vx::appearance
