#include "desktop/src/teleprompter/teleprompter.hpp"

#include <mutex>
#include <vector>

#include "common/log/log.hpp"
#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/app_windows/kinds.hpp"
#include "desktop/src/app_windows/monitors.hpp"
#include "desktop/src/store/store.hpp"
#include "desktop/src/teleprompter/frames.hpp"
#include "desktop/src/teleprompter/saver.hpp"
#include "platform/shell/shell.hpp"

namespace vx::teleprompter {
namespace {

constexpr std::string_view kOpenEvent = "teleprompter://open";

auto logger() { return log::get("vestrolux_lib::teleprompter"); }

std::shared_ptr<platform::shell::Shell> shell_of(App& app) { return app.states().find<platform::shell::Shell>(); }

// The monitors as the main thread saw them with the latest frame. The saver never asks the shell
// itself: at exit the event loop has ended, and a question from another thread would get no monitors,
// so the frame moved just before a quit would be dropped.
struct MonitorSnapshot {
    std::mutex lock;
    std::vector<app_windows::MonitorInfo> monitors;
};

// Runs on the saver thread. A frame on no monitor, or no store, is passed over.
void save_frame(App& app, MonitorSnapshot& seen, Rect frame) {
    std::vector<app_windows::MonitorInfo> monitors;
    {
        std::lock_guard guard(seen.lock);
        monitors = seen.monitors;
    }
    auto store = app.states().find<store::Store>();
    if (!store) return;
    auto stored = store::store_read_keys(*store, std::vector<std::string>{std::string(app_windows::kTeleprompterKey)});
    auto batch = frames_batch(stored ? *stored : std::string("{}"), monitors, frame);
    if (!batch) return;
    if (auto written = store::store_write_values(app, *store, *batch); !written)
        logger()->warn("teleprompter: could not save its frame: {}", written.error().message);
}

Outcome null_or(Result<void> done) {
    if (!done) return std::unexpected(Refusal(std::move(done).error()));
    return Answer(Json(nullptr));
}

}  // namespace

void register_teleprompter_states(App& app) {
    auto seen = std::make_shared<MonitorSnapshot>();
    app.states().manage(seen);
    app.states().manage(std::make_shared<FrameSaver>([&app, seen](Rect frame) { save_frame(app, *seen, frame); }));
}

void bind_teleprompter_commands(App& app) {
    auto& commands = app.commands();
    commands.bind("teleprompter_open", [](Invocation& call) -> Outcome {
        // The builder hands an open teleprompter back untouched; the pages hear "open" again either way.
        auto opened = app_windows::open_app_window(call.app(), app_windows::WindowKind::teleprompter, kLabel);
        if (!opened) return null_or(std::move(opened));
        call.app().emit(kOpenEvent, true);
        return Answer(Json(nullptr));
    });
    commands.bind("teleprompter_close", [](Invocation& call) -> Outcome {
        auto shell = shell_of(call.app());
        if (!shell || !shell->exists(kLabel)) return Answer(Json(nullptr));
        return null_or(shell->close(kLabel));
    });
}

void teleprompter_frame_changed(App& app) {
    auto shell = shell_of(app);
    auto saver = app.states().find<FrameSaver>();
    auto seen = app.states().find<MonitorSnapshot>();
    if (!shell || !saver || !seen) return;
    auto measured = shell->frame(kLabel);
    if (!measured || !(measured->scale > 0)) return;
    {
        auto monitors = app_windows::enumerate_monitors(shell->monitors());
        std::lock_guard guard(seen->lock);
        seen->monitors = std::move(monitors);
    }
    saver->frame_changed(logical_frame(*measured));
}

void teleprompter_destroyed(App& app) {
    if (auto saver = app.states().find<FrameSaver>()) saver->window_gone();
    app.emit(kOpenEvent, false);
}

void stop_frame_saver(App& app) {
    if (auto saver = app.states().find<FrameSaver>()) saver->stop();
}

}  // namespace vx::teleprompter
