#include "desktop/src/program/recording_host.hpp"

#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <thread>

#include "common/log/log.hpp"
#include "desktop/src/ai_bridge/worker.hpp"
#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/bubble/bubble.hpp"
#include "desktop/src/capture/records.hpp"
#include "desktop/src/fmp4/boxes.hpp"
#include "desktop/src/ink/ink.hpp"
#include "desktop/src/media/folder.hpp"
#include "desktop/src/media/names.hpp"
#include "desktop/src/notify/center.hpp"
#include "desktop/src/recording/flow.hpp"
#include "desktop/src/recording/screen_source.hpp"
#include "desktop/src/shortcuts/actions.hpp"
#include "desktop/src/shortcuts/bindings.hpp"
#include "desktop/src/tray/tray.hpp"
#include "desktop/src/updates/updates.hpp"
#include "platform/screen/screen.hpp"
#include "platform/shell/shell.hpp"

namespace vx::recording {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace shell = platform::shell;

auto capture_log() { return vx::log::get("vestrolux_lib::capture"); }
auto tray_log() { return vx::log::get("vestrolux_lib::tray"); }

std::shared_ptr<shell::Shell> shell_of(App& app) { return app.states().find<shell::Shell>(); }

tray::TrayRecordingState tray_state(TrayPhase phase) {
    switch (phase) {
        case TrayPhase::recording: return tray::TrayRecordingState::recording;
        case TrayPhase::paused: return tray::TrayRecordingState::paused;
        case TrayPhase::saving: return tray::TrayRecordingState::saving;
        case TrayPhase::idle: return tray::TrayRecordingState::idle;
    }
    return tray::TrayRecordingState::idle;
}

std::string_view tray_text(TrayPhase phase) {
    switch (phase) {
        case TrayPhase::recording: return "Pause Recording";
        case TrayPhase::paused: return "Resume Recording";
        case TrayPhase::saving: return "Saving Recording…";
        case TrayPhase::idle: return "Start Recording";
    }
    return "";
}

// What the rest of the program hears of a take. Each part that reacts (the windows, the tray, the
// update check, the while-recording shortcuts) is one entry the program adds when it is put
// together, so another listener is one more entry rather than one more duty of the host. Any member
// may be left empty.
struct TakeListener {
    std::function<void(const RecordingStatus&)> on_state;  // every change of the take's state
    std::function<void(TrayPhase)> on_phase;               // recording, paused, saving, idle
    std::function<void(bool open)> on_layers;              // the take runs unpaused, or no longer
    std::function<void()> on_start;                        // a take is about to start
    std::function<void()> on_end;                          // the take's file is settled
    // The camera bubble: its verdict again, back to where it was, onto the recorded surface's display.
    std::function<void()> on_bubble_sync;
    std::function<void()> on_bubble_restore;
    std::function<void(const TakeTarget&)> on_bubble_move;
};

// Everything the recording asks of the rest of the program. The drawing layers are not part of this
// program yet: they are told in the log, in the order they would be.
class ProgramHost final : public RecordingHost {
public:
    explicit ProgramHost(App& app) : app_(app) {}

    // Listeners are added while the program is put together, before any take can run.
    void listen(TakeListener listener) { listeners_.push_back(std::move(listener)); }

    void emit_tick(int number) override { app_.emit_text("countdown://tick", std::to_string(number)); }

    Visibility countdown_window() override {
        auto windows = shell_of(app_);
        if (!windows) return Visibility::unknown;
        if (!windows->exists("countdown")) return Visibility::missing;
        auto visible = windows->is_visible("countdown");
        if (!visible) return Visibility::unknown;
        return *visible ? Visibility::visible : Visibility::hidden;
    }

    void emit_state(const RecordingStatus& status) override { tell(&TakeListener::on_state, status); }
    void tray(TrayPhase phase) override { tell(&TakeListener::on_phase, phase); }
    void ink_layers(bool open) override {
        capture_log()->debug("drawing layers {}", open ? "on" : "off");
        tell(&TakeListener::on_layers, open);
    }
    void hold_updates() override { tell(&TakeListener::on_start); }
    void run_deferred_update() override { tell(&TakeListener::on_end); }
    void sync_camera_bubble() override { tell(&TakeListener::on_bubble_sync); }
    void restore_camera_bubble() override { tell(&TakeListener::on_bubble_restore); }
    void move_bubble_to_display(const TakeTarget& target) override { tell(&TakeListener::on_bubble_move, target); }

