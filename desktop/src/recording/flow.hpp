#pragma once
// The recording commands' bodies: start (busy checks, countdown, take session), stop, pause and
// resume, and the two callbacks a take reports through. Everything outside the recording (events,
// tray, drawing layers, camera bubble, windows, notices, Esc, the update service) is reached
// through RecordingHost, so the order of calls is the same for the program and for tests.
#include <functional>
#include <memory>
#include <string>

#include "desktop/src/media/names.hpp"
#include "desktop/src/recording/capture_state.hpp"
#include "desktop/src/recording/countdown_run.hpp"
#include "desktop/src/recording/flow_clock.hpp"
#include "desktop/src/recording/session.hpp"

namespace vx::recording {

enum class TrayPhase { recording, paused, saving, idle };
enum class NoticeTone { info, failed };

class RecordingHost : public CountdownHost {
public:
    // "recording://state" with the status's JSON to every window.
    virtual void emit_state(const RecordingStatus& status) = 0;
    virtual void tray(TrayPhase phase) = 0;
    virtual void ink_layers(bool open) = 0;
    // A running update download waits for the recording; `run_deferred_update` lets it go on.
    virtual void hold_updates() = 0;
    virtual void run_deferred_update() = 0;
    virtual void sync_camera_bubble() = 0;
    virtual void restore_camera_bubble() = 0;
    virtual void move_bubble_to_display(const TakeTarget& target) = 0;
    virtual Result<void> open_window(std::string_view label, const std::string& query) = 0;
    virtual void close_window(std::string_view label) = 0;
    // Esc held as a global key while the countdown runs; `on_press` only sets a flag.
    virtual Result<void> hold_escape(std::function<void()> on_press) = 0;
    virtual void release_escape() = 0;
    virtual std::vector<Rect> displays() = 0;
    virtual std::optional<Rect> target_frame(const TakeTarget& target) = 0;
    virtual std::optional<Point> camera_window_centre() = 0;
    virtual void post_notice(const std::string& title, const std::string& body, NoticeTone tone) = 0;
    // Asks the window that shows the recording to stop it ("recording://stop-requested"), or opens
    // the studio with "stopRecording=1".
    virtual void request_recording_stop() = 0;
};

struct RecordingParts {
    CaptureState& state;
    RecordingHost& host;
    FrameSourceFactory& sources;
    std::function<media::MediaDir()> media;
    // The folder check of the media library: its failure carries the folder's path.
    std::function<Result<void>()> ensure_folder_writable;
    SessionTimeouts timeouts{};
    // The countdown's schedule and the take's elapsed time (status, pauses, a camera-only take's
    // duration).
    FlowClock& clock = steady_flow_clock();
};

Result<RecordingStatus> start_recording_flow(RecordingParts& parts, const TakeRequest& request);
Result<RecordingResult> stop_recording(RecordingParts& parts);
Result<RecordingStatus> pause_recording(RecordingParts& parts);
Result<RecordingStatus> resume_recording(RecordingParts& parts);
// The stop request of the tray and of `recording_request_stop`: during a countdown it cancels the
// start; otherwise the window showing the recording is asked to stop it.
void request_stop(RecordingParts& parts);

// The notice and stop request when the recorded stream ends by itself.
void notify_recording_ended(RecordingHost& host, const std::string& reason);
// A sound source of the running take went away: a notice, and the take goes on.
void notify_sound_lost(RecordingHost& host, bool is_system);

}  // namespace vx::recording
