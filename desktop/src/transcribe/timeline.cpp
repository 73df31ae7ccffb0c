/*
 * Places each track's decoded pieces on one 16 kHz time line and sums the tracks. A stream turns a
 * piece into mono samples, finds its position from its time and the track's edit, and holds the
 * samples until they are mixed. A long jump is filled with silence in steps, and while one is
 * pending, new pieces are ignored, so fill_some has to run until filling() is false. Mixing drops
 * what it has passed, so ranges must be asked for in rising order, each ending no later than
 * ready_position to be complete.
 */
#include "desktop/src/transcribe/timeline.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "desktop/src/transcribe/windows.hpp"

namespace vx::transcribe {

namespace {

constexpr Int128 k_int128_max = ~(Int128{1} << 127);
constexpr Int128 k_int128_min = Int128{1} << 127;

// Seconds to samples, rounded half away from zero, saturating at the 128-bit limits.
Int128 samples_of(double seconds) {
    double samples = std::round(seconds * k_rate);
    // NaN fails both range tests below and would reach the cast, which is undefined for it.
    if (std::isnan(samples)) return 0;
    // The bounds lie just inside the 128-bit limits (about 1.701e38), so the cast stays in range.
    if (samples >= 1.7e38) return k_int128_max;
    if (samples <= -1.7e38) return k_int128_min;
    return static_cast<Int128>(samples);
}

// The sign of b is tested first, so the subtraction in the limit test cannot itself overflow.
Int128 add_saturating(Int128 a, Int128 b) {
    if (b > 0 && a > k_int128_max - b) return k_int128_max;
    if (b < 0 && a < k_int128_min - b) return k_int128_min;
    return a + b;
}

std::uint64_t to_u64(Int128 value) {
    if (value <= 0) return 0;
    if (value >= Int128{std::numeric_limits<std::uint64_t>::max()}) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

}  // namespace

Placement placement_of(const fmp4::SoundEdit& edit) {
    Placement placement;
    placement.media_start = samples_of(edit.media_start_s);
    placement.lead = samples_of(edit.leading_empty_s);
    // The end counts the lead: 0.5 s empty and a 2 s segment give 8000 + 32000 = 40000.
    if (edit.first_segment_s) placement.end = to_u64(add_saturating(placement.lead, samples_of(*edit.first_segment_s)));
    return placement;
}

// Zero rate or channels become 1, which keeps step_ above zero and the frame division defined.
// step_ is input samples per output sample: 48000 Hz gives 3, 8000 Hz gives 0.5.
SoundStream::SoundStream(Placement placement, std::uint32_t rate, std::uint32_t channels,
                         std::optional<std::uint64_t> fill_limit)
    : end_(placement.end),
      media_start_(placement.media_start),
      lead_(placement.lead),
      fill_limit_(fill_limit),
      resampling_(rate != k_rate),
      step_(static_cast<double>(std::max<std::uint32_t>(rate, 1)) / k_rate),
      channels_(std::max<std::uint32_t>(channels, 1)) {}

Noticed SoundStream::take(std::span<const float> interleaved, std::optional<std::int64_t> time) {
    if (finished() || filling()) return Noticed::nothing;
    // Down-mix: the mean of each whole frame; a partial frame at the end is dropped.
    auto frames = interleaved.size() / channels_;
    mono_.resize(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (std::size_t c = 0; c < channels_; ++c) sum += interleaved[f * channels_ + c];
        mono_[f] = sum / static_cast<float>(channels_);
    }
    std::vector<float> resampled;
    std::span<const float> samples = mono_;
    if (resampling_) {
        // Linear interpolation between the input samples at c - 1 and c; the state runs on across pieces.
        resampled.reserve(static_cast<std::size_t>(static_cast<double>(frames) / step_) + 2);
        for (float x : mono_) {
            auto c = static_cast<double>(input_index_);
            // At 8 kHz, input 0 yields x0 itself (weight 1, so the initial previous_ does not
            // count); input 1 yields the midpoint, then x1.
            while (next_position_ <= c) {
                resampled.push_back(static_cast<float>(next_position_ - (c - 1)) * (x - previous_) + previous_);
                next_position_ += step_;
            }
            previous_ = x;
            ++input_index_;
        }
        samples = resampled;
    }

    auto here = Int128{reach()};
    Int128 position = here;
    // A piece at 1 s (10,000,000 units) is sample 16000; with media start 8000 and lead 4000 it
    // lands at 12000.
    if (time) position = add_saturating(add_saturating(Int128{*time / k_units_per_sample}, -media_start_), lead_);
    // Samples from before the edit's media time (an encoder's priming among them) are not shown.
    if (position < lead_) {
        auto skip = std::min<Int128>(Int128{samples.size()}, lead_ - position);
        samples = samples.subspan(static_cast<std::size_t>(skip));
        position = lead_;
    }
    Noticed noticed = Noticed::nothing;
    if (samples.empty()) return noticed;
    // An overlapping piece, or one at most 160 samples late, joins directly at the current end:
    // with 16000 held, 16160 joins and 16161 gets 161 zeros first.
    if (position > here + Int128{k_gap_samples}) {
        if (fill_limit_ && position > Int128{*fill_limit_}) {
            // A jump past where the stream can end: nothing to wait for, the sound goes on here.
            noticed = Noticed::jump_past_end;
            append(samples);
        } else {
            // The silence is filled a window at a time (fill_some), never in one allocation.
            due_ = to_u64(position - here);
            // Copied, because the view points into a local vector or into mono_, which the next
            // piece overwrites.
            waiting_.assign(samples.begin(), samples.end());
            fill_some();
        }
    } else {
        append(samples);
    }
    return noticed;
}

// A gap of 1,000,000 samples takes three calls (480000, 480000, 40000); the waiting piece follows
// in the third.
void SoundStream::fill_some() {
    if (due_ == 0) return;
    auto piece = std::min<std::uint64_t>(due_, k_max_window);
    held_.insert(held_.end(), static_cast<std::size_t>(piece), 0.0F);
    due_ -= piece;
    if (due_ == 0) {
        held_.insert(held_.end(), waiting_.begin(), waiting_.end());
        waiting_.clear();
        waiting_.shrink_to_fit();
    }
    check_end();
}

void SoundStream::append(std::span<const float> samples) {
    held_.insert(held_.end(), samples.begin(), samples.end());
    check_end();
}

// With end 40000 and 30000 drained, 10000 held samples stay. Pending silence and its piece go too,
// so filling() turns false along with the stream's end.
void SoundStream::check_end() {
    if (!end_ || reach() < *end_) return;
    auto keep = *end_ > drained_ ? *end_ - drained_ : 0;
    if (held_count() > keep) held_.resize(head_ + static_cast<std::size_t>(keep));
    ended_ = true;
    due_ = 0;
    waiting_.clear();
}

void SoundStream::drop_before(std::uint64_t position) {
    if (position <= drained_) return;
    // A position past the held samples drops only those, so reach() is unchanged.
    auto count = std::min<std::uint64_t>(position - drained_, held_count());
    head_ += static_cast<std::size_t>(count);
    drained_ += count;
    // Moving the rest down only once half the storage is gone keeps each sample's moves few.
    if (head_ > 0 && head_ * 2 >= held_.size()) {
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
}

std::uint64_t ready_position(std::span<const SoundStream> streams) {
    std::optional<std::uint64_t> least;
    std::uint64_t greatest = 0;
    for (const auto& stream : streams) {
        greatest = std::max(greatest, stream.reach());
        // A finished stream must not hold the others back: reaches of 5000 (finished), 9000 and
        // 12000 give 9000.
        if (!stream.finished()) least = std::min(least.value_or(stream.reach()), stream.reach());
    }
    return least.value_or(greatest);
}

std::vector<float> mix(std::span<SoundStream> streams, std::uint64_t from, std::uint64_t to) {
    std::vector<float> mixed(static_cast<std::size_t>(to > from ? to - from : 0), 0.0F);
    for (auto& stream : streams) {
        // Starting no earlier than drained() keeps the unsigned index into held from wrapping. A
        // stream that does not cover the range adds silence there.
        auto first = std::max(from, stream.drained());
        auto last = std::min(stream.reach(), to);
        auto held = stream.held();
        for (auto at = first; at < last; ++at) mixed[at - from] += held[at - stream.drained()];
        stream.drop_before(to);
    }
    return mixed;
}

}  // namespace vx::transcribe