    Result<void> open_window(std::string_view label, const std::string& query) override {
        auto kind = label == "countdown" ? app_windows::WindowKind::countdown : app_windows::WindowKind::panel;
        return app_windows::open_app_window(app_, kind, label,
                                            query.empty() ? std::nullopt : std::optional<std::string>(query));
    }
    void close_window(std::string_view label) override {
        if (auto windows = shell_of(app_); windows && windows->exists(label)) (void)windows->close(label);
    }

    // Esc is the shortcuts' one shared grab; the countdown is one of its holders.
    Result<void> hold_escape(std::function<void()> on_press) override {
        {
            std::lock_guard guard(escape_lock_);
            on_escape_ = std::move(on_press);
        }
        shortcuts::hold_escape(app_, shortcuts::kCountdown);
        return {};
    }
    void release_escape() override {
        shortcuts::release_escape(app_, shortcuts::kCountdown);
        std::lock_guard guard(escape_lock_);
        on_escape_ = nullptr;
    }
    void escape_pressed() {
        std::lock_guard guard(escape_lock_);
        if (on_escape_) on_escape_();
    }

    std::vector<Rect> displays() override {
        std::vector<Rect> rects;
        auto s = platform::screen::Screen::open();
        if (!s) return rects;
        const double scale = screen_scale();
        for (const auto& m : s->monitors())
            rects.push_back({m.x / scale, m.y / scale, m.width / scale, m.height / scale});
        return rects;
    }

    std::optional<Rect> target_frame(const TakeTarget& target) override {
        auto s = platform::screen::Screen::open();
        if (!s) return std::nullopt;
        const double scale = screen_scale();
        if (target.kind == TargetKind::window) {
            auto w = s->window(target.id);
            if (!w) return std::nullopt;
            return Rect{w->x / scale, w->y / scale, w->width / scale, w->height / scale};
        }
        for (const auto& m : s->monitors())
            if (m.id == target.id) return Rect{m.x / scale, m.y / scale, m.width / scale, m.height / scale};
        return std::nullopt;
    }

    // The camera window's geometry is not followed by this program yet: the first display is used.
    std::optional<Point> camera_window_centre() override { return std::nullopt; }

    void post_notice(const std::string& title, const std::string& body, NoticeTone tone) override {
        notify::Notice notice;
        notice.title = title;
        notice.body = body;
        notice.tone = tone == NoticeTone::failed ? notify::Tone::failed : notify::Tone::info;
        notify::post_notice(app_, notice);
    }

    // The tray owns who is asked to stop: the camera window, a recording page, else the studio.
    void request_recording_stop() override { tray::request_recording_stop(app_); }

private:
    template <class... Args>
    void tell(std::function<void(Args...)> TakeListener::* member, const auto&... args) {
        for (const auto& listener : listeners_)
            if (const auto& reaction = listener.*member) reaction(args...);
    }

    App& app_;
    std::vector<TakeListener> listeners_;
    std::mutex escape_lock_;
    std::function<void()> on_escape_;
};

// The managed state behind the recording commands.
class RecordingService {
public:
    RecordingService(App& app, std::shared_ptr<CaptureState> state)
        : state_(std::move(state)),
          sources_(&app),
          host_(app),
          parts_{*state_, host_, sources_,
                 [&app] {
                     auto dir = app.states().find<media::MediaDir>();
                     return dir ? media::MediaDir(dir->own_folder(), dir->current_media_folder())
                                : media::MediaDir({}, {});
                 },
                 [&app]() -> Result<void> {
                     auto dir = app.states().find<media::MediaDir>();
                     if (!dir)
                         return std::unexpected(failure(FailureKind::folder, "the captures folder is not set up"));
                     return media::ensure_media_folder_writable(*dir);
                 }} {}

