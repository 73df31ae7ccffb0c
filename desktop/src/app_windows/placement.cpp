#include "desktop/src/app_windows/placement.hpp"

#include <algorithm>

namespace vx::app_windows {
namespace {

using platform::shell::Size;
using platform::shell::WindowSpec;

// Floating, see-through, always on top, out of the taskbar.
void overlay(WindowSpec& spec) {
    spec.skip_taskbar = true;
    spec.shadow = false;
    spec.resizable = false;
    spec.transparent = true;
    spec.decorated = false;
    spec.always_on_top = true;
    spec.background = {0, 0, 0, 0};
}

void no_focus(WindowSpec& spec) { spec.takes_focus = false; }

// The query's frame, else the kind's fallback size at the shell's default place.
void frame_from_query(WindowSpec& spec, const std::optional<std::string>& query, Size fallback) {
    auto rect = query ? query_rect(*query) : std::nullopt;
    if (rect) {
        spec.position = Point{rect->x, rect->y};
        spec.size = Size{rect->w, rect->h};
        return;
    }
    spec.size = fallback;
}

void settings_geometry(WindowSpec& spec, const PlacementInputs& inputs) {
    const auto* target = target_monitor(inputs.monitors, inputs.pointer);
    if (!target) {
        spec.size = Size{960, 800};
        spec.min_size = Size{800, 600};
        spec.centered = true;
        return;
    }
    const auto& work = target->work;
    double a = std::max(work.width - 48, 1.0);
    double b = std::max(work.height - 80, 1.0);
    spec.size = Size{std::min(a, 960.0), std::min(b, 800.0)};
    spec.min_size = Size{std::min(a, 800.0), std::min(b, 600.0)};
    spec.position = Point{work.x + (work.width - spec.size->width) / 2,
                          work.y + (work.height - spec.size->height - 32) / 2};
}

}  // namespace

bool always_excluded(WindowKind kind) {
    using enum WindowKind;
    switch (kind) {
        case region: case panel: case bubble: case outline: case picker: case scroll: case scroll_preview:
        case countdown: case ink: case teleprompter: return true;
        default: return false;
    }
}

WindowSpec window_spec(WindowKind kind, std::string_view label, const std::optional<std::string>& query,
                       const PlacementInputs& inputs) {
    using enum WindowKind;
    const auto& entry = info(kind);
    WindowSpec spec;
    spec.label = std::string(label);
    spec.address = page_address(kind, query);
    spec.title = std::string(entry.title);
    // Panels and overlays are recognised by their fixed titles, so their pages may not rename them.
    spec.follow_page_title = entry.title != "Vestrolux Panel" && entry.title != "Vestrolux Overlay";

    switch (kind) {
        case home:
            spec.size = Size{540, 700};
            spec.centered = true;
            spec.resizable = false;
            spec.decorated = false;
            break;
        case settings:
            settings_geometry(spec, inputs);
            break;
        case studio:
            spec.size = Size{1440, 900};
            spec.min_size = Size{1024, 680};
            spec.centered = true;
            spec.background_throttling = false;
            break;
        case recorder:
            spec.size = Size{1100, 760};
            spec.min_size = Size{900, 640};
            spec.centered = true;
            break;
        case region: {
            overlay(spec);
            auto rect = query ? query_rect(*query) : std::nullopt;
            if (rect) {
                spec.position = Point{rect->x, rect->y};
                spec.size = Size{rect->w, rect->h};
            } else {
                spec.maximized = true;
            }
            break;
        }
        case permissions:
            spec.size = Size{560, 640};
            spec.centered = true;
            spec.resizable = false;
            break;
        case panel:
            overlay(spec);
            no_focus(spec);
            spec.size = Size{280, 38};
            if (!inputs.monitors.empty()) {
                const auto& work = inputs.monitors.front().work;
                spec.position = Point{work.x + (work.width - 280) / 2, work.y + work.height - 38 - 24};
            }
            break;
        case worker:
        case agent:
            spec.size = Size{1, 1};
            spec.skip_taskbar = true;
            spec.resizable = false;
            spec.decorated = false;
            // Hidden pages that run jobs must keep their timers at full rate.
            spec.background_throttling = false;
            break;
        case bubble:
            overlay(spec);
            spec.visible_on_all_workspaces = true;
            spec.size = Size{200, 200};
            spec.position = place_bubble(inputs.monitors,
                                         inputs.bubble ? camera_bubble_frame(*inputs.bubble) : std::nullopt);
            break;
        case outline:
        case picker:
        case ink:
            overlay(spec);
            if (kind == ink) no_focus(spec);
            frame_from_query(spec, query, Size{1, 1});
            break;
        case tray:
            overlay(spec);
            spec.shadow = true;
            spec.size = Size{260, 248};
            if (auto position = tray_position(inputs.monitors, inputs.pointer)) spec.position = position;
            break;
        case scroll:
            overlay(spec);
            no_focus(spec);
            frame_from_query(spec, query, Size{280, 38});
            break;
        case scroll_preview:
            overlay(spec);
            no_focus(spec);
            frame_from_query(spec, query, Size{162, 240});
            break;
        case countdown:
            overlay(spec);
            no_focus(spec);
            frame_from_query(spec, query, Size{260, 260});
            break;
        case camera: {
            auto frame = place_camera(inputs.monitors, inputs.camera ? camera_window_frame(*inputs.camera) : std::nullopt);
            spec.position = Point{frame.x, frame.y};
            spec.size = Size{frame.width, frame.height};
            spec.min_size = Size{640, 420};
            break;
        }
        case update: {
            spec.size = Size{440, 160};
            spec.centered = true;
            spec.resizable = spec.minimizable = spec.maximizable = spec.closable = false;
            spec.decorated = false;
            bool quiet = query && query->find("focus=0") != std::string::npos;
            spec.takes_focus = !quiet;
            break;
        }
        case about:
            spec.size = Size{300, 300};
            spec.centered = true;
            spec.resizable = spec.minimizable = spec.maximizable = false;
            spec.decorated = false;
            break;
        case teleprompter: {
            overlay(spec);
            spec.resizable = true;
            no_focus(spec);
            spec.visible_on_all_workspaces = true;
            auto saved = inputs.teleprompter ? teleprompter_frames(*inputs.teleprompter)
                                             : std::map<std::string, SavedFrame>{};
            auto frame = place_teleprompter(inputs.monitors, inputs.pointer, saved);
            spec.position = Point{frame.x, frame.y};
            spec.size = Size{frame.width, frame.height};
            spec.min_size = Size{320, 96};
            break;
        }
    }
    return spec;
}

}  // namespace vx::app_windows
