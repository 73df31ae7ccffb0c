#pragma once
// Cutting a job's mixed 16 kHz mono sound into windows of at most 30 s, in the middle of a pause
// where one is found, else at the quietest quarter second of the last 10 s. Chunks of any length
// give the same windows: the scan position and the quiet-frame count carry over between feeds.
#include <cstdint>
#include <span>
#include <vector>

#include "desktop/src/whisper/api.hpp"

namespace vx::transcribe {

using whisper::AudioWindow;

inline constexpr std::uint64_t k_max_window = 480000;  // 30 s
inline constexpr std::uint64_t k_search_span = 160000; // 10 s
inline constexpr std::uint64_t k_frame = 4000;         // 250 ms
inline constexpr std::uint64_t k_quiet_frames = 4;     // 1 s of quiet frames make a pause
inline constexpr std::uint64_t k_min_cut = 48000;      // 3 s
inline constexpr float k_quiet_rms = 0.006F;
inline constexpr float k_silent_window_rms = 0.0018F;

class WindowChunker {
public:
    WindowChunker();

    // Appends every window the chunk completes to `windows`, in time order.
    void feed(std::span<const float> samples, std::vector<AudioWindow>& windows);
    // The pending rest as the last window, if any.
    void flush(std::vector<AudioWindow>& windows);

    // The window of the first `count` pending samples (1 to pending().size()); its samples are
    // dropped when it is silent, its start and length stay.
    AudioWindow cut(std::size_t count);

    std::span<const float> pending() const { return pending_; }
    std::uint64_t start() const { return start_; }

private:
    void cut_forced(std::vector<AudioWindow>& windows);

    std::vector<float> pending_;
    std::uint64_t start_ = 0;
    std::uint64_t scan_ = 0;
    std::uint64_t quiet_count_ = 0;
};

}  // namespace vx::transcribe
