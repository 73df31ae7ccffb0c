#pragma once
// A microphone's running level: the root mean square of the louder channel over each 50 ms window,
// and the largest sample magnitude of the last second. Pure; the meter thread feeds it.
#include <cstdint>
#include <optional>
#include <span>

namespace vx::sound {

struct MicReading {
    float level = 0, peak = 0;
    friend bool operator==(const MicReading&, const MicReading&) = default;
};

struct LevelState {
    std::uint64_t window_frames = 2400;
    std::uint64_t hold_frames = 48'000;
    double sum_left = 0, sum_right = 0;
    std::uint64_t frames_in_window = 0;
    std::uint64_t frame_index = 0;  // frames processed; the first frame is 1
    float held_peak = 0;
    std::uint64_t held_peak_index = 0;
    std::optional<MicReading> reading;  // absent until the first window completes

    // Interleaved stereo; `silent` counts `frames` frames of zeros.
    void add(std::span<const float> samples, std::size_t frames, bool silent);
    void add_frame(float left, float right);
};

}  // namespace vx::sound
