/*
 * Checks what a shortcut does once it fires: which capture hook runs, which window is asked for,
 * and who keeps the Escape key grabbed. A fake key service delivers presses, and a recording set
 * of hooks answers state questions from fields and notes the actions requested. The tests set
 * those fields first, run an action or a press, then compare the noted calls or the captured log.
 * Escape is shared by several holders, so it is grabbed with the first and let go with the last.
 */
#include "desktop/src/shortcuts/actions.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/src/shortcuts/bindings.hpp"
#include "desktop/tests/shortcuts/fake_service.hpp"
#include "desktop/tests/store/fixture.hpp"

namespace vx::shortcuts {
namespace {

using ::testing::HasSubstr;
using vx::testing::LogCapture;
using vx::testing::TempFolder;

// Questions are answered from the fields and actions are appended to calls in the order they
// arrive. An action does not change the fields: starting auto-scroll leaves scrolling as the test
// set it, so a test that needs the new state must set it itself.
class RecordingHooks final : public CaptureHooks {
public:
    bool take_running() override { return take; }
    bool start_pending() override { return pending; }
    void toggle_pause() override { calls.push_back("toggle_pause"); }
    void request_recording_stop() override { calls.push_back("stop"); }
    std::optional<std::string> ink_action() override { return armed; }
    void arm_ink_toggle(std::string_view action) override { calls.push_back("arm " + std::string(action)); }
    void disarm_ink() override { calls.push_back("disarm"); }
    bool auto_scroll_running() override { return scrolling; }
    void start_auto_scroll_toggle() override { calls.push_back("start auto-scroll"); }
    void stop_auto_scroll() override { calls.push_back("stop auto-scroll"); }
    void escape_scroll_capture() override { calls.push_back("escape scroll"); }

