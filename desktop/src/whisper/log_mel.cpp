/*
 * Turns up to 30 s of samples into a grid of scaled log energies, one row per mel band and one
 * column per frame. Building a LogMel does the set-up once: the window, the filter weights, the
 * non-zero stretch of each filter and the FFT plan. log_mel_spectrogram only reads these while it
 * takes each frame through windowing, transform, power, weighted band sums and logarithm. A last
 * pass clamps and rescales the whole grid, and has to wait until the largest level of all frames
 * is known.
 */
#include "desktop/src/whisper/log_mel.hpp"

#include <kiss_fft.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vx::whisper {
namespace {

constexpr std::size_t kPad = kFftLength / 2;
constexpr std::size_t kPadded = kWindowSamples + 2 * kPad;
constexpr double kTopMel = 45.245640471924965;  // 8000 Hz on the Slaney scale
constexpr double kLogStep = 0.06875177742094912;  // ln(6.4) / 27
constexpr float kFloor = 1e-10F;
constexpr float kRange = 8.0F;

// Linear below mel 15 and exponential from there on; the two branches meet at 1000 Hz, since 15 *
// 200 / 3 = 1000.
double mel_to_hz(double mel) { return mel >= 15.0 ? 1000.0 * std::exp((mel - 15.0) * kLogStep) : mel * 200.0 / 3.0; }

std::vector<float> hann_window() {
    std::vector<float> window(kFftLength);
    for (std::size_t n = 0; n < kFftLength; ++n) {
        // The periodic window, its argument and cosine in single precision as the reference has them.
        const float angle = static_cast<float>(n) * 6.2831855F / static_cast<float>(kFftLength);
        window[n] = 0.5F - 0.5F * std::cos(angle);
    }
    return window;
}

// Each row is a triangle over bins 40 Hz apart: it rises from edge[m] to edge[m + 1] and falls to
// edge[m + 2], so neighbouring bands overlap. The smaller of the two slopes gives the triangle;
// outside it that value is negative and is cut to zero.
std::vector<float> slaney_bank(unsigned bands) {
    std::vector<double> frequency(kBins);
    for (std::size_t k = 0; k < kBins; ++k) frequency[k] = static_cast<double>(k) * 8000.0 / 200.0;
    frequency[kBins - 1] = 8000.0;
    std::vector<double> edge(bands + 2);
    for (std::size_t i = 0; i < edge.size(); ++i)
        edge[i] = mel_to_hz(static_cast<double>(i) * kTopMel / static_cast<double>(bands + 1));
    std::vector<float> bank(static_cast<std::size_t>(bands) * kBins);
    for (std::size_t m = 0; m < bands; ++m) {
        const double lo = edge[m];
        const double centre = edge[m + 1];
        const double hi = edge[m + 2];
        // Gives each triangle unit area over frequency, so wide high bands do not outweigh narrow
        // low ones: a width of 100 Hz peaks at 0.02.
        const double scale = 2.0 / (hi - lo);
        for (std::size_t k = 0; k < kBins; ++k) {
            const double rising = (frequency[k] - lo) / (centre - lo);
            const double falling = (hi - frequency[k]) / (hi - centre);
            const double smaller = std::isnan(rising) ? falling : std::min(rising, falling);
            double weight = std::max(0.0, smaller);
            if (std::isnan(weight)) weight = 0.0;
            bank[m * kBins + k] = static_cast<float>(weight * scale);
        }
    }
    return bank;
}

}  // namespace

// Sole owner of the transform's configuration; copying is deleted because two owners would free it
// twice. The allocation may yield null, which the LogMel constructor checks.
struct LogMel::Plan {
    kiss_fft_cfg config = kiss_fft_alloc(static_cast<int>(kFftLength), 0, nullptr, nullptr);
    Plan() = default;
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;
    ~Plan() { kiss_fft_free(config); }
};

