#pragma once
// One take from its start to its finished file: the take session's start (the file's claim, the
// context, the video thread and its readiness) and its finish (stop order, the file made plain,
// and the result the stop answers).
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/geometry/geometry.hpp"
#include "common/result/result.hpp"
#include "desktop/src/core/dispatch.hpp"
#include "desktop/src/media/names.hpp"
#include "desktop/src/recording/frame_source.hpp"
#include "desktop/src/recording/take_extras.hpp"
#include "desktop/src/recording/video_loop.hpp"

namespace vx::recording {

// The fields of a recording request a take uses.
struct TakeRequest {
    std::string id;  // the take name, a media name
    TakeTarget target;
    std::int64_t fps = 30;
    bool microphone = false;
    std::optional<std::string> microphone_id;
    bool system_audio = false;
    bool shows_cursor = true;
    bool telemetry = false;
    bool keyboard_timing = false;
    bool standard = false;
};

class RecordSession {
public:
    std::optional<Rect> region;
    std::string surface;  // "monitor" or "window"
    PixelSize frame;
    bool cursor_embedded = false;
    bool has_audio = false;
    std::filesystem::path file;
    std::shared_ptr<TakeContext> context;
    std::optional<VideoThread> video;
    std::unique_ptr<sound::TakeSound> sound;  // released before the video thread's end
    std::unique_ptr<telemetry::PointerTelemetry> telemetry;
};

struct RecordingResult {
    std::string id, name;
    std::optional<std::string> telemetry_name;
    std::uint64_t bytes = 0, duration_ms = 0;
    std::optional<bool> cursor_embedded;
    std::string surface;
    std::uint32_t frame_width = 0, frame_height = 0;
    std::optional<Rect> region;
    bool has_audio = false;
    std::optional<std::string> interrupted;
};
// Keys in their documented order; `interrupted`, `cursorEmbedded` and `region` only when set.
Json recording_result_json(const RecordingResult& result);

struct SessionTimeouts {
    std::chrono::milliseconds video_ready{10'000};
    std::chrono::milliseconds video_report{10'000};
    // The take's threads that outlive a wait above (or the finish's own): they still finish what
    // they hold, and the owner's exit step joins them, giving up after 30 s.
    std::shared_ptr<platform::process::ThreadYard> leftovers = std::make_shared<platform::process::ThreadYard>(
        "vestrolux_lib::capture::windows::record", std::chrono::seconds(30));
};

Result<std::unique_ptr<RecordSession>> start_record_session(
    const TakeRequest& request, const media::MediaDir& media, FrameSourceFactory& sources,
    TakeContext::StreamEnded on_stream_ended, const SessionTimeouts& timeouts = {},
    const std::function<void(bool is_system)>& on_sound_lost = {},
    const sound::SourceOpener& sound_sources = sound::server_sources(),
    std::shared_ptr<const Timebase> time = steady_timebase());

// The moment a take was asked to stop, read once. The length announced while it saves and the length
// saved both count to it, and the pictures end there, however long the program's own work between the
// two (the tray, the ink layers) takes on a busy machine.
struct StopMoment {
    std::chrono::steady_clock::time_point instant = std::chrono::steady_clock::now();
    Tick tick = current_tick();
};

// Ends the pictures at `at` at once; the finish that follows keeps that end.
void stop_pictures(RecordSession& session, const StopMoment& at);

Result<RecordingResult> finish_recording(const std::string& name, std::unique_ptr<RecordSession> session,
                                         std::chrono::steady_clock::time_point started_at,
                                         const std::filesystem::path& media_folder,
                                         const SessionTimeouts& timeouts = {}, const StopMoment& stopped = {});

}  // namespace vx::recording