    bool take = false, pending = false, scrolling = false;
    std::optional<std::string> armed;
    std::vector<std::string> calls;
};

// Member order matters. The folder exists before the log and the app take paths in it, and the
// service before the bindings that use it; destruction runs the other way round. The bindings'
// callback holds a pointer to this object, so a fixture must stay where it was built.
struct Fixture {
    Fixture() {
        app.states().manage(bindings);
        // The explicit type argument files the hooks under the interface; deduction would take the
        // type RecordingHooks from the pointer.
        app.states().manage<CaptureHooks>(hooks);
        app.states().manage(std::make_shared<EscapeHolders>());
    }
    TempFolder folder;
    LogCapture logs{folder.path()};
    App app{AppPaths::under(folder.path() / "roaming", folder.path() / "local"), 1};
    std::shared_ptr<testing::FakeService> service = std::make_shared<testing::FakeService>();
    std::shared_ptr<Bindings> bindings = std::make_shared<Bindings>(
        service, [this](std::string_view action, bool pressed) { on_hold_shortcut(app, action, pressed); });
    std::shared_ptr<RecordingHooks> hooks = std::make_shared<RecordingHooks>();
};

TEST(RunShortcutAction, ActsOnTheStatesReadAtThePress) {
    struct Case {
        std::string_view action;
        bool take, pending, scrolling;
        std::optional<std::string> armed;
        std::vector<std::string> calls;
    };
    // Pause needs a running take, while record stops either a running take or one about to start.
    // For drawing, the armed tool decides: draw_pen pressed while draw_pen is armed disarms it,
    // but draw_rect pressed then arms the new tool with no disarm in between.
    const Case cases[] = {
        {"pause", false, false, false, std::nullopt, {}},
        {"pause", true, false, false, std::nullopt, {"toggle_pause"}},
        {"record", true, false, false, std::nullopt, {"stop"}},
        {"record", false, true, false, std::nullopt, {"stop"}},
        {"auto_scroll", false, false, true, std::nullopt, {"stop auto-scroll"}},
        {"auto_scroll", false, false, false, std::nullopt, {"start auto-scroll"}},
        {"draw_pen", false, false, false, "draw_pen", {"disarm"}},
        {"draw_rect", false, false, false, "draw_pen", {"arm draw_rect"}},
        {"draw_ellipse", false, false, false, std::nullopt, {"arm draw_ellipse"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        // A new fixture for each case starts with an empty call list, so the comparison covers
        // that case alone.
        Fixture f;
        f.hooks->take = c.take;
        f.hooks->pending = c.pending;
        f.hooks->scrolling = c.scrolling;
        f.hooks->armed = c.armed;
        run_shortcut_action(f.app, c.action);
        EXPECT_EQ(f.hooks->calls, c.calls);
    }
}

TEST(RunShortcutAction, OpensTheWindowItsActionNamesAndLogsWhenItCannot) {
    // No window shell here: each window the action names fails to open, and says which.
    const std::pair<std::string_view, std::string_view> cases[] = {{"studio", "shortcut studio: "},
                                                                   {"recorder", "shortcut recorder: "},
                                                                   {"area", "shortcut area: "},
                                                                   {"record", "shortcut record: "},
                                                                   {"zoom", "shortcut zoom: "}};
    // With no take running or pending, record goes on to open a window, where the table above has
    // it stop one. The error line naming the action is the evidence that this path was taken, and
    // no hook may have been called.
    for (const auto& [action, line] : cases) {
        Fixture f;
        run_shortcut_action(f.app, action);
        EXPECT_THAT(f.logs.lines(), HasSubstr(std::string("[ERROR] ") + std::string(line))) << action;
        EXPECT_TRUE(f.hooks->calls.empty());
    }
}

TEST(OnHoldShortcut, SendsOnlyPressesOfTheOrdinaryActionsOn) {
    Fixture f;
    // With a take running, a release of pause that got through would show up as toggle_pause. The
    // draw_pen press is not passed on here either, though run_shortcut_action would arm it.
    f.hooks->take = true;
    on_hold_shortcut(f.app, "pause", false);
    on_hold_shortcut(f.app, "draw_pen", true);
    EXPECT_TRUE(f.hooks->calls.empty());
    on_hold_shortcut(f.app, "pause", true);
    EXPECT_EQ(f.hooks->calls, std::vector<std::string>{"toggle_pause"});
}

TEST(OnHoldShortcut, AutoScrollTogglesOnEachPressAndSaysWhatItDecided) {
    struct Case {
        bool pressed, scrolling;
        std::vector<std::string> calls;
        std::string_view line;  // empty: nothing logged
    };
    // The running state at the press decides: idle gives Start(Toggle), running gives Stop. A
    // release does nothing in either state, so letting go of the key does not end the scroll.
    const Case cases[] = {
        {true, false, {"start auto-scroll"}, "auto-scroll: shortcut pressed: Start(Toggle)"},
        {true, true, {"stop auto-scroll"}, "auto-scroll: shortcut pressed: Stop"},
        {false, true, {}, ""},
        {false, false, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pressed " << c.pressed << ", running " << c.scrolling);
        Fixture f;
        f.hooks->take = true;
        f.hooks->scrolling = c.scrolling;
        on_hold_shortcut(f.app, "auto_scroll", c.pressed);
        EXPECT_EQ(f.hooks->calls, c.calls);
        // Every text contains the empty string, so an empty expectation needs its own check that
        // no press was logged.
        if (c.line.empty()) {
            EXPECT_THAT(f.logs.lines(), ::testing::Not(HasSubstr("shortcut pressed")));
        } else EXPECT_THAT(f.logs.lines(), HasSubstr(std::string(c.line)));
    }
}

TEST(EscapeHolders, OneGrabLastsWhileAnyHolderHoldsIt) {
    Fixture f;
    // Two holders share one grab. Releasing auto-scroll leaves the countdown, so the key stays;
    // releasing the ink holder, which was not there, changes nothing; releasing the countdown
    // empties the set and drops the key.
    hold_escape(f.app, kAutoScroll);
    hold_escape(f.app, kCountdown);
    EXPECT_TRUE(f.service->is_registered("Escape"));
    EXPECT_EQ(f.service->registrations, 1);
    release_escape(f.app, kAutoScroll);
    EXPECT_TRUE(f.service->is_registered("Escape")) << "the countdown's end must not drop Esc another holder needs";
    release_escape(f.app, kInkToggle);  // never held: nothing changes
    EXPECT_TRUE(f.service->is_registered("Escape"));
    release_escape(f.app, kCountdown);
    EXPECT_FALSE(f.service->is_registered("Escape"));
}

TEST(EscapeHolders, APressEndsEveryModeAndAReleaseNothing) {
    Fixture f;
    hold_escape(f.app, kScrollCapture);
    // The second argument false stands for a release, which reaches the handler but must end
    // nothing.
    ASSERT_TRUE(f.service->press("Escape", false));
    EXPECT_TRUE(f.hooks->calls.empty());
    ASSERT_TRUE(f.service->press("Escape"));
    // The scroll capture is the sole holder, yet all three endings are requested, in this order.
    // The handler does not look at who holds the key.
    EXPECT_EQ(f.hooks->calls, (std::vector<std::string>{"stop auto-scroll", "disarm", "escape scroll"}));
}

TEST(EscapeHolders, ARefusedEscIsWarnedOnceAndNotRetriedUntilAllLetGo) {
    Fixture f;
    f.service->held_elsewhere = {"Escape"};
    hold_escape(f.app, kAutoScroll);
    hold_escape(f.app, kScrollCapture);
    // The counter includes refused attempts. It stays at 1 because the second holder joins without
    // asking the service again.
    EXPECT_EQ(f.service->registrations, 1);
    auto lines = f.logs.lines();
    EXPECT_THAT(lines,
                HasSubstr("Esc not held; the tray and the shortcuts still end what it would: held by another client"));
    // Both holders must let go, even though the key was not obtained: the next hold counts as the
    // first again and makes a new attempt, which succeeds now that the key is free.
    release_escape(f.app, kAutoScroll);
    release_escape(f.app, kScrollCapture);
    f.service->held_elsewhere.clear();
    hold_escape(f.app, kInkToggle);
    EXPECT_TRUE(f.service->is_registered("Escape"));
}

}  // namespace
}  // namespace vx::shortcuts
