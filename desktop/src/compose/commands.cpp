#include "desktop/src/compose/commands.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <asio/post.hpp>

#include "common/log/log.hpp"
#include "desktop/src/exchange/streamed.hpp"
#include "desktop/src/media/files.hpp"
#include "desktop/src/media/names.hpp"
#include "platform/encode/frame_stream.hpp"
#include "platform/encode/media_writer.hpp"

namespace vx::compose {
namespace {

using video_encoder::Config;

CommandFailure invalid(std::string_view text) { return failure(FailureKind::invalid, std::string(text)); }

// The videos a session reads, `{"screen": "<media name>", ...}`: names in the captures folders only,
// each opened here as a regular file that is no link, so a page can name no other file.
Result<std::vector<SourceFile>> open_sources(App& app, const Json& named) {
    if (!named.is_object() || named.empty()) return std::unexpected(invalid("a compose session needs its videos"));
    auto dir = app.states().find<media::MediaDir>();
    if (!dir) return std::unexpected(failure(FailureKind::folder, "the captures folder is not known yet"));
    std::vector<SourceFile> sources;
    for (const auto& [id, name] : named.items()) {
        if (!name.is_string()) return std::unexpected(invalid(fmt::format("the video `{}` is not a file name", id)));
        auto path = VX_TRY(media::resolve_media_path(*dir, name.get<std::string>()));
        auto file = media::open_regular(path);
        if (!file) return std::unexpected(invalid(fmt::format("no such file: {}", name.get<std::string>())));
        sources.push_back({id, std::move(*file)});
    }
    return sources;
}

using platform::encode::StreamCodec;

// What the session's frames become: an MP4's H.264 (the default), a WebM's VP9, or a GIF.
std::optional<StreamCodec> encoder_named(std::string_view name) {
    if (name == "h264") return StreamCodec::h264;
    if (name == "vp9") return StreamCodec::vp9;
    if (name == "gif") return StreamCodec::gif;
    return std::nullopt;
}

// The file the session writes itself: the window's own open save named by `save`, which nothing was
// written to yet, as an MP4 for H.264 or a WebM for VP9, with the sound track `sound` names
// (`{"sampleRate", "channels"}`) or none. Without `save` the page muxes the answered packets itself.
Result<std::shared_ptr<platform::encode::MediaWriter>> open_file(Invocation& in, StreamCodec codec,
                                                                 const Config& config) {
    const auto save = in.optional_text("save");
    if (!save) return nullptr;
    if (codec == StreamCodec::gif) return std::unexpected(invalid("a GIF's session writes no file"));
    int rate = 0, channels = 0;
    if (const auto& sound = in.value("sound"); !sound.is_null()) {
        const auto number = [&](const char* key) {
            const auto found = sound.is_object() ? sound.find(key) : sound.end();
            return found != sound.end() && found->is_number_integer() ? found->get<std::int64_t>() : -1;
        };
        const auto r = number("sampleRate"), c = number("channels");
        if (r < 8'000 || r > 384'000 || c < 1 || c > 2)
            return std::unexpected(invalid("a sound track is 8,000 to 384,000 samples a second, with 1 or 2 channels"));
        rate = static_cast<int>(r);
        channels = static_cast<int>(c);
    }
    auto streams = in.app().states().find<exchange::SaveStreams>();
    if (!streams) return std::unexpected(invalid("no saves are open"));
    auto file = VX_TRY(streams->lend(in.label(), *save));
    auto writer = VX_TRY(platform::encode::MediaWriter::open(std::move(file), {.video = codec,
                                                                               .width = config.width,
                                                                               .height = config.height,
                                                                               .frame_rate = config.frame_rate,
                                                                               .sound_rate = rate,
                                                                               .sound_channels = channels}));
    return std::shared_ptr<platform::encode::MediaWriter>(std::move(writer));
}

Outcome compose_open(Invocation& in, ComposeState& state) {
    const auto id = in.text("sessionId");
    const auto encoder_name = in.optional_text("encoder").value_or("h264");
    const auto codec = encoder_named(encoder_name);
    if (!codec) return std::unexpected(invalid(fmt::format("no such encoder: {}", encoder_name)));
    auto config = video_encoder::read_config(in.source_of("config"));
    if (!config) return std::unexpected(in.argument_problem("config", config.error()));
    if (!video_encoder::config_valid(*config)) return std::unexpected(invalid(video_encoder::kInvalidConfig));
    if (!platform::encode::stream_available(*codec))
        return std::unexpected(failure(FailureKind::unsupported,
                                       *codec == StreamCodec::h264 ? std::string(video_encoder::kNotAvailable)
                                                                   : fmt::format("no {} encoder here", encoder_name)));
    auto sources = open_sources(in.app(), in.value("sources"));
    if (!sources) return std::unexpected(sources.error());
    const auto count = sources->size();
    auto file = open_file(in, *codec, *config);
    if (!file) return std::unexpected(file.error());
    const bool writes = *file != nullptr;
    auto session = ComposeSession::open(in.label(), *config, std::move(*sources), *codec, std::move(*file));
    if (!session) return std::unexpected(session.error());
    state.sessions().insert(id, std::move(*session));
    log::get("vestrolux_lib::compose")
        ->info("compose: {} opened a session at {}x{}, {} bit/s, {} fps over {} video(s), encoding {}{}", in.label(),
               config->width, config->height, config->bitrate, config->frame_rate, count, encoder_name,
               writes ? ", writing the file" : "");
    return Json(nullptr);
}

// Finds the window's session and hands it the request, answering at once when either is missing.
void forward(Invocation& in, const std::string& id, ComposeRequest request, const Responder& respond) {
    auto state = in.app().states().find<ComposeState>();
    if (!state) return respond(unmanaged_state(in, "state"));
    auto session = state->sessions().find(in.label(), id);
    if (!session) return respond(invalid(kNoComposeSession));
    call_compose_session(*state, *session, std::move(request), respond);
}

// A header holding a whole number and nothing else; nothing when it is absent or holds anything more.
template <class Number = int>
std::optional<Number> header_number(const Invocation& in, std::string_view name) {
    auto text = visible_header(in, name);
    if (!text) return std::nullopt;
    Number value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

// The request's number in the page's sequence, from `seq` (or the `x-sequence` header of a raw
// request): absent, the request comes after every one received so far.
std::expected<std::optional<std::uint64_t>, CommandFailure> sequence_number(const Invocation& in) {
    std::optional<double> number;
    if (in.has_raw_body()) {
        if (!visible_header(in, "x-sequence")) return std::nullopt;
        const auto value = header_number<std::uint64_t>(in, "x-sequence");
        if (!value) return std::unexpected(invalid("a request's sequence number is a whole number from 0"));
        return *value;
    }
    number = in.optional_number("seq");
    if (!number) return std::nullopt;
    // Exact in a double up to 2^53: more than any export sends.
    if (!(*number >= 0 && *number <= 9'007'199'254'740'992.0) || std::floor(*number) != *number)
        return std::unexpected(invalid("a request's sequence number is a whole number from 0"));
    return static_cast<std::uint64_t>(*number);
}

void compose_picture(Invocation& in, const Responder& respond) {
    const auto id = visible_header(in, "x-session-id");
    const auto picture = visible_header(in, "x-picture-id");
    const auto width = header_number(in, "x-width"), height = header_number(in, "x-height");
    if (!id || !picture || picture->empty() || !width || !height)
        return respond(invalid("a picture needs its session, id, width and height"));
    if (!in.has_raw_body()) return respond(invalid(video_encoder::kRawBodyOnly));
    if (in.body().size() > video_encoder::kMaxFrameBody) return respond(invalid(video_encoder::kTooLarge));
    auto sequence = sequence_number(in);
    if (!sequence) return respond(sequence.error());
    ComposeRequest request{.kind = ComposeRequest::Kind::picture,
                           .picture_id = std::string(*picture),
                           .width = *width,
                           .height = *height,
                           .pixels = in.take_body(),
                           .sequence = *sequence};
    forward(in, std::string(*id), std::move(request), respond);
}

// The next block of the file's mixed sound: float planar samples (each channel's after the other's)
// as the raw body, `x-channels` of them, starting at sample `x-first-sample` of the track.
void compose_sound(Invocation& in, const Responder& respond) {
    const auto id = visible_header(in, "x-session-id");
    const auto channels = header_number(in, "x-channels");
    const auto first_sample = header_number<std::uint64_t>(in, "x-first-sample");
    if (!id || !channels || !first_sample)
        return respond(invalid("a sound block needs its session, channels and start"));
    if (!in.has_raw_body()) return respond(invalid(video_encoder::kRawBodyOnly));
    if (in.body().size() > video_encoder::kMaxFrameBody) return respond(invalid(video_encoder::kTooLarge));
    auto sequence = sequence_number(in);
    if (!sequence) return respond(sequence.error());
    ComposeRequest request{.kind = ComposeRequest::Kind::sound,
                           .pixels = in.take_body(),
                           .channels = *channels,
                           .first_sample = *first_sample,
                           .sequence = *sequence};
    forward(in, std::string(*id), std::move(request), respond);
}

void compose_frame(Invocation& in, const Responder& respond) {
    auto sequence = sequence_number(in);
    if (!sequence) return respond(sequence.error());
    auto frame = read_description(in.source_of("frame"));
    if (!frame) return respond(invalid(frame.error()));
    forward(in, in.text("sessionId"),
            {.kind = ComposeRequest::Kind::frame, .frame = std::move(*frame), .sequence = *sequence}, respond);
}

// Several frames in one request: one request's cost in both processes for many frames, answered
// with each frame's packet answer as a record, in order.
void compose_frames(Invocation& in, const Responder& respond) {
    auto sequence = sequence_number(in);
    if (!sequence) return respond(sequence.error());
    const auto& listed = in.value("frames");
    if (!listed.is_array() || listed.empty() || listed.size() > kMostFramesPerRequest)
        return respond(invalid(fmt::format("a request carries 1 to {} frames", kMostFramesPerRequest)));
    ComposeRequest request{.kind = ComposeRequest::Kind::frames, .sequence = *sequence};
    request.frames.reserve(listed.size());
    for (const auto& each : listed) {
        auto frame = read_description(each.dump());
        if (!frame) return respond(invalid(frame.error()));
        request.frames.push_back(std::move(*frame));
    }
    forward(in, in.text("sessionId"), std::move(request), respond);
}

void compose_flush(Invocation& in, const Responder& respond) {
    auto sequence = sequence_number(in);
    if (!sequence) return respond(sequence.error());
    forward(in, in.text("sessionId"), {.kind = ComposeRequest::Kind::flush, .sequence = *sequence}, respond);
}

Outcome compose_close(Invocation& in, ComposeState& state) {
    // Dropped here, on the pool: its threads finish the frames they hold and end.
    state.sessions().remove(in.label(), in.text("sessionId"));
    return Json(nullptr);
}

}  // namespace

void register_compose_states(App& app) { app.states().manage(std::make_shared<ComposeState>()); }

void bind_compose_commands(App& app) {
    auto& commands = app.commands();
    commands.bind("compose_open", with_state<ComposeState>("state", compose_open));
    commands.bind_later("compose_picture", compose_picture);
    commands.bind_later("compose_frame", compose_frame);
    commands.bind_later("compose_sound", compose_sound);
    commands.bind_later("compose_frames", compose_frames);
    commands.bind_later("compose_flush", compose_flush);
    commands.bind("compose_close", with_state<ComposeState>("state", compose_close));
}

void close_window_sessions(App& app, std::string_view label) {
    auto state = app.states().find<ComposeState>();
    if (!state) return;
    auto sessions = state->sessions().remove_window(std::string(label));
    if (sessions.empty()) return;
    log::get("vestrolux_lib::compose")
        ->info("compose: {} session(s) of {} closed with their page", sessions.size(), label);
    asio::post(app.pool(), [sessions = std::move(sessions)]() mutable { sessions.clear(); });
}

void close_sessions_at_exit(App& app) {
    auto state = app.states().find<ComposeState>();
    if (!state) return;
    state->sessions().remove_all().clear();
    state->deadlines().stop();
}

}  // namespace vx::compose
