#include "desktop/src/program/core_commands.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "common/log/log.hpp"
#include "desktop/src/ai_bridge/bridge.hpp"
#include "desktop/src/compose/commands.hpp"
#include "desktop/src/exchange/exchange.hpp"
#include "desktop/src/program/run_events.hpp"
#include "desktop/src/publish/state.hpp"
#include "desktop/src/video_encoder/commands.hpp"
#include "platform/process/process.hpp"

namespace vx::program {
namespace {

// The loop is gone, so nothing else will start the program again: it starts itself now, with the
// arguments it was given.
[[noreturn]] void start_again_now() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(file), {});
    std::vector<std::string> args;
    for (std::size_t at = 0; at < text.size(); at = text.find('\0', at) + 1) args.emplace_back(text.c_str() + at);
    log::get("vestrolux_lib")->error("app: could not start again: {}", platform::process::restart_self(args));
    std::_Exit(1);
}

Outcome app_relaunch(Invocation& in) {
    relaunch_into(in.app());
    return Json(nullptr);
}

Outcome cursor_location_command(Invocation& in) {
    auto shell = in.app().states().find<platform::shell::Shell>();
    if (!shell) return Json(nullptr);
    auto point = cursor_location(shell->monitors(), shell->pointer());
    if (!point) return Json(nullptr);
    return Json{{"x", point->x}, {"y", point->y}};
}

}  // namespace

std::optional<Point> cursor_location(const std::vector<platform::shell::Monitor>& monitors,
                                     std::optional<Point> pointer) {
    if (!pointer) return std::nullopt;
    for (const auto& monitor : monitors) {
        const bool holds = monitor.x <= pointer->x && pointer->x < monitor.x + monitor.width &&
                           monitor.y <= pointer->y && pointer->y < monitor.y + monitor.height;
        if (!holds || monitor.scale <= 0) continue;
        return Point{pointer->x / monitor.scale, pointer->y / monitor.scale};
    }
    return std::nullopt;
}

void on_page_load(App& app, std::string_view label, platform::shell::LoadPhase phase) {
    if (phase != platform::shell::LoadPhase::started) return;
    ai_bridge::worker_page_gone(app, label);
    publish::studio_page_loading(app, label);
    // A page loaded again (a relay re-pointed the window, its web process ended) can no longer
    // close the sessions it opened.
    compose::close_window_sessions(app, label);
    video_encoder::close_window_sessions(app, label);
    exchange::end_window_saves(app, label);
}

void relaunch_into(App& app) {
    auto shell = app.states().find<platform::shell::Shell>();
    // A harness without windows has no loop to end and nothing to start again.
    if (!shell) return;
    if (!shell->post([] {})) start_again_now();
    request_program_exit(app, kRestartCode);
}

void bind_core_commands(App& app) {
    app.commands().bind("app_relaunch", app_relaunch);
    app.commands().bind("cursor_location", cursor_location_command);
}

}  // namespace vx::program
