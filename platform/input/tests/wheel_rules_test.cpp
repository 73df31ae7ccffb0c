#include "platform/input/wheel_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vx::platform::input {
namespace {

TEST(ToPhysicalPoint, ChoosesTheDisplayThatHoldsThePointElseTheNearest) {
    // Left: 1920 × 1080 at scale 1; right: 3840 × 2160 at scale 2, placed at physical x 1920 (logical 960,
    // which overlaps the left one's logical span: the first in list order wins inside both).
    const std::vector<DisplayRect> two = {{1.0, 1, 0, 0, 1920, 1080}, {2.0, 2, 1920, 0, 3840, 2160}};
    struct Case {
        double x, y;
        PhysicalPoint want;
    };
    const Case cases[] = {
        {100, 100, {100, 100}},     // inside the first
        {1000, 100, {1000, 100}},   // inside both logical rectangles: the first wins
        {2500, 100, {5000, 200}},   // only the second holds it
        {2500, 1500, {5000, 3000}}, // below the second, nearest to it
        {-10, 50, {-10, 50}},       // left of everything: the first is nearest
        {0.25, 0.5, {0, 1}},        // rounded half away from zero
    };
    for (const auto& c : cases) {
        auto got = to_physical_point(two, c.x, c.y);
        ASSERT_TRUE(got) << c.x << "," << c.y;
        EXPECT_EQ(*got, c.want) << c.x << "," << c.y;
    }
    // Between two displays of different scales, at equal distance: the earlier in the list wins.
    const std::vector<DisplayRect> gap = {{1.0, 1, 0, 0, 100, 100}, {2.0, 2, 400, 0, 200, 200}};
    EXPECT_EQ(*to_physical_point(gap, 150, 50), (PhysicalPoint{150, 50}));  // 50 from the first, 50 from the second
    EXPECT_EQ(*to_physical_point(gap, 160, 50), (PhysicalPoint{320, 100}));  // nearer the second
    EXPECT_FALSE(to_physical_point({}, 1, 1));
    EXPECT_EQ(*to_physical_point(two, std::nan(""), 1e12),
              (PhysicalPoint{0, std::numeric_limits<std::int32_t>::max()}));
}

TEST(WheelClicks, WholeClicksOnlyCutTowardZero) {
    struct Case {
        double units;
        std::int64_t whole;
    };
    for (const auto& c : {Case{0, 0}, Case{119.9, 0}, Case{120, 120}, Case{359, 240}, Case{-359, -240}, Case{-119, 0},
                          Case{std::nan(""), 0}, Case{1e30, 2147483640}}) {
        EXPECT_EQ(whole_click_units(c.units), c.whole) << c.units;
    }
    EXPECT_EQ(wheel_clicks(360), (WheelClicks{5, 3}));   // down
    EXPECT_EQ(wheel_clicks(-360), (WheelClicks{4, 3}));  // up
    EXPECT_EQ(wheel_clicks(100), (WheelClicks{5, 0}));
    EXPECT_EQ(wheel_clicks(std::numeric_limits<std::int32_t>::min()).clicks, 17895697U);
}

TEST(ClassifyButton, PressesAndWheelTurns) {
    for (std::uint32_t b : {1U, 2U, 3U, 8U, 9U}) EXPECT_EQ(classify_button(b), MouseAct::down) << b;
    for (std::uint32_t b : {4U, 5U, 6U, 7U}) EXPECT_EQ(classify_button(b), MouseAct::wheel) << b;
    for (std::uint32_t b : {0U, 10U, 255U}) EXPECT_EQ(classify_button(b), MouseAct::other) << b;
}

TEST(ScrollTurn, AScrollValuatorsMotionIsAWheelTurnInItsDirection) {
    // A touchpad as libinput describes it: valuators 0 and 1 move the pointer, 2 scrolls across, 3 down.
    const std::vector<ScrollAxis> touchpad = {{2, true, 15}, {3, false, 15}};
    const std::vector<ScrollAxis> inverted = {{3, false, -15}};
    struct Case {
        const char* what;
        const std::vector<ScrollAxis>* axes;
        std::vector<unsigned char> mask;
        std::vector<double> values;
        std::optional<std::uint32_t> button;
    };
    const Case cases[] = {
        {"down", &touchpad, {0b1000}, {7.5}, 5U},
        {"up", &touchpad, {0b1000}, {-30}, 4U},
        {"right", &touchpad, {0b0100}, {1}, 7U},
        {"left", &touchpad, {0b0100}, {-1}, 6U},
        {"pointer motion only", &touchpad, {0b0011}, {4, -2}, std::nullopt},
        // Values are packed: the third set bit's value is the scroll valuator's.
        {"motion and scrolling at once", &touchpad, {0b1011}, {4, -2, 3}, 5U},
        {"a scroll valuator that did not move", &touchpad, {0b1011}, {4, -2, 0}, std::nullopt},
        {"natural scrolling", &inverted, {0b1000}, {20}, 4U},
        {"a device without scroll valuators", nullptr, {0b1000}, {20}, std::nullopt},
        {"valuators past the first byte", &touchpad, {0b0000, 0b0001}, {5}, std::nullopt},
        {"a mask with more bits than values", &touchpad, {0b1100}, {0}, std::nullopt},
        {"no valuators", &touchpad, {}, {}, std::nullopt},
    };
    const std::vector<ScrollAxis> none;
    for (const Case& c : cases) EXPECT_EQ(scroll_turn(c.axes ? *c.axes : none, c.mask, c.values), c.button) << c.what;
    const std::vector<ScrollAxis> high = {{9, false, 1}};
    EXPECT_EQ(scroll_turn(high, std::vector<unsigned char>{0b0001, 0b0010}, std::vector<double>{1, -1}), 4U);
}

TEST(InjectedClicks, EachNoteClaimsOnePressOfItsButtonWithinASecond) {
    InjectedClicks clicks;
    const auto t = InjectedClicks::Clock::now();
    clicks.note(5, t);
    clicks.note(5, t + std::chrono::milliseconds(10));
    EXPECT_FALSE(clicks.claim(4, t + std::chrono::milliseconds(20)));  // another button is the person's
    EXPECT_TRUE(clicks.claim(5, t + std::chrono::milliseconds(20)));
    EXPECT_TRUE(clicks.claim(5, t + std::chrono::milliseconds(20)));
    EXPECT_FALSE(clicks.claim(5, t + std::chrono::milliseconds(20)));  // both notes used up

    clicks.note(5, t);
    EXPECT_FALSE(clicks.claim(5, t + std::chrono::milliseconds(1500)));  // too old to be ours
    // Stale notes are dropped when new ones come, so a display that never echoes costs nothing.
    clicks.note(4, t + std::chrono::seconds(3));
    EXPECT_TRUE(clicks.claim(4, t + std::chrono::seconds(3)));
    EXPECT_FALSE(clicks.claim(5, t + std::chrono::seconds(3)));
}

TEST(Glide, RampsOverThreeHundredFiftyMillisecondsAndCarriesFractions) {
    EXPECT_DOUBLE_EQ(glide_ramp(0), 0);
    EXPECT_DOUBLE_EQ(glide_ramp(0.175), 0.5);
    EXPECT_DOUBLE_EQ(glide_ramp(0.35), 1);
    EXPECT_DOUBLE_EQ(glide_ramp(5), 1);
    // 1.2 units a point at 100 points a second for 1 s: 120 units, one click.
    auto step = glide_step(0, 1.2, 1, 100, 1);
    EXPECT_EQ(step.send, 120);
    EXPECT_NEAR(step.carried, 0, 1e-9);
    // Sixty steps of a second's sixtieth at 150 points a second send 180 units as one click, carrying 60.
    double carried = 0;
    std::int64_t sent = 0;
    for (int i = 0; i < 60; ++i) {
        auto s = glide_step(carried, 1.2, 1, 150, 1.0 / 60);
        carried = s.carried;
        sent += s.send;
        EXPECT_EQ(s.send % kUnitsPerClick, 0);
    }
    EXPECT_EQ(sent, 120);
    EXPECT_NEAR(carried, 60, 1e-6);
}

}  // namespace
}  // namespace vx::platform::input
