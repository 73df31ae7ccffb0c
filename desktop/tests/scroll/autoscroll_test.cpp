/*
 * Checks how the preference text becomes a scroll speed, how that speed ramps up and down over
 * time, and when a start is accepted, ignored or undone. The speed and rate tests call plain
 * functions with fixed numbers. The state tests go through a struct of recording callbacks, whose
 * thread starter stores the body it is given and never runs it. No scrolling happens, and the
 * effects are read from counters, log lines and fields of the shared state.
 */
#include "desktop/src/scroll/autoscroll.hpp"

#include <gtest/gtest.h>

#include "tests/support/log_capture.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::scroll {
namespace {

// Words match by exact case and at the top level: "Fast" and a nested "slow" have no effect. A key
// given twice falls back to 120 even though both copies say "fast", and so do a wrong type, broken
// JSON and a document that is not an object.
TEST(AutoScrollSpeed, ThePreferenceWordsAndEverythingElse) {
    struct Case {
        std::optional<std::string> prefs;
        double speed;
    };
    for (const auto& c : {
             Case{std::nullopt, 120},
             Case{R"({"autoScrollSpeed":"slow"})", 60},
             Case{R"({"autoScrollSpeed":"medium","other":1})", 120},
             Case{R"({"autoScrollSpeed":"fast"})", 240},
             Case{R"({"autoScrollSpeed":null})", 120},
             Case{R"({"autoScrollSpeed":"Fast"})", 120},
             Case{R"({"autoScrollSpeed":"quick"})", 120},
             Case{R"({"autoScrollSpeed":5})", 120},
             Case{R"({"autoScrollSpeed":"fast","autoScrollSpeed":"fast"})", 120},
             Case{R"({"nested":{"autoScrollSpeed":"slow"},"autoScrollSpeed":"fast"})", 240},
             Case{"{not json", 120},
             Case{"[]", 120},
         }) {
        EXPECT_DOUBLE_EQ(auto_scroll_speed(c.prefs), c.speed) << c.prefs.value_or("none");
    }
}

TEST(AutoScrollRate, EasesInOverThreeHundredFiftyAndOutOverTwoHundredFiftyMilliseconds) {
    EXPECT_DOUBLE_EQ(auto_scroll_rate(120, 0, std::nullopt), 0);
    // Halfway through the 0.35 s ramp gives half the speed, 120 × 0.5 = 60; likewise 0.125 s into
    // the 0.25 s stop leaves 240 × 0.5 = 120. Past the end of the stop the rate stays at 0 and
    // does not turn negative.
    EXPECT_DOUBLE_EQ(auto_scroll_rate(120, 0.175, std::nullopt), 60);
    EXPECT_DOUBLE_EQ(auto_scroll_rate(240, 0.35, std::nullopt), 240);  // 288 units a second at "fast"
    EXPECT_DOUBLE_EQ(auto_scroll_rate(240, 9, 0.125), 120);
    EXPECT_DOUBLE_EQ(auto_scroll_rate(240, 9, 0.25), 0);
    EXPECT_DOUBLE_EQ(auto_scroll_rate(240, 9, 1), 0);
}

struct Links {
    bool recording = true;
    std::vector<bool> checks;
    int holds = 0, releases = 0;
    bool thread_starts = true;
    std::vector<std::function<void()>> bodies;
    // The callbacks capture this, so the Links must stay in place and outlive the use of the state
    // it hands out; the tests declare it first.
    std::shared_ptr<AutoScroll> state() {
        return std::make_shared<AutoScroll>(AutoScrollLinks{
            .recording_running = [this] { return recording; },
            .capture_prefs = [] { return std::optional<std::string>(R"({"autoScrollSpeed":"slow"})"); },
            .hold_escape = [this] { ++holds; },
            .release_escape = [this] { ++releases; },
            .tray_check = [this](bool on) { checks.push_back(on); },
            .start_thread =
                [this](std::function<void()> body) {
                    if (!thread_starts) return false;
                    bodies.push_back(std::move(body));
                    return true;
                },
        });
    }
};

TEST(AutoScrollState, StartsOnlyDuringARecordingOnceAtATime) {
    test::TempFolder folder{"vx-autoscroll"};
    test::LogCapture logs{folder.path()};
    Links links;
    links.recording = false;
    auto state = links.state();
    start_auto_scroll(state, HoldMode::toggle);
    EXPECT_NE(logs.text().find("auto-scroll: not started, no recording is running"), std::string::npos);
    EXPECT_FALSE(auto_scroll_state(*state));
    EXPECT_TRUE(links.checks.empty());

    links.recording = true;
    start_auto_scroll(state, HoldMode::toggle);
    EXPECT_NE(logs.text().find("auto-scroll: on (Toggle), 60 pt/s"), std::string::npos) << logs.text();
    EXPECT_EQ(auto_scroll_state(*state), HoldMode::toggle);
    EXPECT_EQ(links.checks, std::vector<bool>{true});
    start_auto_scroll(state, HoldMode::toggle);  // already running: nothing
    EXPECT_EQ(links.bodies.size(), 1U);
    EXPECT_EQ(state->generations.load(), 2U);  // every start during a recording takes a number

    // Winding down counts as not running; a new start replaces it.
    stop_auto_scroll(*state);
    EXPECT_FALSE(auto_scroll_state(*state));
    start_auto_scroll(state, HoldMode::toggle);
    EXPECT_EQ(links.bodies.size(), 2U);
    // The numbers run on: 1 for the first start, 2 for the one that changed nothing, 3 for this
    // one. The start refused for want of a recording took none.
    EXPECT_EQ(state->current->generation, 3U);
}

TEST(AutoScrollState, AThreadThatCannotStartLeavesNothingBehind) {
    test::TempFolder folder{"vx-autoscroll"};
    test::LogCapture logs{folder.path()};
    Links links;
    links.thread_starts = false;
    auto state = links.state();
    start_auto_scroll(state, HoldMode::toggle);
    EXPECT_NE(logs.text().find("auto-scroll: could not start: "), std::string::npos);
    EXPECT_FALSE(state->current);
    // The tray is checked before the thread is tried and unchecked when that fails, hence true and
    // then false.
    EXPECT_EQ(links.checks, (std::vector<bool>{true, false}));
    links.thread_starts = true;
    start_auto_scroll(state, HoldMode::toggle);
    EXPECT_EQ(auto_scroll_state(*state), HoldMode::toggle);
}

}  // namespace
}  // namespace vx::scroll
