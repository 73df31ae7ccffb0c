/*
 * Answers the pages' encoder calls by checking their arguments and then working on sessions kept
 * in one shared EncoderState. Availability, support, opening and closing return their answer
 * directly, while push and flush hand a Responder on to call_encoder_session. A session is filed
 * under the calling window's label and the page's own id, so a page reaches only the sessions of
 * its window. The state has to be registered before the commands that use it run.
 */
#include "desktop/src/video_encoder/commands.hpp"

#include <asio/post.hpp>

#include "common/log/log.hpp"
#include "platform/encode/h264_stream.hpp"

namespace vx::video_encoder {
namespace {

using platform::encode::H264Stream;

CommandFailure invalid(std::string_view text) { return failure(FailureKind::invalid, std::string(text)); }

// Judges only the shape of the argument: a width of 0 reads without error here, so each caller
// applies config_valid afterwards.
std::expected<Config, Refusal> config_arg(const Invocation& in) {
    auto config = read_config(in.source_of("config"));
    if (!config) return std::unexpected(in.argument_problem("config", config.error()));
    return *config;
}

H264Stream::Options stream_options(const Config& config) {
    return {.width = config.width, .height = config.height, .bitrate = config.bitrate, .frame_rate = config.frame_rate};
}

Outcome video_encoder_available(Invocation&) { return Json(platform::encode::h264_encoder_available()); }

Outcome video_encoder_supports(Invocation& in) {
    auto config = VX_TRY(config_arg(in));
    // A configuration outside the limits is refused as an error; an answer of false is kept for a
    // valid one that cannot be opened here.
    if (!config_valid(config)) return std::unexpected(invalid(kInvalidConfig));
    if (!platform::encode::h264_encoder_available()) return Json(false);
    // The answer comes from really opening a stream with these settings. The stream is a temporary
    // and is destroyed when the statement ends.
    return Json(H264Stream::open(stream_options(config)).has_value());
}

Outcome video_encoder_open(Invocation& in, EncoderState& state) {
    const auto id = in.text("sessionId");
    auto config = VX_TRY(config_arg(in));
    // Checked before anything is opened: a zero, odd or huge size would otherwise reach the encoder.
    if (!config_valid(config)) return std::unexpected(invalid(kInvalidConfig));
    if (!platform::encode::h264_encoder_available())
        return std::unexpected(failure(FailureKind::unsupported, std::string(kNotAvailable)));
    // Opened before it is registered, so a failed open leaves a session already held under this id
    // in place. On success insert replaces that older session and closes it.
    auto session = VX_TRY(EncoderSession::open(in.label(), config, state.seams()));
    state.sessions().insert(id, std::move(session));
    log::get("vestrolux_lib::video_encoder")
        ->info("video encoder: {} opened a session at {}x{}, {} bit/s, {} fps", in.label(), config.width, config.height,
               config.bitrate, config.frame_rate);
    return Json(nullptr);
}

void video_encoder_push(Invocation& in, const Responder& respond) {
    auto state = in.app().states().find<EncoderState>();
    if (!state) return respond(unmanaged_state(in, "state"));
    // The id travels in a header because the body holds nothing but the frame's bytes.
    const auto id = visible_header(in, "x-session-id");
    if (!id) return respond(invalid(kNeedsSessionId));
    auto session = find_encoder_session(*state, in.label(), std::string(*id));
    if (!session) return respond(session.error());
    if (!in.has_raw_body()) return respond(invalid(kRawBodyOnly));
    // This is the ceiling for the largest picture config_valid admits, not a comparison with this
    // session's own size.
    if (in.body().size() > kMaxFrameBody) return respond(invalid(kTooLarge));
    // Taken, not copied: a frame is megabytes, and a fresh copy of it cost more than its conversion.
    call_encoder_session(*state, **session, EncoderRequest::Kind::push, in.take_body(), respond);
}

void video_encoder_flush(Invocation& in, const Responder& respond) {
    auto state = in.app().states().find<EncoderState>();
    if (!state) return respond(unmanaged_state(in, "state"));
    auto session = find_encoder_session(*state, in.label(), in.text("sessionId"));
    if (!session) return respond(session.error());
    call_encoder_session(*state, **session, EncoderRequest::Kind::flush, {}, respond);
}

Outcome video_encoder_close(Invocation& in, EncoderState& state) {
    // Dropped here, on the pool: its thread finishes the frame it holds and ends.
    state.sessions().remove(in.label(), in.text("sessionId"));
    // Closing an id that is not registered also succeeds: remove then finds nothing and the page
    // gets the same null.
    return Json(nullptr);
}

}  // namespace

void register_video_encoder_states(App& app) { app.states().manage(std::make_shared<EncoderState>()); }

void bind_video_encoder_commands(App& app) {
    auto& commands = app.commands();
    // A body already bound stays: the command harness's own tests put echo bodies on these names.
    auto bind = [&](std::string_view name, Body body) {
        if (!commands.is_bound(name)) commands.bind(name, std::move(body));
    };
    // For bodies that return nothing and answer through their Responder. They are bound without
    // with_state, so they look up the state and refuse its absence themselves.
    auto bind_later = [&](std::string_view name, LaterBody body) {
        if (!commands.is_bound(name)) commands.bind_later(name, std::move(body));
    };
    bind("video_encoder_available", video_encoder_available);
    bind("video_encoder_supports", video_encoder_supports);
    bind("video_encoder_open", with_state<EncoderState>("state", video_encoder_open));
    bind_later("video_encoder_push", video_encoder_push);
    bind_later("video_encoder_flush", video_encoder_flush);
    bind("video_encoder_close", with_state<EncoderState>("state", video_encoder_close));
}

void close_window_sessions(App& app, std::string_view label) {
    auto state = app.states().find<EncoderState>();
    if (!state) return;
    auto sessions = state->sessions().remove_window(std::string(label));
    if (sessions.empty()) return;
    log::get("vestrolux_lib::video_encoder")
        ->info("video encoder: {} session(s) of {} closed with their page", sessions.size(), label);
    // remove_window has already closed these sessions. Only the release of the references moves to
    // the pool, which keeps the destructors off the calling thread.
    asio::post(app.pool(), [sessions = std::move(sessions)]() mutable { sessions.clear(); });
}

void close_sessions_at_exit(App& app) {
    auto state = app.states().find<EncoderState>();
    if (!state) return;
    // The references are dropped on the calling thread, unlike in close_window_sessions, and
    // before the deadlines stop.
    state->sessions().remove_all().clear();
    state->deadlines().stop();
}

}  // namespace vx::video_encoder
