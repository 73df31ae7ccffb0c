/*
 * Feeds LevelState known signals, either as packets through add or frame by frame through
 * add_frame, and checks the reading it publishes. The default window is 2,400 frames, so frame
 * counts are chosen to stop just short of a window's end or to land on it.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/src/sound/level_meter.hpp"

namespace vx::sound {
namespace {

// Interleaved stereo with equal sides, two samples per frame. One period of 1 kHz is 48 frames,
// and frame 12 falls on the crest, so the peak equals the amplitude.
std::vector<float> sine(std::size_t frames, float amplitude) {
    std::vector<float> samples;
    for (std::size_t i = 0; i < frames; ++i) {
        auto value = amplitude * static_cast<float>(std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / 48'000));
        samples.push_back(value);
        samples.push_back(value);
    }
    return samples;
}

TEST(LevelMeter, ReadsASineAsItsRootMeanSquareAndPeak) {
    LevelState meter;
    auto samples = sine(2399, 0.5f);
    meter.add(samples, 2399, false);
    EXPECT_FALSE(meter.reading) << "no reading before 2,400 frames";
    // One frame completes the first window and the other 9,600 fill four more. The mean of a sine
    // gives 0.5 / sqrt(2) = 0.354.
    auto rest = sine(9601, 0.5f);
    meter.add(rest, 9601, false);
    ASSERT_TRUE(meter.reading);
    EXPECT_NEAR(meter.reading->level, 0.354, 0.01);
    EXPECT_NEAR(meter.reading->peak, 0.5, 0.001);
}

TEST(LevelMeter, HoldsAPeakForExactly48000Frames) {
    for (auto [after, expected_peak] : {std::pair{48'000u, 1.0f}, std::pair{48'001u, 0.0f}}) {
        LevelState meter;
        meter.window_frames = 1;  // a reading per frame shows the held peak frame by frame
        // This loud frame starts the hold: after 48,000 silent frames the peak is still 1, and one
        // frame later it is 0.
        meter.add_frame(1.0f, 0.0f);
        for (unsigned i = 0; i < after; ++i) meter.add_frame(0.0f, 0.0f);
        ASSERT_TRUE(meter.reading);
        EXPECT_EQ(meter.reading->peak, expected_peak) << after;
    }
}

TEST(LevelMeter, LouderChannelNaNAndOverloadRules) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float left, right, level, peak;
    } cases[] = {
        {"left silent, right loud", 0.0f, 0.25f, 0.25f, 0.25f},
        {"full scale", 1.0f, 1.0f, 1.0f, 1.0f},
        {"beyond full scale reads 1", 2.0f, -3.0f, 1.0f, 1.0f},
        {"NaN side ignored for the peak and sums", nan, 0.5f, 0.5f, 0.5f},
        {"NaN both sides is silence", nan, nan, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        LevelState meter;
        // Constant frames make level and peak equal, and 2,400 of them fill exactly one window.
        // With 0 and 0.25 the level is 0.25, so the sides are not averaged.
        for (int i = 0; i < 2400; ++i) meter.add_frame(c.left, c.right);
        ASSERT_TRUE(meter.reading) << c.name;
        EXPECT_FLOAT_EQ(meter.reading->level, c.level) << c.name;
        EXPECT_FLOAT_EQ(meter.reading->peak, c.peak) << c.name;
    }
}

TEST(LevelMeter, SilentPacketsAdvanceWindowsLikeZeros) {
    LevelState meter;
    auto loud = sine(100, 0.8f);
    // The silent flag outweighs the samples: 0.8 passed here must leave no trace. The next packet
    // has no samples at all, and its count alone completes the window, 100 + 2,300 = 2,400.
    meter.add(loud, 100, true);
    meter.add({}, 2300, true);
    ASSERT_TRUE(meter.reading);
    EXPECT_EQ(*meter.reading, (MicReading{0.0f, 0.0f}));
}

}  // namespace
}  // namespace vx::sound
