#include "desktop/src/program/window_events.hpp"

#include "desktop/src/ai_bridge/bridge.hpp"
#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/app_windows/kept_frames.hpp"
#include "desktop/src/bubble/bubble.hpp"
#include "desktop/src/close_hint/close_hint.hpp"
#include "desktop/src/compose/commands.hpp"
#include "desktop/src/exchange/exchange.hpp"
#include "desktop/src/program/run_events.hpp"
#include "desktop/src/publish/state.hpp"
#include "desktop/src/recording/capture_state.hpp"
#include "desktop/src/shortcuts/bindings.hpp"
#include "desktop/src/sound/commands.hpp"
#include "desktop/src/teleprompter/teleprompter.hpp"
#include "desktop/src/updates/updates.hpp"
#include "desktop/src/video_encoder/commands.hpp"
#include "desktop/src/voice_over/commands.hpp"

namespace vx::program {
namespace {

// A window manager's close (alt+F4, the frame's button) never passes through the page's own refusal, so a
// camera window filming its take is kept open here and its page says why.
bool hold_camera_close(App& app, std::string_view label) {
    if (label != "camera") return false;
    auto capture = app.states().find<recording::CaptureState>();
    if (!capture || !capture->camera_only_take()) return false;
    app.emit_to("camera", "camera://close-refused", nullptr);
    return true;
}

}  // namespace

void on_window_event(App& app, platform::shell::WindowEvent& event) {
    using Kind = platform::shell::WindowEventKind;
    // A render for publishing would be lost with the studio: the page is told and decides.
    if (event.kind == Kind::close_requested && publish::hold_studio_close(app, event.label)) event.prevent_close = true;
    if (event.kind == Kind::close_requested && hold_camera_close(app, event.label)) event.prevent_close = true;
    const auto& label = event.label;
    if (event.kind == Kind::moved || event.kind == Kind::resized) app_windows::window_frame_changed(app, label);
    if (event.kind != Kind::destroyed) return;
    app_windows::window_frame_gone(app, label);
    if (label == teleprompter::kLabel) teleprompter::teleprompter_destroyed(app);
    ai_bridge::worker_page_gone(app, label);
    // The open windows changed, so the bubble's verdict may have; the bubble's own end never reopens it.
    bubble::on_window_destroyed(app, label);
    if (label == "update") updates::remind_update_later(app);
    app_windows::return_home_after_close(app, label, is_quitting(app));
    app_windows::forget_main_window(app, label);
    close_hint::on_window_destroyed(app, label, is_quitting(app));
    sound::on_window_destroyed(app, label);
    voice_over::on_window_destroyed(app, label);
    compose::close_window_sessions(app, label);
    video_encoder::close_window_sessions(app, label);
    exchange::end_window_saves(app, label);
    // A settings page that closes while it was recording a new combination leaves nothing suspended.
    if (label == "settings") {
        if (auto bindings = app.states().find<shortcuts::Bindings>()) shortcuts::suspend_shortcuts(*bindings, false);
    }
}

}  // namespace vx::program
