/*
 * Checks the arithmetic behind window placement. Monitors arrive in physical pixels and are turned
 * into logical ones by dividing by their scale; the pointer then selects a monitor, and
 * window_spec derives size, position and attributes from the kind, the query and that monitor's
 * work area. The cases favour edges: a pointer between monitors, work areas smaller than the
 * window, and queries with missing or tiny values.
 */
#include <gtest/gtest.h>

#include "desktop/src/app_windows/monitors.hpp"
#include "desktop/src/app_windows/placement.hpp"

namespace vx::app_windows {
namespace {

// Uses the same rectangle for monitor and work area, as the pointer tests need no difference
// between them.
platform::shell::Monitor physical(int x, int y, int w, int h, double scale = 1, bool primary = false) {
    return {"", x, y, w, h, x, y, w, h, scale, primary};
}

MonitorInfo logical(Rect rect, Rect work, std::string name = "DP-1") { return {std::move(name), rect, work}; }

TEST(Monitors, LogicalRectanglesAndFallbackNames) {
    auto list = enumerate_monitors({{"", 0, 0, 3072, 1728, 0, 0, 3072, 1680, 2.0, true}});
    ASSERT_EQ(list.size(), 1u);
    // Without a device name the monitor is called by its logical size, not its physical one: 3072
    // / 2 = 1536 and 1728 / 2 = 864.
    EXPECT_EQ(list[0].name, "1536x864");
    EXPECT_EQ(list[0].rect, (Rect{0, 0, 1536, 864}));
    EXPECT_EQ(list[0].work, (Rect{0, 0, 1536, 840}));
}

TEST(Monitors, PointerMonitorPicksContainingThenNearestThenPrimary) {
    EXPECT_EQ(pointer_monitor({physical(0, 0, 3840, 2160, 2.0)}, Point{1000, 500}), (Point{500, 250}));
    // Exactly on the right edge of two side-by-side monitors: the second is nearer.
    auto two = std::vector{physical(0, 0, 1920, 1080, 1.0, true), physical(1920, 0, 1920, 1080, 2.0)};
    // x = 3840 is one past the last column, so neither monitor contains it. The result uses the
    // chosen monitor's scale of 2: 3840 / 2 = 1920 and 10 / 2 = 5.
    EXPECT_EQ(pointer_monitor(two, Point{3840, 10}), (Point{1920, 5}));
    // Equally far from both: the primary one (listed second) wins.
    auto equal = std::vector{physical(0, 0, 100, 100, 2.0), physical(200, 0, 100, 100, 1.0, true)};
    // The scales differ so that the result shows which monitor was chosen: the first would have
    // given (75, 25).
    EXPECT_EQ(pointer_monitor(equal, Point{150, 50}), (Point{150, 50}));
    EXPECT_EQ(pointer_monitor({}, Point{1, 1}), std::nullopt);
    EXPECT_EQ(pointer_monitor(two, std::nullopt), std::nullopt);
}

TEST(Monitors, TrayPositionAndDisplayNumbers) {
    EXPECT_EQ(tray_position({logical({0, 0, 1920, 1080}, {0, 0, 1920, 1040})}, std::nullopt), (Point{24, 768}));
    auto two = std::vector{logical({0, 0, 1920, 1080}, {0, 0, 1920, 1040}),
                           logical({1920, 0, 1280, 1024}, {1920, 0, 1280, 984})};
    // The pointer selects the second monitor, and the offsets are taken from its work area: 1920 +
    // 24 = 1944 and 984 - 272 = 712.
    EXPECT_EQ(tray_position(two, Point{2000, 10}), (Point{1944, 712}));
    EXPECT_EQ(tray_position({}, std::nullopt), std::nullopt);
    EXPECT_EQ(display_number("\\\\.\\DISPLAY1"), 1u);
    // The whole run of digits is read, so this is 12 and not 1. Numbers start at 1, which is why 0
    // gives none below.
    EXPECT_EQ(display_number("\\\\.\\DISPLAY12"), 12u);
    EXPECT_EQ(display_number("\\\\.\\DISPLAYX"), std::nullopt);
    EXPECT_EQ(display_number("\\\\.\\DISPLAY0"), std::nullopt);
    EXPECT_EQ(display_number("DISPLAY99999999999"), std::nullopt);
}

TEST(WindowSpec, SettingsFollowsThePointersWorkArea) {
    struct Case {
        Rect work;
        Size size, min;
        std::optional<Point> position;
    };
    // The size leaves a margin of 48 by 80 where space is short: 1000 - 48 = 952 and 700 - 80 =
    // 620. The window sits 16 px above the middle: (1040 - 800) / 2 - 16 = 104. In the last case
    // the margins exceed the work area, so size and minimum both stop at 1 by 1.
    const Case cases[] = {
        {{0, 0, 1920, 1040}, {960, 800}, {800, 600}, Point{480, 104}},
        {{0, 0, 1000, 700}, {952, 620}, {800, 600}, Point{24, 24}},
        {{0, 0, 40, 60}, {1, 1}, {1, 1}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The monitor is 40 px taller than its work area, so a size taken from the full monitor
        // would not match.
        PlacementInputs inputs{{logical({c.work.x, c.work.y, c.work.width, c.work.height + 40}, c.work)}};
        auto spec = window_spec(WindowKind::settings, "settings", std::nullopt, inputs);
        EXPECT_EQ(spec.size, c.size);
        EXPECT_EQ(spec.min_size, c.min);
        // A case without a position leaves it unchecked; it does not claim that none is set.
        if (c.position) {
            EXPECT_EQ(spec.position, c.position);
        }
    }
    auto none = window_spec(WindowKind::settings, "settings", std::nullopt, {});
    EXPECT_EQ(none.size, (Size{960, 800}));
    EXPECT_TRUE(none.centered);
}

TEST(WindowSpec, KindsGetTheirFrameAndAttributes) {
    PlacementInputs one{{logical({0, 0, 1920, 1080}, {0, 0, 1920, 1040})}};
    auto home = window_spec(WindowKind::home, "home", std::nullopt, one);
    EXPECT_EQ(home.title, "Vestrolux");
    EXPECT_EQ(home.size, (Size{540, 700}));
    EXPECT_TRUE(home.centered);
    EXPECT_FALSE(home.resizable);
    EXPECT_FALSE(home.decorated);
    EXPECT_EQ(home.address, "/windows/home.html");

    auto panel = window_spec(WindowKind::panel, "panel", std::nullopt, one);
    EXPECT_EQ(panel.position, (Point{820, 978}));
    EXPECT_TRUE(panel.transparent && panel.always_on_top && panel.skip_taskbar && !panel.takes_focus);
    EXPECT_FALSE(panel.follow_page_title);
    EXPECT_EQ(panel.background, (Rgba{0, 0, 0, 0}));

    // The query has no h, so it yields no rectangle. The region then fills the screen by being
    // maximized and gets no position.
    auto region = window_spec(WindowKind::region, "region-1", "x=10&y=20&w=300", one);
    EXPECT_TRUE(region.maximized);
    EXPECT_FALSE(region.position);

    // A width below 1 makes the rectangle unusable as a whole: x and y are dropped too, and the
    // size falls to 1 by 1.
    auto ink = window_spec(WindowKind::ink, "ink-0", "x=10&y=20&w=0.5&h=200", one);
    EXPECT_EQ(ink.size, (Size{1, 1}));
    EXPECT_FALSE(ink.position);

    auto outline = window_spec(WindowKind::outline, "outline", "x=10&y=20&w=300&h=200&focus=1", one);
    EXPECT_EQ(outline.position, (Point{10, 20}));
    EXPECT_EQ(outline.size, (Size{300, 200}));
    // The pickers cover their monitor, panels included; the outline only frames its target.
    EXPECT_TRUE(region.fullscreen);
    EXPECT_TRUE(window_spec(WindowKind::picker, "picker-1", "x=0&y=0&w=1920&h=1080", one).fullscreen);
    EXPECT_FALSE(outline.fullscreen);
    // Without a compositing manager the outline is cut to the frame its page draws; nothing else is.
    EXPECT_EQ(outline.frame_shape, (platform::shell::FrameShape{3, 8}));
    EXPECT_FALSE(region.frame_shape || panel.frame_shape || ink.frame_shape);

    // An update window takes focus when the query does not mention it; both focus=0 and focus=01
    // turn that off.
    EXPECT_FALSE(window_spec(WindowKind::update, "update", "a=1&focus=0", one).takes_focus);
    EXPECT_FALSE(window_spec(WindowKind::update, "update", "focus=01", one).takes_focus);
    EXPECT_TRUE(window_spec(WindowKind::update, "update", "a=1", one).takes_focus);

    for (auto kind : {WindowKind::agent, WindowKind::worker, WindowKind::studio}) {
        EXPECT_FALSE(window_spec(kind, info(kind).label, std::nullopt, one).background_throttling);
    }
    EXPECT_TRUE(window_spec(WindowKind::home, "home", std::nullopt, one).background_throttling);
}

}  // namespace
}  // namespace vx::app_windows