    RecordingParts& parts() { return parts_; }
    CaptureState& state() { return *state_; }
    ProgramHost& host() { return host_; }

private:
    std::shared_ptr<CaptureState> state_;
    ScreenSourceFactory sources_;
    ProgramHost host_;
    RecordingParts parts_;
};

void toggle_pause(RecordingService& service) {
    bool running = false, paused = false;
    service.state().with_running([&](std::optional<RunningTake>& take) {
        running = take.has_value();
        paused = running && take->is_paused();
    });
    if (!running) return;
    auto changed = paused ? resume_recording(service.parts()) : pause_recording(service.parts());
    if (!changed) capture_log()->error("capture: could not pause or resume: {}", changed.error().message);
}

class RecordingHooks final : public shortcuts::CaptureHooks {
public:
    RecordingHooks(App& app, std::shared_ptr<RecordingService> service, ScrollingCaptureLink scrolling)
        : app_(app),
          service_(std::move(service)),
          scrolling_(std::move(scrolling)),
          ink_(app.states().find<ink::Ink>()) {}
    bool take_running() override { return service_->state().take_running(); }
    bool start_pending() override { return service_->state().start_pending(); }
    void toggle_pause() override {
        asio::post(app_.pool(), [service = service_] { recording::toggle_pause(*service); });
    }
    void request_recording_stop() override { request_stop(service_->parts()); }
    void escape_countdown() override { service_->host().escape_pressed(); }
    std::optional<std::string> ink_action() override {
        auto tool = ink_ ? ink_->state() : std::nullopt;
        return tool ? std::optional<std::string>(ink::tool_action(*tool)) : std::nullopt;
    }
    void arm_ink_toggle(std::string_view action) override {
        if (auto tool = ink::tool_of_action(action); tool && ink_) ink_->toggle(*tool);
    }
    void disarm_ink() override {
        if (ink_) ink_->disarm();
    }
    bool route_press(std::string_view action, bool pressed) override {
        return ink_ && ink_->on_draw_key(action, pressed);
    }
    void escape_scroll_capture() override {
        if (scrolling_.escape) scrolling_.escape();
    }
    bool auto_scroll_running() override { return scrolling_.auto_scroll_running && scrolling_.auto_scroll_running(); }
    void start_auto_scroll_toggle() override {
        if (scrolling_.start_auto_scroll) scrolling_.start_auto_scroll();
    }
    void stop_auto_scroll() override {
        if (scrolling_.stop_auto_scroll) scrolling_.stop_auto_scroll();
    }

private:
    App& app_;
    std::shared_ptr<RecordingService> service_;
    ScrollingCaptureLink scrolling_;
    std::shared_ptr<ink::Ink> ink_;  // absent: nothing is ever armed
};

// What the tray's stop request asks of the take.
class TrayProbe final : public tray::RecordingProbe {
public:
    explicit TrayProbe(std::shared_ptr<CaptureState> state) : state_(std::move(state)) {}
    bool cancel_pending_start() override { return state_->cancel_pending_start(); }
    bool records_camera() override { return state_->camera_only_take(); }

private:
    std::shared_ptr<CaptureState> state_;
};

class RecordingActivity final : public ai_bridge::CaptureActivity {
public:
    RecordingActivity(std::shared_ptr<CaptureState> state, std::function<bool()> scrolling)
        : state_(std::move(state)), scrolling_(std::move(scrolling)) {}
    bool recording_in_progress() override { return state_->capture_busy(); }
    bool scrolling_capture_running() override { return scrolling_ && scrolling_(); }

private:
    std::shared_ptr<CaptureState> state_;
    std::function<bool()> scrolling_;
};

TargetKind kind_of(capture::TargetKind kind) {
    switch (kind) {
        case capture::TargetKind::display: return TargetKind::display;
        case capture::TargetKind::window: return TargetKind::window;
        case capture::TargetKind::camera: return TargetKind::camera;
    }
    return TargetKind::display;
}

TakeRequest take_request(const capture::RecordingRequest& request) {
    TakeRequest take;
    take.id = request.id;
    take.target = {kind_of(request.target.kind), request.target.id, request.target.region,
                   request.target.includeOwnWindows};
    take.fps = request.fps;
    take.microphone = request.microphone;
    take.microphone_id = request.microphoneId;
    take.system_audio = request.systemAudio;
    take.shows_cursor = request.showsCursor;
    take.telemetry = request.telemetry;
    take.keyboard_timing = request.keyboardTiming;
    take.standard = request.standard;
    return take;
}

template <class T>
Outcome answer(Result<T> result, Json (*to_json)(const T&)) {
    if (!result) return std::unexpected(result.error());
    return to_json(*result);
}

// The program's listeners of a take, in the order they hear of it.
void listen_to_takes(App& app, ProgramHost& host, std::function<void()> stop_auto_scroll) {
    host.listen({.on_state = [&app](const RecordingStatus& status) {
        app.emit_text("recording://state", recording_status_json(status).dump());
    }});
    host.listen({.on_phase = [&app](TrayPhase phase) {
        tray_log()->debug("tray: {}", tray_text(phase));
        tray::update_tray_for_recording(app, tray_state(phase));
    }});
    // Auto-Scroll ends with every pause and stop, and the while-recording shortcuts live exactly
    // while the take runs. Their grabs are round trips to the X server, so they are switched beside
    // the take's answers, never before them; the strand keeps the switches in order.
    host.listen({.on_layers = [&app, stop_auto_scroll = std::move(stop_auto_scroll),
                               switches = asio::make_strand(app.pool())](bool open) {
        if (!open && stop_auto_scroll) stop_auto_scroll();
        if (auto ink = app.states().find<ink::Ink>()) ink->open_layers(open);
        auto bindings = app.states().find<shortcuts::Bindings>();
        if (!bindings) return;
        asio::post(switches, [bindings, open] { shortcuts::set_recording_shortcuts(*bindings, open); });
    }});
    // The bubble follows the take; its move reads window frames, so it runs beside the start, unwaited.
    host.listen({.on_bubble_sync = [&app] { bubble::sync_camera_bubble(app); },
                 .on_bubble_restore = [&app] { bubble::restore_camera_bubble(app); },
                 .on_bubble_move =
                     [&app, &host](const TakeTarget& target) {
                         asio::post(app.pool(), [&app, &host, target] {
                             if (auto frame = host.target_frame(target))
                                 bubble::move_bubble_to_recorded_display(app, *frame);
                         });
                     }});
    // A running update download waits for the take and goes on once its file is settled.
    host.listen({.on_start = [&app] { updates::on_recording_start(app); },
                 .on_end = [&app] { updates::run_deferred_update(app); }});
}

}  // namespace

