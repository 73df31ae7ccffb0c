/*
 * Checks the arithmetic behind a take: picture sizes and areas, the frame grid, pause-aware
 * clocks, the countdown's place and the samples of its tick. Most tests walk a table of named
 * cases through free functions, so a failure names its row. The clock and timing tests instead run
 * ordered sequences on one object, where each expectation depends on the calls before it. Ticks
 * and wall instants are made up by the tests, except where the tick clock is compared with the
 * steady clock.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numeric>
#include <vector>

#include "desktop/src/recording/countdown.hpp"
#include "desktop/src/recording/take_clock.hpp"
#include "desktop/src/recording/take_rules.hpp"

namespace vx::recording {
namespace {

using namespace std::chrono_literals;

// The three functions form a chain: the surface gives the captured size, the captured size gives
// the encoded one, and the logged scale depends only on the mode and the display scale.
TEST(TakeSizes, CapturedAndEncodedSizes) {
    struct Case {
        const char* name;
        PixelSize surface;
        bool standard;
        double scale;
        PixelSize captured, encoded;
        double logged;
    };
    // Fitting uses one ratio for both sides, then rounds down to even. For 3840 × 2400 the height
    // decides: 2304 / 2400 = 0.96, and 3840 × 0.96 = 3686.4 becomes 3686. A standard take divides
    // by the scale first, so 2880 × 1800 at 1.5 is captured as 1920 × 1200. The lower bounds
    // differ by mode: an empty surface is captured as 1 × 1, while 3 / 3 = 1 in a standard take is
    // already raised to 2.
    const Case cases[] = {
        {"5K is fitted into 4096 × 2304", {5120, 2880}, false, 2, {5120, 2880}, {4096, 2304}, 1},
        {"3840 × 2400 at r = 0.96", {3840, 2400}, false, 1, {3840, 2400}, {3686, 2304}, 1},
        {"odd sizes are made even", {1001, 601}, false, 1, {1001, 601}, {1000, 600}, 1},
        {"standard records the logical size", {2880, 1800}, true, 1.5, {1920, 1200}, {1920, 1200}, 1.5},
        {"standard at scale 1 keeps the surface", {1366, 768}, true, 1, {1366, 768}, {1366, 768}, 1},
        {"standard below 1 counts as 1", {800, 600}, true, 0.5, {800, 600}, {800, 600}, 1},
        {"an empty surface is at least 1, encoded 2", {0, 0}, false, 1, {1, 1}, {2, 2}, 1},
        {"a tiny logical size is at least 2", {3, 3}, true, 3, {2, 2}, {2, 2}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto captured = captured_size(c.surface, c.standard, c.scale);
        EXPECT_EQ(captured, c.captured);
        // The computed size is passed on, not the expected one, so both functions are checked as
        // they are used together.
        EXPECT_EQ(encoded_size(captured), c.encoded);
        EXPECT_EQ(logged_scale(c.standard, c.scale), c.logged);
    }
}

TEST(TakeSizes, LogicalAreaKeepsTheBoxsPlaceOnTheDesktop) {
    struct Case {
        const char* what;
        PixelBox box;
        double scale;
        Rect area;
    };
    // Position and size are both divided by the scale, so the box starting at 3840 with width 1000
    // at scale 2 starts at 1920 with width 500. Negative origins stay negative, and odd sizes are
    // not rounded here, unlike encoded sizes.
    const Case cases[] = {
        {"the first display", {0, 0, 1920, 1080}, 1, {0, 0, 1920, 1080}},
        {"a display right of the first", {1920, 0, 2560, 1440}, 1, {1920, 0, 2560, 1440}},
        {"a display left of and above the first", {-1280, -200, 1280, 1024}, 1, {-1280, -200, 1280, 1024}},
        {"a window", {300, 150, 801, 601}, 1, {300, 150, 801, 601}},
        {"an area at scale 2", {3840, 200, 1000, 600}, 2, {1920, 100, 500, 300}},
        {"a scale below 1 counts as 1", {10, 20, 30, 40}, 0.5, {10, 20, 30, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Rect area = logical_area(c.box, c.scale);
        // Compared as arrays, a mismatch is printed as four numbers. Exact equality holds because
        // the scales used divide these values without rounding.
        EXPECT_EQ((std::array{area.x, area.y, area.width, area.height}),
                  (std::array{c.area.x, c.area.y, c.area.width, c.area.height}));
    }
}

TEST(TakeSizes, ShownAreaIsWhatTheEncodedPictureHolds) {
    struct Case {
        const char* what;
        PixelBox box;
        double scale;
        bool standard;
        Rect area;
    };
    // Cutting and scaling have to be told apart. At scale 2 a height of 771 is encoded as 770, so
    // the shown area is 770 / 2 = 385 logical rows. The standard take of the same box is resized
    // as a whole and still shows 771 / 2 = 385.5. The 5120 × 2880 box is encoded smaller, yet
    // nothing is missing from its picture.
    const Case cases[] = {
        {"even sizes are shown whole", {10, 20, 640, 384}, 1, false, {10, 20, 640, 384}},
        {"an odd height loses its last row", {0, 0, 320, 385}, 1, false, {0, 0, 320, 384}},
        {"an odd width loses its last column", {0, 0, 801, 600}, 1, false, {0, 0, 800, 600}},
        {"at scale 2 the lost row is half a logical one", {0, 0, 1000, 771}, 2, false, {0, 0, 500, 385}},
        {"a logical-size take scales the whole area", {0, 0, 1000, 771}, 2, true, {0, 0, 500, 385.5}},
        {"a picture fitted into the limit is scaled, not cut", {0, 0, 5120, 2880}, 1, false, {0, 0, 5120, 2880}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto encoded = encoded_size(captured_size({c.box.width, c.box.height}, c.standard, c.scale));
        const Rect area = shown_area(c.box, c.scale, c.standard, encoded);
        EXPECT_EQ((std::array{area.x, area.y, area.width, area.height}),
                  (std::array{c.area.x, c.area.y, c.area.width, c.area.height}));
    }
}

TEST(TakeSizes, GridSlotsCountFromTheStartAndMissedSlotsAreThoseAChangeWaitedThrough) {
    // At 30 pictures a second a slot is 333'333 ticks long, so the slots start at 0, 333'333,
    // 666'666 and so on.
    const std::int64_t i = frame_interval_ticks(30);
    // The next slot is strictly later than the given instant: one tick before slot 2 gives slot 2,
    // but exactly on slot 2 gives slot 3. Otherwise a picture taken on the boundary would make its
    // own slot due again.
    struct Slot {
        std::int64_t after, next;
    };
    // A picture a little late in its slot keeps the grid: the next is due at the next slot, not an
    // interval after the late picture.
    for (auto [after, next] : {Slot{0, i}, Slot{i + 4'000, 2 * i}, Slot{2 * i - 1, 2 * i}, Slot{2 * i, 3 * i}})
        EXPECT_EQ(next_grid_slot(after, i), next) << after;

    struct Missed {
        const char* what;
        std::int64_t since, taken, missed;
    };
    // Missed slots are those strictly between the slot of the change and the slot of the picture,
    // not elapsed time divided by the interval. From slot 1 to slot 4 leaves slots 2 and 3, so 2.
    // From i + 300'000 to 3 * i + 10 only 366'676 ticks pass, about 1.1 intervals, yet slot 2 lies
    // between them and counts. Within a single slot the count stays at 0 and does not go negative.
    const Missed cases[] = {
        {"the next slot's picture", i + 100, 2 * i + 300, 0},
        {"late within the next slot", i + 3'000, 2 * i + 200'000, 0},
        {"a grab that took three intervals", i, 4 * i + 50, 2},
        {"an early picture in its slot after a late one", i + 300'000, 3 * i + 10, 1},
        {"a change seen at the first look after a quiet one", 5 * i + 200'000, 6 * i + 150'000, 0},
        {"the same instant", 3 * i, 3 * i, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(missed_slots(c.since, c.taken, i), c.missed) << c.what;
}

TEST(TakeSizes, BitrateRateAndInterval) {
    // The rate works out as a tenth of a bit per pixel and picture: 1920 × 1200 × 30 = 69'120'000,
    // and a tenth of that is 6'912'000.
    EXPECT_EQ(average_bitrate(30, {1920, 1200}), 6'912'000u);
    EXPECT_EQ(average_bitrate(120, {4096, 2304}), 113'246'208u);
    // Rates are held between 1 and 120, so zero and negative requests cannot reach the division
    // that gives the interval.
    EXPECT_EQ(take_fps(0), 1u);
    EXPECT_EQ(take_fps(240), 120u);
    EXPECT_EQ(take_fps(-5), 1u);
    EXPECT_EQ(take_fps(30), 30u);
    // A second has 10'000'000 ticks, and the division drops the remainder: a thirtieth is 333'333.
    // A rate of 0 counts as 1 and gives a whole second.
    EXPECT_EQ(frame_interval_ticks(30), 333'333);
    EXPECT_EQ(frame_interval_ticks(0), 10'000'000);
    // The wait equals the given duration within limits of 30 seconds and 10 minutes, so 20 minutes
    // is cut to 600'000 ms and a negative duration still waits 30'000 ms.
    EXPECT_EQ(finishing_wait(60s), 60'000ms);
    EXPECT_EQ(finishing_wait(20min), 600'000ms);
    EXPECT_EQ(finishing_wait(-5s), 30'000ms);
}

// The take's ticks and the steady clock its durations are counted on read the same clock: a tick's
// instant falls between the steady readings around it.
TEST(TakeClock, ATicksInstantIsOnTheSteadyClock) {
    for (int i = 0; i < 100; ++i) {
        const auto before = std::chrono::steady_clock::now();
        const Tick tick = current_tick();
        const auto after = std::chrono::steady_clock::now();
        const auto instant = instant_of(tick);
        // The microsecond allows for ticks being coarser than the steady clock: a tick of 100 ns
        // can round an instant to just before the reading taken ahead of it.
        ASSERT_LE(before - std::chrono::microseconds(1), instant);
        ASSERT_LE(instant, after);
    }
}

TEST(TakeClock, TakeTimeLeavesPausesOut) {
    struct Case {
        const char* name;
        std::optional<Tick> start;
        std::vector<PauseSpan> pauses;
        Tick tick, expected;
    };
    // Take time is the tick less the start less the paused part between them. With start 1'000 and
    // a pause from 5'000 to 8'000, tick 10'000 gives 9'000 - 3'000 = 6'000, and tick 6'000 stays
    // at the pause's start, 4'000. A pause from 0 to 2'000 costs only the 1'000 ticks after the
    // start, so tick 3'000 gives 1'000. Before the start the result is 0, not negative.
    const Case cases[] = {
        {"not started", std::nullopt, {}, 5'000, 0},
        {"before the start", 1'000, {}, 500, 0},
        {"after a closed pause", 1'000, {{5'000, 8'000}}, 10'000, 6'000},
        {"inside a closed pause", 1'000, {{5'000, 8'000}}, 6'000, 4'000},
        {"open pause counts up to the tick", 0, {{4'000, std::nullopt}}, 9'000, 4'000},
        {"open pause at its start", 0, {{4'000, std::nullopt}}, 4'000, 4'000},
        {"pause before the start is clamped", 1'000, {{0, 2'000}}, 3'000, 1'000},
        {"two pauses", 0, {{1'000, 2'000}, {3'000, 5'000}}, 6'000, 3'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClockState clock{c.start, c.pauses};
        EXPECT_EQ(clock.take_time(c.tick), c.expected);
    }
}

TEST(TakeClock, FrameAcceptance) {
    // One clock goes through the whole sequence, so the order of the calls matters: each
    // acceptance depends on the start and the pauses left by the lines above it.
    ClockState clock;
    clock.pause(100);
    EXPECT_FALSE(accept_frame(clock, 150).take_time) << "a take paused before its first frame drops frames";
    EXPECT_FALSE(clock.start);
    clock.resume(200);
    // The first frame accepted outside a pause sets the start, here to 300, and gets take time 0.
    // The earlier pause from 100 to 200 ended before it and costs nothing.
    auto first = accept_frame(clock, 300);
    EXPECT_TRUE(first.started_clock);
    EXPECT_EQ(first.take_time, 0);
    EXPECT_EQ(accept_frame(clock, 200).take_time, std::nullopt) << "before the start";
    EXPECT_EQ(accept_frame(clock, 1'300).take_time, 1'000);
    clock.pause(2'000);
    EXPECT_EQ(accept_frame(clock, 2'500).take_time, std::nullopt) << "inside an open pause";
    clock.resume(3'000);
    EXPECT_EQ(accept_frame(clock, 2'500).take_time, std::nullopt) << "inside a closed pause";
    // A pause includes its first instant but not its end, so a frame exactly at the resume is
    // accepted: 3'000 - 300 - 1'000 = 1'700.
    EXPECT_EQ(accept_frame(clock, 3'000).take_time, 1'700);
    EXPECT_EQ(accept_frame(clock, 4'000).take_time, 2'700);
    EXPECT_EQ(clock.take_time(4'000), 2'700) << "the frame rule and the take-time rule agree";
}

TEST(TakeClock, PauseTwiceKeepsOneSpanAndResumeNeverEndsBeforeStart) {
    ClockState clock{0, {}};
    EXPECT_TRUE(clock.pause(500));
    EXPECT_FALSE(clock.pause(600));
    EXPECT_EQ(clock.pauses.size(), 1u);
    // A resume stamped before its pause still closes the span, but at the pause's own start. The
    // span is then empty, where an end of 400 would have given it a negative length.
    EXPECT_TRUE(clock.resume(400));
    EXPECT_EQ(clock.pauses.back().end, 500);
    EXPECT_FALSE(clock.resume(700));
}

TEST(TakeTiming, DurationLeavesPausesOutAndStopsAtAPause) {
    // A fixed instant keeps the test free of the real clock.
    auto t0 = WallClock::time_point{} + 100s;
    TimingState timing;
    EXPECT_EQ(timing.duration_ms(t0), std::nullopt);
    timing.pause(t0);
    EXPECT_FALSE(timing.paused_since) << "nothing to pause before the start";
    timing.started = t0;
    timing.pause(t0 + 2s);
    EXPECT_EQ(timing.duration_ms(t0 + 10s), 2'000u) << "paused: ends at the pause";
    timing.resume(t0 + 4s);
    // The pause from 2 s to 4 s is taken off: 5'500 ms - 2'000 ms = 3'500 ms.
    EXPECT_EQ(timing.duration_ms(t0 + 5'500ms), 3'500u);
    timing.resume(t0 + 6s);
    EXPECT_EQ(timing.paused_total, 2s) << "resuming a running take changes nothing";
    // An instant before the start gives 0. The result is unsigned, so a plain subtraction would
    // wrap to a huge duration.
    EXPECT_EQ(timing.duration_ms(t0 - 1s), 0u);
}

// Later failures are often only consequences of the first, so the first reason is the one kept and
// reported.
TEST(TakeContext, OnlyTheFirstFailureBeforeStoppingIsKept) {
    std::vector<std::string> reported;
    TakeContext context([&](const std::string& reason) { reported.push_back(reason); });
    context.fail_take("The window being recorded was closed.");
    context.fail_take("The recording could not continue: disk full.");
    ASSERT_TRUE(context.failure());
    EXPECT_EQ(context.failure()->text, "The window being recorded was closed.");
    EXPECT_EQ(reported, std::vector<std::string>{"The window being recorded was closed."});

    TakeContext stopping([&](const std::string& reason) { reported.push_back(reason); });
    stopping.set_stopping();
    stopping.fail_take("late");
    EXPECT_FALSE(stopping.failure());
    // Both contexts report into the same vector, so a size still at 1 shows that the second one
    // stayed silent.
    EXPECT_EQ(reported.size(), 1u);
}

TEST(TakeContext, PauseAndResumeMoveBothClocksAndAResumeIsHeardOnce) {
    TakeContext context({});
    int resumes = 0;
    context.set_resume_listener([&] { ++resumes; });
    auto wall = WallClock::now();
    {
        // The guard ends with this block, so the calls below are made without this thread holding
        // the lock.
        std::lock_guard guard(context.timing.lock);
        context.timing.state.started = wall;
    }
    EXPECT_FALSE(context.resume(100, wall)) << "nothing to resume";
    EXPECT_TRUE(context.pause(1'000, wall + 1s));
    EXPECT_FALSE(context.pause(2'000, wall + 2s)) << "already paused";
    EXPECT_TRUE(context.resume(3'000, wall + 3s));
    EXPECT_FALSE(context.resume(4'000, wall + 4s));
    EXPECT_EQ(resumes, 1);
    // The tick clock and the wall clock get their own instants from the same call. The ticks
    // record one span from 1'000 to 3'000, while the wall side loses 2 s, so 5 s after the start
    // the duration is 3'000 ms. The refused calls leave no trace in either.
    EXPECT_EQ(context.clock.state.pauses, (std::vector<PauseSpan>{{1'000, 3'000}}));
    std::lock_guard guard(context.timing.lock);
    EXPECT_EQ(context.timing.state.duration_ms(wall + 5s), 3'000u);
}

TEST(Countdown, PositionCentresOnTheDisplayThatHoldsTheTarget) {
    const std::vector<Rect> displays{{0, 0, 1920, 1080}, {1920, 0, 1280, 720}};
    struct Case {
        const char* name;
        std::optional<Rect> frame, region;
        bool is_display;
        std::optional<Point> expected;
    };
    // The countdown is 260 × 260 and is centred on the display, not on the target: 1920 + 1280 / 2
    // - 130 = 2430 and 720 / 2 - 130 = 230. A region is relative to its display's frame. For a
    // window it must be ignored: added to the frame, the region at 3000 would move the centre to
    // the second display. The window across both has its centre at x = 2000, which lies on the
    // second display.
    const Case cases[] = {
        {"area on the second display", Rect{1920, 0, 1280, 720}, Rect{100, 100, 400, 300}, true, Point{2430, 230}},
        {"whole first display", Rect{0, 0, 1920, 1080}, std::nullopt, true, Point{830, 410}},
        {"window across both: its centre decides", Rect{1800, 100, 400, 200}, std::nullopt, false, Point{2430, 230}},
        {"window's region is ignored", Rect{10, 10, 100, 100}, Rect{3000, 0, 10, 10}, false, Point{830, 410}},
        {"off every display: the first", Rect{-5000, 0, 100, 100}, std::nullopt, false, Point{830, 410}},
        {"no frame: no position", std::nullopt, std::nullopt, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(countdown_position(displays, countdown_area(c.frame, c.region, c.is_display)), c.expected);
    }
    // Without displays the countdown is centred on the area: 10 + 150 - 130 = 30 and 20 + 150 -
    // 130 = 40.
    EXPECT_EQ(countdown_position({}, Rect{10, 20, 300, 300}), (Point{30, 40})) << "no displays: the area itself";
    EXPECT_EQ(camera_countdown_position(displays, Point{2000, 100}), (Point{2430, 230}));
    EXPECT_EQ(camera_countdown_position(displays, std::nullopt), (Point{830, 410}));
    // A camera take has no area to fall back on, so without displays there is no position.
    EXPECT_EQ(camera_countdown_position({}, Point{1, 1}), std::nullopt);
}

TEST(Countdown, QueryWritesShortestNumbers) {
    // Without a position the size is left out as well, not only x and y. Whole numbers carry no
    // decimal point, and 0.1 must not show its binary rounding.
    EXPECT_EQ(countdown_query(std::nullopt), "n=3&tickMs=1000");
    EXPECT_EQ(countdown_query(Point{830, 412.5}), "n=3&tickMs=1000&x=830&y=412.5&w=260&h=260");
    EXPECT_EQ(countdown_query(Point{-130, 0.1}), "n=3&tickMs=1000&x=-130&y=0.1&w=260&h=260");
}

TEST(TickSound, ShapeAndBuffer) {
    auto shape = tick_shape();
    // At 48'000 samples a second this is 60 ms.
    ASSERT_EQ(shape.size(), 2'880u);
    EXPECT_EQ(shape[0], 0.0f);
    // The attack is linear over the first 48 samples; the envelope never passes 0.35.
    float peak = 0;
    for (float s : shape) peak = std::max(peak, std::abs(s));
    EXPECT_LE(peak, 0.35f);
    EXPECT_GT(peak, 0.2f);
    float early = 0, late = 0;
    for (std::size_t n = 48; n < 480; ++n) early = std::max(early, std::abs(shape[n]));
    for (std::size_t n = 2'400; n < 2'880; ++n) late = std::max(late, std::abs(shape[n]));
    // The two windows are 1'920 samples apart, or 40 ms, which is 3.3 time constants. The limit of
    // 1.5 leaves room for where the peaks fall within each window.
    EXPECT_LT(late, early * std::exp(-1.5f)) << "decays with a 12 ms time constant";
    // Exact sample: n = 100, t = 100/48000.
    float t = 100.0f / 48000.0f;
    // Sample 100 lies past the 48-sample attack, so the formula needs no ramp. The second sine has
    // exactly twice the frequency of the first.
    float expected = 0.35f * std::exp(t / -0.012f) *
                     (0.7f * std::sin(11309.7333984375f * t) + 0.3f * std::sin(22619.466796875f * t));
    EXPECT_FLOAT_EQ(shape[100], expected);

    auto buffer = tick_buffer();
    // Two channels of 96'000 + 2'880 samples: 98'880 × 2 = 197'760 interleaved values.
    ASSERT_EQ(buffer.size(), 197'760u);
    for (std::size_t start : {0u, 48'000u, 96'000u}) {
        // Every 97th sample is enough here, because the energy sum below would show stray sound at
        // the places skipped.
        for (std::size_t n = 0; n < shape.size(); n += 97) {
            EXPECT_EQ(buffer[(start + n) * 2], shape[n]);
            EXPECT_EQ(buffer[(start + n) * 2 + 1], shape[n]);
        }
        // The buffer ends with the last tick: only the first two are followed by silence.
        if (start < 96'000u) {
            EXPECT_EQ(buffer[(start + 2'880) * 2], 0.0f) << "silence after each tick";
        }
    }
    double energy = 0;
    for (float s : buffer) energy += s * s;
    double tick_energy = 0;
    for (float s : shape) tick_energy += s * s;
    // Three ticks in two channels make six copies of the shape, so their summed squares are six
    // times those of one tick.
    EXPECT_NEAR(energy, 6 * tick_energy, 1e-6) << "nothing but three ticks in two channels";
}

}  // namespace
}  // namespace vx::recording
