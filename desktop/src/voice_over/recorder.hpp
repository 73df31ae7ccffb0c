#pragma once
// The thread "vx-voice-over" that records one voice-over take: it opens the microphone, writes its
// sound as AAC into the take's working file, says once that the microphone is running (only after
// the first sound is in the file), and records until it is told to stop or the microphone goes
// away; then it closes the file and reports how long the take is.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "common/result/result.hpp"
#include "platform/audio/capture.hpp"

namespace vx::voice_over {

// Opens the take's microphone; tests hand in a scripted source instead of the sound server.
using MicrophoneOpener =
    std::function<Result<platform::audio::OpenedSource>(const std::optional<std::string>& device_id)>;
MicrophoneOpener server_microphone();

// The ready message: the monotonic time (100-ns units) of the first packet in the file, when the
// source gave one.
using Ready = Result<std::optional<std::int64_t>>;
// The final result: the milliseconds of sound in the file.
using Done = Result<std::uint64_t>;

struct RecorderJob {
    std::promise<Ready> ready;
    std::promise<Done> done;
    std::filesystem::path working_path;
    std::optional<std::string> device_id;
    std::shared_ptr<std::atomic<bool>> stop;
    // Called at most once, on this thread, when the microphone goes away after the ready message.
    std::function<void()> ended;
    MicrophoneOpener opener;
};

// The thread's body. Every outcome travels through the promises and `ended`.
void record_voice_over(RecorderJob job);

}  // namespace vx::voice_over
