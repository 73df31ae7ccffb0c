/*
 * Checks the arithmetic that turns screen positions into capture areas, window and display
 * targets, multi-display pictures and preview sizes. Monitors and raw windows come in physical
 * pixels, while frames and selected areas are in logical units, the physical value divided by the
 * scale of the monitor concerned. Most tests share kLayout, which mixes scales 1, 1.5 and 2 and
 * has a display at negative x, so a wrong scale or origin changes the result. Refusals are
 * compared by message, as callers receive them.
 */
#include <gtest/gtest.h>

#include "desktop/src/capture/geometry.hpp"

namespace vx::capture {
namespace {

// A 1920 × 1080 primary listed second, beside a 3840 × 2160 display of scale 2 on its left, and a
// 1.5-scale display to the right.
const std::vector<Monitor> kLayout = sort_monitors({
    {2, -3840, 0, 3840, 2160, 2.0, false},
    {1, 0, 0, 1920, 1080, 1.0, true},
    {3, 1920, 0, 2880, 1620, 1.5, false},
});

TEST(Monitors, PrimaryFirstAndPointsBelongToTheRightMonitor) {
    ASSERT_EQ(kLayout[0].id, 1u);
    ASSERT_EQ(kLayout[1].id, 2u);
    struct Case {
        std::int64_t x, y;
        std::uint32_t id;
    };
    // Right and bottom edges are outside a monitor: x 1919 is on display 1 and x 1920 on display
    // 3. A point on no monitor goes to the nearest one.
    const Case cases[] = {
        {0, 0, 1},
        {1919, 1079, 1},
        {1920, 0, 3},
        {-1, 5, 2},
        // Below the primary: display 2 (101 to its right edge) is nearer than the primary (421 above).
        {100, 1500, 2},
        {5000, 100, 3},    // right of everything
        {-5000, 3000, 2},  // far lower left
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(monitor_at_point(kLayout, c.x, c.y)->id, c.id);
    }
    EXPECT_FALSE(monitor_at_point({}, 0, 0));
    const std::vector<Monitor> one{{5, 0, 0, 10, 10, 1.0, false}};
    EXPECT_EQ(monitor_at_point(one, 9999, -9999)->id, 5u);
    // Equal distances: the earlier monitor wins.
    const std::vector<Monitor> twins{{1, 0, 0, 10, 10, 1.0, true}, {2, 19, 0, 10, 10, 1.0, false}};
    // The first covers x 0 to 9 and the second 19 to 28. From 14 both are 5 away; from 16 the
    // distances are 7 and 3.
    EXPECT_EQ(monitor_at_point(twins, 14, 5)->id, 1u);
    EXPECT_EQ(monitor_at_point(twins, 16, 5)->id, 2u);
}

TEST(Areas, ClampCropAndRefuseSmallAreas) {
    const Monitor plain{1, 0, 0, 1920, 1080, 1.0, true};
    const Monitor half{3, 1920, 0, 2880, 1620, 1.5, false};
    const Monitor double_scale{2, -3840, 0, 3840, 2160, 2.0, false};
    struct Case {
        Monitor monitor;
        Rect region;
        Rect frame;
        PixelBox crop;
    };
    // Region is relative to the monitor, frame is its place among all displays, and crop is in the
    // monitor's pixels. For the first row the origin is 1920 / 1.5 = 1280, so x 10 gives frame
    // 1290 and crop 15. A negative start moves to 0 and keeps its size, while an overhang is cut:
    // 1900 + 500 leaves 20. Halves round up in the crop, so 0.25 at scale 2 is 0.5 and becomes 1.
    const Case cases[] = {
        {half, {10, 10, 100, 50}, {1290, 10, 100, 50}, {15, 15, 150, 75}},
        {plain, {-50, -20, 100, 100}, {0, 0, 100, 100}, {0, 0, 100, 100}},
        {plain, {1900, 1000, 500, 500}, {1900, 1000, 20, 80}, {1900, 1000, 20, 80}},
        {plain, {0, 0, 8, 8}, {0, 0, 8, 8}, {0, 0, 8, 8}},
        {double_scale, {0.25, 0.75, 10.5, 20}, {-1919.75, 0.75, 10.5, 20}, {1, 2, 21, 40}},
        {half, {1910, 1070, 100, 100}, {3190, 1070, 10, 10}, {2865, 1605, 15, 15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.region.x << "," << c.region.y << " scale " << c.monitor.scale);
        const auto area = area_of_display(c.monitor, c.region);
        ASSERT_TRUE(area) << area.error().message;
        EXPECT_EQ(area->frame, c.frame);
        EXPECT_EQ(area->crop, c.crop);
    }
    // The limit of 8 units applies after cutting: x 1915 on a 1920-wide display leaves 5. Exactly
    // 8 by 8 is accepted above.
    for (const Rect small :
         {Rect{0, 0, 7.9, 100}, Rect{0, 0, 100, 7.9}, Rect{1915, 0, 100, 100}, Rect{0, 0, -5, 100}}) {
        const auto area = area_of_display(plain, small);
        ASSERT_FALSE(area);
        EXPECT_EQ(area.error(), failure(FailureKind::invalid, "the selected area is too small to capture"));
    }
}

TEST(Windows, FramesUseTheScaleOfTheMonitorHoldingTheCentre) {
    // Centre (1900 + 50, 10 + 50) lies on display 3 (scale 1.5).
    EXPECT_EQ(window_frame_on_display(kLayout, 1900, 10, 100, 100), (Rect{1900 / 1.5, 10 / 1.5, 100 / 1.5, 100 / 1.5}));
    // The centre (-150, 25) is on display 2, so everything is halved.
    EXPECT_EQ(window_frame_on_display(kLayout, -200, 0, 100, 50), (Rect{-100, 0, 50, 25}));
    EXPECT_FALSE(window_frame_on_display({}, 0, 0, 10, 10));
}

// Stands for a process whose name cannot be found; such a window can still be listed.
std::optional<std::string> no_app(std::int32_t) { return std::nullopt; }

TEST(Windows, OnlyRecognisableApplicationWindowsAreTargets) {
    const WindowFacts ordinary{
        .id = 77, .title = "  Editor \u3000", .x = 100, .y = 100, .width = 400, .height = 300, .pid = 42};
    struct Case {
        const char* what;
        WindowFacts facts;
        bool include_own;
        bool listed;
    };
    auto with = [&](auto change) {
        WindowFacts facts = ordinary;
        change(facts);
        return facts;
    };
    // Size is judged in logical units with a minimum of 48. Moving x to -3000 puts the window on
    // display 2, where 95 pixels are 47.5 units and 96 are 48. Being on top rules out the
    // program's own windows even when they are included, but not those of other programs. A
    // minimised window stays listed and is reported as not on screen.
    const Case cases[] = {
        {"ordinary", ordinary, false, true},
        {"tool", with([](auto& f) { f.tool = true; }), false, false},
        {"transient", with([](auto& f) { f.owned = true; }), false, false},
        {"dock", with([](auto& f) { f.shell = true; }), false, false},
        {"untitled", with([](auto& f) { f.title = " \t "; }), false, false},
        {"40 x 40", with([](auto& f) { f.width = f.height = 40; }), false, false},
        {"47.5 logical on scale 2", with([](auto& f) {
             f.x = -3000;
             f.width = 95;
             f.height = 96;
         }),
         false, false},
        {"48 logical on scale 2", with([](auto& f) {
             f.x = -3000;
             f.width = 96;
             f.height = 96;
         }),
         false, true},
        {"own", with([](auto& f) { f.own = true; }), false, false},
        {"own, included", with([](auto& f) { f.own = true; }), true, true},
        {"own overlay", with([](auto& f) {
             f.own = true;
             f.topmost = true;
         }),
         true, false},
        {"own panel", with([](auto& f) {
             f.own = true;
             f.tool = true;
         }),
         true, false},
        {"other program's topmost", with([](auto& f) { f.topmost = true; }), false, true},
        {"minimised", with([](auto& f) { f.minimised = true; }), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(window_target(c.facts, kLayout, c.include_own, no_app).has_value(), c.listed);
    }
    // The name lookup is given the window's pid; any pid but 42 would produce "?".
    const auto entry = window_target(ordinary, kLayout, false, [](std::int32_t pid) {
        return std::optional<std::string>(pid == 42 ? "Edit" : "?");
    });
    ASSERT_TRUE(entry);
    // Trimming covers the wide space U+3000 as well as plain spaces.
    EXPECT_EQ(entry->title, "Editor");
    EXPECT_EQ(entry->appName, "Edit");
    EXPECT_EQ(entry->pid, 42);
    EXPECT_EQ(entry->frame, (Rect{100, 100, 400, 300}));
    EXPECT_TRUE(entry->onScreen);
    EXPECT_FALSE(window_target(with([](auto& f) { f.minimised = true; }), kLayout, false, no_app)->onScreen);
    EXPECT_FALSE(window_target(with([](auto& f) { f.elsewhere = true; }), kLayout, false, no_app)->onScreen);
}

TEST(Displays, TitlesFallBackToTheirPosition) {
    // Display 2 has a name made of spaces, one of them a no-break space, and display 3 has none at
    // all; both fall back to a number. Frames are divided by each display's own scale: -3840 / 2 =
    // -1920 and 1920 / 1.5 = 1280.
    const auto targets = display_targets(kLayout, {{1, "  Studio Monitor "}, {2, " \u00a0"}});
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0].title, "Studio Monitor");
    EXPECT_EQ(targets[1].title, "Display 2");
    EXPECT_EQ(targets[2].title, "Display 3");
    EXPECT_EQ(targets[1].frame, (Rect{-1920, 0, 1920, 1080}));
    EXPECT_EQ(targets[2].frame, (Rect{1280, 0, 1920, 1080}));
}

TEST(Span, PlansPiecesAcrossDisplays) {
    // Frames here are already logical. Dividing by different scales makes neighbours overlap: the
    // first ends at x 1920 while the second starts at 1280.
    const SpanDisplay one{{0, 0, 1920, 1080}, 1, 1.0};
    const SpanDisplay two{{1280, 0, 1280, 720}, 2, 1.5};
    const SpanDisplay doubled{{1920, 0, 960, 540}, 3, 2.0};

    // The worked example: frames that overlap in logical units, composed at scale 1.5.
    auto plan = plan_span({1800, 100, 400, 300}, {one, two});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->width, 600u);
    EXPECT_EQ(plan->height, 450u);
    ASSERT_EQ(plan->pieces.size(), 2u);
    // A piece holds the source rectangle relative to its display, the display's id, and its place
    // in the picture in pixels. On the first display 1800 to 1920 leaves 120 units, or 180 pixels
    // at 1.5. On the second, x 1800 is 1800 - 1280 = 520 and the whole 400 units fit, giving 600
    // pixels.
    EXPECT_EQ(plan->pieces[0], (SpanPiece{{1800, 100, 120, 300}, 1, 0, 0, 180, 450}));
    EXPECT_EQ(plan->pieces[1], (SpanPiece{{520, 100, 400, 300}, 2, 0, 0, 600, 450}));

