// Placing decoded pieces on the common time line: gaps, overlaps, edits, ends, down-mix, the
// decoder's own rate interpolated here, and the sum of several tracks.
#include <gtest/gtest.h>

#include <numeric>

#include "desktop/src/transcribe/timeline.hpp"
#include "desktop/src/transcribe/windows.hpp"
#include "desktop/tests/transcribe/sound_shapes.hpp"

namespace vx::transcribe {
namespace {

using Samples = test::Samples;
using test::silence;

// A piece without a time carries on right after the sound placed before it.
struct Piece {
    Samples interleaved;
    std::optional<std::int64_t> time;  // 100 ns
};

// Consecutive values make a lost, repeated or moved sample visible in a comparison: ramp(2, 7) is
// {7, 8}, and ramp(5, 11) is what is left of ramp(15) once its first ten samples are gone.
Samples ramp(std::size_t count, float from = 1) {
    Samples out(count);
    std::iota(out.begin(), out.end(), from);
    return out;
}

// Whole-number arithmetic, so a test can name an exact sample without rounding near the 10 ms
// limit.
constexpr std::int64_t at_sample(std::int64_t index) { return index * k_units_per_sample; }

// Everything the stream holds after taking the pieces (no mixing in between).
Samples placed(SoundStream stream, const std::vector<Piece>& pieces) {
    // The stream comes by value, so the const table entries can be used and a caller's stream is
    // untouched unless moved in. Taking a piece after a long jump may leave silence still owed;
    // only the loop on filling() brings all of it, and the samples behind it, into held().
    for (const auto& p : pieces) stream.take(p.interleaved, p.time);
    while (stream.filling()) stream.fill_some();
    return Samples(stream.held().begin(), stream.held().end());
}

SoundStream mono(Placement placement = {}, std::optional<std::uint64_t> limit = {}) {
    return SoundStream(placement, k_rate, 1, limit);
}

TEST(SoundStream, PlacesPiecesByTheirTimes) {
    struct Case {
        const char* name;
        SoundStream stream;
        std::vector<Piece> pieces;
        Samples held;
    };
    // At 16000 samples a second, 10 ms is 160 samples: a gap of 161 becomes silence, one of
    // exactly 160 is closed. A media start of 0.000625 s is 10 samples, so ramp(15) loses 1 to 10
    // and keeps 11 to 15. A segment of 0.0005 s is 8 samples: five from the first piece and three
    // from the second. In the stereo case {1, 3} gives 2, {-2, 2} gives 0, and the lone 5 has no
    // partner.
    const Case cases[] = {
        {"a jump of more than 10 ms is preceded by silence",
         mono(),
         {{ramp(100), at_sample(0)}, {ramp(2, 7), at_sample(100 + 161)}},
         ramp(100) + silence(161) + ramp(2, 7)},
        {"a jump of 10 ms closes up",
         mono(),
         {{ramp(100), at_sample(0)}, {ramp(2, 7), at_sample(100 + 160)}},
         ramp(100) + ramp(2, 7)},
        {"a step back closes up",
         mono(),
         {{ramp(100), at_sample(0)}, {ramp(2, 7), at_sample(50)}},
         ramp(100) + ramp(2, 7)},
        {"no time: right after what came before",
         mono(),
         {{ramp(3), at_sample(0)}, {ramp(2, 7), std::nullopt}},
         ramp(3) + ramp(2, 7)},
        {"0.5 s of empty time starts with 8000 silent samples",
         mono(placement_of({.leading_empty_s = 0.5, .media_start_s = 0.25, .first_segment_s = {}})),
         {{ramp(4), at_sample(4000)}},
         silence(8000) + ramp(4)},
        {"empty time and a later media time: what lies before the media time is not shown",
         mono(placement_of({.leading_empty_s = 0.5, .media_start_s = 0.000625, .first_segment_s = {}})),
         {{ramp(15), at_sample(0)}},
         silence(8000) + ramp(5, 11)},
        {"media time after the first sample drops what falls before 0",
         mono(placement_of({.leading_empty_s = 0, .media_start_s = 0.000625, .first_segment_s = {}})),
         {{ramp(15), at_sample(0)}},
         ramp(5, 11)},
        {"an edit's duration ends the stream even when more comes",
         mono(placement_of({.leading_empty_s = 0, .media_start_s = 0, .first_segment_s = 0.0005})),
         {{ramp(5), at_sample(0)}, {ramp(5, 6), at_sample(5)}},
         ramp(5) + ramp(3, 6)},
        {"stereo is the mean of each frame; a partial frame is dropped",
         SoundStream({}, k_rate, 2, {}),
         {{{1, 3, -2, 2, 5}, at_sample(0)}},
         {2, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(placed(c.stream, c.pieces), c.held) << c.name;
}

// The edit lasts 0.001 s, which is 16 samples. Ten samples leave the stream open; the next ten
// cross the end, so only six of them count and reach() stays at 16 instead of 20.
TEST(SoundStream, EndsAtItsEditAndSaysSo) {
    auto stream = mono(placement_of({.leading_empty_s = 0, .media_start_s = 0, .first_segment_s = 0.001}));
    stream.take(ramp(10), at_sample(0));
    EXPECT_FALSE(stream.finished());
    stream.take(ramp(10), std::nullopt);
    EXPECT_TRUE(stream.finished());
    EXPECT_EQ(stream.reach(), 16u);
}

TEST(SoundStream, InterpolatesTheDecodersOwnRate) {
    // 32 kHz: every other input sample, starting with the first, across two pieces.
    SoundStream twice({}, 32000, 1, {});
    EXPECT_TRUE(twice.resampling());
    // The step is 2 input samples, so positions 0, 2, 4 and 6 are read. The second piece begins at
    // position 3, so its first sample is skipped: the read position has to carry over from piece
    // to piece, not restart at 0.
    EXPECT_EQ(placed(twice, {{{1, 2, 3}, at_sample(0)}, {{4, 5, 6, 7}, std::nullopt}}), (Samples{1, 3, 5, 7}));
    // 8 kHz: halfway points, the first output equal to the first input.
    SoundStream half({}, 8000, 1, {});
    // The step is half an input sample: 3 lies between 2 and 4, and 6 between 4 and 8. Nothing
    // follows the 8, as there is no later input to interpolate towards.
    EXPECT_EQ(placed(half, {{{2, 4, 8}, at_sample(0)}}), (Samples{2, 3, 4, 6, 8}));
    // 24 kHz stereo: the mean first, then steps of 1.5 input samples.
    SoundStream stereo({}, 24000, 2, {});
    // The frame means are 1, 3, 5 and 7. Positions 0, 1.5 and 3 then give 1, the midpoint of 3 and
    // 5, and 7.
    EXPECT_EQ(placed(stereo, {{{0, 2, 2, 4, 4, 6, 6, 8}, at_sample(0)}}), (Samples{1, 4, 7}));
    EXPECT_FALSE(SoundStream({}, k_rate, 1, {}).resampling());
}

TEST(SoundStream, FillsALongJumpAWindowAtATime) {
    // 2^40 units late: hundreds of gigabytes of silence if filled at once.
    const std::int64_t late = std::int64_t{1} << 40;
    auto unbounded = mono();
    unbounded.take(ramp(100), at_sample(0));
    unbounded.take(ramp(100), late);
    EXPECT_TRUE(unbounded.filling());
    // One take() may add at most one window of silence, and one fill_some() at most another, so
    // memory stays bounded however far away the next piece lies.
    EXPECT_LE(unbounded.held().size(), 100 + k_max_window);
    unbounded.fill_some();
    EXPECT_LE(unbounded.held().size(), 100 + 2 * k_max_window);
    // Sound can be released while the jump is still being filled, which lets a caller alternate
    // filling and dropping.
    unbounded.drop_before(unbounded.reach());
    EXPECT_TRUE(unbounded.held().empty());

    // With a known end, a jump past it is not filled: the sound goes on where it was.
    auto bounded = mono({}, 16000);
    bounded.take(ramp(100), at_sample(0));
    // The end is at sample 16000 and the jump goes far beyond it. The caller is told through the
    // return value, yet the two samples are kept, directly after the first hundred.
    EXPECT_EQ(bounded.take(ramp(2, 7), late), Noticed::jump_past_end);
    EXPECT_FALSE(bounded.filling());
    EXPECT_EQ(Samples(bounded.held().begin(), bounded.held().end()), ramp(100) + ramp(2, 7));

    // A jump within the end is filled up to it, in pieces, then the samples follow.
    auto edited = mono(placement_of({.leading_empty_s = 0, .media_start_s = 0, .first_segment_s = 100.0}), 1'600'000);
    edited.take(ramp(10), at_sample(0));
    edited.take(ramp(10), at_sample(1'000'000));
    EXPECT_LE(edited.held().size(), 10 + k_max_window);
    // No new pieces are given, so this only runs the filling loop. The second piece starts at
    // sample 1,000,000 and has 10 samples, hence 1,000,010 in all.
    EXPECT_EQ(placed(std::move(edited), {}).size(), 1'000'010u);
}

TEST(Mix, SumsTracksAndReleasesWhatWasMixed) {
    std::vector<SoundStream> streams;
    streams.push_back(mono());
    // An edit of 0.00025 s is 4 samples, so the fifth value given to this stream, 50, must never
    // reach the mix.
    streams.push_back(mono(placement_of({.leading_empty_s = 0, .media_start_s = 0, .first_segment_s = 0.00025})));
    streams[0].take(ramp(6), at_sample(0));
    streams[1].take(Samples{10, 20, 30, 40, 50}, at_sample(0));
    EXPECT_TRUE(streams[1].finished()) << "4 samples of edit";
    // The finished stream stops at 4 but does not hold the others back; if it did, the mix could
    // not pass the end of the shortest track.
    EXPECT_EQ(ready_position(streams), 6u) << "every unfinished stream has delivered up to 6";
    EXPECT_EQ(mix(streams, 0, 3), (Samples{11, 22, 33}));
    // Mixing up to 3 released those samples, so the next call has to start at 3.
    EXPECT_EQ(streams[0].drained(), 3u);
    EXPECT_EQ(mix(streams, 3, 6), (Samples{44, 5, 6})) << "the shorter track adds nothing after its end";
    streams[0].end_of_stream();
    EXPECT_EQ(ready_position(streams), 6u);
    EXPECT_TRUE(mix(streams, 6, 6).empty());
}

}  // namespace
}  // namespace vx::transcribe
