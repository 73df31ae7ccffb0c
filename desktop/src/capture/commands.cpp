#include "desktop/src/capture/commands.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/capture/devices.hpp"
#include "desktop/src/capture/exclusion.hpp"
#include "desktop/src/capture/frame.hpp"
#include "desktop/src/capture/geometry.hpp"
#include "desktop/src/capture/idle_kept.hpp"
#include "desktop/src/capture/picture_file.hpp"
#include "desktop/src/capture/records.hpp"
#include "desktop/src/capture/resample.hpp"
#include "desktop/src/media/folder.hpp"
#include "desktop/src/media/names.hpp"
#include "platform/image/image.hpp"
#include "platform/screen/screen.hpp"

namespace vx::capture {
namespace {

namespace screen = platform::screen;
using media::MediaDir;

Outcome refuse(CommandFailure failed) { return std::unexpected(std::move(failed)); }

// X has one scale for every monitor: the shell's. Without a shell, GDK_SCALE as GTK would read it.
double desktop_scale() {
    if (const char* value = std::getenv("GDK_SCALE")) {
        const int scale = std::atoi(value);
        if (scale >= 1 && scale <= 8) return scale;
    }
    return 1.0;
}

Result<screen::Screen> open_screen() {
    auto opened = screen::Screen::open();
    if (!opened)
        return std::unexpected(failure(FailureKind::capture, "the screen could not be read: " + opened.error()));
    return std::move(*opened);
}

struct Desktop {
    std::vector<Monitor> monitors;  // sorted
    std::map<std::uint32_t, std::string> names;
};

Desktop desktop_of(screen::Screen& s) {
    Desktop desktop;
    const double scale = desktop_scale();
    for (const auto& m : s.monitors()) {
        desktop.monitors.push_back({m.id, m.x, m.y, m.width, m.height, scale, m.primary});
        if (!m.name.empty()) desktop.names[m.id] = m.name;
    }
    desktop.monitors = sort_monitors(std::move(desktop.monitors));
    return desktop;
}

std::optional<std::string> executable_path(std::int32_t pid) {
    std::error_code error;
    auto path = std::filesystem::read_symlink(fmt::format("/proc/{}/exe", pid), error);
    if (error) return std::nullopt;
    return path.string();
}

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
    std::map<std::pair<std::int32_t, std::string>, std::optional<std::string>> names;
    for (const auto& w : s.windows()) {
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

Json target_info_json(const CaptureTarget& t) {
    return Json{{"id", t.id}, {"title", t.title}, {"appName", optional_json(t.appName)}, {"frame", rect_json(t.frame)}};
}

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

std::optional<Monitor> display_by_id(const Desktop& desktop, std::uint32_t id) {
    for (const auto& m : desktop.monitors) {
        if (m.id == id) return m;
    }
    return std::nullopt;
}

std::vector<ScreenWindow> list_screen_windows(screen::Screen& s, const Desktop& desktop) {
    std::vector<ScreenWindow> list;
    for (const auto& w : s.windows()) {
        if (w.minimised || w.other_desktop || w.shell_type || !w.viewable) continue;
        auto frame = window_frame_on_display(desktop.monitors, w.x, w.y, w.width, w.height);
        if (!frame) continue;
        list.push_back({*frame, w.id, w.above, w.pid.value_or(0)});
    }
    return list;
}

}  // namespace

namespace {

// Screenshots come in runs (a burst of them, the pieces of an area across displays): one connection
// with its shared-memory image, and one PNG encoder with its buffers, serve them all instead of being
// set up for each picture, which costs more than the copy itself. Let go after a while without
// screenshots. A managed state.
struct ScreenTools {
    screen::Screen screen;
    image::PngEncoder encoder;
};

constexpr std::chrono::seconds kKeepScreenIdle{20};

class KeptScreen : public IdleKept<ScreenTools> {
public:
    KeptScreen()
        : IdleKept([]() -> Result<ScreenTools> { return ScreenTools{VX_TRY(open_screen()), image::PngEncoder()}; },
                   kKeepScreenIdle) {}
};

// The part of the screen a display or area target shows, in the screen's pixels.
struct ScreenBox {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
};

Result<ScreenBox> screen_box(screen::Screen& s, const TargetRef& target) {
    const auto desktop = desktop_of(s);
    const auto monitor = display_by_id(desktop, target.id);
    if (!monitor) return std::unexpected(failure(FailureKind::invalid, "that display is no longer connected"));
    if (!target.region)
        return ScreenBox{monitor->x, monitor->y, static_cast<std::uint32_t>(monitor->width),
                         static_cast<std::uint32_t>(monitor->height)};
    const auto area = VX_TRY(area_of_display(*monitor, *target.region));
    if (area.crop.width == 0 || area.crop.height == 0)
        return std::unexpected(failure(FailureKind::capture, "the frame could not be read: the area is empty"));
    return ScreenBox{monitor->x + static_cast<std::int32_t>(area.crop.x),
                     monitor->y + static_cast<std::int32_t>(area.crop.y), area.crop.width, area.crop.height};
}

// A window is grabbed by its id, whatever it covers; a display or an area by its box on the screen.
Result<RgbaFrame> grab_in(screen::Screen& s, const TargetRef& target, const ScreenBox& box) {
    if (target.kind == TargetKind::window) return to_result(s.grab_window(target.id), true);
    return to_result(s.grab(box.x, box.y, box.width, box.height), false);
}

Result<RgbaFrame> grab_on(screen::Screen& s, const TargetRef& target) {
    ScreenBox box;
    if (target.kind != TargetKind::window) box = VX_TRY(screen_box(s, target));
    return grab_in(s, target, box);
}

// The grab itself, without an exclusion guard.
Result<RgbaFrame> grab_target(App& app, const TargetRef& target) {
    if (target.kind == TargetKind::camera)
        return std::unexpected(failure(FailureKind::invalid, "a camera recording has no screen to capture"));
    if (auto kept = app.states().find<KeptScreen>())
        return kept->with([&](ScreenTools& tools) { return grab_on(tools.screen, target); });
    auto s = VX_TRY(open_screen());
    return grab_on(s, target);
}

}  // namespace

std::vector<ScreenWindow> list_screen_windows() {
    auto s = open_screen();
    if (!s) return {};
    return list_screen_windows(*s, desktop_of(*s));
}

Result<RgbaFrame> capture_one_frame(App& app, const TargetRef& target) {
    // A window capture shows only that window: it takes no exclusion.
    if (target.kind != TargetKind::display) return grab_target(app, target);
    ExclusionGuard guard(app, target.includeOwnWindows);
    return grab_target(app, target);
}

struct FrameGrabber::State {
    State(App& app, const TargetRef& target_in, screen::Screen s)
        : target(target_in),
          screen(std::move(s)),
          exclusion(target_in.kind == TargetKind::display
                        ? std::make_unique<ExclusionGuard>(app, target_in.includeOwnWindows)
                        : nullptr) {}
    TargetRef target;
    screen::Screen screen;
    std::unique_ptr<ExclusionGuard> exclusion;
    ScreenBox box;
};

Result<std::unique_ptr<FrameGrabber>> FrameGrabber::open(App& app, const TargetRef& target) {
    if (target.kind == TargetKind::camera)
        return std::unexpected(failure(FailureKind::invalid, "a camera recording has no screen to capture"));
    auto state = std::make_unique<State>(app, target, VX_TRY(open_screen()));
    if (target.kind == TargetKind::display) state->box = VX_TRY(screen_box(state->screen, target));
    return std::unique_ptr<FrameGrabber>(new FrameGrabber(std::move(state)));
}

FrameGrabber::FrameGrabber(std::unique_ptr<State> state) : state_(std::move(state)) {}
FrameGrabber::~FrameGrabber() = default;

Result<RgbaFrame> FrameGrabber::grab() { return grab_in(state_->screen, state_->target, state_->box); }

namespace {

Json saved_picture(const std::string& name, std::uint32_t width, std::uint32_t height) {
    return Json{{"name", name}, {"width", width}, {"height", height}};
}

struct EncodedPicture {
    std::string png;
    std::uint32_t width = 0, height = 0;
};

Result<EncodedPicture> encoded(std::expected<std::string, std::string> png, std::uint32_t width, std::uint32_t height) {
    if (!png) return std::unexpected(failure(FailureKind::capture, "png: " + png.error()));
    return EncodedPicture{std::move(*png), width, height};
}

// A display or an area is encoded straight from the server's shared memory, on the kept encoder,
// while the kept screen is held: no converted copy of the picture is made.
Result<EncodedPicture> encode_in_place(ScreenTools& tools, const TargetRef& target) {
    auto& s = tools.screen;
    const ScreenBox box = VX_TRY(screen_box(s, target));
    if (!s.keeps_bgrx()) {
        auto picture = VX_TRY(to_result(s.grab(box.x, box.y, box.width, box.height), false));
        return encoded(tools.encoder.encode({picture.pixels, picture.width, picture.height}), picture.width,
                       picture.height);
    }
    auto grabbed = s.grab_bgrx(box.x, box.y, box.width, box.height);
    if (!grabbed) return std::unexpected(grab_failure(grabbed.error(), false));
    const auto& pixels = *grabbed;
    const std::span<const std::uint8_t> bytes{pixels.data,
                                              pixels.stride * (pixels.height - 1) + std::size_t{pixels.width} * 4};
    return encoded(tools.encoder.encode_bgrx({bytes, pixels.stride, pixels.width, pixels.height}), pixels.width,
                   pixels.height);
}

Result<EncodedPicture> screenshot_png(App& app, const TargetRef& target) {
    auto kept = app.states().find<KeptScreen>();
    if (target.kind != TargetKind::display || !kept) {
        auto picture = VX_TRY(capture_one_frame(app, target));
        return encoded(image::encode_png({picture.pixels, picture.width, picture.height}), picture.width,
                       picture.height);
    }
    ExclusionGuard guard(app, target.includeOwnWindows);
    return kept->with([&](ScreenTools& tools) { return encode_in_place(tools, target); });
}

Outcome capture_screenshot(Invocation& in, MediaDir& dir) {
    auto target = target_arg(in);
    if (!target) return std::unexpected(target.error());
    const auto name = in.text("name");
    if (auto ready = media::ensure_media_folder_writable(dir); !ready) return refuse(ready.error());
    auto path = media::check_media_name(dir, name);
    if (!path) return refuse(path.error());
    auto picture = screenshot_png(in.app(), *target);
    if (!picture) return refuse(picture.error());
    if (auto written = write_png_file(std::string_view{picture->png}, *path); !written) return refuse(written.error());
    return saved_picture(name, picture->width, picture->height);
}

Result<std::pair<std::uint32_t, std::uint32_t>> capture_area_picture(App& app, const Rect& area, bool include_own,
                                                                     const std::filesystem::path& path) {
    auto s = VX_TRY(open_screen());
    const auto desktop = desktop_of(s);
    std::vector<SpanDisplay> displays;
    for (const auto& t : display_targets(desktop.monitors, desktop.names)) displays.push_back({t.frame, t.id, t.scale});
    const auto plan = VX_TRY(plan_span(area, displays));
    ExclusionGuard guard(app, include_own);
    std::vector<std::uint8_t> pixels(std::size_t{plan.width} * plan.height * 4);
    for (const auto& piece : plan.pieces) {
        auto grabbed = VX_TRY(grab_target(app, {TargetKind::display, piece.display, piece.source, true}));
        const auto resized = resize_rgba(grabbed.pixels, grabbed.width, grabbed.height, piece.width, piece.height);
        for (std::uint32_t row = 0; row < piece.height; ++row) {
            std::copy_n(
                resized.begin() + static_cast<std::ptrdiff_t>(std::size_t{row} * piece.width * 4),
                std::size_t{piece.width} * 4,
                pixels.begin() + static_cast<std::ptrdiff_t>((std::size_t{piece.y + row} * plan.width + piece.x) * 4));
        }
    }
    VX_TRY_VOID(write_png_file({pixels, plan.width, plan.height}, path));
    return std::pair{plan.width, plan.height};
}

Outcome capture_screenshot_span(Invocation& in, MediaDir& dir) {
    auto area = rect_arg(in, "area");
    if (!area) return std::unexpected(area.error());
    const auto name = in.text("name");
    if (auto ready = media::ensure_media_folder_writable(dir); !ready) return refuse(ready.error());
    auto path = media::check_media_name(dir, name);
    if (!path) return refuse(path.error());
    auto size = capture_area_picture(in.app(), *area, in.optional_boolean("includeOwnWindows").value_or(false), *path);
    if (!size) return refuse(size.error());
    return saved_picture(name, size->first, size->second);
}

Outcome capture_preview(Invocation& in) {
    auto target = target_arg(in);
    if (!target) return std::unexpected(target.error());
    const auto max_edge = effective_max_edge(in.optional_number("maxEdge"));
    auto picture = capture_one_frame(in.app(), *target);
    if (!picture) return refuse(picture.error());
    const auto [width, height] = preview_size(picture->width, picture->height, max_edge);
    const auto small = resize_rgba(picture->pixels, picture->width, picture->height, width, height);
    auto jpeg = image::encode_jpeg({small, width, height});
    if (!jpeg) return refuse(failure(FailureKind::capture, "the preview could not be encoded: " + jpeg.error()));
    return RawBytes{std::move(*jpeg)};
}

// Of the icons a window offers: the smallest of at least 64 pixels, else the largest.
const screen::Icon* pick_icon(const std::vector<screen::Icon>& icons) {
    const screen::Icon* best = nullptr;
    for (const auto& icon : icons) {
        const auto side = std::min(icon.width, icon.height);
        if (!best) {
            best = &icon;
            continue;
        }
        const auto best_side = std::min(best->width, best->height);
        const bool fits = side >= 64, best_fits = best_side >= 64;
        if ((fits && (!best_fits || side < best_side)) || (!fits && !best_fits && side > best_side)) best = &icon;
    }
    return best;
}

// A process id is a signed 32-bit whole number; anything else is a malformed call, not an unknown app.
std::optional<std::string> pid_problem(const Json& value) {
    if (value.is_number_float()) return fmt::format("invalid type: floating point `{}`, expected i32", value.dump());
    const bool fits = value.is_number_unsigned()
                          ? value.get<std::uint64_t>() <= 2147483647u
                          : value.get<std::int64_t>() >= -2147483648LL && value.get<std::int64_t>() <= 2147483647LL;
    if (!fits) return fmt::format("invalid value: integer `{}`, expected i32", value.dump());
    return std::nullopt;
}

Outcome capture_app_icon(Invocation& in) {
    const auto process = in.value("pid").get<std::int32_t>();
    if (process <= 0) return refuse(failure(FailureKind::invalid, "no such app"));
    const auto path = executable_path(process);
    if (!path) return refuse(failure(FailureKind::invalid, "no such app"));
    auto s = open_screen();
    if (!s) return refuse(s.error());
    const screen::Icon* chosen = nullptr;
    std::vector<screen::Icon> icons;
    std::optional<std::string> wm_class;  // of the app's first window
    for (const auto& w : s->windows()) {
        if (w.pid != process) continue;
        if (!wm_class) wm_class = w.wm_class;
        icons = s->icons(w.id);
        chosen = pick_icon(icons);
        if (chosen) break;
    }
    // Many programs leave their icon to the icon theme instead of giving it to their windows.
    std::optional<screen::Icon> themed;
    if (!chosen) {
        themed = screen::themed_icon(*path, wm_class.value_or(""), 64);
        if (themed) chosen = &*themed;
    }
    if (!chosen)
        return refuse(
            failure(FailureKind::capture, "the app has no icon: neither its windows nor the icon theme offer one"));
    std::vector<std::uint8_t> rgba(std::size_t{chosen->width} * chosen->height * 4);
    for (std::size_t i = 0; i < chosen->argb.size(); ++i) {
        const auto p = chosen->argb[i];
        rgba[i * 4 + 0] = static_cast<std::uint8_t>(p >> 16);
        rgba[i * 4 + 1] = static_cast<std::uint8_t>(p >> 8);
        rgba[i * 4 + 2] = static_cast<std::uint8_t>(p);
        rgba[i * 4 + 3] = static_cast<std::uint8_t>(p >> 24);
    }
    const auto icon = resize_rgba(rgba, chosen->width, chosen->height, 64, 64);
    auto png = image::encode_png({icon, 64, 64});
    if (!png) return refuse(failure(FailureKind::capture, "png: " + png.error()));
    return RawBytes{std::move(*png)};
}

Outcome capture_targets(Invocation& in) {
    auto s = open_screen();
    if (!s) return refuse(s.error());
    const auto desktop = desktop_of(*s);
    Json list = Json::array();
    for (const auto& t : list_targets(*s, desktop, in.optional_boolean("includeOwnWindows").value_or(false)))
        list.push_back(target_json(t));
    return list;
}

std::optional<CaptureTarget> find_capture_target(screen::Screen& s, std::string_view kind, std::uint32_t id,
                                                 bool include_own) {
    const auto desktop = desktop_of(s);
    for (auto& t : list_targets(s, desktop, include_own)) {
        if (t.kind == kind && t.id == id) return std::move(t);
    }
    return std::nullopt;
}

Outcome capture_target_info(Invocation& in) {
    auto kind = read_target_kind(in.value("kind").dump());
    if (!kind) return std::unexpected(in.argument_problem("kind", kind.error()));
    const auto& id_value = in.value("id");
    if (!id_value.is_number_unsigned() || id_value.get<std::uint64_t>() > 0xffffffffu)
        return std::unexpected(
            in.argument_problem("id", fmt::format("invalid value: {}, expected u32", id_value.dump())));
    auto s = open_screen();
    if (!s) return refuse(s.error());
    auto found = find_capture_target(*s, kind_text(*kind), id_value.get<std::uint32_t>(),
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
    const Point logical{pointer->first / monitor->scale, pointer->second / monitor->scale};
    for (const auto& t : display_targets(desktop.monitors, desktop.names)) {
        if (t.frame.contains(logical)) return Json(t.id);
    }
    return Json(nullptr);
}

Outcome window_picker_hit_test(Invocation& in) {
    auto at = point_arg(in);
    if (!at) return std::unexpected(at.error());
    auto s = open_screen();
    if (!s) return Json(nullptr);
    const auto desktop = desktop_of(*s);
    const auto hit = hit_window(list_screen_windows(*s, desktop), *at);
    if (!hit) return Json(nullptr);
    auto found = find_capture_target(*s, "window", *hit, in.optional_boolean("includeOwnWindows").value_or(false));
    return found ? target_info_json(*found) : Json(nullptr);
}

Outcome capture_devices(Invocation&) { return devices_json(list_devices()); }

}  // namespace

void register_capture_states(App& app) {
    app.states().manage(std::make_shared<KeptScreen>());
    register_exclusion_state(app, [&app] {
        std::vector<std::uint64_t> handles;
        if (!app.states().find<app_windows::BuilderState>()) return handles;
        for (const auto& [label, handle] : app_windows::main_window_handles(app)) handles.push_back(handle);
        return handles;
    });
    leave_out_new_windows(app);
}

void bind_capture_commands(App& app) {
    auto& commands = app.commands();
    commands.bind("capture_screenshot", with_state<MediaDir>("media", capture_screenshot));
    commands.bind("capture_screenshot_span", with_state<MediaDir>("media", capture_screenshot_span));
    commands.bind("capture_preview", capture_preview);
    commands.bind("capture_app_icon", capture_app_icon, {{"pid", pid_problem}});
    commands.bind("capture_targets", capture_targets);
    commands.bind("capture_target_info", capture_target_info);
    commands.bind("capture_pointer_display", capture_pointer_display);
    commands.bind("window_picker_hit_test", window_picker_hit_test);
    commands.bind("capture_devices", capture_devices);
}

}  // namespace vx::capture