LogMel::LogMel(unsigned bands)
    : bands_(bands), window_(hann_window()), bank_(slaney_bank(bands)), plan_(std::make_unique<Plan>()) {
    if (!plan_->config) throw std::bad_alloc();
    spans_.resize(bands);
    for (std::size_t m = 0; m < bands; ++m) {
        const auto row = std::span(bank_).subspan(m * kBins, kBins);
        const auto first = std::ranges::find_if(row, [](float w) { return w != 0.0F; });
        const auto last = std::find_if(row.rbegin(), row.rend(), [](float w) { return w != 0.0F; });
        // `past` is one beyond the last non-zero weight: weights in bins 3 to 5 give {3, 6}. A row
        // of zeros first gives {kBins, 0}, which the next line turns into an empty span.
        spans_[m] = {static_cast<std::size_t>(first - row.begin()), static_cast<std::size_t>(row.rend() - last)};
        if (spans_[m].past < spans_[m].first) spans_[m].past = spans_[m].first;
    }
}
// Defaulted here rather than in the header because unique_ptr needs the complete Plan to destroy
// it.
LogMel::~LogMel() = default;
LogMel::LogMel(LogMel&&) noexcept = default;
LogMel& LogMel::operator=(LogMel&&) noexcept = default;

std::vector<float> log_mel_spectrogram(const LogMel& mel, std::span<const float> samples) {
    // Centred frames: the window padded with silence to 30 s, then mirrored by half a frame at each end.
    std::vector<float> padded(kPadded, 0.0F);
    const std::size_t taken = std::min(samples.size(), kWindowSamples);
    std::copy_n(samples.begin(), taken, padded.begin() + kPad);
    // Must follow the copy, as it mirrors the samples just placed. The end sample itself is not
    // repeated: padded[199] takes padded[201], not padded[200].
    for (std::size_t j = 1; j <= kPad; ++j) {
        padded[kPad - j] = padded[kPad + j];
        padded[kPad + kWindowSamples - 1 + j] = padded[kPad + kWindowSamples - 1 - j];
    }

    const std::size_t bands = mel.bands();
    std::vector<float> out(bands * kFrames, 0.0F);
    std::vector<kiss_fft_cpx> frame(kFftLength);
    std::vector<kiss_fft_cpx> spectrum(kFftLength);
    std::vector<float> power(kBins);
    const auto window = mel.window();
    const auto bank = mel.bank();
    const auto spans = mel.spans();
    float largest = std::numeric_limits<float>::lowest();
    for (std::size_t t = 0; t < kFrames; ++t) {
        // The last frame starts at 2999 * 160 = 479,840 and ends at 480,240, within the 480,400
        // padded values.
        const float* at = padded.data() + t * kHop;
        for (std::size_t n = 0; n < kFftLength; ++n) frame[n] = {window[n] * at[n], 0.0F};
        kiss_fft(mel.plan().config, frame.data(), spectrum.data());
        bool finite = true;
        for (std::size_t k = 0; k < kBins; ++k) {
            power[k] = spectrum[k].r * spectrum[k].r + spectrum[k].i * spectrum[k].i;
            finite = finite && std::isfinite(power[k]);
        }
        for (std::size_t m = 0; m < bands; ++m) {
            const float* row = bank.data() + m * kBins;
            // Finite powers add exact zeros outside the band's triangle, so only its span is summed; a
            // non-finite power makes every product count (infinity times zero is not a number).
            const auto span = finite ? spans[m] : LogMel::Span{0, kBins};
            // Adding to negative zero leaves every float unchanged, even the sign of a zero. An
            // empty span keeps it, and the floor below then applies.
            float energy = -0.0F;
            for (std::size_t k = span.first; k < span.past; ++k) energy += power[k] * row[k];
            // Not-a-number energy (from non-finite samples) reads as silence.
            const float floored = energy >= kFloor ? energy : kFloor;
            const float level = std::log10(floored);
            out[m * kFrames + t] = level;
            largest = std::max(largest, level);
        }
    }
    const float lowest = largest - kRange;
    // Levels end up at most 2 apart (8 * 0.25). Pure silence has level -10 everywhere and becomes
    // (-10 + 4) * 0.25 = -1.5.
    for (auto& value : out) value = (std::max(value, lowest) + 4.0F) * 0.25F;
    return out;
}

}  // namespace vx::whisper
