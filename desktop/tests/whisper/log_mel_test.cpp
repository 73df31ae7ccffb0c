/*
 * Compares the log-mel features and their filter bank with a numpy reference run as a Python
 * script, and checks fixed properties such as silence, the value floor and the cut at 30 s. Test
 * signals are generated here, and reference() hands them to the script as raw files in a temporary
 * folder. Features and filter weights are both stored band after band, so an index is the band
 * times the row length plus the frame or bin.
 */
#include "desktop/src/whisper/log_mel.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <span>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/command.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::whisper {
namespace {

constexpr double kRate = 16000.0;

// The angle is computed in double and only the finished sample is narrowed, so the phase stays
// exact over long signals.
std::vector<float> tone(std::size_t count, double hz, double amplitude) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] =
            static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
    return samples;
}

std::vector<float> chirp(std::size_t count) {
    // 100 Hz rising to 7,900 Hz over the samples.
    std::vector<float> samples(count);
    const double seconds = static_cast<double>(count) / kRate;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // The phase is the integral of the frequency 100 + 7800 * t / seconds, which is where the
        // 0.5 comes from; without it the sweep would end at 15,700 Hz, above the 8,000 Hz that
        // this rate can carry.
        const double phase = 2 * std::numbers::pi * (100.0 * t + 0.5 * (7800.0 / seconds) * t * t);
        samples[i] = static_cast<float>(0.4 * std::sin(phase));
    }
    return samples;
}

std::vector<float> noise(std::size_t count) {
    // The fixed seed gives the same samples on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::normal_distribution<float> normal(0.0F, 0.1F);
    std::vector<float> samples(count);
    for (auto& sample : samples) sample = normal(random);
    return samples;
}

// The numpy float64 features of the same samples.
std::vector<double> reference(const std::vector<float>& samples, unsigned bands) {
    // The script gets the very float32 samples that our code sees and answers in float64. Each
    // stream is a temporary that closes at the end of its statement, so the input file is complete
    // before the script starts.
    const test::TempFolder folder("vx-logmel");
    const auto in = folder.path() / "in.f32";
    const auto out = folder.path() / "out.f64";
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
    const auto command =
        fmt::format("/usr/bin/python3 {} {} {} {} 2>&1", VX_LOG_MEL_REFERENCE, in.string(), out.string(), bands);
    const auto said = test::output_of(command);
    // Error output is folded into what is read here, so any warning or traceback from Python fails
    // the test with its text shown.
    EXPECT_EQ(said, "");
    std::vector<double> values(static_cast<std::size_t>(bands) * kFrames);
    std::ifstream(out, std::ios::binary)
        .read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * 8));
    return values;
}

struct Case {
    const char* name;
    std::vector<float> samples;
};

TEST(LogMel, MatchesTheFloat64ReferenceWithin1e3) {
    // Five seconds of tone with a NaN at 1 s and infinities at 2.5 s and 3.5 s, so each bad sample
    // has ordinary sound around it.
    std::vector<float> with_non_finite = tone(kRate * 5, 440.0, 0.5);
    with_non_finite[16000] = std::numeric_limits<float>::quiet_NaN();
    with_non_finite[40000] = std::numeric_limits<float>::infinity();
    with_non_finite[56000] = -std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"tone 440 Hz, 1 s", tone(16000, 440.0, 0.5)},
        {"chirp, 30 s", chirp(kWindowSamples)},
        {"noise, 480,001 samples", noise(kWindowSamples + 1)},
        {"tone 3 kHz, 480,000 samples", tone(kWindowSamples, 3000.0, 0.05)},
        {"NaN and infinities", with_non_finite},
    };
    const LogMel mel(80);
    for (const auto& [name, samples] : cases) {
        const auto ours = log_mel_spectrogram(mel, samples);
        const auto theirs = reference(samples, 80);
        ASSERT_EQ(ours.size(), theirs.size()) << name;
        double worst = 0.0;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            // This has to come before the maximum: std::max(worst, NaN) keeps worst, so a NaN in
            // our output would otherwise go unnoticed.
            ASSERT_TRUE(std::isfinite(ours[i])) << name << " at " << i;
            worst = std::max(worst, std::abs(static_cast<double>(ours[i]) - theirs[i]));
        }
        EXPECT_LE(worst, 1e-3) << name;
    }
}

TEST(LogMel, SamplesPast30SecondsAreIgnored) {
    const LogMel mel(80);
    auto longer = noise(kWindowSamples + 1);
    const auto cut = std::vector<float>(longer.begin(), longer.begin() + kWindowSamples);
    // The extra sample is made very loud, so if it were counted it would raise the largest value
    // and with it the floor under all the others.
    longer.back() = 1000.0F;
    EXPECT_EQ(log_mel_spectrogram(mel, longer), log_mel_spectrogram(mel, cut));
}