void register_recording_states(App& app, ScrollingCaptureLink scrolling) {
    auto state = std::make_shared<CaptureState>();
    auto service = std::make_shared<RecordingService>(app, state);
    listen_to_takes(app, service->host(), scrolling.stop_auto_scroll);
    app.states().manage(state);
    app.states().manage(service);
    app.states().manage<ai_bridge::CaptureActivity>(std::make_shared<RecordingActivity>(state, scrolling.running));
    app.states().manage<shortcuts::CaptureHooks>(std::make_shared<RecordingHooks>(app, service, std::move(scrolling)));
    app.states().manage<tray::RecordingProbe>(std::make_shared<TrayProbe>(state));
    app.states().manage(
        std::make_shared<updates::CaptureProbe>(updates::CaptureProbe{[state] { return state->capture_busy(); }}));
}

void bind_recording_commands(App& app) {
    auto& commands = app.commands();
    commands.bind("recording_start",
                  with_state<RecordingService>("state", [](Invocation& in, RecordingService& service) -> Outcome {
                      auto request = capture::request_arg(in);
                      if (!request) return std::unexpected(request.error());
                      return answer(start_recording_flow(service.parts(), take_request(*request)),
                                    recording_status_json);
                  }));
    commands.bind("recording_status",
                  with_state<CaptureState>("state", [](Invocation&, CaptureState& state) -> Outcome {
                      return recording_status_json(state.status(Clock::now()));
                  }));
    commands.bind("recording_stop",
                  with_state<RecordingService>("state", [](Invocation&, RecordingService& service) -> Outcome {
                      return answer(stop_recording(service.parts()), recording_result_json);
                  }));
    commands.bind("recording_pause",
                  with_state<RecordingService>("state", [](Invocation&, RecordingService& service) -> Outcome {
                      return answer(pause_recording(service.parts()), recording_status_json);
                  }));
    commands.bind("recording_resume",
                  with_state<RecordingService>("state", [](Invocation&, RecordingService& service) -> Outcome {
                      return answer(resume_recording(service.parts()), recording_status_json);
                  }));
}

void finish_recording_at_exit(App& app) {
    auto service = app.states().find<RecordingService>();
    if (!service) return;
    auto& state = service->state();
    auto wait_until = [](auto done, std::chrono::seconds limit) {
        auto deadline = Clock::now() + limit;
        while (!done() && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
    };
    // A countdown ends at once; a take session that is starting gets its start's own deadline.
    state.cancel_pending_start();
    wait_until([&] { return !state.start_pending(); }, 12s);
    if (state.take_running()) {
        auto result = stop_recording(service->parts());
        if (result) capture_log()->info("capture: the recording {} was saved at exit", result->id);
        else capture_log()->error("capture: the recording could not be saved at exit: {}", result.error().message);
        // The camera window writes its own take; what it left fragmented is put in place and mended.
        if (result && result->surface == "camera") {
            auto file = service->parts().media().current_media_folder() / result->name;
            if (auto settled = fmp4::settle_partial_recording(file); !settled)
                capture_log()->error("capture: could not finalise the recording on exit: {}", settled.error().message);
        }
    }
    // A stop already under way finishes its file before the process ends.
    wait_until([&] { return !state.capture_busy(); }, 60s);
    // So does a finish the stop stopped waiting for, and a take's threads that outlived their waits.
    service->parts().timeouts.leftovers->shutdown();
}

}  // namespace vx::recording
