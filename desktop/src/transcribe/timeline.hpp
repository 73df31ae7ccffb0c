#pragma once
// The job's common time line: every sound track's samples, 16 kHz mono, placed by their times and
// the track's edit, then summed. Pure: the decoded pieces come from whatever reads the file.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "desktop/src/fmp4/boxes.hpp"

namespace vx::transcribe {

using Int128 = __int128;

inline constexpr std::uint32_t k_rate = 16000;
inline constexpr std::int64_t k_units_per_sample = 625;  // 100 ns units
inline constexpr std::uint64_t k_gap_samples = 160;      // 10 ms: smaller jumps close up

// Where a track's sound sits, in samples of the time line.
struct Placement {
    std::optional<std::uint64_t> end;  // only when the edit gives a duration
    Int128 media_start = 0;
    Int128 lead = 0;
};
Placement placement_of(const fmp4::SoundEdit& edit);

// What placing one piece noticed, for the caller to log once per stream.
enum class Noticed : std::uint8_t { nothing, jump_past_end };

class SoundStream {
public:
    // `rate` and `channels` as the reader delivers them; a rate other than 16 kHz is interpolated here.
    // `fill_limit`: no silence is filled past it (the edit's end, else the known total; none: unbounded).
    SoundStream(Placement placement, std::uint32_t rate, std::uint32_t channels,
                std::optional<std::uint64_t> fill_limit);

    bool resampling() const { return resampling_; }

    // One decoded piece: interleaved floats and the time of its first frame (100 ns), none for
    // "right after what came before".
    Noticed take(std::span<const float> interleaved, std::optional<std::int64_t> time);
    // The decoder has nothing more.
    void end_of_stream() { exhausted_ = true; }
    // Fills at most one window of a pending jump's silence, then the piece that followed it.
    void fill_some();

    bool finished() const { return ended_ || (exhausted_ && due_ == 0); }
    bool filling() const { return due_ > 0; }
    // The index just past the last sample held.
    std::uint64_t reach() const { return drained_ + held_count(); }
    std::uint64_t drained() const { return drained_; }
    std::span<const float> held() const { return std::span<const float>(held_).subspan(head_); }
    // Drops the held samples before `position`, which have been mixed.
    void drop_before(std::uint64_t position);

private:
    std::size_t held_count() const { return held_.size() - head_; }
    void append(std::span<const float> samples);
    void check_end();

    std::optional<std::uint64_t> end_;
    Int128 media_start_;
    Int128 lead_;
    std::optional<std::uint64_t> fill_limit_;
    bool resampling_;
    double step_;
    double next_position_ = 0;
    std::uint64_t input_index_ = 0;
    float previous_ = 0;
    std::uint32_t channels_;
    std::vector<float> held_;  // mixed samples leave from the front: `head_` of them are gone
    std::size_t head_ = 0;
    std::vector<float> mono_;
    std::vector<float> waiting_;  // samples placed after a silence still being filled
    std::uint64_t due_ = 0;       // zeros still to fill before `waiting_`
    std::uint64_t drained_ = 0;
    bool exhausted_ = false;
    bool ended_ = false;
};

// Where every stream has delivered up to: the least reach of the unfinished streams, or, when all
// have finished, the greatest reach.
std::uint64_t ready_position(std::span<const SoundStream> streams);
// The plain sum of every stream's samples in [from, to); the mixed samples leave the streams.
std::vector<float> mix(std::span<SoundStream> streams, std::uint64_t from, std::uint64_t to);

}  // namespace vx::transcribe
