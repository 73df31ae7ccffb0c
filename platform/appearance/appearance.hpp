#pragma once
// The desktop's own accent colour: on this system, the selected-background colour of the GTK theme.
// Call only on the thread that runs the GTK loop.
#include <expected>
#include <functional>
#include <string>

#include "common/geometry/geometry.hpp"

namespace vx::platform::appearance {

// The theme's selected-background colour, opaque, or why it cannot be read (no display, no such colour).
std::expected<Rgba, std::string> read_theme_accent();

// Calls `changed` on the GTK thread whenever the theme or the dark preference changes (the accent may
// have changed with it). Answers why it cannot watch, when it cannot. The watch lasts for the process.
std::expected<void, std::string> watch_theme_changes(const std::function<void()>& changed);

}  // namespace vx::platform::appearance
