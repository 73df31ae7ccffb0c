// Cutting the mixed sound into windows: pauses, forced cuts at the quietest frame, silent windows,
// and the same windows whatever the sizes of the chunks fed.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "desktop/src/transcribe/windows.hpp"
#include "desktop/tests/transcribe/sound_shapes.hpp"

namespace vx::transcribe {
namespace {

using test::silence;
using test::tone;
using Samples = test::Samples;

// Positions and lengths count samples from the start of the whole sound.
struct Cut {
    std::uint64_t start, length;
    bool silent;
    friend bool operator==(const Cut&, const Cut&) = default;
};

// Feeds the sound in chunks, the last one shorter if need be, and collects the windows in order.
// The flush is needed for the remainder that no pause or forced cut has closed. A chunk of 0 would
// never advance the loop.
std::vector<AudioWindow> cut_all(const Samples& sound, std::size_t chunk) {
    WindowChunker chunker;
    std::vector<AudioWindow> windows;
    for (std::size_t at = 0; at < sound.size(); at += chunk)
        chunker.feed(std::span<const float>(sound).subspan(at, std::min(chunk, sound.size() - at)), windows);
    chunker.flush(windows);
    return windows;
}

// A window that carries no samples is read as silent, which keeps the expected tables down to
// numbers.
std::vector<Cut> cuts_of(const std::vector<AudioWindow>& windows) {
    std::vector<Cut> cuts;
    cuts.reserve(windows.size());
    for (const auto& w : windows) cuts.push_back({w.start, w.length, w.samples.empty()});
    return cuts;
}

TEST(WindowChunker, CutsAtPausesAndQuietFrames) {
    // Loud 0.5 with one quieter frame (0.1, still not quiet) to draw the forced cut.
    auto dip = [](std::size_t at) { return tone(at, 0.5F) + tone(4000, 0.1F) + tone(600000 - at - 4000, 0.5F); };
    struct Case {
        const char* name;
        Samples sound;
        std::vector<Cut> cuts;
    };
    // A frame is 4000 samples, a quarter of a second. In the first case the quiet run is 64000 to
    // 80000 and the cut falls at its middle, 72000. In the third it is 16000 to 48000, giving
    // 32000. Pure silence is cut once the run reaches 48000, at 24000. For the forced cut, the
    // quietest frame is 400000 to 404000, so the cut is at 402000; with an equal frame at 340000
    // the result is the same, because the later one is taken.
    const Case cases[] = {
        {"a pause whose fourth quiet frame ends at 5 s is cut in its first second's middle",
         tone(64000, 0.5F) + silence(16000) + tone(40000, 0.5F),
         {{0, 72000, false}, {72000, 48000, false}}},
        {"a pause ending at 2 s is not cut",
         tone(16000, 0.5F) + silence(16000) + tone(40000, 0.5F),
         {{0, 72000, false}}},
        {"quiet from 1 s on until 3 s is cut in the middle of the whole run",
         tone(16000, 0.5F) + silence(32000) + tone(40000, 0.5F),
         {{0, 32000, false}, {32000, 56000, false}}},
        {"silence only: the first window ends at 1.5 s", silence(64000), {{0, 24000, true}, {24000, 40000, true}}},
        {"sound shorter than 3 s is one window at the end", tone(47999, 0.5F), {{0, 47999, false}}},
        {"continuous sound is cut in the middle of its quietest frame",
         dip(400000),
         {{0, 402000, false}, {402000, 198000, false}}},
        {"of two equally quiet frames the later one wins",
         tone(340000, 0.5F) + tone(4000, 0.1F) + tone(56000, 0.5F, 344000) + tone(4000, 0.1F) + tone(196000, 0.5F),
         {{0, 402000, false}, {402000, 198000, false}}},
    };
    for (const auto& c : cases) {
        auto windows = cut_all(c.sound, c.sound.size());
        EXPECT_EQ(cuts_of(windows), c.cuts) << c.name;
        for (const auto& w : windows) {
            if (!w.samples.empty()) {
                EXPECT_EQ(w.samples.size(), w.length) << c.name;
            }
        }
    }
}

// With no pause to use, each cut is the middle of a frame lying between 320000 and 480000 samples
// into the window: the first such frame gives 322000, the last 478000. The final window is left
// out of the length check, since the flush closes it wherever the sound ends.
TEST(WindowChunker, ForcedCutsFallLateInTheWindow) {
    auto windows = cut_all(tone(2'000'000, 0.5F), 2'000'000);
    ASSERT_GT(windows.size(), 3u);
    std::uint64_t next = 0;
    for (std::size_t i = 0; i + 1 < windows.size(); ++i) {
        EXPECT_EQ(windows[i].start, next);
        EXPECT_GE(windows[i].length, 322000u);
        EXPECT_LE(windows[i].length, 478000u);
        // Each start must equal the sum of the lengths before it, so a gap or an overlap fails at
        // the window where it occurs.
        next += windows[i].length;
    }
    EXPECT_EQ(windows.back().start + windows.back().length, 2'000'000u) << "no gaps, no overlaps";
}

TEST(WindowChunker, SameWindowsForAnyChunkSize) {
    // Pauses spanning chunk edges, a long stretch of sound forcing cuts, and a quiet tail.
    auto sound = tone(50000, 0.4F) + silence(20000) + tone(700000, 0.3F) + tone(20000, 0.001F) + tone(130000, 0.3F) +
                 silence(100000) + tone(3000, 0.2F);
    auto reference = cut_all(sound, sound.size());
    ASSERT_GT(reference.size(), 3u);
    // Single samples, a size that does not divide a 4000-sample frame, exactly one frame, and one
    // sample more than 30 s: cuts must depend on positions in the sound, not on where a feed ends.
    for (std::size_t chunk : {1u, 341u, 4000u, 480001u}) EXPECT_EQ(cut_all(sound, chunk), reference) << chunk;
}

TEST(WindowChunker, SilentWindowsKeepTheirPlaceButNotTheirSamples) {
    struct Case {
        const char* name;
        Samples sound;
        bool silent;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A tone's RMS is its amplitude over the root of 2, so 0.002 gives about 0.0014 and 0.003
    // about 0.0021, on either side of 0.0018. The constant 0.0017 is its own RMS. One NaN or
    // infinite sample among 999 zeros is enough to keep the window.
    const Case cases[] = {
        {"below 0.0018", tone(1000, 0.002F), true},
        {"an RMS of 0.0017", Samples(1000, 0.0017F), true},
        {"above 0.0018", tone(1000, 0.003F), false},
        {"a NaN sample counts as sound", silence(999) + Samples{nan}, false},
        {"an infinite sample counts as sound", silence(999) + Samples{std::numeric_limits<float>::infinity()}, false},
    };
    for (const auto& c : cases) {
        auto windows = cut_all(c.sound, c.sound.size());
        // Stops here on a wrong count, because the checks below index the first window.
        ASSERT_EQ(windows.size(), 1u) << c.name;
        EXPECT_EQ(windows[0].samples.empty(), c.silent) << c.name;
        EXPECT_EQ(windows[0].length, 1000u) << c.name;
    }
}

}  // namespace
}  // namespace vx::transcribe
