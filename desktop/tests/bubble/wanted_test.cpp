/*
 * Checks the bubble's decisions as plain functions of their inputs, with no shell, store or app.
 * One table feeds stored preference text and a set of window facts to bubble_wanted, another feeds
 * page addresses to address_wants_bubble, and the last feeds monitors and positions to
 * spot_on_recorded_display. Each row changes little from its neighbours, so a failing name points
 * at one part of the rule.
 */
#include "desktop/src/bubble/wanted.hpp"

#include <gtest/gtest.h>

namespace vx::bubble {
namespace {

constexpr const char* kOn = R"({"vestrolux_capture_prefs":{"camera":{"on":true}}})";

// Joins raw text instead of building JSON values, so a row can leave a member out or give it the
// wrong type.
std::string prefs(std::string_view members) { return "{\"vestrolux_capture_prefs\":{" + std::string(members) + "}}"; }

// Takes a plain function pointer, so the lambdas passed in cannot capture. Facts a row does not
// set keep their defaults, and with defaults alone the bubble is unwanted.
WantedFacts with(void (*set)(WantedFacts&)) {
    WantedFacts facts;
    set(facts);
    return facts;
}

TEST(BubbleWanted, FollowsTheRuleInItsOrder) {
    struct Case {
        const char* name;
        // The whole stored text, or nullopt when there is no store to read.
        std::optional<std::string> stored;
        WantedFacts facts;
        bool wanted;
    };
    const WantedFacts recorder = with([](WantedFacts& f) { f.recorder_open = true; });
    const WantedFacts home = with([](WantedFacts& f) { f.home_open = true; });
    // The rows fix the precedence. Preferences must read well and have the camera on; then an open
    // camera window or a camera take refuses, whatever else is true. After that a take, the
    // recorder, a region flow or a page setting it up is enough. Home counts only with kind
    // "recording", a mode other than "camera" and the studio closed. A wrong type in a member that
    // is read spoils the whole reading: "kind":5 refuses even with the recorder open, while
    // "fps":"x" is ignored.
    const Case cases[] = {
        {"no store", std::nullopt, recorder, false},
        {"no preferences key", "{}", recorder, false},
        {"preferences null", R"({"vestrolux_capture_prefs":null})", recorder, false},
        {"camera missing", prefs(R"("kind":"recording")"), recorder, false},
        {"camera null", prefs(R"("camera":null)"), recorder, false},
        {"on missing", prefs(R"("camera":{})"), recorder, false},
        {"on null", prefs(R"("camera":{"on":null})"), recorder, false},
        {"on false", prefs(R"("camera":{"on":false})"), recorder, false},
        {"on as a string fails the reading", prefs(R"("camera":{"on":"true"})"), recorder, false},
        {"camera as a number fails the reading", prefs(R"("camera":1)"), recorder, false},
        {"kind as a number fails the reading", prefs(R"("camera":{"on":true},"kind":5)"), recorder, false},
        {"members not read are not looked at", prefs(R"("camera":{"on":true,"id":7},"fps":"x")"), recorder, true},
        {"not JSON", "{\"vestrolux_capture_prefs\":", recorder, false},
        {"on, only the settings window", kOn, {}, false},
        {"on, recorder open", kOn, recorder, true},
        {"on, a take runs", kOn, with([](WantedFacts& f) { f.recording = true; }), true},
        {"on, region recording flow", kOn, with([](WantedFacts& f) { f.region_flow = true; }), true},
        {"on, a page sets it up", kOn, with([](WantedFacts& f) { f.setting_up = true; }), true},
        {"home on recording, mode missing", prefs(R"("camera":{"on":true},"kind":"recording")"), home, true},
        {"home on recording, mode null", prefs(R"("camera":{"on":true},"kind":"recording","mode":null)"), home, true},
        {"home on recording, mode area", prefs(R"("camera":{"on":true},"kind":"recording","mode":"area")"), home, true},
        {"home on recording, mode camera", prefs(R"("camera":{"on":true},"kind":"recording","mode":"camera")"), home,
         false},
        {"home on screenshots", prefs(R"("camera":{"on":true},"kind":"screenshot")"), home, false},
        {"home with the studio open", prefs(R"("camera":{"on":true},"kind":"recording")"),
         with([](WantedFacts& f) { f.home_open = f.studio_open = true; }), false},
        {"camera window open beats a take", kOn,
         with([](WantedFacts& f) { f.camera_open = f.recording = f.recorder_open = true; }), false},
        {"camera take beats the recorder", kOn,
         with([](WantedFacts& f) { f.camera_recording = f.recording = f.recorder_open = true; }), false},
    };
    for (const auto& c : cases) EXPECT_EQ(bubble_wanted(c.stored, c.facts), c.wanted) << c.name;
}

TEST(BubbleWanted, RegionPagesWantItOnlyWhileRecordingOrChoosing) {
    struct Case {
        const char* address;
        bool wants;
    };
    // The query is split into pairs and percent-decoded before comparing, so fl%6Fw=rec%6Frd reads
    // as flow=record. Name and value must match whole: "flows" and "record+now" do not. A second
    // question mark is tolerated, and text after # is not part of the query.
    const Case cases[] = {
        {"vestrolux://localhost/windows/region.html?flow=record", true},
        {"vestrolux://localhost/windows/region.html?flow=choose&x=1", true},
        {"vestrolux://localhost/windows/region.html?flow=shot", false},
        {"vestrolux://localhost/windows/region.html?flow=shot&flow=record", true},
        {"vestrolux://localhost/windows/region.html??flow=record", true},
        {"vestrolux://localhost/windows/region.html?fl%6Fw=rec%6Frd", true},
        {"vestrolux://localhost/windows/region.html?flow=record+now", false},
        {"vestrolux://localhost/windows/region.html?flows=record", false},
        {"vestrolux://localhost/windows/region.html#flow=record", false},
        {"vestrolux://localhost/windows/region.html", false},
    };
    for (const auto& c : cases) EXPECT_EQ(address_wants_bubble(c.address), c.wants) << c.address;
}

TEST(BubbleMove, GoesToTheRecordedMonitorsCornerUnlessAlreadyThere) {
    // B's second rectangle starts at y 24 yet ends at 1024 like the first, and A's ends at 1040
    // instead of 1080. The expected spots are measured from the second one.
    const std::vector<app_windows::MonitorInfo> monitors = {
        {"A", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
        {"B", {1920, 0, 1280, 1024}, {1920, 24, 1280, 1000}},
    };
    struct Case {
        const char* name;
        Rect target;
        Point bubble;
        // nullopt means the bubble is left where it is.
        std::optional<Point> spot;
    };
    // A spot lies 224 in from the right and bottom of the second rectangle: on A 1920 - 224 = 1696
    // and 1040 - 224 = 816. The target is placed by its centre, so {1820, 0, 200, 100} has x 1920
    // and belongs to B, as left edges are inside. The bubble is placed by a point within it, not
    // its corner: a corner at x 1830 is still on A, yet that bubble counts as being on B.
    const Case cases[] = {
        {"window centred on B, bubble on A", {2000, 100, 600, 400}, {1600, 800}, Point{2976, 800}},
        {"display B, bubble on A", {1920, 0, 1280, 1024}, {10, 10}, Point{2976, 800}},
        {"display A, bubble on B", {0, 0, 1920, 1080}, {2500, 500}, Point{1696, 816}},
        {"centre on B's left edge counts as B", {1820, 0, 200, 100}, {10, 10}, Point{2976, 800}},
        {"bubble's point already on B", {1920, 0, 1280, 1024}, {1830, 10}, std::nullopt},
        {"target centre on no monitor", {4000, 4000, 100, 100}, {10, 10}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto spot = spot_on_recorded_display(monitors, c.target, c.bubble);
        // Stops the test when only one side has a value, so both can be dereferenced below.
        ASSERT_EQ(spot.has_value(), c.spot.has_value()) << c.name;
        if (spot) {
            EXPECT_EQ(*spot, *c.spot) << c.name;
        }
    }
}

}  // namespace
}  // namespace vx::bubble
