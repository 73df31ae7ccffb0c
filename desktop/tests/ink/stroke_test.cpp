/*
 * Follows a drawn shape from the JSON a layer sends to the mark the host receives. parse_stroke
 * reads the shape or says why it can't, stroke_mark moves it from layer to surface coordinates and
 * limits its values, and the ink commands join both behind a check of the calling window's label.
 * The first tests call the functions directly. The last goes through the App's command dispatch
 * with a fake host that records the marks.
 */
#include "desktop/src/ink/stroke.hpp"

#include <future>

#include <gtest/gtest.h>

#include "desktop/src/ink/commands.hpp"
#include "desktop/tests/ink/fake_host.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::ink {
namespace {

using namespace std::chrono_literals;

// Parsing leaves values as they are: a thickness of 1 comes through unchanged, and stroke_mark is
// what limits it later. In the array form position alone tells the members apart: tool, points,
// color, thickness.
TEST(ParseStroke, AnObjectOrTheSameFourMembersAsAnArray) {
    auto object =
        parse_stroke(Json::parse(R"({"tool":"ellipse","points":[[1,2],[3.5,4]],"color":"#abc","thickness":1})"));
    ASSERT_TRUE(object) << object.error();
    EXPECT_EQ(object->tool, InkTool::ellipse);
    EXPECT_EQ(object->points, (std::vector<std::array<double, 2>>{{1, 2}, {3.5, 4}}));
    EXPECT_EQ(object->color, "#abc");
    EXPECT_EQ(object->thickness, 1);

    auto array = parse_stroke(Json::parse(R"(["rect",[[0,0]],"#aabbcc",0.01])"));
    ASSERT_TRUE(array) << array.error();
    EXPECT_EQ(array->tool, InkTool::rect);
    EXPECT_EQ(array->points.size(), 1u);
    EXPECT_EQ(array->thickness, 0.01);
}

// The reasons are compared word for word because they reach the caller inside the rejection text
// of ink_stroke. A point must have exactly two numbers, and the array form exactly four elements,
// so one too many fails like one too few.
TEST(ParseStroke, WhatIsNoStrokeSaysWhy) {
    struct Case {
        const char* json;
        std::string reason;
    };
    const Case cases[] = {
        {R"({"tool":"brush","points":[],"color":"#abc","thickness":1})",
         "unknown variant `brush`, expected one of `pen`, `ellipse` or `rect`"},
        {R"({"tool":"pen","points":[],"color":"#abc"})", "missing field `thickness`"},
        {R"({"points":[],"color":"#abc","thickness":1})", "missing field `tool`"},
        {R"({"tool":"pen","points":[[1,2,3]],"color":"#abc","thickness":1})",
         "invalid length 3, expected an array of length 2"},
        {R"({"tool":"pen","points":[[1]],"color":"#abc","thickness":1})",
         "invalid length 1, expected an array of length 2"},
        {R"({"tool":"pen","points":[[1,"2"]],"color":"#abc","thickness":1})",
         R"(invalid type: string "2", expected a number)"},
        {R"({"tool":"pen","points":[{"x":1,"y":2}],"color":"#abc","thickness":1})",
         "invalid type: map, expected a sequence"},
        {R"({"tool":"pen","points":{},"color":"#abc","thickness":1})", "invalid type: map, expected a sequence"},
        {R"({"tool":"pen","points":[],"color":7,"thickness":1})", "invalid type: integer `7`, expected a string"},
        {R"({"tool":"pen","points":[],"color":"#abc","thickness":"1"})",
         R"(invalid type: string "1", expected a number)"},
        {R"({"tool":1,"points":[],"color":"#abc","thickness":1})", "invalid type: integer `1`, expected a string"},
        {R"(["pen",[],"#abc"])", "invalid length 3, expected struct Stroke with 4 elements"},
        {R"(["pen",[],"#abc",1,2])", "invalid length 5, expected struct Stroke with 4 elements"},
        {R"("pen")", R"(invalid type: string "pen", expected a map)"},
        {R"(null)", "invalid type: null, expected a map"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_stroke(Json::parse(c.json));
        ASSERT_FALSE(parsed) << c.json;
        EXPECT_EQ(parsed.error(), c.reason) << c.json;
    }
}

// A point gets the layer's origin added and the surface's origin taken off: (150, 60) becomes 1920
// + 150 - 2020 = 50 and 0 + 60 - 20 = 40. The first point lands at (-150, -10) and is pulled to
// (0, 0), the last at (400, 880) and is pulled to (300, 200). One point inside is enough here to
// keep the stroke.
TEST(StrokeMark, PointsMovedOntoTheSurfaceAndClampedIntoIt) {
    Stroke stroke{InkTool::pen, {{-50, 10}, {150, 60}, {500, 900}}, "#00ff00", 0.2};
    // The layer covers the second monitor; the surface starts 100 px into it.
    auto mark = stroke_mark(stroke, {1920, 0}, {2020, 20, 300, 200}, 40, 30);
    ASSERT_TRUE(mark);
    ASSERT_EQ(mark->points.size(), 3u);
    EXPECT_EQ(mark->points[0].x, 0);
    EXPECT_EQ(mark->points[0].y, 0);
    EXPECT_EQ(mark->points[1].x, 50);
    EXPECT_EQ(mark->points[1].y, 40);
    EXPECT_EQ(mark->points[2].x, 300);
    EXPECT_EQ(mark->points[2].y, 200);
    EXPECT_EQ(mark->tool, "pen");
    EXPECT_EQ(mark->start_ms, 40u);
    EXPECT_EQ(mark->end_ms, 40u) << "an end never before the start";
    // Thickness is held between 0.001 and 0.05, so 0.2 is cut down here and 0 is raised below.
    EXPECT_EQ(mark->thickness, 0.05);

    stroke.thickness = 0;
    EXPECT_EQ(stroke_mark(stroke, {1920, 0}, {2020, 20, 300, 200}, 1, 2)->thickness, 0.001);
    // The right and bottom edges are outside.
    Stroke outside{InkTool::pen, {{400, 220}, {0, 0}}, "#abc", 0.01};
    // The points land at (300, 200), exactly on the far corner, and at (-100, -20). Neither counts
    // as inside, so no mark is made, even though the box around them overlaps the surface.
    EXPECT_FALSE(stroke_mark(outside, {1920, 0}, {2020, 20, 300, 200}, 1, 2));
}

// The commands as the shell calls them, with the calling window's label.
struct Commands {
    Commands() {
        app.states().manage(ink);
        bind_ink_commands(app);
    }
    // Waits for the answer through a promise, so the reply may come on this thread or another. The
    // callback holds the promise by reference, which works because the call doesn't return before
    // the reply is there.
    Reply call(std::string_view label, std::string name, Json args) {
        std::promise<Reply> replied;
        auto reply = replied.get_future();
        app.commands().dispatch(CommandCall{std::move(name), std::move(args), {}, std::string(label)},
                                [&](Reply r) { replied.set_value(std::move(r)); });
        EXPECT_EQ(reply.wait_for(20s), std::future_status::ready);
        return reply.get();
    }
    // The order of the members matters: app builds its paths from folder, and ink takes host, so
    // each must be declared after what it uses. All four exist before the constructor body hands
    // ink to the app.
    test::TempFolder folder;
    App app{AppPaths::under(folder.path() / "roaming", folder.path() / "local"), 1};
    std::shared_ptr<testing::FakeHost> host = std::make_shared<testing::FakeHost>();
    std::shared_ptr<Ink> ink = std::make_shared<Ink>(host, [] { return false; });
};

// Two kinds of refusal are kept apart: a CommandFailure when the command itself turns the caller
// away, and a ShellRejection naming the argument and the command when the argument can't be read.
TEST(InkCommands, RefusalsNameTheArgumentOrTheReason) {
    Commands c;
    c.ink->open_layers(true);
    const Json pen = Json::parse(R"({"tool":"pen","points":[[1,2]],"color":"#abc","thickness":0.01})");

    // The stroke is a valid one, so the window's label is the only ground for refusal.
    auto studio = c.call("studio", "ink_stroke", Json{{"stroke", pen}});
    // std::get throws when the variant holds another type, so the kind of reply is asserted before
    // it is read.
    ASSERT_TRUE(std::holds_alternative<CommandFailure>(studio));
    EXPECT_EQ(std::get<CommandFailure>(studio), failure(FailureKind::invalid, "only a drawing layer sends shapes"));

    auto brush = c.call("ink-0", "ink_stroke",
                        Json::parse(R"({"stroke":{"tool":"brush","points":[],"color":"#abc","thickness":1}})"));
    ASSERT_TRUE(std::holds_alternative<ShellRejection>(brush));
    EXPECT_EQ(
        std::get<ShellRejection>(brush).text,
        "invalid args `stroke` for command `ink_stroke`: unknown variant `brush`, expected one of `pen`, " "`ellipse` or `rect`");
    auto null = c.call("ink-0", "ink_stroke", Json::parse(R"({"stroke":null})"));
    ASSERT_TRUE(std::holds_alternative<ShellRejection>(null));
    EXPECT_EQ(std::get<ShellRejection>(null).text,
              "invalid args `stroke` for command `ink_stroke`: invalid type: null, expected a map");

    auto array = c.call("ink-0", "ink_stroke", Json::parse(R"({"stroke":["pen",[[1,2]],"#abc",0.01]})"));
    ASSERT_TRUE(std::holds_alternative<Json>(array));
    // A stroke that is accepted answers with a JSON null.
    EXPECT_TRUE(std::get<Json>(array).is_null());
    // One mark in total also shows that the three refused calls before it left none on the host.
    EXPECT_EQ(c.host->marks.size(), 1u);
    // Beginning a stroke isn't refused by label: the studio window gets a plain reply here, though
    // its ink_stroke was turned down.
    EXPECT_TRUE(std::holds_alternative<Json>(c.call("studio", "ink_stroke_begin", Json::object())));
}

}  // namespace
}  // namespace vx::ink
