/*
 * Builds the complete description of a new window from its kind's row without creating the window.
 * `window_spec` fills in the texts, then `apply_attributes` turns traits into flags, and `place`
 * settles size and position from the query, the monitors, the pointer or the saved frame. Whatever
 * no step sets keeps the default of `WindowSpec`.
 */
#include "desktop/src/app_windows/placement.hpp"

#include <algorithm>

namespace vx::app_windows {
namespace {

using platform::shell::WindowSpec;

// The window attributes a trait turns away from the shell's default.
struct Attribute {
    Trait trait;
    // A pointer to member, so one loop can set any of the flags.
    bool WindowSpec::* field;
    bool value;
};

// A trait may have several rows, as `no_minimize` does for its two buttons. Traits that set
// something other than a bool, or depend on the query, are handled in `apply_attributes`.
constexpr Attribute kAttributes[] = {
    {Trait::fixed_size, &WindowSpec::resizable, false},
    {Trait::no_minimize, &WindowSpec::minimizable, false},
    {Trait::no_minimize, &WindowSpec::maximizable, false},
    {Trait::no_close, &WindowSpec::closable, false},
    {Trait::undecorated, &WindowSpec::decorated, false},
    {Trait::no_shadow, &WindowSpec::shadow, false},
    {Trait::transparent, &WindowSpec::transparent, true},
    {Trait::on_top, &WindowSpec::always_on_top, true},
    {Trait::no_taskbar, &WindowSpec::skip_taskbar, true},
    {Trait::no_focus, &WindowSpec::takes_focus, false},
    {Trait::all_workspaces, &WindowSpec::visible_on_all_workspaces, true},
    {Trait::fullscreen, &WindowSpec::fullscreen, true},
    {Trait::unthrottled, &WindowSpec::background_throttling, false},
};

void apply_attributes(WindowSpec& spec, const KindInfo& entry, const std::optional<std::string>& query) {
    for (const auto& attribute : kAttributes) {
        if (entry.has(attribute.trait)) spec.*attribute.field = attribute.value;
    }
    // A colour, so it cannot be a row of the table above.
    if (entry.has(Trait::transparent)) spec.background = {0, 0, 0, 0};
    // The outline page's border: 3 pixels, corners rounded by 8 (overlays/overlay.css, `.ov-outline`).
    if (entry.has(Trait::frame_only)) spec.frame_shape = platform::shell::FrameShape{3, 8};
    // A window opened in the background (an update found by a periodic check) must not take focus.
    if (entry.has(Trait::quiet_by_query) && query && query->find("focus=0") != std::string::npos) {
        spec.takes_focus = false;
    }
}

// Overrides the row's size as well as the position; the row's minimum size stays in force.
void place_frame(WindowSpec& spec, Rect frame) {
    spec.position = frame.position();
    spec.size = frame.size();
}

// Fitted to the target monitor's work area: the kind's size and minimum at most, centred, and raised
// 16 pixels above the true centre.
void settings_geometry(WindowSpec& spec, const PlacementInputs& inputs) {
    // Without a monitor there is nothing to fit to, so the row's sizes stand and the shell centres
    // the window.
    const auto* target = target_monitor(inputs.monitors, inputs.pointer);
    if (!target) {
        spec.centered = true;
        return;
    }
    const auto& work = target->work;
    // Leaves 48 pixels of width and 80 of height free; the floor of 1 keeps the size positive on a
    // tiny work area. A 1000x760 window on a 1280x680 work area becomes 1000x600.
    double a = std::max(work.width - 48, 1.0);
    double b = std::max(work.height - 80, 1.0);
    spec.size = Size{std::min(a, spec.size->width), std::min(b, spec.size->height)};
    // Capped by the same limits, since an uncapped minimum could exceed the reduced size. Both
    // sizes must be present in the row.
    spec.min_size = Size{std::min(a, spec.min_size->width), std::min(b, spec.min_size->height)};
    // The 32 is taken off before halving, which gives the 16 pixels of lift: 600 high in 680
    // starts at (680 - 600 - 32) / 2 = 24 instead of 40.
    spec.position =
        Point{work.x + (work.width - spec.size->width) / 2, work.y + (work.height - spec.size->height - 32) / 2};
}

void place(WindowSpec& spec, const KindInfo& entry, const std::optional<std::string>& query,
           const PlacementInputs& inputs) {
    const auto& monitors = inputs.monitors;
    const auto& saved = inputs.saved_frame;
    // Set before the switch because several cases read the row's size or leave it as the final
    // one.
    spec.size = entry.size;
    spec.min_size = entry.min_size;
    switch (entry.placement) {
        case Placement::shell_default: return;
        case Placement::centred: spec.centered = true; return;
        case Placement::query_frame:
        case Placement::query_or_maximized: {
            // A missing query and an unusable rectangle are treated alike: `query_frame` then
            // keeps the row's size and sets no position.
            auto rect = query ? query_rect(*query) : std::nullopt;
            if (rect) return place_frame(spec, *rect);
            if (entry.placement == Placement::query_or_maximized) spec.maximized = true;
            return;
        }
        case Placement::settings_area: return settings_geometry(spec, inputs);
        case Placement::bottom_centre:
            // Uses the first monitor whatever the pointer says, and needs a size in the row.
            // Without monitors no position is set.
            if (!monitors.empty()) {
                const auto& work = monitors.front().work;
                spec.position =
                    Point{work.x + (work.width - spec.size->width) / 2, work.y + work.height - spec.size->height - 24};
            }
            return;
        case Placement::saved_bubble:
            // Only the position comes from the saved frame; the size remains the row's.
            spec.position = place_bubble(monitors, saved ? camera_bubble_frame(*saved) : std::nullopt);
            return;
        case Placement::tray_corner: spec.position = tray_position(monitors, inputs.pointer); return;
        case Placement::saved_camera:
            return place_frame(spec, place_camera(monitors, saved ? camera_window_frame(*saved) : std::nullopt));
        case Placement::saved_teleprompter: {
            // No saved text gives an empty map, so the placement function gets the same kind of
            // input in both cases.
            auto frames = saved ? teleprompter_frames(*saved) : std::map<std::string, Rect>{};
            return place_frame(spec, place_teleprompter(monitors, inputs.pointer, frames));
        }
    }
}

}  // namespace

WindowSpec window_spec(WindowKind kind, std::string_view label, const std::optional<std::string>& query,
                       const PlacementInputs& inputs) {
    // The label is the caller's and may be longer than the row's, as in "region-2"; title, traits
    // and placement depend on the kind alone.
    const auto& entry = info(kind);
    WindowSpec spec;
    spec.label = std::string(label);
    spec.address = page_address(kind, query);
    spec.title = std::string(entry.title);
    // Capture exclusion goes by exact title, so a page's own title taking over here would let the
    // window appear in captures.
    spec.follow_page_title = entry.title != kPanelTitle && entry.title != kOverlayTitle;
    apply_attributes(spec, entry, query);
    place(spec, entry, query, inputs);
    return spec;
}

}  // namespace vx::app_windows
