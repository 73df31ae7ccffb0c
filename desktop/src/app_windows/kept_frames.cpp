#include "desktop/src/app_windows/kept_frames.hpp"

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "common/log/log.hpp"
#include "desktop/src/app_windows/frame_saver.hpp"
#include "desktop/src/app_windows/frames.hpp"
#include "desktop/src/app_windows/kinds.hpp"
#include "desktop/src/app_windows/monitors.hpp"
#include "desktop/src/store/store.hpp"
#include "platform/shell/shell.hpp"

namespace vx::app_windows {
namespace {

using namespace std::chrono_literals;
using Monitors = std::vector<MonitorInfo>;

struct KeptWindow {
    std::string_view label;
    std::string_view key;
    const char* thread;
    const char* log_target;
    const char* subject;
    std::chrono::milliseconds quiet;
    Rect (*measure)(const platform::shell::WindowFrame&);
    std::optional<std::string> (*batch)(std::string_view stored, const Monitors& monitors, Rect frame);
};

const std::array<KeptWindow, 3> kKept{{
    {"bubble", kBubbleKey, "bubble-frame", "vestrolux_lib::bubble", "bubble", 400ms, logical_outer_frame,
     [](std::string_view, const Monitors&, Rect frame) { return camera_bubble_batch(frame); }},
    {"camera", kCameraKey, "camera-frame", "vestrolux_lib::app_windows", "camera window", 400ms, logical_inner_frame,
     [](std::string_view, const Monitors&, Rect frame) { return camera_window_batch(frame); }},
    {"teleprompter", kTeleprompterKey, "teleprompter-frame", "vestrolux_lib::teleprompter", "teleprompter", 300ms,
     logical_outer_frame, teleprompter_frames_batch},
}};

const KeptWindow* kept_row(std::string_view label) {
    for (const auto& row : kKept)
        if (row.label == label) return &row;
    return nullptr;
}

// One saver per kept window, and the monitors as the main thread saw them with the latest frame. A
// saver never asks the shell itself: at exit the event loop has ended, and a question from another
// thread would get no monitors, so the frame moved just before a quit would be dropped.
struct KeptFrames {
    std::mutex seen_lock;
    Monitors monitors;
    std::array<std::unique_ptr<FrameSaver>, kKept.size()> savers;

    FrameSaver* saver_for(const KeptWindow& row) { return savers[static_cast<std::size_t>(&row - kKept.data())].get(); }
};

// Runs on the saver thread. A frame with nothing worth keeping, or no store, is passed over.
void save_frame(App& app, KeptFrames& kept, const KeptWindow& row, Rect frame) {
    Monitors monitors;
    {
        std::lock_guard guard(kept.seen_lock);
        monitors = kept.monitors;
    }
    auto store = app.states().find<store::Store>();
    if (!store) return;
    auto stored = store::store_read_keys(*store, std::vector<std::string>{std::string(row.key)});
    auto batch = row.batch(stored ? *stored : std::string("{}"), monitors, frame);
    if (!batch) return;
    if (auto written = store::store_write_values(app, *store, *batch); !written)
        log::get(row.log_target)->warn("{}: could not save its frame: {}", row.subject, written.error().message);
}

}  // namespace

void register_frame_savers(App& app) {
    auto kept = std::make_shared<KeptFrames>();
    for (std::size_t i = 0; i < kKept.size(); ++i) {
        const auto& row = kKept[i];
        // The saver's callback holds the state by a plain reference: the state owns the saver and
        // joins its threads before it goes.
        kept->savers[i] = std::make_unique<FrameSaver>(
            FrameSaver::Names{row.thread, row.log_target, row.subject}, row.quiet,
            [&app, state = kept.get(), &row](Rect frame) { save_frame(app, *state, row, frame); });
    }
    app.states().manage(kept);
}

void window_frame_changed(App& app, std::string_view label) {
    const auto* row = kept_row(label);
    auto kept = app.states().find<KeptFrames>();
    auto shell = app.states().find<platform::shell::Shell>();
    if (!row || !kept || !shell) return;
    auto measured = shell->frame(label);
    if (!measured || !(measured->scale > 0)) return;
    {
        auto monitors = enumerate_monitors(shell->monitors());
        std::lock_guard guard(kept->seen_lock);
        kept->monitors = std::move(monitors);
    }
    kept->saver_for(*row)->frame_changed(row->measure(*measured));
}

void window_frame_gone(App& app, std::string_view label) {
    const auto* row = kept_row(label);
    auto kept = app.states().find<KeptFrames>();
    if (row && kept) kept->saver_for(*row)->window_gone();
}

void stop_frame_savers(App& app) {
    auto kept = app.states().find<KeptFrames>();
    if (!kept) return;
    for (auto& saver : kept->savers) saver->stop();
}

}  // namespace vx::app_windows
