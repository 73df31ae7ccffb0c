/*
 * Checks the telemetry side file from its events to its bytes, and the rules for pointer hints on
 * the way there. judge_pointer_hint decides whether a hint is kept and makes it relative to the
 * recorded area. assemble_events merges kept hints with observed events and adds eased moves
 * between positions. side_file_text turns the result into JSON, and write_side_file puts it on
 * disk through a partial file and a rename. Times are milliseconds of the take, and the expected
 * counts below depend on easing steps of 16 ms.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "desktop/src/telemetry/pointer_telemetry.hpp"
#include "desktop/src/telemetry/side_file.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::telemetry {
namespace {

// Builds an event that is not marked as ink, the last field. The defaults make it an observed
// move.
TelemetryEvent at(std::uint64_t t, float x, float y, EventKind kind = EventKind::move,
                  EventOrigin origin = EventOrigin::observed) {
    return {t, x, y, kind, origin, false};
}

TEST(SideFile, WritesTheExactBytes) {
    SideFile file;
    file.keyboard_captured = true;
    // Positions are written with one decimal: 5.26 becomes 5.3, and -0.04 becomes -0.0 with its
    // sign kept. A key event is written without a position. The `hint` and `ink` members appear
    // only when they apply, and a first position carries no mark of its own.
    file.events = {at(0, 12.0f, -3.5f, EventKind::move, EventOrigin::first_position),
                   at(16, -0.04f, 1920.0f),
                   {40, 5.26f, 6.0f, EventKind::click, EventOrigin::observed, true},
                   at(41, 1, 2, EventKind::scroll, EventOrigin::hint),
                   at(50, 0, 0, EventKind::key)};
    file.device_pixel_ratio = 1.25;
    file.area = {1, 1080};
    // Points are rounded to one decimal as floats and then widened to double, so both 12.3f and
    // 12.34f are written as 12.300000190734863. NaN has no JSON number and becomes null. The
    // thickness is not rounded, and the quote in the second colour must be escaped.
    file.marks = {{{{12.3f, 5.0f}, {12.34f, NAN}}, "#ff0000", "pen", 100, 900, 0.006},
                  {{}, "a\"b", "marker", 1, 2, 2.0}};
    // The comparison is byte for byte, so the order of members matters: a mark's are alphabetical,
    // while an event starts with its kind and time.
    EXPECT_EQ(
        side_file_text(file),
        R"({"keyboardCaptured":true,"events":[)" R"({"kind":"move","t":0,"x":12.0,"y":-3.5},)" R"({"kind":"move","t":16,"x":-0.0,"y":1920.0},)" R"({"kind":"click","t":40,"x":5.3,"y":6.0,"ink":true},)" R"({"kind":"scroll","t":41,"x":1.0,"y":2.0,"hint":true},)" R"({"kind":"key","t":50}],)" R"("viewports":[{"t":0,"devicePixelRatio":1.25,"innerWidth":1,"innerHeight":1080,)" R"("visualScale":1,"scrollX":0,"scrollY":0}],)" R"("marks":[{"color":"#ff0000","endMs":900,"points":[[12.300000190734863,5.0],[12.300000190734863,null]],)" R"("startMs":100,"thickness":0.006,"tool":"pen"},)" R"({"color":"a\"b","endMs":2,"points":[],"startMs":1,"thickness":2.0,"tool":"marker"}]})");
}

TEST(SideFile, AnEmptyTakeStillHasItsViewport) {
    // Just the area is set, so the text also pins the defaults: no keyboard, a pixel ratio of 1,
    // and empty lists that are written rather than left out.
    SideFile file;
    file.area = {1920, 1080};
    EXPECT_EQ(
        side_file_text(file),
        R"({"keyboardCaptured":false,"events":[],"viewports":[{"t":0,"devicePixelRatio":1,)" R"("innerWidth":1920,"innerHeight":1080,"visualScale":1,"scrollX":0,"scrollY":0}],"marks":[]})");
}

TEST(SideFile, OnlyThePartialFileExistsUntilTheRename) {
    test::TempFolder folder;
    auto path = folder.path() / "take.telemetry.json";
    std::filesystem::create_directory(path);  // the rename cannot replace a folder
    // With something inside, the folder cannot be cleared by a plain remove either, so the path
    // stays blocked.
    std::filesystem::create_directory(path / "inside");
    auto written = write_side_file(path, {});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, FailureKind::io);
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "take.telemetry.json.partial"));
    std::filesystem::remove_all(path);
    // The partial file of the failed attempt is still there. A second write must replace it and
    // then rename it away.
    ASSERT_TRUE(write_side_file(path, {}));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "take.telemetry.json.partial"));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // Both calls get a default side file, so the text on disk must match the text made in memory.
    EXPECT_EQ(text.str(), side_file_text({}));
}

constexpr AreaSize area{800, 600};

TEST(HintMerge, TwoHintsWithNothingBeforeThem) {
    auto events = assemble_events({}, {{2000, 10, 10, false}, {2300, 310, 110, false}}, area);
    // The first hint, the eased steps and the second hint. Steps of 16 ms after 2000 run from 2016
    // to 2288, which is 18; the next would be 2304, past the hint at 2300.
    ASSERT_EQ(events.size(), 1u + 18u + 1u);
    EXPECT_EQ(events.front(), at(2000, 10, 10, EventKind::move, EventOrigin::hint));
    EXPECT_EQ(events[1].t, 2016u);
    EXPECT_EQ(events[18].t, 2288u);
    EXPECT_EQ(events.back(), at(2300, 310, 110, EventKind::move, EventOrigin::hint));
    for (const auto& event : events) EXPECT_EQ(event.origin, EventOrigin::hint);
    // Eased: slow at both ends, halfway at the middle.
    EXPECT_LT(events[1].x - 10, 1.0f);
    // Event 9 is at 2144, 48% of the way, so it lies near x = 160. At a steady speed the first
    // step would already have moved 16 pixels, which the limit of 1 above rules out.
    EXPECT_NEAR(events[9].x, 10 + 300 * 0.5f, 300 * 0.1f);
}

// The distance in time counts in both directions, and the limit is exclusive: a click at 4000 is
// exactly 1000 ms from the hint at 5000 and lets it stand, while 4001 and 5999 are 999 ms away and
// drop it.
TEST(HintMerge, RealActivityWithinASecondWins) {
    struct Case {
        const char* name;
        std::uint64_t click_t;
        bool hint_kept;
    } cases[] = {{"999 ms before", 4001, false}, {"1000 ms before", 4000, true}, {"999 ms after", 5999, false}};
    for (const auto& c : cases) {
        // The click is the real activity. The move at x = -40 lies outside the area and shows
        // whether observed moves were filtered.
        std::vector<TelemetryEvent> events{at(c.click_t, 100, 100, EventKind::click), at(c.click_t, -40, 5)};
        auto merged = assemble_events(events, {{5000, 50, 50, false}}, area);
        // A kept hint also brings eased moves of hint origin, so the test asks for more than none
        // instead of exactly one.
        auto hinted = std::ranges::count(merged, EventOrigin::hint, &TelemetryEvent::origin);
        EXPECT_EQ(hinted > 0, c.hint_kept) << c.name;
        // The observed move outside the area goes only when a hint is retained.
        auto outside = std::ranges::count(merged, -40.0f, &TelemetryEvent::x);
        EXPECT_EQ(outside, c.hint_kept ? 0 : 1) << c.name;
    }
}

TEST(HintMerge, AClickHintIsAMoveThenAClick) {
    // The key event holds 0, 0 but is no pointer position. If it were taken as one, easing would
    // run from the corner to the hint and add events.
    auto events = assemble_events({at(100, 50, 50), at(150, 0, 0, EventKind::key)}, {{5000, 50, 50, true}}, area);
    ASSERT_EQ(events.size(), 4u);  // no easing: the last position is the hint's own
    EXPECT_EQ(events[2], at(5000, 50, 50, EventKind::move, EventOrigin::hint));
    // The move and the click share one time, so their order in the list is what puts the pointer
    // in place before the click.
    EXPECT_EQ(events[3], at(5000, 50, 50, EventKind::click, EventOrigin::hint));
}

TEST(HintMerge, EasingStartsAtMost600msBeforeTheHint) {
    auto events = assemble_events({at(100, 0, 0)}, {{5000, 100, 0, false}}, area);
    ASSERT_GT(events.size(), 2u);
    // The last position is 4900 ms old, but easing starts at 5000 - 600 = 4400, with its first
    // step 16 ms later. Until then the pointer rests where it was observed.
    EXPECT_EQ(events[1].t, 4400u + 16u);
    EXPECT_EQ(events.back().t, 5000u);
}

TEST(PointerHintRule, EdgesSpacingAndPauses) {
    // The area is half-open: a point at x = 100 is inside and one at x = 300 is not, so the kept
    // positions run from 0 to just below the size.
    const Area area{100, 50, 200, 100};  // x 100..300, y 50..150
    // The 50 ms spacing applies only between two moves: 1049 is skipped and 1050 kept. A click on
    // either side lifts it, so a click is not lost to a move just before it.
    const PointerHint move_at_1000{1000, 0, 0, false}, click_at_1000{1000, 0, 0, true};
    struct Case {
        const char* name;
        std::optional<std::uint64_t> take_ms;
        std::optional<PointerHint> last;
        double x, y;
        bool click;
        HintVerdict verdict;
    };
    // NaN compares false with everything, so the bounds must be written as a test for being
    // inside. A test for being outside would let NaN through.
    const Case cases[] = {
        {"paused or not started", std::nullopt, std::nullopt, 150, 60, false, HintVerdict::not_recording},
        {"left and top edges are inside", 10, std::nullopt, 100, 50, false, HintVerdict::kept},
        {"right edge is outside", 10, std::nullopt, 300, 60, false, HintVerdict::outside},
        {"bottom edge is outside", 10, std::nullopt, 150, 150, false, HintVerdict::outside},
        {"left of the area", 10, std::nullopt, 99.5, 60, true, HintVerdict::outside},
        {"not a number", 10, std::nullopt, NAN, 60, false, HintVerdict::outside},
        {"a move 49 ms after a move", 1049, move_at_1000, 150, 60, false, HintVerdict::skipped},
        {"a move 50 ms after a move", 1050, move_at_1000, 150, 60, false, HintVerdict::kept},
        {"a click 1 ms after a move", 1001, move_at_1000, 150, 60, true, HintVerdict::kept},
        {"a move 1 ms after a click", 1001, click_at_1000, 150, 60, false, HintVerdict::kept},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An output parameter, made anew for each row so that no row sees the values of the one
        // before.
        PointerHint hint;
        EXPECT_EQ(judge_pointer_hint(c.take_ms, area, c.last, c.x, c.y, c.click, hint), c.verdict);
    }
    PointerHint hint;
    // An ASSERT, because the fields below mean something only when the hint was kept.
    ASSERT_EQ(judge_pointer_hint(1234, area, std::nullopt, 120.25, 75, true, hint), HintVerdict::kept);
    EXPECT_EQ(hint.t, 1234u);
    // 120.25 - 100 = 20.25 and 75 - 50 = 25 are exact in a float, so plain equality works. No
    // rounding to one decimal happens at this stage.
    EXPECT_EQ(hint.x, 20.25f) << "relative to the area's corner";
    EXPECT_EQ(hint.y, 25.0f);
    EXPECT_TRUE(hint.click);
}

}  // namespace
}  // namespace vx::telemetry
