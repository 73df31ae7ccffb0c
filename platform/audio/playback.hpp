#pragma once
// Sound output to the default device: one stream of 48 kHz stereo float frames, fed by its owner
// in small pieces. Every call returns within its deadline; nothing here waits on the sound server
// without one.
//
// One thread owns a PlaybackStream and makes every call on it.
#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "common/result/result.hpp"

namespace vx::platform::audio {

inline constexpr int k_playback_rate = 48'000;
inline constexpr int k_playback_channels = 2;

class PlaybackStream {
public:
    // Connects to the sound server and starts a stream that holds about `buffer` of sound. Fails
    // (kind `io`) when no server answers, or the stream is not running, within `deadline`.
    static Result<std::unique_ptr<PlaybackStream>> open(std::string_view name, std::chrono::milliseconds buffer,
                                                        std::chrono::milliseconds deadline);
    ~PlaybackStream();
    PlaybackStream(const PlaybackStream&) = delete;
    PlaybackStream& operator=(const PlaybackStream&) = delete;

    // Frames the stream takes now without waiting. Handles the server's messages first.
    Result<std::size_t> writable_frames();
    // Interleaved stereo; at most writable_frames() frames.
    Result<void> write(std::span<const float> frames);
    // Interleaved stereo, over what the stream holds, from the next frame the server plays; up to the
    // server's limit for a stream (some seconds), which then plays it all on its own clock. Nothing of
    // it is lost to a stream that ran dry: frames written behind the server's read position would be.
    Result<void> write_from_next(std::span<const float> frames);
    Result<void> write_silence(std::size_t frames);

    struct State;

private:
    explicit PlaybackStream(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace vx::platform::audio
