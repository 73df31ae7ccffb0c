/*
 * Records sound through PulseAudio and reads or sets a microphone's level. open_sound_source
 * connects, picks a device, starts a record stream and hands connection and stream together to a
 * PulseSource, whose drain then runs that connection and stamps each packet with a time. The two
 * volume calls keep nothing: each makes its own connection, looks the source up and drops the
 * connection on return. Within a call, one deadline is fixed at the start and shared by the steps
 * that wait, so a slow connect leaves less time for the rest.
 */
#include <time.h>

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "platform/audio/capture.hpp"
#include "platform/audio/linux_pulse.hpp"

namespace vx::platform::audio {

namespace {

using pulse::Clock;
using pulse::Connection;

constexpr std::size_t k_frame_bytes = sizeof(float) * k_capture_channels;
constexpr const char* k_default_source = "@DEFAULT_SOURCE@";
// The server's own name for the default output's monitor, followed when the default changes
// before the stream starts.
constexpr const char* k_default_monitor = "@DEFAULT_MONITOR@";

// Multiplies before dividing to keep the fraction until the end: 480 frames give 100'000 (10 ms),
// 1 frame gives 208. drain passes a running total rather than adding up converted pieces, so the
// rounding does not build up within one drain.
std::int64_t frames_to_100ns(std::int64_t frames) { return frames * 10'000'000 / k_capture_rate; }

// Owns its connection along with the stream, so closing one source leaves others alone. Made only
// with a stream that has reached the ready state.
class PulseSource final : public SoundSource {
public:
    PulseSource(std::unique_ptr<Connection> connection, std::unique_ptr<pa_stream, pulse::StreamFree> stream,
                std::string label)
        : connection_(std::move(connection)), stream_(std::move(stream)), label_(std::move(label)) {}

    // The stream was made on the connection's context, so it is released first.
    ~PulseSource() override {
        stream_.reset();
        connection_.reset();
    }

    const std::string& label() const override { return label_; }

    std::expected<void, SourceFailure> drain(std::chrono::milliseconds wait,
                                             const std::function<void(const SoundPacket&)>& take) override {
        auto deadline = Clock::now() + wait;
        for (;;) {
            if (auto gone = ended()) return std::unexpected(*gone);
            auto readable = pa_stream_readable_size(stream_.get());
            if (readable == static_cast<std::size_t>(-1))
                return std::unexpected(SourceFailure{SourceEnd::failed, connection_->error_text()});
            if (readable > 0) break;
            auto left = deadline - Clock::now();
            // Running out of time is not an error. With a `wait` of zero the connection is never
            // run here, so only sound already received is handed over.
            if (left <= Clock::duration::zero()) return {};
            connection_->run_once(std::chrono::duration_cast<std::chrono::microseconds>(left));
        }
        auto now = monotonic_100ns();
        // The connection has not run since the size was checked above, so this is that same size
        // and not the error value. 3'840 bytes are 480 frames, which puts `latest` 10 ms before
        // now.
        auto waiting_frames = static_cast<std::int64_t>(pa_stream_readable_size(stream_.get()) / k_frame_bytes);
        // The sound waiting was captured at the latest just before now, one frame after another;
        // the server may hand it over late and in bursts, which only makes that bound later than
        // the truth. So the stream keeps one running timeline: it follows on from the last packet
        // while the bound allows, moves earlier when the bound is earlier, and starts afresh after
        // a break. (The server's own latency figure is no help: for the first second or so of a
        // record stream its interpolation reads hundreds of milliseconds too high.)
        auto latest = now - frames_to_100ns(waiting_frames);
        auto first_time = latest;
        // With next_time_ at 10'000'000: a bound of 10'300'000 is 30 ms later, so the packet keeps
        // 10'000'000; 9'900'000 is earlier and is taken; 12'500'000 is 250 ms later, past the
        // break, and is taken too.
        if (next_time_ && latest >= *next_time_ && latest - *next_time_ <= k_break_100ns) first_time = *next_time_;
        std::int64_t frames_before = 0;
        for (;;) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream_.get(), &data, &bytes) < 0)
                return std::unexpected(SourceFailure{SourceEnd::failed, connection_->error_text()});
            // Zero bytes means the buffer is empty, and nothing may be dropped then. A hole also
            // has null data but a size above zero, so the size, not the pointer, has to end the
            // loop.
            if (bytes == 0) break;
            SoundPacket packet;
            packet.frames = bytes / k_frame_bytes;
            packet.time_100ns = first_time + frames_to_100ns(frames_before);
            packet.silent = data == nullptr;
            if (data) packet.samples = {static_cast<const float*>(data), packet.frames * k_capture_channels};
            // `samples` points into the stream's own buffer, which the drop below releases, so
            // `take` has to run before it and must copy what it wants to keep.
            if (packet.frames > 0) take(packet);
            // Holes count as well, so the packets after one keep their true distance from it.
            frames_before += static_cast<std::int64_t>(packet.frames);
            if (pa_stream_drop(stream_.get()) < 0)
                return std::unexpected(SourceFailure{SourceEnd::failed, connection_->error_text()});
        }
        next_time_ = first_time + frames_to_100ns(frames_before);
        return {};
    }

