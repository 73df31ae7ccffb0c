/*
 * Checks how the ink pen is chosen and where its drawing layers go, through plain function calls.
 * valid_color decides which colours count, pen_from_prefs turns the stored preference text into a
 * Pen, and armed_payload writes a tool and a pen out as JSON. plan_layers then makes a plan for
 * each monitor that the surface overlaps. Strings and numbers are compared exactly, so a change of
 * wording, number format or order fails here.
 */
#include "desktop/src/ink/pen.hpp"

#include <gtest/gtest.h>

#include "desktop/src/ink/layers.hpp"

namespace vx::ink {
namespace {

TEST(ColorRule, ThreeSixOrEightHexDigitsAfterTheHash) {
    for (std::string_view good : {"#abc", "#aabbcc", "#aabbccdd", "#09AFaf"}) EXPECT_TRUE(valid_color(good)) << good;
    // The whole string has to match: four, five or seven digits are refused, and so is a good
    // colour with a space after it.
    for (std::string_view bad : {"#abcd", "red", "#ggg", "", "#", "#12345", "abc", "#aabbccd", "#abc "})
        EXPECT_FALSE(valid_color(bad)) << bad;
}

// Sizes 1 to 5 stand for the thicknesses 0.003, 0.006, 0.01, 0.015 and 0.022. Whole numbers just
// outside, 0 and 6, fall back to 0.006 and leave the colour alone, while -1 counts as the wrong
// kind and costs the colour too. Absent, cut-off or non-object preferences give the default pen.
TEST(PenFromPrefs, ColourAndThicknessFromTheLiveInkMember) {
    struct Case {
        std::optional<std::string> prefs;
        Pen pen;
    };
    const Case cases[] = {
        {std::nullopt, {"#ef4444", 0.006}},
        {R"({"liveInk":{"color":"#00ff00","size":1}})", {"#00ff00", 0.003}},
        {R"({"liveInk":{"color":"#abc","size":5}})", {"#abc", 0.022}},
        {R"({"liveInk":{"size":2}})", {"#ef4444", 0.006}},
        {R"({"liveInk":{"size":3}})", {"#ef4444", 0.01}},
        {R"({"liveInk":{"size":4}})", {"#ef4444", 0.015}},
        {R"({"liveInk":{"color":"#aabbccdd","size":0}})", {"#aabbccdd", 0.006}},
        {R"({"liveInk":{"color":"#aabbcc","size":6}})", {"#aabbcc", 0.006}},
        {R"({"liveInk":{"color":"#aabbcc"}})", {"#aabbcc", 0.006}},
        // An invalid colour alone falls back by itself and keeps the size.
        {R"({"liveInk":{"color":"red","size":4}})", {"#ef4444", 0.015}},
        {R"({"liveInk":{"color":"#abcd","size":5}})", {"#ef4444", 0.022}},
        // A size of the wrong kind spoils the whole preference, the valid colour beside it too.
        {R"({"liveInk":{"color":"#00ff00","size":2.5}})", {"#ef4444", 0.006}},
        {R"({"liveInk":{"color":"#00ff00","size":-1}})", {"#ef4444", 0.006}},
        {R"({"liveInk":{"color":"#00ff00","size":"5"}})", {"#ef4444", 0.006}},
        {R"({"liveInk":{"color":5,"size":5}})", {"#ef4444", 0.006}},
        {R"({"liveInk":"pen"})", {"#ef4444", 0.006}},
        {R"({"liveInk":null,"other":1})", {"#ef4444", 0.006}},
        {R"({"fps":30})", {"#ef4444", 0.006}},
        {R"({"liveInk":{"color":"#00ff00")", {"#ef4444", 0.006}},
        {R"([1,2])", {"#ef4444", 0.006}},
    };
    for (const auto& c : cases) EXPECT_EQ(pen_from_prefs(c.prefs), c.pen) << c.prefs.value_or("(none)");
}

TEST(PenFromPrefs, ArmedPayloadKeepsItsMemberOrder) {
    // An empty Pen initialiser has to equal the default that pen_from_prefs falls back to.
    EXPECT_EQ(armed_payload(InkTool::pen, {}), R"({"tool":"pen","color":"#ef4444","thickness":0.006})");
    EXPECT_EQ(armed_payload(InkTool::rect, {"#00ff00", 0.022}),
              R"({"tool":"rect","color":"#00ff00","thickness":0.022})");
}

// The query holds the monitor's own frame in x, y, w and h, then the surface in sx, sy, sw and sh,
// measured from that monitor's corner. A surface at 2000 on a monitor at 1920 gives sx=80, and one
// at 1800 gives sx=-120. A monitor without overlap still uses up its number, so the second one
// alone is ink-1.
TEST(LayerPlans, OneLayerPerOverlappedMonitorLabelledByItsPlaceInTheList) {
    struct Want {
        std::string label, query;
    };
    struct Case {
        std::string_view name;
        std::vector<Rect> monitors;
        Rect surface;
        std::vector<Want> layers;
    };
    const Rect left{0, 0, 1920, 1080}, right{1920, 0, 1920, 1080};
    const Case cases[] = {
        {"a whole display", {left}, {0, 0, 1920, 1080}, {{"ink-0", "x=0&y=0&w=1920&h=1080&sx=0&sy=0&sw=1920&sh=1080"}}},
        {"an area", {left}, {200, 100, 800, 600}, {{"ink-0", "x=0&y=0&w=1920&h=1080&sx=200&sy=100&sw=800&sh=600"}}},
        {"a window on the second monitor only",
         {left, right},
         {2000, 50, 640, 480},
         {{"ink-1", "x=1920&y=0&w=1920&h=1080&sx=80&sy=50&sw=640&sh=480"}}},
        {"an area over both, full size in each",
         {left, right},
         {1800, 100, 400, 300},
         {{"ink-0", "x=0&y=0&w=1920&h=1080&sx=1800&sy=100&sw=400&sh=300"},
          {"ink-1", "x=1920&y=0&w=1920&h=1080&sx=-120&sy=100&sw=400&sh=300"}}},
        {"a monitor that only touches along an edge",
         {left, right},
         {1000, 0, 920, 500},
         {{"ink-0", "x=0&y=0&w=1920&h=1080&sx=1000&sy=0&sw=920&sh=500"}}},
        {"a monitor above, with fractions",
         {{0, -1080, 1920, 1080}, left},
         {10.5, -20, 100, 40},
         {{"ink-0", "x=0&y=-1080&w=1920&h=1080&sx=10.5&sy=1060&sw=100&sh=40"},
          {"ink-1", "x=0&y=0&w=1920&h=1080&sx=10.5&sy=-20&sw=100&sh=40"}}},
        {"nothing overlapped", {left}, {3000, 0, 10, 10}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plans = plan_layers(c.monitors, c.surface);
        // Has to stop the test on a mismatch, because the loop indexes both lists by the same
        // position.
        ASSERT_EQ(plans.size(), c.layers.size());
        for (std::size_t i = 0; i < plans.size(); ++i) {
            EXPECT_EQ(plans[i].label, c.layers[i].label);
            EXPECT_EQ(plans[i].query, c.layers[i].query);
        }
    }
}

// The covered part stays in desktop coordinates, unlike the query: the surface runs from 1800 to
// 2200 and the monitor starts at 1920, which leaves x 1920 and width 2200 - 1920 = 280.
TEST(LayerPlans, TheCoveredPartIsWhatTheLogNames) {
    auto plans = plan_layers(std::vector<Rect>{{1920, 0, 1920, 1080}}, {1800, 100, 400, 300});
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(frame_text(plans[0].covered), "Frame { x: 1920, y: 100, width: 280, height: 300 }");
}

}  // namespace
}  // namespace vx::ink
