/*
 * Drives the automatic scrolling with made-up time and a fake display, from the choice of speed
 * and target window to stopping at the end of the page. The first tests check plain functions by
 * their numbers. The rest use Driven, whose frame method advances the clock and makes the
 * control's calls in order: control starts or stops the guard and the glide, feedback and
 * calibrate take in what the glide sent, and status_word judges the result. The glide's side is
 * played by the test, which writes sent, steady and away into the cells shared with the control.
 */
#include "desktop/src/scroll/glide.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "desktop/src/scroll/session.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::scroll {
namespace {

using namespace std::chrono_literals;

TEST(GlideSpeed, TheEnvironmentFactorAndTheAreaSetTheSpeed) {
    struct Case {
        const char* env;
        double factor;
        bool source;
    };
    for (const auto& c :
         {Case{nullptr, 0.7, false}, Case{" 2.5 ", 2.5, true}, Case{"0", 0.7, false}, Case{"-1", 0.7, false},
          Case{"abc", 0.7, false}, Case{"inf", 0.7, false}, Case{"1.5x", 0.7, false}, Case{"", 0.7, false}}) {
        // Spaces around a number are accepted; zero, a negative, infinity, trailing letters and
        // empty text fall back to 0.7 with no source, just like an unset variable.
        const SpeedFactor f = scroll_speed_from_text(c.env);
        EXPECT_DOUBLE_EQ(f.factor, c.factor) << (c.env ? c.env : "unset");
        EXPECT_EQ(f.source.has_value(), c.source) << (c.env ? c.env : "unset");
        if (c.source) {
            EXPECT_EQ(*f.source, "set when it ran");
        }
    }
    // 0.7 × 1000 = 700. For 3000 the product 2100 is cut to 1800, and for 200 the product 140 is
    // raised to 300.
    EXPECT_DOUBLE_EQ(wanted_glide_speed(1000, {}), 700);
    EXPECT_DOUBLE_EQ(wanted_glide_speed(3000, {}), 1800);  // capped with the default factor
    EXPECT_DOUBLE_EQ(wanted_glide_speed(200, {}), 300);
    EXPECT_DOUBLE_EQ(wanted_glide_speed(1000, scroll_speed_from_text("2.5")), 2500);  // no cap when set
    EXPECT_DOUBLE_EQ(wanted_glide_speed(0, {}), 300);
    // The limit is half the area's height per frame interval: 300 / 0.2 = 1500. A wanted speed
    // below it, such as 700, is left alone. In the last case the limit would be 50, and the floor
    // of 300 applies.
    EXPECT_DOUBLE_EQ(held_glide_speed(2500, 600, 0.2), 1500);
    EXPECT_DOUBLE_EQ(held_glide_speed(2500, 600, 0), 1000);  // 0.3 s assumed
    EXPECT_DOUBLE_EQ(held_glide_speed(700, 600, 0.2), 700);
    EXPECT_DOUBLE_EQ(held_glide_speed(2500, 100, 1), 300);
}

TEST(ScrollStep, TheMedianOfFiveSamplesWithinBounds) {
    // Sorted, these are 0.5, 1.5, 2, 3, 100: the middle one is 2, and the outlier 100 has no pull.
    // Four samples are too few for an answer.
    EXPECT_EQ(scroll_step({2, 0.5, 3, 100, 1.5}, 1.2), 2);
    EXPECT_EQ(scroll_step({9, 9, 9, 9, 9}, 1.2), 4);
    EXPECT_EQ(scroll_step({0.01, 0.01, 0.01, 0.01, 0.01}, 1.2), 0.25);
    EXPECT_EQ(scroll_step({2, 2, 2, 2}, 1.2), std::nullopt);
    EXPECT_EQ(scroll_step({1, 1, 1, 1, 1}, 2.4), 1);  // inside 0.5 … 8
}

TEST(WheelTarget, TheFirstOrdinaryWindowOfAnotherProcessUnderTheCentre) {
    const Rect area{100, 100, 200, 200};  // centre 200, 200
    const std::vector<capture::ScreenWindow> windows = {
        {{0, 0, 1000, 1000}, 1, true, 50},    // always on top
        {{0, 0, 1000, 1000}, 2, false, 0},    // no process
        {{0, 0, 1000, 1000}, 3, false, 77},   // our own
        {{300, 300, 100, 100}, 4, false, 51}, // elsewhere
        {{150, 150, 50, 50}, 5, false, 52},   // right edge at the centre: outside
        {{190, 190, 20, 20}, 6, false, 53},   {{0, 0, 1000, 1000}, 7, false, 54},
    };
    const auto target = choose_wheel_target(windows, area, 77);
    // Windows 6 and 7 both hold the centre, and the earlier in the list wins. Window 5 ends at 150
    // + 50 = 200, and the right edge is not part of a window.
    EXPECT_EQ(target, (WheelTarget{WheelTarget::Kind::direct, 53, 6}));
    EXPECT_EQ(describe_target(target), "Some(Direct { pid: 53, window: 6 })");
    EXPECT_EQ(choose_wheel_target({windows[0], windows[2]}, area, 77).kind, WheelTarget::Kind::pointer);
    EXPECT_EQ(describe_target(WheelTarget{}), "Some(Pointer)");
    EXPECT_EQ(describe_target(std::nullopt), "None");
}

// Stands in for the display: records what the control starts and posts.
struct FakePorts final : AutoScrollPorts {
    // Counts itself in while it lives, through a reference to a counter in FakePorts. So guards
    // and glides show what is running now, while guards_started and glides_started show how many
    // were ever started. The ports must outlive the handles.
    struct Handle final : Running {
        explicit Handle(int& live) : live_(live) { ++live_; }
        ~Handle() override { --live_; }
        int& live_;
    };
    int guards = 0, glides = 0;
    int guards_started = 0, glides_started = 0;
    // The flag the control handed to the guard; a test sets it to play the person's input.
    std::shared_ptr<std::atomic<bool>> seen;
    std::vector<platform::input::GlideParams> glide_params;
    std::vector<std::int32_t> posted;
    std::vector<capture::ScreenWindow> list;

