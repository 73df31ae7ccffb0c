/*
 * Checks the mixer from single samples up to whole blocks: soft_clip and to_pcm16 for values,
 * frame_position for time, then append_packet and mix_block for the rings. Packets are queued in a
 * ring per source at their timeline position; mix_block sums the rings up to a target position, in
 * blocks of 480 frames, and moves frames_mixed and the rings' fronts along. Positions are in
 * frames at 48,000 a second.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "desktop/src/sound/mixer.hpp"

namespace vx::sound {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

struct ClipCase {
    float in, out;
};

// Up to 0.8 a sample passes unchanged; above it the expected values follow 0.8 + 0.2 * tanh((x -
// 0.8) / 0.2), with the sign kept. For 1.2 that is 0.8 + 0.2 * tanh(2) = 0.99281.
TEST(SoftClip, BendsOnlyAboveTheKneeAndIsTotal) {
    const ClipCase cases[] = {
        {0.5f, 0.5f},
        {0.8f, 0.8f},
        {-0.8f, -0.8f},
        {1.2f, 0.99281f},
        {1.0f, 0.95232f},
        {-1.5f, -0.99964f},
        {nan, 0.0f},
        {inf, 0.8f + (1.0f - 0.8f)},
        {-inf, -(0.8f + (1.0f - 0.8f))},
    };
    for (auto c : cases) EXPECT_NEAR(soft_clip(c.in), c.out, 1e-5) << c.in;
    EXPECT_FLOAT_EQ(soft_clip(0.6f + 0.6f), soft_clip(1.2f));
}

// The scale is 32,767 on both sides, so -1 gives -32,767 and not -32,768. Half scale is 16,383.5,
// which rounds away from zero to 16,384 or -16,384.
TEST(Pcm16, RoundsHalfAwayAndClampsEveryFloat) {
    const std::pair<float, std::int16_t> cases[] = {
        {1.0f, 32767},   {-1.0f, -32767}, {0.5f, 16384},  {-0.5f, -16384}, {2.0f, 32767},
        {-7.0f, -32767}, {inf, 32767},    {-inf, -32767}, {nan, 0},        {0.0f, 0},
    };
    for (auto [in, out] : cases) EXPECT_EQ(to_pcm16(in), out) << in;
}

// Ticks run at 10,000,000 a second, so a frame lasts about 208.3 of them: 104 ticks are 0.499 of a
// frame and give 0, 105 are 0.504 and give 1.
TEST(FramePosition, RoundsToTheNearestFrameHalvesUp) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, 0},
        {10'000'000, 48'000},
        {104, 0},
        {105, 1},
        {-2'000'000, -9'600},
        {-1, 0},
        {-105, -1},
        // 2^62 ticks overflow 64 bits once multiplied by 48,000.
        {std::int64_t{1} << 62,
         static_cast<std::int64_t>(((static_cast<__int128>(1) << 62) * 48'000 + 5'000'000) / 10'000'000)},
    };
    for (auto [ticks, frames] : cases) EXPECT_EQ(frame_position(ticks), frames) << ticks;
}

// Interleaved stereo, hence two samples for each frame.
std::vector<float> tone(std::size_t frames, float value) { return std::vector<float>(frames * 2, value); }

MixerState one_ring() {
    MixerState mixer;
    mixer.rings.resize(1);
    return mixer;
}

struct AppendCase {
    const char* name;
    std::int64_t frames_mixed;
    std::vector<std::pair<std::int64_t, std::size_t>> packets;  // position, frames (value 1.0)
    std::int64_t front, length;
};

// An offset of up to 960 frames from the ring's end counts as jitter and the packet is joined on;
// at 961 the gap becomes silence, giving 480 + 961 + 480 frames. A ring holds at most 48,000
// frames and drops the oldest: 10 + 48,000 + 10 is 20 too many, so its front moves to 20.
TEST(AppendPacket, FollowsTheRingRules) {
    const AppendCase cases[] = {
        {"first packet anchors the ring", 0, {{100, 480}}, 100, 480},
        {"960 frames of jitter continue the ring", 0, {{0, 480}, {480 + 960, 480}}, 0, 960},
        {"961 frames keep the packet's own place", 0, {{0, 480}, {480 + 961, 480}}, 0, 480 + 961 + 480},
        {"overlap with queued frames appends the tail", 0, {{0, 3000}, {1000, 3000}}, 0, 4000},
        {"before the read position appends nothing", 5000, {{1000, 480}}, 0, 0},
        {"straddling the read position keeps its tail", 5000, {{4900, 480}}, 5000, 380},
        {"a gap of 48,000 is filled with silence", 0, {{0, 10}, {10 + 48'000, 10}}, 20, 48'000},
        {"a gap of 48,001 restarts the ring", 0, {{0, 10}, {10 + 48'001, 10}}, 48'011, 10},
        {"48,010 frames keep the newest 48,000", 0, {{0, 24'000}, {24'000, 24'010}}, 10, 48'000},
    };
    for (const auto& c : cases) {
        auto mixer = one_ring();
        // The read position: frames before it are already mixed, so a packet at 4,900 with 480
        // frames keeps the 380 from 5,000 on.
        mixer.frames_mixed = c.frames_mixed;
        for (auto [position, frames] : c.packets) {
            auto samples = tone(frames, 1.0f);
            append_packet(mixer, 0, {position, frames, samples});
        }
        const auto& ring = mixer.rings[0];
        EXPECT_EQ(static_cast<std::int64_t>(ring.frames.size()), c.length) << c.name;
        // An empty ring has no meaningful front, so it is not compared.
        if (c.length > 0) {
            EXPECT_EQ(ring.front, c.front) << c.name;
        }
    }
}

TEST(AppendPacket, SilentPacketsAppendZerosAndLostRingsNothing) {
    auto mixer = one_ring();
    // A frame count without samples stands for silence of that length.
    append_packet(mixer, 0, {0, 300, {}});
    ASSERT_EQ(mixer.rings[0].frames.size(), 300u);
    EXPECT_EQ(mixer.rings[0].frames.back(), StereoFrame{});
    mixer.rings[0].lost = true;
    auto samples = tone(100, 0.5f);
    append_packet(mixer, 0, {300, 100, samples});
    append_packet(mixer, 7, {300, 100, samples});  // no such ring
    EXPECT_EQ(mixer.rings[0].frames.size(), 300u);
}

TEST(AppendPacket, GapsUpToASecondAreSilentInTheMix) {
    auto mixer = one_ring();
    auto samples = tone(480, 0.25f);
    append_packet(mixer, 0, {0, 480, samples});
    // The gap of 2,000 frames is beyond the jitter limit, so this packet keeps its place: silence
    // covers 480 to 2,479 and sound resumes at 2,480.
    append_packet(mixer, 0, {480 + 2000, 480, samples});
    auto block = mix_block(mixer, std::int64_t{480} * 6);
    ASSERT_EQ(block.size(), 2880u);
    EXPECT_FLOAT_EQ(block[479].left, 0.25f);
    EXPECT_FLOAT_EQ(block[480].left, 0.0f);
    EXPECT_FLOAT_EQ(block[2479].left, 0.0f);
    EXPECT_FLOAT_EQ(block[2480].left, 0.25f);
}

TEST(MixBlock, SumsRingsInWholeBlocksAndKeepsTheRest) {
    MixerState mixer;
    mixer.rings.resize(2);
    auto a = tone(1500, 0.6f), b = tone(1500, 0.6f);
    append_packet(mixer, 0, {0, 1500, a});
    // The second ring starts 240 frames later, so the block holds 0.6 alone up to there and then
    // the sum 1.2, bent to 0.99281.
    append_packet(mixer, 1, {240, 1500, b});
    // The second argument is a position to mix up to, not a number of frames.
    auto block = mix_block(mixer, 1000);  // two blocks of 480
    ASSERT_EQ(block.size(), 960u);
    EXPECT_FLOAT_EQ(block[0].left, 0.6f);
    EXPECT_NEAR(block[240].left, 0.99281f, 1e-5);
    EXPECT_EQ(mixer.frames_mixed, 960);
    EXPECT_EQ(mixer.rings[0].front, 960);
    EXPECT_EQ(mixer.rings[1].front, 960);
    // Nothing due: nothing written, nothing moved.
    EXPECT_TRUE(mix_block(mixer, 900).empty());
    EXPECT_EQ(mixer.frames_mixed, 960);
}

TEST(MixBlock, FinalPassRoundsUpAndLateFramesAreDropped) {
    auto mixer = one_ring();
    mixer.frames_mixed = 960;
    // A final pass at position 1,000 adds 479 first, so one block is written.
    EXPECT_EQ(mix_block(mixer, 1000 + 479).size(), 480u);
    auto samples = tone(480, 0.5f);
    mixer.rings[0].frames.assign(480, StereoFrame{0.5f, 0.5f});
    // The ring covers 1,200 to 1,679. The 240 frames before 1,440 are dropped, and the other 240
    // fill the first half of the block, leaving the rest silent.
    mixer.rings[0].front = 1200;  // half of it before the read position 1,440
    auto block = mix_block(mixer, 1440 + 480);
    ASSERT_EQ(block.size(), 480u);
    EXPECT_FLOAT_EQ(block[0].left, 0.5f);
    EXPECT_FLOAT_EQ(block[239].left, 0.5f);
    EXPECT_FLOAT_EQ(block[240].left, 0.0f);
}

TEST(MixBlock, NaNAndInfinityNeverReachTheTrackRaw) {
    auto mixer = one_ring();
    // Two frames, (NaN, infinity) and (-infinity, 0.1); NaN must come out as 0 and the infinities
    // as full scale.
    std::vector<float> samples{nan, inf, -inf, 0.1f};
    append_packet(mixer, 0, {0, 2, samples});
    auto block = mix_block(mixer, 480);
    EXPECT_EQ(block[0].left, 0.0f);
    EXPECT_FLOAT_EQ(block[0].right, 1.0f - 0.8f + 0.8f);
    EXPECT_FLOAT_EQ(block[1].left, -(1.0f - 0.8f + 0.8f));
    auto pcm = to_pcm16(block);
    EXPECT_EQ(pcm.size(), 960u);
    EXPECT_EQ(pcm[0], 0);
}

}  // namespace
}  // namespace vx::sound
