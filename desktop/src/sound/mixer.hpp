#pragma once
// The take's sound track from up to two sources: each capture thread lays its packets on the take
// timeline in a ring of its own, and the mix thread sums whole 10 ms blocks of every ring into the
// track, soft-clipped and converted to 16-bit samples. The track runs at 48,000 stereo frames a
// second with the pauses cut out.
//
// Positions are frame indices on the take timeline. One lock (SoundMixer::lock) guards the rings
// and frames_mixed; it is never held together with the take clock's lock.
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace vx::sound {

inline constexpr std::int64_t k_rate = 48'000;
inline constexpr std::int64_t k_block_frames = 480;
// A ring keeps at most one second; a gap of up to one second is filled with silence.
inline constexpr std::int64_t k_ring_frames = 48'000;
// Packets up to 20 ms off where the previous one ended continue it seamlessly.
inline constexpr std::int64_t k_jitter_frames = 960;

struct StereoFrame {
    float left = 0, right = 0;
    friend bool operator==(const StereoFrame&, const StereoFrame&) = default;
};

struct SourceRing {
    std::optional<std::int64_t> expected;  // where the next packet should begin; absent before the first
    std::deque<StereoFrame> frames;
    std::int64_t front = 0;  // position of frames.front()
    bool lost = false;       // its device went away; nothing more is appended

    std::int64_t end() const { return front + static_cast<std::int64_t>(frames.size()); }
};

struct MixerState {
    std::vector<SourceRing> rings;
    std::int64_t frames_mixed = 0;  // also where the next block begins
};

struct SoundMixer {
    explicit SoundMixer(std::size_t sources) { state.rings.resize(sources); }
    std::mutex lock;
    MixerState state;
};

// The frame a take time (100-ns units) falls on: rounded to the nearest frame, halves up.
std::int64_t frame_position(std::int64_t take_time_100ns);

// One captured packet at `position`; `samples` interleaved left/right, or empty when the packet is
// silent (its `frames` are then appended as zeros).
struct PlacedPacket {
    std::int64_t position = 0;
    std::size_t frames = 0;
    std::span<const float> samples;
};
// Appends under the rules the mix relies on (seamless jitter, overlap trimmed, gaps up to a second
// filled, a longer gap restarting the ring, at most a second kept). Caller holds the lock.
void append_packet(MixerState& mixer, std::size_t ring_index, const PlacedPacket& packet);

// The block from frames_mixed up to `target` (whole 10 ms blocks, rounded down), summed over every
// ring and soft-clipped; advances frames_mixed. Caller holds the lock.
std::vector<StereoFrame> mix_block(MixerState& mixer, std::int64_t target);

// Leaves |x| ≤ 0.8 alone and bends louder samples smoothly towards 1; NaN becomes 0.
float soft_clip(float sample);
// Clamped to ±1, scaled by 32767, rounded half away from zero; total over every float.
std::int16_t to_pcm16(float sample);
// Interleaved 16-bit samples of a block.
std::vector<std::int16_t> to_pcm16(std::span<const StereoFrame> block);

}  // namespace vx::sound
