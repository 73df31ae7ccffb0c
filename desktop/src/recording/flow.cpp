#include "desktop/src/recording/flow.hpp"

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "desktop/src/recording/countdown.hpp"

namespace vx::recording {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

auto capture_log() { return vx::log::get("vestrolux_lib::capture"); }
auto countdown_log() { return vx::log::get("vestrolux_lib::capture::countdown"); }

void put_back_after_start(RecordingHost& host) {
    host.restore_camera_bubble();
    host.sync_camera_bubble();
    host.run_deferred_update();
}

std::optional<Point> countdown_spot(RecordingHost& host, const TakeTarget& target) {
    auto displays = host.displays();
    if (target.kind == TargetKind::camera) return camera_countdown_position(displays, host.camera_window_centre());
    return countdown_position(
        displays, countdown_area(host.target_frame(target), target.region, target.kind == TargetKind::display));
}

const char* no_take = "no recording is running to pause or resume";

Result<RecordingStatus> announce(RecordingParts& parts, const RecordingStatus& status) {
    bool paused = status.state == "paused";
    parts.host.emit_state(status);
    parts.host.tray(paused ? TrayPhase::paused : TrayPhase::recording);
    parts.host.ink_layers(!paused);
    return status;
}

}  // namespace

Result<RecordingStatus> start_recording_flow(RecordingParts& parts, const TakeRequest& request) {
    auto& host = parts.host;
    bool camera_only = request.target.kind == TargetKind::camera;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // The busy checks and the claim are one step: of two starts at once, one runs.
    VX_TRY_VOID(parts.state.claim_start({cancel, camera_only}));
    auto fail_before = [&](CommandFailure failed) -> Result<RecordingStatus> {
        parts.state.release_start();
        return std::unexpected(std::move(failed));
    };
    if (auto writable = parts.ensure_folder_writable(); !writable) return fail_before(writable.error());
    // No microphone privacy setting exists here, so a microphone is never refused at this point.
    auto spot = countdown_spot(host, request.target);

    host.hold_updates();
    host.sync_camera_bubble();
    if (!camera_only) host.move_bubble_to_display(request.target);
    if (auto opened = host.open_window("countdown", countdown_query(spot)); !opened)
        countdown_log()->warn("countdown: could not open its window: {}", opened.error().message);
    if (auto held = host.hold_escape([cancel] { cancel->store(true); }); !held)
        countdown_log()->warn("countdown: Esc could not be held for cancelling: {}", held.error().message);
    bool completed = run_countdown_ticks(host, *cancel, parts.clock);
    host.release_escape();
    host.close_window("countdown");
    parts.clock.sleep_for(40ms);
    parts.state.end_countdown();
    bool started = completed && !cancel->load();
    if (!started) {
        parts.state.release_start();
        put_back_after_start(host);
        return std::unexpected(failure(FailureKind::invalid, "the recording was cancelled before it started"));
    }

    // The take session starts with the starting slot still claimed and no slot locked, so status
    // answers at once ("idle") and other starts are refused while it runs.
    std::shared_ptr<RecordSession> session;
    if (!camera_only) {
        auto on_ended = [&host](const std::string& reason) { notify_recording_ended(host, reason); };
        auto on_sound_lost = [&host](bool is_system) { notify_sound_lost(host, is_system); };
        auto made =
            start_record_session(request, parts.media(), parts.sources, on_ended, parts.timeouts, on_sound_lost);
        if (!made) {
            parts.state.release_start();
            put_back_after_start(host);
            return std::unexpected(made.error());
        }
        session = std::move(*made);
    }
    // The take's time starts at its first picture: its file's timeline and its length count from
    // there, so the running time pages read (the camera track places itself by it) counts from there
    // too, not from the end of a start that spent a while on the sound and the pointer log after
    // that picture, or returned before the video thread had taken it.
    Clock::duration lead{};
    if (session) {
        auto first = session->context->wait_started(Clock::now() + parts.timeouts.video_ready);
        auto now = Clock::now();
        if (first && *first < now) lead = now - *first;
    }
    RunningTake take;
    take.name = request.id;
    // The session measures its file against the times its pictures were taken, on the steady clock.
    take.started_at = Clock::now();
    take.counting_since = parts.clock.now() - lead;
    take.session = session;
    parts.state.store_take(std::move(take));

    RecordingStatus status{request.id, "recording", 0, camera_only};
    host.emit_state(status);
    host.tray(TrayPhase::recording);
    host.ink_layers(true);
    if (!camera_only) {
        if (auto panel = host.open_window("panel", ""); !panel)
            capture_log()->error("could not open the recording panel: {}", panel.error().message);
    }
    return status;
}

