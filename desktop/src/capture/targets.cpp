/*
 * Answers what can be captured and what lies under the pointer. list_targets is the common source:
 * it lists the displays, then the windows that window_target accepts, and the lookups by id search
 * that same list. Each command opens its own connection and reads the monitors and windows anew,
 * so nothing is remembered between calls. The two pointer commands answer null when the screen
 * cannot be opened, while the listing and the lookup by id return the failure.
 */
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include <unistd.h>

#include <fmt/format.h>

#include "desktop/src/capture/command_groups.hpp"
#include "desktop/src/capture/geometry.hpp"
#include "desktop/src/capture/records.hpp"
#include "desktop/src/capture/screen_access.hpp"
#include "platform/screen/screen.hpp"

namespace vx::capture {
namespace {

namespace screen = platform::screen;

// The desktop entry's name, else the window's class, else the program file's stem.
std::optional<std::string> app_name(std::int32_t pid, const std::string& wm_class) {
    auto path = executable_path(pid);
    if (!path) return std::nullopt;
    if (auto entry = screen::desktop_entry_name(*path, wm_class)) return entry;
    if (!wm_class.empty()) return wm_class;
    auto stem = std::filesystem::path(*path).stem().string();
    if (stem.empty()) return std::nullopt;
    return stem;
}

WindowFacts facts_of(const screen::WindowInfo& w) {
    return WindowFacts{
        .id = w.id,
        .title = w.title,
        .x = w.x,
        .y = w.y,
        .width = w.width,
        .height = w.height,
        .pid = w.pid,
        .own = w.pid && *w.pid == ::getpid(),
        .topmost = w.above,
        .tool = w.skip_taskbar || !w.ordinary_type,
        .owned = w.transient,
        .shell = w.shell_type,
        .minimised = w.minimised,
        .elsewhere = w.other_desktop,
    };
}

std::vector<CaptureTarget> list_targets(screen::Screen& s, const Desktop& desktop, bool include_own) {
    auto targets = display_targets(desktop.monitors, desktop.names);
    // Names found during this one listing, so a program with many windows is looked up once. The
    // class is part of the key because it can change the answer for the same process, and a lookup
    // that found no name is kept too.
    std::map<std::pair<std::int32_t, std::string>, std::optional<std::string>> names;
    for (const auto& w : s.windows()) {
        // Handed over as a function, so the lookup on disk is made when window_target asks for the
        // name and not before. It refers to `w`, so it is good for this turn of the loop alone.
        const auto named = [&](std::int32_t pid) {
            auto found = names.find({pid, w.wm_class});
            if (found == names.end())
                found = names.emplace(std::pair{pid, w.wm_class}, app_name(pid, w.wm_class)).first;
            return found->second;
        };
        if (auto target = window_target(facts_of(w), desktop.monitors, include_own, named))
            targets.push_back(std::move(*target));
    }
    return targets;
}

Json optional_json(const auto& value) { return value ? Json(*value) : Json(nullptr); }

Json target_json(const CaptureTarget& t) {
    return Json{{"kind", t.kind},
                {"id", t.id},
                {"title", t.title},
                {"appName", optional_json(t.appName)},
                {"frame", rect_json(t.frame)},
                {"scale", t.scale},
                {"pid", optional_json(t.pid)},
                {"onScreen", t.onScreen}};
}

// The short form, for callers that already know the kind: it leaves out kind, scale, pid and
// onScreen.
Json target_info_json(const CaptureTarget& t) {
    return Json{{"id", t.id}, {"title", t.title}, {"appName", optional_json(t.appName)}, {"frame", rect_json(t.frame)}};
}

Outcome capture_targets(Invocation& in) {
    auto s = VX_TRY(open_screen());
    const auto desktop = desktop_of(s);
    Json list = Json::array();
    for (const auto& t : list_targets(s, desktop, in.optional_boolean("includeOwnWindows").value_or(false)))
        list.push_back(target_json(t));
    return list;
}

std::optional<CaptureTarget> find_capture_target(screen::Screen& s, std::string_view kind, std::uint32_t id,
                                                 bool include_own) {
    const auto desktop = desktop_of(s);
    for (auto& t : list_targets(s, desktop, include_own)) {
        // Kind and id are compared together, since displays and windows are numbered separately
        // and may share a number. A window the listing filters out is not found here either.
        if (t.kind == kind && t.id == id) return std::move(t);
    }
    return std::nullopt;
}

Outcome capture_target_info(Invocation& in) {
    // dump() passes the value as JSON text, so a string arrives with its quotes and a value of
    // another type still reaches the reader to be refused.
    auto kind = read_target_kind(in.value("kind").dump());
    if (!kind) return std::unexpected(in.argument_problem("kind", kind.error()));
    const auto& id_value = in.value("id");
    // The type is tested first, so get runs on an unsigned number alone. 4294967295 passes;
    // 4294967296, -1 and 5.0 are refused, so the narrowing to 32 bits below loses nothing.
    if (!id_value.is_number_unsigned() || id_value.get<std::uint64_t>() > 0xffffffffu)
        return std::unexpected(
            in.argument_problem("id", fmt::format("invalid value: {}, expected u32", id_value.dump())));
    auto s = VX_TRY(open_screen());
    auto found = find_capture_target(s, kind_text(*kind), id_value.get<std::uint32_t>(),
                                     in.optional_boolean("includeOwnWindows").value_or(false));
    return found ? target_info_json(*found) : Json(nullptr);
}

Outcome capture_pointer_display(Invocation&) {
    auto s = open_screen();
    if (!s) return Json(nullptr);
    const auto pointer = s->pointer();
    const auto desktop = desktop_of(*s);
    if (!pointer) return Json(nullptr);
    const auto monitor = monitor_at_point(desktop.monitors, pointer->first, pointer->second);
    if (!monitor) return Json(nullptr);
    // The pointer is in screen pixels and the target frames are in logical units: at scale 2, x
    // 3000 becomes 1500. The monitor has to be found first, with the raw point, because the scale
    // comes from it.
    const Point logical{pointer->first / monitor->scale, pointer->second / monitor->scale};
    for (const auto& t : display_targets(desktop.monitors, desktop.names)) {
        if (t.frame.contains(logical)) return Json(t.id);
    }
    return Json(nullptr);
}

Outcome window_picker_hit_test(Invocation& in) {
    auto at = VX_TRY(point_arg(in));
    auto s = open_screen();
    if (!s) return Json(nullptr);
    const auto desktop = desktop_of(*s);
    // The windows go in front to back, so their order tells which of two overlapping ones is hit.
    const auto hit = hit_window(list_screen_windows(*s, desktop), at);
    if (!hit) return Json(nullptr);
    // The hit is looked up again among the targets, which have their own filter. If that leaves
    // the window out, the answer is null and not the window beneath it.
    auto found = find_capture_target(*s, "window", *hit, in.optional_boolean("includeOwnWindows").value_or(false));
    return found ? target_info_json(*found) : Json(nullptr);
}

}  // namespace

void bind_target_commands(App& app) {
    auto& commands = app.commands();
    commands.bind("capture_targets", capture_targets);
    commands.bind("capture_target_info", capture_target_info);
    commands.bind("capture_pointer_display", capture_pointer_display);
    commands.bind("window_picker_hit_test", window_picker_hit_test);
}

}  // namespace vx::capture
