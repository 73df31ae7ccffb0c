#pragma once
// The speech encoder's input: a log-mel spectrogram of exactly 30 s of 16 kHz mono sound, computed for
// one window at a time (each window padded or cut to 30 s and normalised by its own maximum).
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace vx::whisper {

inline constexpr std::size_t kWindowSamples = 480'000;  // 30 s at 16 kHz
inline constexpr std::size_t kFftLength = 400;          // 25 ms
inline constexpr std::size_t kHop = 160;                // 10 ms
inline constexpr std::size_t kBins = kFftLength / 2 + 1;
inline constexpr std::size_t kFrames = 3000;

// The Hann window, the Slaney mel filter bank and the planned transform, made once per loaded model.
// Used by one thread at a time.
class LogMel {
public:
    explicit LogMel(unsigned bands);
    ~LogMel();
    LogMel(LogMel&&) noexcept;
    LogMel& operator=(LogMel&&) noexcept;

    unsigned bands() const { return bands_; }
    std::span<const float> window() const { return window_; }
    // `bands` rows of kBins weights.
    std::span<const float> bank() const { return bank_; }
    // Per band, the bins [first, past) outside which its weights are zero.
    struct Span {
        std::size_t first = 0;
        std::size_t past = 0;
    };
    std::span<const Span> spans() const { return spans_; }

    struct Plan;
    const Plan& plan() const { return *plan_; }

private:
    unsigned bands_;
    std::vector<float> window_;
    std::vector<float> bank_;
    std::vector<Span> spans_;
    std::unique_ptr<Plan> plan_;
};

// `bands` x kFrames values, row-major by band. Samples past 30 s are ignored.
std::vector<float> log_mel_spectrogram(const LogMel& mel, std::span<const float> samples);

}  // namespace vx::whisper
