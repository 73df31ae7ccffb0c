/*
 * Drives a real ink against a fake host and checks the requests it makes. A draw key or tray item
 * arms a tool, for which the open layers take the mouse; disarming undoes that in a fixed order,
 * and closing the layers disarms first. Finished strokes turn into marks timed on the take's
 * clock. Which step a key calls for, and when a lost release ends a hold, are also tested alone
 * with tables, without threads or real time.
 */
#include "desktop/src/ink/ink.hpp"

#include <atomic>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/tests/ink/fake_host.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait.hpp"

namespace vx::ink {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

constexpr std::string_view kPenArmed = R"(ink://armed ink-0 {"tool":"pen","color":"#ef4444","thickness":0.006})";

struct Fixture {
    Fixture() = default;
    explicit Fixture(std::vector<Rect> monitors) { host->monitor_list = std::move(monitors); }
    // A take runs unpaused, its layers open; what that asked of the host is forgotten.
    void start() {
        ink->open_layers(true);
        host->take_calls();
    }
    // Order matters: the log capture needs the folder, and the ink's lambda uses the two atomics
    // through `this`. The ink is declared last and so destroyed first, while they still exist.
    test::TempFolder folder;
    test::LogCapture logs{folder.path()};
    std::atomic<bool> modifier{false};
    std::atomic<int> polls{0};
    std::shared_ptr<testing::FakeHost> host = std::make_shared<testing::FakeHost>();
    std::shared_ptr<Ink> ink = std::make_shared<Ink>(host, [this] {
        ++polls;
        return modifier.load();
    });
};

TEST(DrawKeys, PressesAndReleasesByHowTheInkIsArmed) {
    using enum InkTool;
    using enum PressStep;
    const Armed hold_pen{pen, HoldMode::hold}, toggle_pen{pen, HoldMode::toggle};
    struct Case {
        std::optional<Armed> armed;
        InkTool key;
        bool pressed;
        PressStep step;
    };
    // A press of the held tool does nothing, so key repeat cannot restart it; a press over a
    // toggle of the same tool disarms; any other press arms that tool as a hold. A release counts
    // only for the tool now held, so rect's late release leaves a held pen alone.
    const Case cases[] = {
        {std::nullopt, pen, true, arm_hold}, {toggle_pen, pen, true, disarm},     {toggle_pen, rect, true, arm_hold},
        {hold_pen, pen, true, nothing},      {hold_pen, ellipse, true, arm_hold}, {hold_pen, pen, false, disarm},
        {hold_pen, rect, false, nothing},    {toggle_pen, pen, false, nothing},   {std::nullopt, pen, false, nothing},
    };
    for (const auto& c : cases)
        EXPECT_EQ(route_draw_key(c.armed, c.key, c.pressed), c.step)
            << (c.armed ? tool_word(c.armed->tool) : "none") << " " << tool_word(c.key) << " " << c.pressed;
}

TEST(Arming, NothingHappensWithoutARunningTakeOrAnOpenLayer) {
    Fixture f;
    f.ink->arm(InkTool::pen, HoldMode::toggle);
    EXPECT_EQ(f.ink->state(), std::nullopt);
    // Paused: the layers are closed.
    f.start();
    f.ink->open_layers(false);
    f.host->take_calls();
    f.ink->on_draw_key("draw_pen", true);
    EXPECT_EQ(f.ink->state(), std::nullopt);
    EXPECT_TRUE(f.host->take_calls().empty());
    // A take without telemetry opens no layer.
    f.host->surface.reset();
    // The surface is gone before the layers are asked to open, so the toggle finds none and makes
    // no request.
    f.start();
    f.ink->toggle(InkTool::rect);
    EXPECT_EQ(f.ink->state(), std::nullopt);
    EXPECT_TRUE(f.host->take_calls().empty());
}

TEST(Arming, ArmAndDisarmTellEveryLayerTheTrayAndEsc) {
    Fixture f;
    f.host->prefs = R"({"liveInk":{"color":"#00ff00","size":5}})";
    f.start();
    f.ink->toggle(InkTool::pen);
    // Size 5 in the preferences reaches the layer as thickness 0.022. The order is part of the
    // check: the layer's mouse handling changes first and its page is told second, then pointer,
    // tray and Esc follow.
    EXPECT_THAT(f.host->take_calls(),
                ElementsAre("take ink-0", R"(ink://armed ink-0 {"tool":"pen","color":"#00ff00","thickness":0.022})",
                            "pointer ink", "tray draw_pen", "escape"));
    EXPECT_EQ(f.ink->armed(), (Armed{InkTool::pen, HoldMode::toggle}));
    f.ink->toggle(InkTool::pen);
    EXPECT_THAT(f.host->take_calls(),
                ElementsAre("pass ink-0", "ink://disarmed ink-0 null", "pointer plain", "tray none", "escape"));
    // Disarming what is not armed changes nothing.
    f.ink->disarm();
    EXPECT_TRUE(f.host->take_calls().empty());
}

TEST(Arming, TransitionsOfTheDrawKeysAndTheTray) {
    using enum InkTool;
    Fixture f;
    f.start();
    // Holding the pen, pressing and releasing rect meanwhile: rect, then the rect release ends it.
    f.ink->on_draw_key("draw_pen", true);
    // A press of another tool replaces the hold, so the pen's own release further down finds
    // nothing left to end.
    f.ink->on_draw_key("draw_rect", true);
    EXPECT_EQ(f.ink->armed(), (Armed{rect, HoldMode::hold}));
    f.ink->on_draw_key("draw_rect", false);
    EXPECT_EQ(f.ink->state(), std::nullopt);
    f.ink->on_draw_key("draw_pen", false);
    EXPECT_EQ(f.ink->state(), std::nullopt);

    // The pen armed from the tray: its shortcut disarms, and the release after it changes nothing.
    f.ink->toggle(pen);
    f.ink->on_draw_key("draw_pen", true);
    EXPECT_EQ(f.ink->state(), std::nullopt);
    f.ink->on_draw_key("draw_pen", false);
    EXPECT_EQ(f.ink->state(), std::nullopt);

    // A tray item over a held arming switches to toggle mode; another item switches the tool.
    f.ink->on_draw_key("draw_ellipse", true);
    f.ink->toggle(rect);
    EXPECT_EQ(f.ink->armed(), (Armed{rect, HoldMode::toggle}));
    f.ink->on_draw_key("draw_rect", false);
    EXPECT_EQ(f.ink->armed(), (Armed{rect, HoldMode::toggle})) << "a release never ends a toggle";
    EXPECT_FALSE(f.ink->on_draw_key("auto_scroll", true)) << "not a draw action";
}

TEST(Layers, OpenedOverTheRecordedMonitorsAndClosedAfterTheDisarm) {
    Fixture f({{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}});
    // Spans x 1800 to 2200 and so crosses the border at 1920. Each layer gets the surface relative
    // to its own monitor and unclipped: 1800 - 1920 = -120 on the second, with the full width of
    // 400.
    f.host->surface = Rect{1800, 100, 400, 300};
    f.ink->open_layers(true);
    EXPECT_THAT(f.host->take_calls(), ElementsAre("open ink-0 x=0&y=0&w=1920&h=1080&sx=1800&sy=100&sw=400&sh=300",
                                                  "open ink-1 x=1920&y=0&w=1280&h=1024&sx=-120&sy=100&sw=400&sh=300"));
    f.ink->open_layers(true);
    EXPECT_TRUE(f.host->take_calls().empty()) << "a second start changes nothing";

    f.ink->on_draw_key("draw_pen", true);
    f.host->take_calls();
    f.ink->open_layers(false);
    auto calls = f.host->take_calls();
    // Both layers give the mouse back before either closes; the pointer, tray and Esc lines come
    // once, not per layer.
    EXPECT_THAT(calls, ElementsAre("pass ink-0", "ink://disarmed ink-0 null", "pass ink-1", "ink://disarmed ink-1 null",
                                   "pointer plain", "tray none", "escape", "close ink-0", "close ink-1"));
    EXPECT_TRUE(f.ink->layers().empty());
    f.ink->open_layers(false);
    EXPECT_TRUE(f.host->take_calls().empty()) << "a stop after a pause has nothing to close";
}

TEST(Layers, WhatKeepsALayerShutIsLogged) {
    Fixture f;
    f.host->compositor = false;
    f.ink->open_layers(true);
    f.ink->open_layers(false);
    f.ink->open_layers(true);  // resumed: the same take is told once
    EXPECT_TRUE(f.ink->layers().empty());
    f.host->take = "rec-2";
    f.ink->open_layers(false);
    f.ink->open_layers(true);
    // Opening twice within take rec-1 must log one line, and the new name rec-2 allows one more.
    // The last search, from past the second hit, proves there are exactly two.
    auto text = f.logs.text();
    const std::string line = "ink: the screen has no compositing manager, so no drawing layer";
    auto first = text.find(line);
    ASSERT_NE(first, std::string::npos);
    auto second = text.find(line, first + 1);
    ASSERT_NE(second, std::string::npos) << "a new take is told again";
    EXPECT_EQ(text.find(line, second + 1), std::string::npos);
    EXPECT_THAT(f.host->take_calls(), ::testing::Not(::testing::Contains(HasSubstr("open"))));
}

TEST(Layers, ALayerThatWillNotOpenIsLoggedAndTheOthersOpen) {
    Fixture f({{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}});
    f.host->surface = Rect{1800, 0, 400, 300};
    f.host->refuse_open.insert("ink-0");
    f.ink->open_layers(true);
    // The logged frame is the part of the surface on that monitor: 1920 - 1800 = 120 wide. The
    // remaining 280 fall on the second one.
    EXPECT_THAT(
        f.logs.text(),
        HasSubstr(
            "ink: could not open the drawing layer over Frame { x: 1800, y: 0, width: 120, height: 300 }: " "no window"));
    EXPECT_EQ(f.ink->layers().size(), 1u) << "the other monitor still gets its layer";
    f.ink->open_layers(false);
    f.host->surface.reset();
    f.ink->open_layers(true);
    EXPECT_THAT(f.logs.text(), HasSubstr("ink: no recorded surface known, so no drawing layer"));
}

// Points run along y 20 with x cycling from 10 to 109, inside the default surface, so the edge
// cases differ only in point count and colour.
Stroke pen_stroke(std::size_t points, std::string color = "#00ff00") {
    Stroke stroke{InkTool::pen, {}, std::move(color), 0.022};
    for (std::size_t i = 0; i < points; ++i) stroke.points.push_back({10.0 + static_cast<double>(i % 100), 20});
    return stroke;
}

TEST(Strokes, EdgeCasesOfTheShapeRule) {
    Fixture f;
    f.start();
    struct Case {
        std::string_view name;
        Stroke stroke;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {"4000 points", pen_stroke(4000), std::nullopt},
        {"4001 points", pen_stroke(4001), "not a shape"},
        {"no point", pen_stroke(0), "not a shape"},
        {"five hex digits", pen_stroke(2, "#12345"), "not a shape"},
        {"a colour name", pen_stroke(2, "red"), "not a shape"},
    };
    for (const auto& c : cases) {
        auto kept = f.ink->stroke("ink-0", c.stroke);
        if (!c.refusal) {
            EXPECT_TRUE(kept) << c.name;
        } else EXPECT_EQ(kept.error(), failure(FailureKind::invalid, *c.refusal)) << c.name;
    }
    // Of the five strokes only the one with 4000 points left a mark; the refused ones must not
    // reach the recording.
    EXPECT_EQ(f.host->marks.size(), 1u);
    EXPECT_EQ(f.ink->stroke("studio", pen_stroke(2)).error(),
              failure(FailureKind::invalid, "only a drawing layer sends shapes"));
}

TEST(Strokes, TimedOnTheTakeClockFromItsBeginning) {
    Fixture f;
    f.start();
    f.host->set_clock(500);
    f.ink->stroke_begin();
    // The begin at 500 and the arrival at 900 give the mark 500 to 900. The next stroke has no
    // begin of its own, so it starts and ends on its arrival at 950.
    f.host->set_clock(900);
    ASSERT_TRUE(f.ink->stroke("ink-0", pen_stroke(2)));
    f.host->set_clock(950);
    ASSERT_TRUE(f.ink->stroke("ink-0", pen_stroke(2)));
    ASSERT_EQ(f.host->marks.size(), 2u);
    EXPECT_EQ(f.host->marks[0].start_ms, 500u);
    EXPECT_EQ(f.host->marks[0].end_ms, 900u);
    EXPECT_EQ(f.host->marks[1].start_ms, 950u) << "the begin was used up by the first";
    EXPECT_EQ(f.host->marks[1].end_ms, 950u);

    // A refused shape uses the begin up too.
    f.ink->stroke_begin();
    // Had the begin at 950 survived this refusal, the next stroke would start at 950 and not at
    // 990.
    EXPECT_FALSE(f.ink->stroke("ink-0", pen_stroke(0)));
    f.host->set_clock(990);
    ASSERT_TRUE(f.ink->stroke("ink-0", pen_stroke(2)));
    EXPECT_EQ(f.host->marks.back().start_ms, 990u);

    // Paused (no take time), and wholly outside the surface: answered, not kept.
    f.host->set_clock(std::nullopt);
    EXPECT_TRUE(f.ink->stroke("ink-0", pen_stroke(2)));
    f.host->set_clock(1000);
    // The stroke's points, x 10 and 11 at y 20, lie far from this square, so the caller gets a
    // success but the mark count stays at 3.
    f.host->surface = Rect{500, 500, 100, 100};
    EXPECT_TRUE(f.ink->stroke("ink-0", pen_stroke(2)));
    EXPECT_EQ(f.host->marks.size(), 3u);
}

TEST(HeldKeyWatch, DisarmsAQuarterSecondAfterTheLastModifierCameUp) {
    const auto t0 = Clock::time_point{} + 10s;
    struct Poll {
        int at_ms;
        bool down;
        WatchStep step;
    };
    const Poll polls[] = {
        {0, true, WatchStep::keep},    {50, false, WatchStep::keep},    {100, false, WatchStep::keep},
        {200, true, WatchStep::keep},  {250, false, WatchStep::keep},   {450, false, WatchStep::keep},
        {499, false, WatchStep::keep}, {500, false, WatchStep::disarm},
    };
    std::optional<Clock::time_point> quiet;
    for (const auto& p : polls)
        EXPECT_EQ(poll_held_keys(quiet, p.down, t0 + std::chrono::milliseconds(p.at_ms)), p.step) << p.at_ms;
}

TEST(HeldKeyWatch, ALostReleaseEndsTheHoldAndAHeldModifierKeepsIt) {
    Fixture f;
    f.start();
    // Set before the press, so no poll of this hold finds the modifier up.
    f.modifier = true;
    f.ink->on_draw_key("draw_pen", true);
    // Held: many polls later it is still armed.
    ASSERT_TRUE(test::eventually([&] { return f.polls >= 8; }));
    EXPECT_EQ(f.ink->armed(), (Armed{InkTool::pen, HoldMode::hold}));
    // No key release is ever sent; the hold can end only because the polls now find the modifier
    // up.
    f.modifier = false;
    ASSERT_TRUE(test::eventually([&] { return !f.ink->state(); }));
    EXPECT_THAT(f.logs.text(), HasSubstr("ink: the held key's release was missed; letting the mouse go"));

    // The one watchdog follows the next hold as well.
    f.ink->on_draw_key("draw_ellipse", true);
    // The modifier is still up, so this hold ends the same way; a watch that quit after its first
    // disarm would leave it armed.
    ASSERT_TRUE(test::eventually([&] { return !f.ink->state(); }));
}

}  // namespace
}  // namespace vx::ink
