/*
 * Turns a capture target into a rectangle of the X screen and then into pixels. desktop_of reads
 * the monitors afresh, screen_box finds the target's monitor among them and places the area on it,
 * and grab_in takes the picture. grab_target joins these steps, on the kept connection when the
 * app has one and otherwise on one opened for that call. Failures of the platform's grab pass
 * through grab_failure, which gives them the kind and wording the commands answer with.
 */
#include "desktop/src/capture/screen_access.hpp"

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

namespace vx::capture {
namespace {

namespace screen = platform::screen;

// X has one scale for every monitor: the shell's. Without a shell, GDK_SCALE as GTK would read it.
double desktop_scale() {
    if (const char* value = std::getenv("GDK_SCALE")) {
        // atoi gives 0 for text that is no number, and stops at the first character that is not a
        // digit: "2" gives 2, "1.5" gives 1, and "abc" falls through to 1.0.
        const int scale = std::atoi(value);
        if (scale >= 1 && scale <= 8) return scale;
    }
    return 1.0;
}

Result<RgbaFrame> grab_on(screen::Screen& s, const TargetRef& target) {
    ScreenBox box;
    // A window's box stays all zero, since grab_in takes a window by id and does not look at the
    // box.
    if (target.kind != TargetKind::window) box = VX_TRY(screen_box(s, target));
    return grab_in(s, target, box);
}

}  // namespace

Result<screen::Screen> open_screen() {
    auto opened = screen::Screen::open();
    if (!opened)
        return std::unexpected(failure(FailureKind::capture, "the screen could not be read: " + opened.error()));
    return std::move(*opened);
}

Desktop desktop_of(screen::Screen& s) {
    Desktop desktop;
    const double scale = desktop_scale();
    for (const auto& m : s.monitors()) {
        desktop.monitors.push_back({m.id, m.x, m.y, m.width, m.height, scale, m.primary});
        // A monitor without a name gets no entry, so a reader of the map has to expect missing
        // ids.
        if (!m.name.empty()) desktop.names[m.id] = m.name;
    }
    desktop.monitors = sort_monitors(std::move(desktop.monitors));
    return desktop;
}

std::optional<Monitor> display_by_id(const Desktop& desktop, std::uint32_t id) {
    for (const auto& m : desktop.monitors) {
        if (m.id == id) return m;
    }
    return std::nullopt;
}

std::optional<std::string> executable_path(std::int32_t pid) {
    std::error_code error;
    // The error_code overload reports failure without throwing. Besides a process that has ended,
    // it also fails for one whose link this user may not read.
    auto path = std::filesystem::read_symlink(fmt::format("/proc/{}/exe", pid), error);
    if (error) return std::nullopt;
    return path.string();
}

std::vector<ScreenWindow> list_screen_windows(screen::Screen& s, const Desktop& desktop) {
    std::vector<ScreenWindow> list;
    for (const auto& w : s.windows()) {
        if (w.minimised || w.other_desktop || w.shell_type || !w.viewable) continue;
        auto frame = window_frame_on_display(desktop.monitors, w.x, w.y, w.width, w.height);
        // A window that gets no frame from the monitors is left out; one whose process is unknown
        // stays, with pid 0.
        if (!frame) continue;
        list.push_back({*frame, w.id, w.above, w.pid.value_or(0)});
    }
    return list;
}

// What the person can put right, a closed or minimised window, is `invalid`; the rest is a
// `capture` failure. `window` picks the wording, and for `gone` the kind too, as a display does
// not close.
CommandFailure grab_failure(const screen::GrabFailure& failed, bool window) {
    switch (failed.problem) {
        case screen::GrabProblem::gone:
            if (window) return failure(FailureKind::invalid, "that window has closed");
            return failure(FailureKind::capture, "the frame could not be read: " + failed.detail);
        case screen::GrabProblem::minimised:
            return failure(FailureKind::invalid, "that window is minimised; restore it to capture it");
        case screen::GrabProblem::nothing_drawn:
            return failure(FailureKind::capture, "nothing was drawn to capture; is the window hidden?");
        case screen::GrabProblem::failed: break;
    }
    return failure(FailureKind::capture,
                   fmt::format("the {} could not be captured: {}", window ? "window" : "display", failed.detail));
}

Result<RgbaFrame> to_result(std::expected<screen::Picture, screen::GrabFailure> grabbed, bool window) {
    if (!grabbed) return std::unexpected(grab_failure(grabbed.error(), window));
    return RgbaFrame{std::move(grabbed->pixels), grabbed->width, grabbed->height};
}

Result<ScreenBox> screen_box(screen::Screen& s, const TargetRef& target) {
    // The monitors are read again at each call, so a display unplugged since the target was chosen
    // ends in the failure below and not in a grab at its old place.
    const auto desktop = desktop_of(s);
    const auto monitor = display_by_id(desktop, target.id);
    if (!monitor) return std::unexpected(failure(FailureKind::invalid, "that display is no longer connected"));
    if (!target.region)
        return ScreenBox{monitor->x, monitor->y, static_cast<std::uint32_t>(monitor->width),
                         static_cast<std::uint32_t>(monitor->height)};
    const auto area = VX_TRY(area_of_display(*monitor, *target.region));
    if (area.crop.width == 0 || area.crop.height == 0)
        return std::unexpected(failure(FailureKind::capture, "the frame could not be read: the area is empty"));
    // The crop counts from the monitor's own corner and the box from the screen's: a crop at x 100
    // on a monitor at x 1920 starts at 2020.
    return ScreenBox{monitor->x + static_cast<std::int32_t>(area.crop.x),
                     monitor->y + static_cast<std::int32_t>(area.crop.y), area.crop.width, area.crop.height};
}

Result<RgbaFrame> grab_in(screen::Screen& s, const TargetRef& target, const ScreenBox& box) {
    if (target.kind == TargetKind::window) return to_result(s.grab_window(target.id), true);
    return to_result(s.grab(box.x, box.y, box.width, box.height), false);
}

Result<RgbaFrame> grab_target(App& app, const TargetRef& target) {
    if (target.kind == TargetKind::camera)
        return std::unexpected(failure(FailureKind::invalid, "a camera recording has no screen to capture"));
    // The grab runs inside `with`, while the kept tools are lent out. Without a KeptScreen, the
    // connection opened below closes when this function returns.
    if (auto kept = app.states().find<KeptScreen>())
        return kept->with([&](ScreenTools& tools) { return grab_on(tools.screen, target); });
    auto s = VX_TRY(open_screen());
    return grab_on(s, target);
}

}  // namespace vx::capture
