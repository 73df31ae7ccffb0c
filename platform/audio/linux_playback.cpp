/*
 * Plays float sound through PulseAudio without a thread of its own: the main loop turns only
 * inside the calls made here, in short non-blocking pumps. open connects, starts the stream and
 * fails unless both are ready in time. After that the caller asks writable_frames for the room and
 * writes sound or silence into it; those calls also keep the connection moving, so they have to
 * come regularly.
 */
#include <pulse/pulseaudio.h>

#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/audio/linux_pulse.hpp"
#include "platform/audio/playback.hpp"

namespace vx::platform::audio {

namespace {

using pulse::Clock;
using pulse::ContextFree;
using pulse::MainloopFree;
using pulse::StreamFree;

CommandFailure sound_failure(std::string_view what) { return failure(FailureKind::io, std::string(what)); }

}  // namespace

// Each of the first three members is made on the one before it. open drops a State on its failure
// paths without ~PlaybackStream, and reverse destruction then frees stream, context and loop in
// turn, so the order of declaration matters.
struct PlaybackStream::State {
    std::unique_ptr<pa_mainloop, MainloopFree> loop{pa_mainloop_new()};
    std::unique_ptr<pa_context, ContextFree> context;
    std::unique_ptr<pa_stream, StreamFree> stream;
    std::vector<float> silence;

    // Handles whatever the server has sent, without blocking.
    bool pump() {
        // Stops at 0, when nothing is left to handle, and on a negative result alike; a broken
        // connection shows in the context and stream states.
        for (int handled; (handled = pa_mainloop_iterate(loop.get(), 0, nullptr)) > 0;) {
        }
        return true;
    }

    std::string context_error() const { return pa_strerror(pa_context_errno(context.get())); }

    // Pumps until `ready` answers true or false, or the deadline passes (nullopt).
    template <class Ready>
    std::optional<bool> wait(Ready ready, Clock::time_point deadline) {
        // `ready` is asked before the clock, so even a passed deadline gets one try. An answer of
        // false ends the wait as well; only nullopt goes on. The sleep keeps the non-blocking pump
        // from spinning.
        for (;;) {
            pump();
            if (auto answer = ready()) return answer;
            if (Clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

PlaybackStream::PlaybackStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
PlaybackStream::~PlaybackStream() {
    if (!state_) return;
    state_->stream.reset();
    state_->context.reset();
}

Result<std::unique_ptr<PlaybackStream>> PlaybackStream::open(std::string_view name, std::chrono::milliseconds buffer,
                                                             std::chrono::milliseconds deadline) {
    auto until = Clock::now() + deadline;
    auto state = std::make_unique<State>();
    if (!state->loop) return std::unexpected(sound_failure("the sound server's loop could not be made"));
    std::string title(name);
    state->context.reset(pa_context_new(pa_mainloop_get_api(state->loop.get()), title.c_str()));
    if (!state->context) return std::unexpected(sound_failure("the sound server could not be reached"));
    // NOAUTOSPAWN: with no server running this fails instead of starting one.
    if (pa_context_connect(state->context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return std::unexpected(
            sound_failure(fmt::format("the sound server could not be reached: {}", state->context_error())));
    auto connected = state->wait(
        [&]() -> std::optional<bool> {
            auto s = pa_context_get_state(state->context.get());
            if (s == PA_CONTEXT_READY) return true;
            if (!PA_CONTEXT_IS_GOOD(s)) return false;
            return std::nullopt;
        },
        until);
    if (!connected) return std::unexpected(sound_failure("the sound server did not answer in time"));
    if (!*connected)
        return std::unexpected(
            sound_failure(fmt::format("the sound server could not be reached: {}", state->context_error())));

    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, k_playback_rate, k_playback_channels};
    state->stream.reset(pa_stream_new(state->context.get(), title.c_str(), &spec, nullptr));
    if (!state->stream)
        return std::unexpected(
            sound_failure(fmt::format("the sound output could not be made: {}", state->context_error())));
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // With ADJUST_LATENCY this is the aim for the whole delay, the device's own buffer included.
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(buffer.count()) * 1000, &spec));
    // All ones makes this equal to tlength, so nothing is heard until about that much has been
    // written.
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_playback(state->stream.get(), nullptr, &attr, flags, nullptr, nullptr) < 0)
        return std::unexpected(
            sound_failure(fmt::format("the sound output could not start: {}", state->context_error())));
    auto running = state->wait(
        [&]() -> std::optional<bool> {
            auto s = pa_stream_get_state(state->stream.get());
            if (s == PA_STREAM_READY) return true;
            if (!PA_STREAM_IS_GOOD(s)) return false;
            return std::nullopt;
        },
        until);
    if (!running) return std::unexpected(sound_failure("the sound output did not start in time"));
    if (!*running)
        return std::unexpected(
            sound_failure(fmt::format("the sound output could not start: {}", state->context_error())));
    return std::unique_ptr<PlaybackStream>(new PlaybackStream(std::move(state)));
}

Result<std::size_t> PlaybackStream::writable_frames() {
    // Takes in the server's latest requests first, as they raise the writable size and bring news
    // of a failed stream.
    state_->pump();
    if (pa_stream_get_state(state_->stream.get()) != PA_STREAM_READY)
        return std::unexpected(sound_failure(fmt::format("the sound output stopped: {}", state_->context_error())));
    auto bytes = pa_stream_writable_size(state_->stream.get());
    if (bytes == static_cast<std::size_t>(-1))
        return std::unexpected(sound_failure(fmt::format("the sound output stopped: {}", state_->context_error())));
    return bytes / (sizeof(float) * k_playback_channels);
}

namespace {

// The null free callback makes the library copy the data, so the caller may reuse its buffer at
// once. The span counts floats, not frames, and must hold whole frames.
Result<void> write_at(PlaybackStream::State& state, std::span<const float> frames, pa_seek_mode_t seek) {
    if (frames.empty()) return {};
    if (pa_stream_write(state.stream.get(), frames.data(), frames.size_bytes(), nullptr, 0, seek) < 0)
        return std::unexpected(sound_failure(fmt::format("the sound output stopped: {}", state.context_error())));
    state.pump();
    return {};
}

}  // namespace

Result<void> PlaybackStream::write(std::span<const float> frames) {
    return write_at(*state_, frames, PA_SEEK_RELATIVE);
}

// Starts at the server's read position, over sound queued but not yet played; plain write adds
// after what is queued.
Result<void> PlaybackStream::write_from_next(std::span<const float> frames) {
    return write_at(*state_, frames, PA_SEEK_RELATIVE_ON_READ);
}

Result<void> PlaybackStream::write_silence(std::size_t frames) {
    // The vector stays in State so its memory is reused between calls. Zero frames leave it empty,
    // and nothing is written.
    state_->silence.assign(frames * k_playback_channels, 0.0f);
    return write(state_->silence);
}

}  // namespace vx::platform::audio