private:
    // A lost connection and a dead stream are both reported as went_away; `failed` is left for
    // stream calls in drain that return an error.
    std::optional<SourceFailure> ended() const {
        if (!connection_->is_ready()) return SourceFailure{SourceEnd::went_away, connection_->error_text()};
        auto state = pa_stream_get_state(stream_.get());
        // A stream that may not move is killed by the server when its device goes.
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
            return SourceFailure{SourceEnd::went_away, connection_->error_text()};
        return std::nullopt;
    }

    std::unique_ptr<Connection> connection_;
    std::unique_ptr<pa_stream, pulse::StreamFree> stream_;
    std::string label_;
    // Where the next packet follows on; a later bound than this by more than a break starts afresh.
    std::optional<std::int64_t> next_time_;
    // 200 ms in 100-ns units.
    static constexpr std::int64_t k_break_100ns = 2'000'000;
};

CommandFailure open_failure(SourceKind kind, std::string_view why) {
    return failure(FailureKind::capture, kind == SourceKind::microphone
                                             ? fmt::format("the microphone could not be opened: {}", why)
                                             : fmt::format("the system sound could not be recorded: {}", why));
}

std::unique_ptr<Connection> connect_or(std::string_view stream_name, Clock::time_point deadline, std::string& error) {
    return Connection::connect(std::string(stream_name), deadline, error);
}

}  // namespace

// Whole seconds and the rest are scaled apart, the latter cut to 100 ns: 2 s and 345'678'950 ns
// give 23'456'789.
std::int64_t monotonic_100ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 10'000'000 + now.tv_nsec / 100;
}

Result<OpenedSource> open_sound_source(const SourceRequest& request, std::chrono::milliseconds deadline_in) {
    auto deadline = Clock::now() + deadline_in;
    std::string error;
    auto connection = connect_or(request.stream_name, deadline, error);
    if (!connection) return std::unexpected(open_failure(request.kind, error));

    OpenedSource opened;
    std::string device = request.kind == SourceKind::system_sound ? k_default_monitor : k_default_source;
    if (request.kind == SourceKind::microphone && request.microphone_id) {
        auto lookup = pulse::look_up_source(*connection, *request.microphone_id, deadline);
        // The text itself decides: an unanswered lookup ends the open only with this exact error.
        // After any other failed lookup the default microphone is recorded and the reason goes
        // back to the caller, so a change of wording on one side would turn a timeout into a
        // fallback.
        if (!lookup.answered && lookup.error == "the sound server did not answer in time")
            return std::unexpected(open_failure(request.kind, lookup.error));
        if (lookup.facts) device = lookup.facts->name;
        else opened.fallback_reason = lookup.error;
    }

    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, k_capture_rate, k_capture_channels};
    std::unique_ptr<pa_stream, pulse::StreamFree> stream(
        pa_stream_new(connection->context(), request.stream_name.c_str(), &spec, nullptr));
    if (!stream) return std::unexpected(open_failure(request.kind, connection->error_text()));
    // One second is 48'000 frames of 8 bytes, 384'000 bytes, so the default 200 ms buffer is
    // 76'800 bytes and the 20 ms fragment 7'680.
    auto bytes_of = [&](std::chrono::milliseconds span) {
        return static_cast<std::uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(span.count()) * 1000, &spec));
    };
    pa_buffer_attr attr{};
    attr.maxlength = bytes_of(request.buffer);
    attr.fragsize = bytes_of(request.fragment);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    // Without adjusted latency the server hands sound over in blocks of about two seconds.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream.get(), device.c_str(), &attr, flags) < 0)
        return std::unexpected(open_failure(request.kind, connection->error_text()));
    auto* raw = stream.get();
    // Any state but CREATING ends the wait, failure included, so the state is tested again below.
    bool settled = connection->wait_until([&] { return pa_stream_get_state(raw) != PA_STREAM_CREATING; }, deadline);
    if (!settled)
        return std::unexpected(open_failure(request.kind, connection->is_ready()
                                                              ? "the sound server did not answer in time"
                                                              : connection->error_text()));
    if (pa_stream_get_state(raw) != PA_STREAM_READY)
        return std::unexpected(open_failure(request.kind, connection->error_text()));

    std::string label = "the system sound of the output device";
    if (request.kind == SourceKind::microphone) {
        // The name comes from the stream, not the request, so after a fallback the label shows the
        // device really recorded.
        const char* name = pa_stream_get_device_name(raw);
        label = fmt::format("the microphone {}", name ? name : "");
    }
    opened.source = std::make_unique<PulseSource>(std::move(connection), std::move(stream), std::move(label));
    return opened;
}