    std::unique_ptr<Running> start_guard(std::shared_ptr<std::atomic<bool>> flag) override {
        seen = std::move(flag);
        ++guards_started;
        return std::make_unique<Handle>(guards);
    }
    std::unique_ptr<Running> start_glide(platform::input::GlideParams params) override {
        glide_params.push_back(params);
        ++glides_started;
        return std::make_unique<Handle>(glides);
    }
    void post_wheel(std::int32_t units, const Rect&, bool, std::uint32_t) override { posted.push_back(units); }
    std::vector<capture::ScreenWindow> windows() override { return list; }
    std::int32_t own_pid() override { return 1; }
    // Cells of the newest glide, reached through the stored parameters. A glide must have been
    // started: back() on an empty vector is undefined.
    platform::input::GlideCells& cells() { return *glide_params.back().cells; }
};

// Member order matters: control refers to ports and shared, so it is declared after them and
// destroyed before them, while handles it may still hold can count themselves out.
struct Driven {
    test::TempFolder folder{"vx-scroll-glide"};
    test::LogCapture logs{folder.path()};
    FakePorts ports;
    ScrollShared shared{32767};
    GlideControl control{ports, shared};
    Clock::time_point now = Clock::now();
    double hint = 0;
    bool hint_void = false;

    void switch_on(double height = 1000) {
        shared.area = Rect{0, 0, 800, height};
        shared.auto_on = true;
    }
    // Plays one captured frame. The value of driving is fixed before the later calls, so the frame
    // on which status_word switches Auto-Scroll off still returns its own word, and "not driving"
    // shows from the next frame on.
    std::string_view frame(StitchStatus status, std::chrono::milliseconds later = 20ms) {
        now += later;
        const bool driving = control.control(now, 1.0);
        control.feedback(1.0, hint, hint_void, now);
        control.calibrate(status, driving, 1.0);
        if (!driving) return "not driving";
        return control.status_word(status, now, 1.0, hint, hint_void);
    }
};

TEST(GlideControl, SwitchesOnWithTheAreaAndOffOnThePersonsInput) {
    Driven d;
    EXPECT_FALSE(d.control.control(d.now, 1.0));
    EXPECT_EQ(d.ports.guards_started, 0);
    d.switch_on();
    EXPECT_TRUE(d.control.control(d.now, 1.0));
    EXPECT_EQ(d.ports.guards, 1);
    ASSERT_EQ(d.ports.glides, 1);
    EXPECT_DOUBLE_EQ(d.ports.glide_params[0].speed, 700);
    EXPECT_TRUE(d.ports.glide_params[0].at_pointer);  // no window under the area
    EXPECT_NE(
        d.logs.text().find(
            "scroll capture: Auto-Scroll on, Some(Pointer) at 700 points a second (0.7× the area, " "the default)"),
        std::string::npos)
        << d.logs.text();
    // The person clicks: Auto-Scroll goes off, the guard and the glide stop.
    d.ports.seen->store(true);
    // The store alone stops nothing: control reads the flag on this call, clears auto_on and drops
    // both handles.
    EXPECT_FALSE(d.control.control(d.now, 1.0));
    EXPECT_FALSE(d.shared.auto_on);
    EXPECT_EQ(d.ports.guards, 0);
    EXPECT_EQ(d.ports.glides, 0);
    // Switched on again by the page: a new guard, a new look at the target.
    d.shared.auto_on = true;
    EXPECT_TRUE(d.control.control(d.now, 1.0));
    EXPECT_EQ(d.ports.guards_started, 2);
    // Off by the page or Esc: nothing more runs, `auto` stays as the page set it.
    d.shared.auto_on = false;
    EXPECT_FALSE(d.control.control(d.now, 1.0));
    EXPECT_EQ(d.ports.glides, 0);
}

TEST(GlideControl, SlowFramesHoldTheGlide) {
    Driven d;
    d.switch_on(600);
    setenv("VESTROLUX_SCROLL_SPEED", "5", 1);  // 3000 wanted
    // Half of the 600-point area per 0.2 s frame allows 300 / 0.2 = 1500, below the 3000 wanted.
    // The interval must be known before control starts the glide, because the speed goes into the
    // glide's parameters.
    d.control.frame_interval(0.2);
    EXPECT_TRUE(d.control.control(d.now, 1.0));
    unsetenv("VESTROLUX_SCROLL_SPEED");
    EXPECT_DOUBLE_EQ(d.ports.glide_params[0].speed, 1500);
    EXPECT_NE(d.logs.text().find("scroll capture: glide held to 1500 points a second — frames 200 ms apart"),
              std::string::npos);
}

TEST(GlideControl, CalibratesFromSteadyGlidesOnlyAndTurnsUnitsIntoHints) {
    Driven d;
    d.switch_on();
    // This first frame starts the glide; before it there are no cells to write to.
    EXPECT_EQ(d.frame({StitchKind::started}), "started");
    // Not steady yet: the sample is spoiled.
    d.ports.cells().sent = 120;
    EXPECT_EQ(d.frame({StitchKind::added, 40}), "added");
    EXPECT_TRUE(d.control.calibration().samples.empty());
    EXPECT_TRUE(d.hint_void);  // units went out and nothing is known of them
    d.ports.cells().steady = true;
    // The person turned the wheel in the window: spoiled too.
    d.ports.cells().sent = 120;
    d.control.person_turned();
    d.frame({StitchKind::added, 40});
    EXPECT_TRUE(d.control.calibration().samples.empty());
    for (int i = 0; i < 5; ++i) {
        // The test writes sent anew for each frame; 48 rows for 120 units make a sample of 0.4.
        // Five samples are needed before the median gives an estimate.
        d.ports.cells().sent = 120;
        d.frame({StitchKind::added, 48});
    }
    ASSERT_EQ(d.control.calibration().samples.size(), 5U);
    EXPECT_DOUBLE_EQ(*d.control.rows_per_unit(1.0), 0.4);
    EXPECT_NE(d.logs.text().find("scroll capture: a wheel unit moves 0.400 rows"), std::string::npos);
    // From now on what the glide sent raises the hint, and the glide's rate follows the estimate.
    d.hint = 0;
    d.hint_void = false;
    d.ports.cells().sent = 240;
    d.frame({StitchKind::unchanged});
    // 240 units × 0.4 rows = 96 rows, and the rate below is 1 / 0.4 = 2.5.
    EXPECT_DOUBLE_EQ(d.hint, 96);
    EXPECT_DOUBLE_EQ(d.ports.cells().rate.load(), 2.5);  // scale / estimate
    EXPECT_FALSE(d.hint_void);
}

TEST(GlideControl, LossesSlowDownScrollBackAndTheThirdStops) {
    Driven d;
    d.switch_on();
    d.frame({StitchKind::started});
    d.ports.cells().sent = 600;
    EXPECT_EQ(d.frame({StitchKind::lost}), "lost");
    // A loss multiplies the speed by 0.7: from 700 to 490, and to 343 after the second.
    EXPECT_DOUBLE_EQ(d.control.wanted_speed(), 490);
    ASSERT_EQ(d.ports.posted.size(), 1U);
    // A click is 120 units, so 540 becomes four clicks, 480; the minus sign scrolls back.
    EXPECT_EQ(d.ports.posted[0], -480);  // 0.9 × 600 = 540, cut to whole clicks
    EXPECT_EQ(d.ports.glides, 0);
    // Held for 300 ms after a loss.
    EXPECT_EQ(d.frame({StitchKind::unchanged}, 100ms), "not driving");
    EXPECT_EQ(d.frame({StitchKind::lost}, 250ms), "lost");
    EXPECT_DOUBLE_EQ(d.control.wanted_speed(), 343);
    // An added frame resets the count.
    d.frame({StitchKind::added, 30}, 350ms);
    // Two losses came before the added frame, so without the reset this one would be the third and
    // switch Auto-Scroll off. The frames after it come 350 ms apart to get past the hold, because
    // frame returns before status_word while the control is not driving.
    d.frame({StitchKind::lost}, 20ms);
    EXPECT_EQ(d.frame({StitchKind::lost}, 350ms), "lost");
    EXPECT_TRUE(d.shared.auto_on);
    EXPECT_EQ(d.frame({StitchKind::lost}, 350ms), "lost");
    EXPECT_FALSE(d.shared.auto_on);
    EXPECT_NE(d.logs.text().find("scroll capture: Auto-Scroll lost its place 3 times in a row; stopped"),
              std::string::npos);
}

TEST(GlideControl, HalfASecondUnchangedIsTheEndOfThePage) {
    Driven d;
    d.switch_on();
    d.frame({StitchKind::started});
    // Before the glide's first whole click nothing can have moved, however long it takes.
    EXPECT_EQ(d.frame({StitchKind::unchanged}, 600ms), "unchanged");
    d.ports.cells().sent = 120;
    d.frame({StitchKind::added, 100});
    EXPECT_EQ(d.frame({StitchKind::unchanged}), "unchanged");
    EXPECT_EQ(d.frame({StitchKind::unchanged}, 300ms), "unchanged");
    // 20 + 300 + 200 = 520 ms have passed since the added frame; one step earlier it was 320 ms,
    // too short to count as the end.
    EXPECT_EQ(d.frame({StitchKind::unchanged}, 200ms), "end");
    EXPECT_FALSE(d.shared.auto_on);
    EXPECT_EQ(d.frame({StitchKind::unchanged}), "not driving");
    // While the pointer is away nothing is judged.
    Driven away;
    away.switch_on();
    away.frame({StitchKind::started});
    away.ports.cells().away = true;
    EXPECT_EQ(away.frame({StitchKind::unchanged}, 1000ms), "unchanged");
    EXPECT_EQ(away.frame({StitchKind::unchanged}, 1000ms), "unchanged");
    EXPECT_TRUE(away.control.away());
    EXPECT_TRUE(away.shared.auto_on);
}

TEST(GlideControl, AWindowThatIgnoresSentClicksIsScrolledAtThePointer) {
    Driven d;
    // Process 9 is not the fake's own pid 1, and the window holds the area's centre at 400, 500,
    // so the control aims at it directly.
    d.ports.list = {{{0, 0, 1000, 1000}, 42, false, 9}};
    d.switch_on();
    d.frame({StitchKind::started});
    EXPECT_FALSE(d.ports.glide_params[0].at_pointer);
    EXPECT_EQ(d.ports.glide_params[0].window, 42U);
    EXPECT_EQ(d.frame({StitchKind::unchanged}, 500ms), "unchanged");  // no click out yet: nothing judged
    d.ports.cells().sent = 120;
    EXPECT_EQ(d.frame({StitchKind::unchanged}, 300ms), "unchanged");  // the first click went out here
    EXPECT_EQ(d.frame({StitchKind::unchanged}, 150ms), "unchanged");  // 0.15 s since it
    EXPECT_EQ(d.ports.glides_started, 1);
    // On this frame the control gives up on the window and changes the target, but the glide at
    // the pointer starts with the next control call. That is why one more frame is played before
    // glides_started is expected to be 2.
    EXPECT_EQ(d.frame({StitchKind::unchanged}, 300ms), "unchanged");  // 0.45 s since it: moved nothing
    EXPECT_NE(d.logs.text().find(
                  "scroll capture: Some(Direct { pid: 9, window: 42 }) moved nothing; trying " "Some(Pointer)"),
              std::string::npos)
        << d.logs.text();
    EXPECT_EQ(d.control.target(), (WheelTarget{}));
    d.frame({StitchKind::unchanged});
    EXPECT_EQ(d.ports.glides_started, 2);
    EXPECT_TRUE(d.ports.glide_params[1].at_pointer);
    EXPECT_TRUE(d.shared.auto_on);
}

}  // namespace
}  // namespace vx::scroll