    // Scale 1 beside scale 2: composed at 2, the box cut to what the displays hold.
    plan = plan_span({1900, 500, 100, 100}, {one, doubled});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->width, 200u);
    EXPECT_EQ(plan->height, 200u);
    ASSERT_EQ(plan->pieces.size(), 2u);
    EXPECT_EQ(plan->pieces[0], (SpanPiece{{1900, 500, 20, 100}, 1, 0, 0, 40, 200}));
    EXPECT_EQ(plan->pieces[1], (SpanPiece{{0, 500, 80, 40}, 3, 40, 0, 160, 80}));

    // A sliver under 8 units does not widen the picture.
    plan = plan_span({1000, 0, 927.9, 100}, {one, doubled});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->pieces.size(), 1u);
    // The second display would hold 7.9 units. Dropping it also drops its scale, so the picture is
    // 920 pixels wide and not 1840.
    EXPECT_EQ(plan->width, 920u);

    // 8192 units at scale 2 fit exactly; 8192.5 do not.
    const SpanDisplay wide{{0, 0, 10000, 100}, 1, 2.0};
    EXPECT_EQ(plan_span({0, 0, 8192, 50}, {wide})->width, 16384u);
    EXPECT_EQ(plan_span({0, 0, 8192.5, 50}, {wide}).error().message,
              "the selected area is too large to capture as one picture");
}