Result<RecordingResult> stop_recording(RecordingParts& parts) {
    auto& host = parts.host;
    auto now = parts.clock.now();
    StopMoment stopped;
    auto take = parts.state.take_for_stop(now);
    if (!take) return std::unexpected(failure(FailureKind::invalid, "nothing is recording"));
    auto elapsed = take->elapsed_ms(now);
    bool camera = take->session == nullptr;
    if (take->session) stop_pictures(*take->session, stopped);
    host.emit_state({take->name, "stopping", elapsed, camera});
    host.tray(TrayPhase::saving);
    host.ink_layers(false);
    auto folder = parts.media().current_media_folder();

    Result<RecordingResult> outcome;
    if (take->session) {
        // The running slot no longer holds the session, so this is its last holder.
        auto session = std::exchange(take->session, nullptr);
        auto owned = std::make_unique<RecordSession>(std::move(*session));
        outcome = finish_recording(take->name, std::move(owned), take->started_at, folder, parts.timeouts, stopped);
    } else {
        RecordingResult result;
        result.id = take->name;
        result.name = take->name + ".mp4";
        result.duration_ms = elapsed;
        result.surface = "camera";
        outcome = result;
    }
    parts.state.clear_saving();
    host.emit_state(idle_status());
    host.tray(TrayPhase::idle);
    put_back_after_start(host);
    return outcome;
}

Result<RecordingStatus> pause_recording(RecordingParts& parts) {
    auto status = parts.state.with_running([&](std::optional<RunningTake>& running) -> Result<RecordingStatus> {
        if (!running) return std::unexpected(failure(FailureKind::invalid, no_take));
        if (running->session) running->session->context->pause(current_tick(), Clock::now());
        auto now = parts.clock.now();
        running->pause(now);
        return running->status(now);
    });
    if (!status) return status;
    return announce(parts, *status);
}

Result<RecordingStatus> resume_recording(RecordingParts& parts) {
    VX_TRY_VOID(parts.ensure_folder_writable());
    auto status = parts.state.with_running([&](std::optional<RunningTake>& running) -> Result<RecordingStatus> {
        if (!running) return std::unexpected(failure(FailureKind::invalid, no_take));
        if (running->session) running->session->context->resume(current_tick(), Clock::now());
        auto now = parts.clock.now();
        running->resume(now);
        return running->status(now);
    });
    if (!status) return status;
    return announce(parts, *status);
}

void request_stop(RecordingParts& parts) {
    if (parts.state.cancel_pending_start()) return;
    parts.host.request_recording_stop();
}

void notify_sound_lost(RecordingHost& host, bool is_system) {
    capture_log()->warn("capture: {} sound went away mid-take; the recording goes on",
                        is_system ? "System" : "Microphone");
    if (is_system)
        host.post_notice("System sound lost", "The recording goes on without the computer's sound from here.",
                         NoticeTone::info);
    else
        host.post_notice(
            "Microphone disconnected",
            "The recording goes on without your voice from here. Stop and record again once the microphone is back.",
            NoticeTone::info);
}

void notify_recording_ended(RecordingHost& host, const std::string& reason) {
    capture_log()->error("capture: the recording stream ended by itself: {}", reason);
    host.post_notice("Recording stopped", reason + " What was recorded is being saved.", NoticeTone::failed);
    host.request_recording_stop();
}

}  // namespace vx::recording
