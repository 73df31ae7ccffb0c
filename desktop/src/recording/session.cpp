#include "desktop/src/recording/session.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <future>

#include <fmt/format.h>

#include "common/fd/unique_fd.hpp"
#include "common/log/log.hpp"
#include "desktop/src/recording/take_rules.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::recording {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

auto record_log() { return vx::log::get("vestrolux_lib::capture::windows::record"); }

Json rect_json(const Rect& rect) {
    Json json = Json::object();
    json["x"] = rect.x;
    json["y"] = rect.y;
    json["width"] = rect.width;
    json["height"] = rect.height;
    return json;
}

fs::path partial_of(const fs::path& path) { return fs::path(path.native() + ".partial"); }

// The take's claim on its file name: "<name>.mp4.partial", made exclusively, while no "<name>.mp4"
// exists. The final name is only ever taken by a file that plays (the writer renames the partial
// file without replacing anything), so a take never empties a file already there, and a crash
// before the first fragment leaves no empty file under the final name.
Result<void> claim_file(const fs::path& path, std::string_view file_name) {
    auto taken = [&] {
        return std::unexpected(failure(FailureKind::invalid, fmt::format("{} already exists", file_name)));
    };
    std::error_code error;
    if (fs::exists(fs::symlink_status(path, error))) return taken();
    UniqueFd fd(::open(partial_of(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd) return {};
    if (errno == EEXIST) return taken();
    return std::unexpected(os_failure(errno, "the recording could not start"));
}

// Telemetry never stops a take: a refusal is logged and the take goes on without a side file.
void start_telemetry(RecordSession& session, const TakeRequest& request, const fs::path& video_path,
                     const VideoReady& video) {
    auto side_file = video_path;
    side_file.replace_extension(".telemetry.json");
    // The pointer is followed on the whole desktop; positions are told from the recorded box's corner,
    // wherever on the desktop the display, area or window lies.
    const PixelBox& box = video.desktop_box;
    const Rect logical = shown_area(box, video.display_scale, request.standard, video.frame);
    const double scale = std::max(video.display_scale, 1.0);
    telemetry::TelemetryRequest telemetry_request{
        side_file, telemetry_clock(session.context), {logical.x, logical.y, logical.width, logical.height},
        scale,     request.keyboard_timing,          {}};
    telemetry_request.displays.push_back(
        {box.x, box.y, static_cast<std::int32_t>(box.width), static_cast<std::int32_t>(box.height), scale});
    auto started = telemetry::PointerTelemetry::start(std::move(telemetry_request));
    if (!started) {
        record_log()->warn("capture: pointer telemetry unavailable: {}", started.error().message);
        return;
    }
    session.telemetry = std::move(*started);
}

}  // namespace

Json recording_result_json(const RecordingResult& result) {
    Json json = Json::object();
    json["id"] = result.id;
    json["name"] = result.name;
    json["telemetryName"] = result.telemetry_name ? Json(*result.telemetry_name) : Json(nullptr);
    json["bytes"] = result.bytes;
    json["durationMs"] = result.duration_ms;
    Json geometry = Json::object();
    if (result.cursor_embedded) geometry["cursorEmbedded"] = *result.cursor_embedded;
    geometry["surface"] = result.surface;
    geometry["frameWidth"] = result.frame_width;
    geometry["frameHeight"] = result.frame_height;
    if (result.region) geometry["region"] = rect_json(*result.region);
    json["geometry"] = std::move(geometry);
    json["hasAudio"] = result.has_audio;
    if (result.interrupted) json["interrupted"] = *result.interrupted;
    return json;
}

Result<std::unique_ptr<RecordSession>> start_record_session(const TakeRequest& request, const media::MediaDir& media,
                                                            FrameSourceFactory& sources,
                                                            TakeContext::StreamEnded on_stream_ended,
                                                            const SessionTimeouts& timeouts,
                                                            const std::function<void(bool is_system)>& on_sound_lost,
                                                            const sound::SourceOpener& sound_sources,
                                                            std::shared_ptr<const Timebase> time) {
    auto file_name = request.id + ".mp4";
    auto path = VX_TRY(media::check_media_name(media, file_name));

    auto session = std::make_unique<RecordSession>();
    bool is_display = request.target.kind == TargetKind::display;
    if (is_display) session->region = request.target.region;
    session->surface = is_display ? "monitor" : "window";
    session->file = path;
    session->context = std::make_shared<TakeContext>(std::move(on_stream_ended), std::move(time));
    // Sources open before the file is claimed, so a sound failure leaves nothing on disk.
    session->sound = VX_TRY(start_take_sound(request, session->context, on_sound_lost, sound_sources));
    session->has_audio = session->sound != nullptr;
    // The pointer is drawn in only when no telemetry side file describes it. Telemetry starts once the
    // video is ready (it needs where the pictures lie), so the choice is made from the request: a take whose
    // telemetry then fails has no pointer at all, and says so in `cursorEmbedded`.
    session->cursor_embedded = request.shows_cursor && !request.telemetry;

    VX_TRY_VOID(claim_file(path, file_name));
    VideoInputs inputs{request.target,     path,     take_fps(request.fps), session->cursor_embedded, request.standard,
                       session->has_audio, &sources, session->context,      timeouts.leftovers};
    auto video = VideoThread::start(std::move(inputs));
    if (!video) {
        std::error_code ignored;
        fs::remove(partial_of(path), ignored);
        return std::unexpected(video.error());
    }
    auto ready = video->wait_ready(Clock::now() + timeouts.video_ready);
    if (!ready) {
        session->context->set_stopping();
        video->stop(session->context->time->now());
        // Dropping the video hands its thread to the leftovers: it ends once its start does.
        return std::unexpected(failure(FailureKind::capture, "the recording took too long to start"));
    }
    if (!*ready) {
        video->join();
        std::error_code ignored;
        fs::remove(partial_of(path), ignored);
        return std::unexpected(ready->error());
    }
    session->frame = (*ready)->frame;
    session->context->set_resume_listener(video->waker());
    session->video = std::move(*video);
    if (session->sound) {
        auto* writer = (*ready)->writer;
        std::weak_ptr<TakeContext> context = session->context;
        session->sound->start_mix(
            [writer](std::span<const std::int16_t> samples) { return writer->write_sound(samples); },
            [context](const std::string& text) {
                if (auto held = context.lock()) held->fail_take(text);
            },
            timeouts.leftovers);
    }
    if (request.telemetry) start_telemetry(*session, request, path, **ready);
    return session;
}

void stop_pictures(RecordSession& session, const StopMoment& at) {
    session.context->set_stopping();
    if (session.video) session.video->stop(at.tick);
}

Result<RecordingResult> finish_recording(const std::string& name, std::unique_ptr<RecordSession> session,
                                         Clock::time_point started_at, const fs::path& media_folder,
                                         const SessionTimeouts& timeouts, const StopMoment& stopped) {
    auto& context = *session->context;
    context.set_stopping();
    auto stop_instant = stopped.instant;
    auto stop_tick = stopped.tick;
    std::optional<std::string> telemetry_name;
    if (session->telemetry) {
        auto written = session->telemetry->stop();
        if (written) telemetry_name = name + ".telemetry.json";
        else record_log()->warn("capture: pointer telemetry of {} not saved: {}", name, written.error().message);
    }
    session->video->stop(stop_tick);
    auto report = session->video->wait_report(Clock::now() + timeouts.video_report);
    if (!report) return std::unexpected(failure(FailureKind::capture, "the recording did not stop"));
    session->video->join();
    if (session->sound) {
        session->sound->stop_sources();
        session->sound->finish(stop_tick);
        session->sound.reset();
    }

    auto& writer = *report->writer;
    record_log()->info(
        "capture: recording {}: {} pictures written, {} dropped by a busy encoder, {} replaced while waiting, {} ticks " "missed; {}",
        name, writer.frames_written(), writer.frames_dropped(), report->replaced, report->missed, writer.chain());

    auto wait = finishing_wait(stop_instant - started_at);
    auto finished = std::make_shared<std::promise<platform::encode::FinishOutcome>>();
    auto outcome_future = finished->get_future();
    // The finish owns the writer: a finish that outlasts the wait still makes its file plain, in the
    // leftovers, and the program's exit waits for it there.
    auto finishing = platform::process::OwnedThread::start(
        "vx-rec-finish", [writer = std::move(report->writer), finished](const std::stop_token&) mutable {
            auto outcome = writer->finish();
            writer.reset();
            finished->set_value(std::move(outcome));
        });
    if (!finishing)
        return std::unexpected(
            failure(FailureKind::capture, fmt::format("the recording could not be finished: {}", finishing.error())));
    if (outcome_future.wait_for(wait) != std::future_status::ready) {
        timeouts.leftovers->keep(std::move(*finishing));
        return std::unexpected(failure(FailureKind::capture, "the recording took too long to finish saving"));
    }
    finishing->join();
    auto outcome = outcome_future.get();

    auto stored = context.failure();
    auto path = media_folder / (name + ".mp4");
    if (outcome.failure && !outcome.playable) {
        // The writer has removed its partial file; the final name never became ours.
        if (!stored) return std::unexpected(*outcome.failure);
        record_log()->warn("capture: recording {} ended before it could be saved: {}", name, outcome.failure->message);
        return std::unexpected(
            failure(FailureKind::capture, fmt::format("the recording could not be saved: {}", stored->text)));
    }

    RecordingResult result;
    result.id = name;
    result.name = name + ".mp4";
    std::error_code size_error;
    auto bytes = fs::file_size(path, size_error);
    result.bytes = size_error ? 0 : bytes;
    auto end = stored ? stored->at : stop_instant;
    std::optional<std::uint64_t> duration;
    {
        std::lock_guard guard(context.timing.lock);
        duration = context.timing.state.duration_ms(end);
    }
    result.duration_ms = duration ? *duration : whole_ms(end > started_at ? end - started_at : Clock::duration{});
    result.cursor_embedded = session->cursor_embedded;
    result.surface = session->surface;
    result.frame_width = session->frame.width;
    result.frame_height = session->frame.height;
    result.region = session->region;
    result.has_audio = session->has_audio;
    result.telemetry_name = telemetry_name;
    if (stored) result.interrupted = stored->text;
    // A finish that failed after fragments reached the disk keeps them: they play, and the person
    // learns why the file is not a plain one.
    if (outcome.failure) {
        record_log()->warn("capture: recording {} kept as written: {}", name, outcome.failure->message);
        if (!result.interrupted) result.interrupted = outcome.failure->message;
    }
    return result;
}

}  // namespace vx::recording
