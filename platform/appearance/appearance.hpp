#pragma once
// The desktop's own accent colour: on this system, the selected-background colour of the GTK theme.
// Call only on the thread that runs the GTK loop.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

namespace vx::platform::appearance {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The theme's selected-background colour, or why it cannot be read (no display, no such colour).
std::expected<Rgb, std::string> read_theme_accent();

// Calls `changed` on the GTK thread whenever the theme or the dark preference changes (the accent may
// have changed with it). Answers why it cannot watch, when it cannot. The watch lasts for the process.
std::expected<void, std::string> watch_theme_changes(std::function<void()> changed);

}  // namespace vx::platform::appearance
