#include "desktop/src/sound/mixer.hpp"

#include <algorithm>
#include <cmath>

namespace vx::sound {

std::int64_t frame_position(std::int64_t take_time_100ns) {
    auto product = static_cast<__int128>(take_time_100ns) * k_rate + 5'000'000;
    // Floor division: a take time before 0 still rounds down, as the mix's look-behind needs.
    auto quotient = product / 10'000'000;
    if (product % 10'000'000 < 0) --quotient;
    return static_cast<std::int64_t>(quotient);
}

void append_packet(MixerState& mixer, std::size_t ring_index, const PlacedPacket& packet) {
    if (ring_index >= mixer.rings.size()) return;
    auto& ring = mixer.rings[ring_index];
    if (ring.lost) return;
    auto frames = static_cast<std::int64_t>(packet.frames);
    auto position = packet.position;
    if (ring.expected && std::llabs(*ring.expected - position) <= k_jitter_frames) position = *ring.expected;
    ring.expected = position + frames;

    auto floor = mixer.frames_mixed;
    if (!ring.frames.empty()) floor = std::max(floor, ring.end());
    auto skip = std::clamp<std::int64_t>(floor - position, 0, frames);
    if (skip == frames) return;
    position += skip;

    if (ring.frames.empty() || position - ring.end() > k_ring_frames) {
        ring.frames.clear();
        ring.front = position;
    } else {
        ring.frames.resize(ring.frames.size() + static_cast<std::size_t>(position - ring.end()));
    }
    bool has_data = packet.samples.size() >= packet.frames * 2;
    for (auto i = static_cast<std::size_t>(skip); i < packet.frames; ++i)
        ring.frames.push_back(has_data ? StereoFrame{packet.samples[i * 2], packet.samples[i * 2 + 1]} : StereoFrame{});

    if (auto excess = static_cast<std::int64_t>(ring.frames.size()) - k_ring_frames; excess > 0) {
        ring.frames.erase(ring.frames.begin(), ring.frames.begin() + excess);
        ring.front += excess;
    }
}

std::vector<StereoFrame> mix_block(MixerState& mixer, std::int64_t target) {
    auto n = std::max<std::int64_t>(0, target - mixer.frames_mixed);
    n -= n % k_block_frames;
    std::vector<StereoFrame> block(static_cast<std::size_t>(n));
    auto w = mixer.frames_mixed;
    for (auto& ring : mixer.rings) {
        // Frames whose place was already written came too late.
        while (!ring.frames.empty() && ring.front < w) {
            ring.frames.pop_front();
            ++ring.front;
        }
        if (ring.frames.empty()) ring.front = w;
        auto offset = ring.front - w;
        auto k = offset > n ? 0 : std::min<std::int64_t>(static_cast<std::int64_t>(ring.frames.size()), n - offset);
        for (std::int64_t j = 0; j < k; ++j) {
            auto& into = block[static_cast<std::size_t>(offset + j)];
            into.left += ring.frames[static_cast<std::size_t>(j)].left;
            into.right += ring.frames[static_cast<std::size_t>(j)].right;
        }
        ring.frames.erase(ring.frames.begin(), ring.frames.begin() + k);
        ring.front += k;
    }
    for (auto& frame : block) {
        frame.left = soft_clip(frame.left);
        frame.right = soft_clip(frame.right);
    }
    mixer.frames_mixed += n;
    return block;
}

float soft_clip(float sample) {
    if (std::isnan(sample)) return 0.0f;
    constexpr float knee = 0.8f;
    // One step below the float nearest 0.2: what 1 − 0.8 gives in single precision.
    constexpr float headroom = 1.0f - knee;
    auto magnitude = std::fabs(sample);
    if (magnitude <= knee) return sample;
    // tanh of +inf is 1, so infinities land on ±(0.8 + h).
    auto bent = std::fabs(knee + headroom * std::tanh((magnitude - knee) / headroom));
    return std::copysign(bent, sample);
}

std::int16_t to_pcm16(float sample) {
    if (std::isnan(sample)) return 0;
    auto scaled = std::round(std::clamp(sample, -1.0f, 1.0f) * 32767.0f);
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

std::vector<std::int16_t> to_pcm16(std::span<const StereoFrame> block) {
    std::vector<std::int16_t> samples;
    samples.reserve(block.size() * 2);
    for (const auto& frame : block) {
        samples.push_back(to_pcm16(frame.left));
        samples.push_back(to_pcm16(frame.right));
    }
    return samples;
}

}  // namespace vx::sound