TEST(LogMel, SilenceIsMinusOneAndAHalfEverywhere) {
    const LogMel mel(80);
    // No samples at all, one second and a full window must give the same output, since short input
    // is filled up with silence.
    for (const std::size_t count : {std::size_t{0}, std::size_t{16000}, kWindowSamples}) {
        const auto out = log_mel_spectrogram(mel, std::vector<float>(count, 0.0F));
        ASSERT_EQ(out.size(), 80 * kFrames);
        // The smallest logarithm is -10, and (-10 + 4) / 4 = -1.5. The value is compared exactly
        // because no rounding is expected.
        for (const float value : out) ASSERT_EQ(value, -1.5F) << count << " samples";
    }
}

TEST(LogMel, ValuesStayWithinEightDecadesOfTheLargest) {
    const LogMel mel(80);
    const auto out = log_mel_spectrogram(mel, tone(16000, 1000.0, 0.5));
    const float top = *std::ranges::max_element(out);
    const float bottom = *std::ranges::min_element(out);
    EXPECT_FLOAT_EQ(bottom, top - 2.0F);  // (M - 8 + 4) / 4 against (M + 4) / 4
    // The frames after the second of sound are silence raised to the floor.
    EXPECT_EQ(out[0 * kFrames + 2000], bottom);
}

TEST(LogMel, FilterBankIsTheSlaneyTriangles) {
    const LogMel mel(80);
    const auto bank = mel.bank();
    ASSERT_EQ(bank.size(), 80 * kBins);
    // Band 0: edges 0, 37.24 and 74.49 Hz: bin 1 (40 Hz) lies just past the centre, bin 2 (80 Hz) past
    // the top. Peak 2 / (hi - lo) scaled by the falling side.
    const double step = 45.245640471924965 / 81 * 200.0 / 3.0;
    const double peak = 2.0 / (2 * step);
    // Bin 1 at 40 Hz is on the falling side: (74.48 - 40) / 37.24 is about 0.926 of the peak
    // 0.02685, so its weight is about 0.0249.
    const std::pair<std::size_t, double> band0[] = {{0, 0.0}, {1, peak * (2 * step - 40.0) / step}, {2, 0.0}};
    for (const auto& [bin, weight] : band0) EXPECT_NEAR(bank[bin], weight, 1e-6 * peak) << "bin " << bin;
    // The last band ends at 8,000 Hz exactly: the top bin has weight 0, the one below it does not.
    EXPECT_EQ(bank[79 * kBins + 200], 0.0F);
    EXPECT_GT(bank[79 * kBins + 199], 0.0F);
    // Every band is zero outside its triangle: rows have one contiguous run of weights.
    for (std::size_t m = 0; m < 80; ++m) {
        const auto row = bank.subspan(m * kBins, kBins);
        // Skips to the first positive weight, then to the first zero after it; from there on all
        // must be zero. A second run of weights in the same row would fail.
        const auto first = std::ranges::find_if(row, [](float w) { return w > 0.0F; });
        const auto past = std::find_if(first, row.end(), [](float w) { return w == 0.0F; });
        EXPECT_TRUE(std::all_of(past, row.end(), [](float w) { return w == 0.0F; })) << "band " << m;
    }
}

TEST(LogMel, FilterBankRowsMatchTheReference) {
    // Rows to 1e-6 relative to each band's peak, from the same formulas in numpy.
    const LogMel mel(80);
    const test::TempFolder folder("vx-bank");
    const auto out = folder.path() / "bank.f64";
    // The script's folder is put on Python's import path so that its bank function can be called
    // directly, without any samples.
    const auto said = test::output_of(fmt::format(
        "/usr/bin/python3 -c 'import sys; sys.path.insert(0, \"{}\"); import log_mel_reference as r; " "r.bank(80).astype(\"float64\").tofile(\"{}\")' 2>&1",
        std::filesystem::path(VX_LOG_MEL_REFERENCE).parent_path().string(), out.string()));
    ASSERT_EQ(said, "");
    std::vector<double> theirs(80 * kBins);
    std::ifstream(out, std::ios::binary)
        .read(reinterpret_cast<char*>(theirs.data()), static_cast<std::streamsize>(theirs.size() * 8));
    const auto bank = mel.bank();
    for (std::size_t m = 0; m < 80; ++m) {
        const auto row = std::span(theirs).subspan(m * kBins, kBins);
        // The tolerance follows each band's own peak, because wide bands have much smaller weights
        // and one fixed tolerance would be too loose for them.
        const double peak = *std::ranges::max_element(row);
        for (std::size_t k = 0; k < kBins; ++k)
            ASSERT_NEAR(bank[m * kBins + k], theirs[m * kBins + k], 1e-6 * peak) << "band " << m << " bin " << k;
    }
}

// A periodic window of 400 has its peak exactly at 200 and is 0.5 at 100. A symmetric one would
// peak between 199 and 200, and so would miss both values.
TEST(LogMel, HannWindowIsPeriodic) {
    const LogMel mel(80);
    EXPECT_EQ(mel.window()[0], 0.0F);
    EXPECT_FLOAT_EQ(mel.window()[200], 1.0F);
    EXPECT_FLOAT_EQ(mel.window()[100], 0.5F);
}

}  // namespace
}  // namespace vx::whisper
