/*
 * Records one take on the calling thread, from opening the microphone to closing the sound file.
 * Each turn of the loop drains the source for a short time, converts the samples to 16-bit and
 * writes them. The `ready` promise is fulfilled after the first successful write and `done` after
 * the file is closed, and every path through the function fulfils both, so the waiting side gets a
 * reason instead of running into its limit.
 */
#include "desktop/src/voice_over/recorder.hpp"

#include <chrono>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "common/log/log.hpp"
#include "desktop/src/sound/mixer.hpp"
#include "desktop/src/voice_over/rules.hpp"
#include "platform/encode/sound_file.hpp"

namespace vx::voice_over {

namespace {

constexpr auto k_cycle = std::chrono::milliseconds(20);
// Room for 2,400 stereo frames, 50 ms at 48 kHz, so an ordinary 20 ms cycle does not have to grow
// the buffer.
constexpr std::size_t k_first_buffer_values = 4'800;

auto recorder_log() { return log::get("vestrolux_lib::capture::voice_over::imp"); }

CommandFailure did_not_start() { return failure(FailureKind::capture, "the microphone did not start"); }

}  // namespace

MicrophoneOpener server_microphone() {
    return [](const std::optional<std::string>& device_id) -> Result<platform::audio::OpenedSource> {
        return platform::audio::open_sound_source({.kind = platform::audio::SourceKind::microphone,
                                                   .microphone_id = device_id,
                                                   .stream_name = "Vestrolux voice-over"},
                                                  std::chrono::seconds(5));
    };
}

void record_voice_over(RecorderJob job) {
    auto opened = job.opener(job.device_id);
    if (!opened) {
        job.ready.set_value(std::unexpected(opened.error()));
        job.done.set_value(std::unexpected(opened.error()));
        return;
    }
    if (opened->fallback_reason)
        recorder_log()->warn("capture: microphone {} not found ({}); recording the default one",
                             job.device_id.value_or(""), *opened->fallback_reason);
    auto file = platform::encode::SoundFile::create(job.working_path);
    if (!file) {
        auto opening =
            failure(FailureKind::capture, fmt::format("the voice-over file could not be opened: {}", file.error()));
        job.ready.set_value(std::unexpected(opening));
        job.done.set_value(std::unexpected(opening));
        return;
    }
    auto& source = *opened->source;
    auto& writer = **file;

    std::vector<float> cycle;
    cycle.reserve(k_first_buffer_values);
    std::vector<std::int16_t> pcm;
    std::optional<CommandFailure> write_failure;
    bool ready_sent = false;
    for (;;) {
        // Read before draining, so a stop request is followed by one more drain and the sound up
        // to it still reaches the file.
        bool stopping = job.stop->load();
        cycle.clear();
        std::optional<std::int64_t> first_packet;
        bool first = true;
        auto drained = source.drain(k_cycle, [&](const platform::audio::SoundPacket& packet) {
            // Only the first packet of a cycle counts, since its time marks where the written
            // sound begins. A time of 0 is treated as none, even if later packets have one.
            if (first && packet.time_100ns != 0) first_packet = packet.time_100ns;
            first = false;
            // A silent or short packet becomes zeros of the same length, for example 960 values
            // for 480 frames, so the file keeps pace with the recording.
            if (packet.silent || packet.samples.size() < packet.frames * 2) {
                cycle.resize(cycle.size() + (packet.frames * 2), 0.0f);
                return;
            }
            cycle.insert(cycle.end(), packet.samples.begin(),
                         packet.samples.begin() + static_cast<std::ptrdiff_t>(packet.frames * 2));
        });
        // Written before `drained` is checked, so sound delivered just before the microphone went
        // away is kept.
        if (!cycle.empty()) {
            pcm.resize(cycle.size());
            for (std::size_t i = 0; i < cycle.size(); ++i) pcm[i] = sound::to_pcm16(cycle[i]);
            if (auto written = writer.write(pcm); !written) {
                write_failure = failure(FailureKind::capture,
                                        fmt::format("the recording's sound could not be written: {}", written.error()));
                break;
            }
            if (!ready_sent) {
                job.ready.set_value(first_packet);
                ready_sent = true;
            }
        }
        // Tested before the lost microphone: once a stop was asked for, a loss in the last cycle
        // is not announced.
        if (stopping) break;
        if (!drained) {
            recorder_log()->warn("voice-over: the microphone went away mid-take");
            // Before the ready message the loss is reported through `ready` instead.
            if (ready_sent && job.ended) job.ended();
            break;
        }
    }

    opened->source.reset();
    // The file is closed after a failed write too, but the write failure is the one reported
    // below.
    auto finished = writer.finish();
    if (!ready_sent) job.ready.set_value(std::unexpected(did_not_start()));
    if (write_failure) {
        job.done.set_value(std::unexpected(*write_failure));
        return;
    }
    if (!finished) {
        job.done.set_value(std::unexpected(
            failure(FailureKind::capture, fmt::format("the voice-over could not be saved: {}", finished.error()))));
        return;
    }
    job.done.set_value(duration_ms(writer.frames_written()));
}

}  // namespace vx::voice_over
