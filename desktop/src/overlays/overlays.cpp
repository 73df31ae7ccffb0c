/*
 * Opens one overlay window per display for the area and window pickers, closes them by label
 * family, and starts and stops the outline watch. The open commands read their arguments first,
 * turn the displays into label and query pairs, and pass those to open_all, which matches each
 * window to its display by index. Closing keeps no list of what was opened: close_family walks the
 * shell's labels and takes those that in_family accepts. The watch commands share one WatchState,
 * so register_overlay_states has to run before outline_watch_start can succeed.
 */
#include "desktop/src/overlays/overlays.hpp"

#include "common/log/log.hpp"
#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/capture/frame.hpp"
#include "desktop/src/capture/records.hpp"
#include "desktop/src/overlays/outline_watch.hpp"
#include "platform/shell/shell.hpp"

namespace vx::overlays {
namespace {

using app_windows::WindowKind;
using capture::OverlayDisplay;

// The hyphen is the mark in_family tests for: id 7 under "region" gives "region-7", which a later
// close finds again by its prefix.
std::string label_of(std::string_view prefix, std::uint32_t id) {
    return std::string(prefix) + "-" + std::to_string(id);
}

// The `displays` argument, each entry read as the record `name`.
std::expected<std::vector<OverlayDisplay>, ShellRejection> displays_arg(const Invocation& in, std::string_view name) {
    // The first entry that cannot be read rejects the whole argument, so a caller gets a full list
    // in the page's order or none at all.
    std::vector<OverlayDisplay> displays;
    for (const auto& entry : in.value("displays")) {
        auto display = capture::read_overlay_display(entry.dump(), name);
        if (!display) return std::unexpected(in.argument_problem("displays", display.error()));
        displays.push_back(*display);
    }
    return displays;
}

// An optional u32 argument: absent and null are none.
std::expected<std::optional<std::uint32_t>, ShellRejection> optional_u32_arg(const Invocation& in,
                                                                             std::string_view key) {
    if (!in.has(key)) return std::nullopt;
    auto value = capture::read_u32_value(in.value(key).dump());
    // A value that is there but is no u32 is a rejection, not none, so a mistyped id does not pass
    // for a missing one.
    if (!value) return std::unexpected(in.argument_problem(key, value.error()));
    return *value;
}

std::shared_ptr<platform::shell::Shell> shell_of(App& app) { return app.states().find<platform::shell::Shell>(); }

// `windows` must have been built from `displays` in the same order, since one index serves both. A
// window that does not open is logged and passed over, so the other displays still get theirs and
// the calling command still answers null.
void open_all(App& app, WindowKind kind, const std::vector<OverlayWindow>& windows, std::string_view logger_name,
              std::string_view what, const std::vector<OverlayDisplay>& displays) {
    for (std::size_t i = 0; i < windows.size(); ++i) {
        auto opened = app_windows::open_app_window(app, kind, windows[i].label, windows[i].query);
        if (!opened) {
            log::get(logger_name)
                ->warn("could not open the {} on display {}: {}", what, displays[i].id, opened.error().message);
        }
    }
}

void close_family(App& app, std::string_view prefix, const std::optional<std::string>& except,
                  std::string_view logger_name, std::string_view command) {
    auto shell = shell_of(app);
    if (!shell) return;
    for (const auto& label : shell->labels()) {
        // With prefix "region" and `except` "region-2", the labels "region-1" and "region-3" are
        // destroyed, while "region-2" and "picker-1" stay.
        if (!in_family(label, prefix) || (except && label == *except)) continue;
        // A failed close is only logged, so one stubborn window does not keep the rest of the
        // family open.
        if (auto closed = shell->destroy(label); !closed)
            log::get(logger_name)->warn("{}: could not close {}: {}", command, label, closed.error().message);
    }
}

Outcome region_open(Invocation& in) {
    // Both arguments are read before any window is touched, so a call rejected here leaves the
    // present area pickers as they are.
    const auto displays = VX_TRY(displays_arg(in, "struct RegionDisplay"));
    const auto focus = VX_TRY(optional_u32_arg(in, "focusDisplayId"));
    const auto flow = in.text("flow");
    const bool blind = in.optional_boolean("blind").value_or(false);
    // Labels depend on the display id alone, so pickers left from an earlier call would have the
    // same labels as the new ones; they go first.
    close_region_windows(in.app(), std::nullopt);
    open_all(in.app(), WindowKind::region, region_windows(displays, flow, focus, blind), "vestrolux_lib::region",
             "area picker", displays);
    return Json(nullptr);
}

Outcome region_close_all(Invocation& in) {
    const auto& except = in.value("except");
    // Null closes the whole family and a string spares the window with that label; any other shape
    // is refused before anything closes.
    if (!except.is_null() && !except.is_string())
        return std::unexpected(in.argument_problem("except", shape_problem(except, Arg::text)));
    close_region_windows(in.app(), except.is_string() ? std::optional(except.get<std::string>()) : std::nullopt);
    return Json(nullptr);
}

Outcome picker_open(Invocation& in) {
    const auto displays = VX_TRY(displays_arg(in, "struct PickerDisplay"));
    const auto focus = VX_TRY(optional_u32_arg(in, "focusDisplayId"));
    const auto windows = picker_windows(displays, in.text("captureKind"), focus,
                                        in.optional_boolean("includeOwnWindows").value_or(false));
    open_all(in.app(), WindowKind::picker, windows, "vestrolux_lib::picker", "window picker", displays);
    return Json(nullptr);
}

Outcome picker_close_all(Invocation& in) {
    close_family(in.app(), "picker", std::nullopt, "vestrolux_lib::picker", "picker_close_all");
    return Json(nullptr);
}

Outcome outline_watch_start(Invocation& in) {
    auto target = capture::read_u32_value(in.value("targetId").dump());
    if (!target) return std::unexpected(in.argument_problem("targetId", target.error()));
    // Starting needs the managed state and is rejected without it, while outline_watch_stop takes
    // a missing state as nothing to stop.
    auto state = in.app().states().find<WatchState>();
    if (!state) return std::unexpected(unmanaged_state(in, "state"));
    App& app = in.app();
    // Frames go back to the window that made the call. The callback refers to the App and not to
    // `in`, so it does not depend on the invocation still being there when a frame arrives.
    state->start(in.label(), *target, [&app](const std::string& label, const Json& payload) {
        app.emit_text_to(label, "outline://frame", payload.dump());
    });
    return Json(nullptr);
}

Outcome outline_watch_stop(Invocation& in) {
    if (auto state = in.app().states().find<WatchState>()) state->stop();
    return Json(nullptr);
}

}  // namespace

std::vector<OverlayWindow> region_windows(const std::vector<OverlayDisplay>& displays, std::string_view flow,
                                          std::optional<std::uint32_t> focus, bool blind) {
    // With displays 3 and 5, a focus of 5 stays, while 9 or none becomes 3. The empty list is
    // tested before front() is called, and leaves no focus.
    const bool listed = focus && std::ranges::any_of(displays, [&](const auto& d) { return d.id == *focus; });
    if (!listed) focus = displays.empty() ? std::nullopt : std::optional(displays.front().id);
    std::vector<OverlayWindow> windows;
    windows.reserve(displays.size());
    for (const auto& d : displays)
        windows.push_back({label_of("region", d.id), capture::region_query(d, flow, blind, focus == d.id)});
    return windows;
}

std::vector<OverlayWindow> picker_windows(const std::vector<OverlayDisplay>& displays, std::string_view capture_kind,
                                          std::optional<std::uint32_t> focus, bool include_own) {
    std::vector<OverlayWindow> windows;
    windows.reserve(displays.size());
    // The focus is compared as it came: with displays 3 and 5, a focus of 9 or none equals neither
    // id, so both queries are built without it.
    for (const auto& d : displays)
        windows.push_back(
            {label_of("picker", d.id), capture::picker_query(d, capture_kind, include_own, focus == d.id)});
    return windows;
}

bool in_family(std::string_view label, std::string_view prefix) {
    // The size test comes first so that the index after the prefix is in range. "region" alone
    // fails it, and "regional-1" fails on the "a" where the hyphen should be.
    return label.size() > prefix.size() && label.starts_with(prefix) && label[prefix.size()] == '-';
}

void close_region_windows(App& app, const std::optional<std::string>& except) {
    close_family(app, "region", except, "vestrolux_lib::region", "region_close_all");
}

void register_overlay_states(App& app) {
    // The watch gets a function and not a finished list, so each call of it lists the screen's
    // windows anew.
    app.states().manage(std::make_shared<WatchState>([] { return capture::list_screen_windows(); }));
}

void bind_overlay_commands(App& app) {
    auto& commands = app.commands();
    commands.bind("region_open", region_open);
    commands.bind("region_close_all", region_close_all);
    commands.bind("picker_open", picker_open);
    commands.bind("picker_close_all", picker_close_all);
    commands.bind("outline_watch_start", outline_watch_start);
    commands.bind("outline_watch_stop", outline_watch_stop);
}

}  // namespace vx::overlays
