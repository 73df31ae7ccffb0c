#include <gtest/gtest.h>

#include "desktop/src/capture/records.hpp"

namespace vx::capture {
namespace {

// The failure text up to the position the reader adds (" at line 1 column N").
std::string problem_of(const std::string& text) { return text.substr(0, text.find(" at line ")); }

TEST(TargetRefReader, ReadsObjectsAndArrays) {
    struct Case {
        const char* json;
        TargetRef expected;
    };
    const Case cases[] = {
        {R"({"kind":"display","id":2})", {TargetKind::display, 2, std::nullopt, false}},
        {R"({"kind":"display","id":2,"region":null})", {TargetKind::display, 2, std::nullopt, false}},
        {R"({"id":7,"kind":{"window":null},"includeOwnWindows":true,"extra":[1,{"a":2}]})",
         {TargetKind::window, 7, std::nullopt, true}},
        {R"({"kind":"display","id":4294967295,"region":{"x":1,"y":2.5,"width":-3,"height":4e1}})",
         {TargetKind::display, 4294967295u, Rect{1, 2.5, -3, 40}, false}},
        {R"(["camera",0,null])", {TargetKind::camera, 0, std::nullopt, false}},
        {R"(["display",1,[1,2,3,4],true])", {TargetKind::display, 1, Rect{1, 2, 3, 4}, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto read = read_target_ref(c.json);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, c.expected);
    }
}

TEST(RecordReaders, RefuseWithTheReadersWords) {
    struct Case {
        const char* what;
        const char* json;
        const char* problem;
    };
    const Case cases[] = {
        {"target", R"({"id":1})", "missing field `kind`"},
        {"target", R"({"kind":"window"})", "missing field `id`"},
        {"target", R"({"kind":"Display","id":1})",
         "unknown variant `Display`, expected one of `display`, `window`, `camera`"},
        {"target", R"({"kind":"display","id":-1})", "invalid value: integer `-1`, expected u32"},
        {"target", R"({"kind":"display","id":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {"target", R"({"kind":"display","id":2.5})", "invalid type: floating point `2.5`, expected u32"},
        {"target", R"({"kind":"display","id":1,"id":2})", "duplicate field `id`"},
        {"target", R"(["display",1])", "invalid length 2, expected struct TargetRef with 4 elements"},
        {"target", R"("display")", "invalid type: string \"display\", expected struct TargetRef"},
        {"target", R"({"kind":"display","id":1,"includeOwnWindows":1})",
         "invalid type: integer `1`, expected a boolean"},
        {"rect", "[1,2,3]", "invalid length 3, expected struct Rect with 4 elements"},
        {"rect", "[1,2,3,4,5]", "invalid length 5, expected fewer elements in array"},
        {"rect", R"("1,2,3,4")", "invalid type: string \"1,2,3,4\", expected struct Rect"},
        {"rect", R"({"y":1,"height":2})", "missing field `x`"},
        {"rect", R"({"x":1,"y":2,"width":3})", "missing field `height`"},
        {"request", R"({"fps":3})", "missing field `id`"},
        {"request", R"({"id":"a","target":{"kind":"camera","id":0},"fps":1,"fps":2})", "duplicate field `fps`"},
        {"request", R"(["a",["camera",0,null],60,false])",
         "invalid length 4, expected struct RecordingRequest with 10 elements"},
        {"request", R"({"id":"a","target":{"kind":"display"}})", "missing field `id`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const std::string what = c.what;
        std::string problem;
        if (what == "target") problem = read_target_ref(c.json).error();
        if (what == "rect") problem = read_rect(c.json).error();
        if (what == "request") problem = read_recording_request(c.json).error();
        EXPECT_EQ(problem_of(problem), c.problem);
    }
}

TEST(RectReader, ConvertsEveryNumberToAFloat) {
    EXPECT_EQ(read_rect("[1,2,3,4]").value(), (Rect{1, 2, 3, 4}));
    EXPECT_EQ(read_rect(R"({"height":4,"width":3.5,"y":-2,"x":1e2,"z":"skipped"})").value(), (Rect{100, -2, 3.5, 4}));
}

TEST(RecordingRequestReader, FillsDefaults) {
    RecordingRequest defaults;
    defaults.id = "take";
    defaults.target = {TargetKind::window, 9, std::nullopt, false};
    EXPECT_EQ(read_recording_request(R"({"target":{"kind":"window","id":9},"id":"take","other":1})").value(), defaults);
    EXPECT_EQ(read_recording_request(R"(["take",["window",9,null],60,false,null])").value(), defaults);
    EXPECT_EQ(read_recording_request(R"({"id":"take","target":["window",9,null],"microphoneId":null})").value(),
              defaults);

    auto full = read_recording_request(R"(["t",{"kind":"display","id":1},30,true,"mic-1",true,false,false,true,true])");
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->fps, 30u);
    EXPECT_EQ(full->microphoneId, "mic-1");
    EXPECT_TRUE(full->systemAudio);
    EXPECT_FALSE(full->showsCursor);
    EXPECT_FALSE(full->telemetry);
    EXPECT_TRUE(full->keyboardTiming);
    EXPECT_TRUE(full->standard);
}

TEST(CursorLocationReader, TakesAnObjectOrAPairOnce) {
    EXPECT_EQ(read_cursor_location(R"({"y":2,"x":1.5,"z":0})").value(), (Point{1.5, 2}));
    EXPECT_EQ(read_cursor_location("[100, 200]").value(), (Point{100, 200}));
    EXPECT_EQ(problem_of(read_cursor_location(R"({"x":1,"y":2,"x":3})").error()), "duplicate field `x`");
    EXPECT_EQ(problem_of(read_cursor_location("[1]").error()),
              "invalid length 1, expected struct CursorLocation with 2 elements");
}

TEST(RectJson, WritesItsMembersInOrder) {
    EXPECT_EQ(rect_json({1, 2, 3, 4}).dump(), R"({"x":1.0,"y":2.0,"width":3.0,"height":4.0})");
}

}  // namespace
}  // namespace vx::capture
