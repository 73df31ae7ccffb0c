#include "desktop/src/sound/level_meter.hpp"

#include <algorithm>
#include <cmath>

namespace vx::sound {

void LevelState::add(std::span<const float> samples, std::size_t frames, bool silent) {
    bool has_data = !silent && samples.size() >= frames * 2;
    for (std::size_t i = 0; i < frames; ++i)
        add_frame(has_data ? samples[i * 2] : 0.0f, has_data ? samples[i * 2 + 1] : 0.0f);
}

void LevelState::add_frame(float left, float right) {
    auto i = frame_index + 1;
    // fmax ignores a NaN side in favour of the other.
    auto magnitude = std::min(std::fmax(std::fabs(left), std::fabs(right)), 1.0f);
    if (std::isnan(magnitude)) magnitude = 0.0f;
    if (magnitude >= held_peak || i - held_peak_index > hold_frames) {
        held_peak = magnitude;
        held_peak_index = i;
    }
    // A NaN sample would poison the window's sums; it counts as silence there.
    auto l = static_cast<double>(left), r = static_cast<double>(right);
    if (!std::isnan(l)) sum_left += l * l;
    if (!std::isnan(r)) sum_right += r * r;
    if (++frames_in_window == window_frames) {
        auto level = static_cast<float>(std::sqrt(std::max(sum_left, sum_right) / static_cast<double>(window_frames)));
        level = std::min(level, 1.0f);
        reading = MicReading{level, std::max(held_peak, level)};
        sum_left = sum_right = 0;
        frames_in_window = 0;
    }
    frame_index = i;
}

}  // namespace vx::sound