TEST(Span, RefusesAreasItCannotPicture) {
    const SpanDisplay one{{0, 0, 1920, 1080}, 1, 1.0};
    struct Case {
        Rect area;
        const char* message;
    };
    const double nan = std::nan("");
    // Values that are not finite are refused before any display is looked at. A negative width or
    // a 7.99 sliver is finite, so it gets the same answer as an area off every display.
    const Case cases[] = {
        {{nan, 0, 10, 10}, "the selected area is not a rectangle"},
        {{0, 0, INFINITY, 10}, "the selected area is not a rectangle"},
        {{0, 0, -100, 100}, "the selected area is not on any display"},
        {{5000, 5000, 100, 100}, "the selected area is not on any display"},
        {{0, 0, 7.99, 100}, "the selected area is not on any display"},
    };
    for (const auto& c : cases) {
        const auto plan = plan_span(c.area, {one});
        ASSERT_FALSE(plan);
        EXPECT_EQ(plan.error(), failure(FailureKind::invalid, c.message));
    }
    EXPECT_EQ(plan_span({0, 0, 10, 10}, {}).error().message, "the selected area is not on any display");
}

TEST(Preview, SizesFollowTheLongestEdge) {
    struct Case {
        std::optional<double> wanted;
        std::uint32_t width, height, to_width, to_height;
    };
    // The wanted edge is kept between 64 and 1600, and a missing one gives 1600. The longer side
    // shrinks to it and the other follows: 1080 * 800 / 1920 = 450. Small pictures are not
    // enlarged, so 300 stays 300, and no side goes below 2: 10 * 64 / 1000 is 0.64 and becomes 2.
    const Case cases[] = {
        {800, 1920, 1080, 800, 450},
        {800, 3840, 2160, 800, 450},
        {10, 1920, 1080, 64, 36},
        {std::nullopt, 1920, 1080, 1600, 900},
        {5000, 1920, 1080, 1600, 900},
        {800, 300, 1, 300, 2},
        {800, 1, 1, 2, 2},
        {64, 1000, 10, 64, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(preview_size(c.width, c.height, effective_max_edge(c.wanted)),
                  std::make_pair(c.to_width, c.to_height));
    }
}

TEST(HitTest, LooksThroughAlwaysOnTopWindows) {
    // The list runs from front to back and the first match wins. At (150, 150) window 1 is skipped
    // for being always on top, so window 2 is hit although window 3 also holds the point.
    const std::vector<ScreenWindow> windows{
        {{0, 0, 500, 500}, 1, true, 10},
        {{100, 100, 200, 200}, 2, false, 11},
        {{0, 0, 1920, 1080}, 3, false, 12},
    };
    EXPECT_EQ(hit_window(windows, {150, 150}), 2u);
    EXPECT_EQ(hit_window(windows, {50, 50}), 3u);
    EXPECT_EQ(hit_window(windows, {300, 300}), 3u);  // right and bottom edges are outside
    EXPECT_FALSE(hit_window(windows, {-1, 5}));
}

}  // namespace
}  // namespace vx::capture