std::optional<float> read_input_volume(const std::optional<std::string>& microphone_id,
                                       std::chrono::milliseconds deadline_in) {
    auto deadline = Clock::now() + deadline_in;
    std::string error;
    auto connection = Connection::connect(std::string(identity::kProductName), deadline, error);
    if (!connection) return std::nullopt;
    auto lookup = pulse::look_up_source(*connection, microphone_id.value_or(k_default_source), deadline);
    if (!lookup.facts) return std::nullopt;
    // PA_VOLUME_NORM is 65'536: a loudest channel at 32'768 reads 0.5, and one boosted to 98'304
    // gives 1.5, cut to 1 below.
    auto level = static_cast<float>(pa_cvolume_max(&lookup.facts->volume)) / static_cast<float>(PA_VOLUME_NORM);
    if (!std::isfinite(level)) return std::nullopt;
    return std::min(level, 1.0f);
}

std::expected<void, VolumeFailure> write_input_volume(const std::optional<std::string>& microphone_id, float volume,
                                                      std::chrono::milliseconds deadline_in) {
    auto deadline = Clock::now() + deadline_in;
    std::string error;
    auto connection = Connection::connect(std::string(identity::kProductName), deadline, error);
    if (!connection) return std::unexpected(VolumeFailure{VolumeRefusal::not_connected, error});
    auto lookup = pulse::look_up_source(*connection, microphone_id.value_or(k_default_source), deadline);
    if (!lookup.facts) return std::unexpected(VolumeFailure{VolumeRefusal::not_connected, lookup.error});
    auto levels = lookup.facts->volume;
    auto target = static_cast<pa_volume_t>(std::lround(std::clamp(volume, 0.0f, 1.0f) * PA_VOLUME_NORM));
    if (!pa_cvolume_valid(&levels)) pa_cvolume_set(&levels, 1, target);
    // Scales by the loudest channel: 32'768 and 16'384 with `volume` 1 become 65'536 and 32'768.
    // If all are at zero, they are all set to the target.
    pa_cvolume_scale(&levels, target);

    struct Answer {
        bool done = false;
        bool ok = false;
    } answer;
    // Uses the name the lookup gave back, so the change goes to the source whose levels were read,
    // even if the default moves meanwhile.
    auto* operation = pa_context_set_source_volume_by_name(
        connection->context(), lookup.facts->name.c_str(), &levels,
        [](pa_context*, int success, void* data) {
            auto* a = static_cast<Answer*>(data);
            a->ok = success != 0;
            a->done = true;
        },
        &answer);
    if (!operation) return std::unexpected(VolumeFailure{VolumeRefusal::refused, connection->error_text()});
    pulse::Operation held(operation);
    if (!connection->wait_until([&] { return answer.done; }, deadline))
        return std::unexpected(VolumeFailure{VolumeRefusal::refused, connection->is_ready()
                                                                         ? "the sound server did not answer in time"
                                                                         : connection->error_text()});
    if (!answer.ok) return std::unexpected(VolumeFailure{VolumeRefusal::refused, connection->error_text()});
    return {};
}

}  // namespace vx::platform::audio
