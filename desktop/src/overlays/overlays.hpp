#pragma once
// The area pickers (`region-<id>`) and window pickers (`picker-<id>`): one overlay window per display,
// opened and closed together. The native side only opens, places and closes them; the picking happens
// in their pages.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/capture/overlay_query.hpp"
#include "desktop/src/core/app.hpp"

namespace vx::overlays {

// One window to open: its label and its page query.
struct OverlayWindow {
    std::string label;
    std::string query;
    friend bool operator==(const OverlayWindow&, const OverlayWindow&) = default;
};

// The area pickers for `displays`: the focus goes to `focus` when listed, else to the first display.
std::vector<OverlayWindow> region_windows(const std::vector<capture::OverlayDisplay>& displays, std::string_view flow,
                                          std::optional<std::uint32_t> focus, bool blind);
// The window pickers: the focus only to a listed `focus`, never a fallback.
std::vector<OverlayWindow> picker_windows(const std::vector<capture::OverlayDisplay>& displays,
                                          std::string_view capture_kind, std::optional<std::uint32_t> focus,
                                          bool include_own);

// Whether a label belongs to the family `prefix` ("region", "picker"): the prefix and a hyphen.
bool in_family(std::string_view label, std::string_view prefix);

// Every area picker but `except`.
void close_region_windows(App& app, const std::optional<std::string>& except);

void register_overlay_states(App& app);
void bind_overlay_commands(App& app);

}  // namespace vx::overlays
