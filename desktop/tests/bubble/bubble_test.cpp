#include "desktop/src/bubble/bubble.hpp"

#include <future>

#include <gtest/gtest.h>

#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/store/store.hpp"
#include "desktop/tests/store/fixture.hpp"
#include "platform/shell/fake_shell.hpp"

namespace vx::bubble {
namespace {

using namespace std::chrono_literals;
using platform::shell::FakeShell;
using vx::test::eventually;

constexpr const char* kCameraOn = R"({"vestrolux_capture_prefs":{"camera":{"on":true}}})";
constexpr const char* kCameraOff = R"({"vestrolux_capture_prefs":{"camera":{"on":false}}})";

// A program with a fake shell, a real store and the bubble's commands; events are kept.
struct Fixture {
    Fixture() {
        // The app holds a plain pointer to events, which is destroyed before app because members
        // go in reverse order. That is why the destructor takes the sink away first.
        app.set_event_sink(&events);
        // Registered under the Shell interface, while the fixture keeps the FakeShell pointer to
        // script windows and read the log.
        app.states().manage<platform::shell::Shell>(shell);
        store = store::open_store(folder.path() / "store", nullptr).value();
        app.states().manage(store);
        app_windows::register_app_windows_states(app);
        // The lambdas capture this, so a Fixture has to stay where it was built. They read the
        // flags when asked, which lets a test flip one after registration and see the next answer
        // change.
        register_bubble_states(app, {.recording = [this] { return recording.load(); },
                                     .camera_recording = [this] { return camera_take.load(); }});
        bind_bubble_commands(app);
        // B continues where A ends, at x 1920. A's second rectangle is 1040 high instead of 1080,
        // so the two rectangles of A can be told apart in a result.
        shell->monitor_list = {{"A", 0, 0, 1920, 1080, 0, 0, 1920, 1040, 1.0, true},
                               {"B", 1920, 0, 1280, 1024, 1920, 0, 1280, 1024, 1.0, false}};
    }
    ~Fixture() {
        app.set_event_sink(nullptr);
        store::close_store(*store);
    }
    // ASSERT_TRUE returns from this helper alone; the calling test runs on after a failure here.
    void prefs(const char* text) { ASSERT_TRUE(store::store_apply_values(*store, text)); }
    void open(const std::string& label, std::string_view address = "") {
        platform::shell::WindowSpec spec;
        spec.label = label;
        spec.address = std::string(address);
        ASSERT_TRUE(shell->build(spec));
    }
    // The verdicts announced since the last look.
    std::vector<bool> verdicts() {
        std::vector<bool> seen;
        // Taking the events uses them up, including those with other names, so two looks in a row
        // do not see the same verdict twice.
        for (const auto& [event, payload] : events.take())
            if (event == "bubble://wanted") seen.push_back(payload.get<bool>());
        return seen;
    }
    std::size_t builds_of_bubble() { return std::ranges::count(shell->calls(), std::string("build bubble")); }
    Reply call(const std::string& name, Json args, const std::string& label) {
        // The reply arrives through a callback, so get() blocks until it is in. The promise is a
        // local held by reference, which works because this function waits; a command that never
        // replied would hang the test.
        std::promise<Reply> replied;
        app.commands().dispatch(CommandCall{name, std::move(args), {}, label},
                                [&replied](Reply r) { replied.set_value(std::move(r)); });
        return replied.get_future().get();
    }

    // Declared first because app builds its paths from it. It is therefore destroyed last, after
    // the destructor has closed the store kept inside it.
    vx::testing::TempFolder folder;
    App app{AppPaths::under(folder.path() / "roaming", folder.path() / "local"), 2};
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    std::shared_ptr<store::Store> store;
    vx::testing::RecordingEvents events;
    std::atomic<bool> recording{false}, camera_take{false};
};

TEST(BubbleSync, AnnouncesEveryTimeAndOpensTheBubbleOnlyWhenMissing) {
    Fixture f;
    f.open("recorder");
    sync_camera_bubble(f.app);
    EXPECT_EQ(f.verdicts(), std::vector<bool>{false}) << "no preferences: unwanted";
    EXPECT_EQ(f.builds_of_bubble(), 0u);

    f.prefs(kCameraOn);
    sync_camera_bubble(f.app);
    EXPECT_EQ(f.verdicts(), std::vector<bool>{true});
    EXPECT_TRUE(f.shell->exists("bubble"));
    // The length of the call log is enough to show that the next sync sends nothing to the shell,
    // whatever the call would have been.
    const auto calls = f.shell->calls().size();
    sync_camera_bubble(f.app);
    EXPECT_EQ(f.verdicts(), std::vector<bool>{true}) << "announced again though unchanged";
    EXPECT_EQ(f.shell->calls().size(), calls) << "an open bubble is not shown, moved or focused";

    f.prefs(kCameraOff);
    sync_camera_bubble(f.app);
    EXPECT_EQ(f.verdicts(), std::vector<bool>{false});
    EXPECT_TRUE(f.shell->exists("bubble")) << "the core never closes the bubble";
}

TEST(BubbleSync, FollowsTheTakeAndTheRegionPages) {
    Fixture f;
    f.prefs(kCameraOn);
    // An open settings window gives no reason for the bubble, so the later answers come from the
    // flags and the region page alone.
    f.open("settings");
    EXPECT_FALSE(camera_bubble_wanted(f.app));
    f.recording = true;
    EXPECT_TRUE(camera_bubble_wanted(f.app));
    f.camera_take = true;
    EXPECT_FALSE(camera_bubble_wanted(f.app)) << "a camera take is never joined by the bubble";
    f.recording = f.camera_take = false;
    // The address carries flow twice; the earlier shot does not hide the later record.
    f.open("region-0", "vestrolux://localhost/windows/region.html?flow=shot&flow=record");
    EXPECT_TRUE(camera_bubble_wanted(f.app));
}

TEST(BubbleSync, APageSettingItUpWantsItUntilItsWindowGoes) {
    Fixture f;
    f.prefs(kCameraOn);
    f.open("settings");
    // The settings window does not want the bubble by itself, so this true verdict comes from the
    // page having reported that it is setting it up.
    auto answer = f.call("bubble_setting_up", {{"open", true}}, "settings");
    ASSERT_TRUE(std::holds_alternative<Json>(answer));
    EXPECT_EQ(f.verdicts(), std::vector<bool>{true});
    EXPECT_TRUE(f.shell->exists("bubble"));
    EXPECT_EQ(std::get<Json>(f.call("bubble_wanted", Json::object(), "bubble")), Json(true));

    ASSERT_TRUE(f.shell->destroy("settings"));
    // The fake's destroy does not stand in for this notice, so the test sends it by hand. The
    // answer is put off by a 250 ms timer, which run_timers fires without waiting.
    on_window_destroyed(f.app, "settings");
    EXPECT_EQ(f.shell->timer_delays(), std::vector<std::chrono::milliseconds>{250ms});
    f.shell->run_timers();
    // The verdict may arrive after run_timers returns, hence the wait. The earlier verdicts() call
    // emptied the events, so a count above zero means a new one.
    EXPECT_TRUE(eventually([&] { return f.events.count() > 0; }));
    EXPECT_EQ(f.verdicts(), std::vector<bool>{false});

    // The bubble's own end decides nothing, or a closing bubble would bring itself back.
    on_window_destroyed(f.app, "bubble");
    EXPECT_TRUE(f.shell->timer_delays().empty());
}

TEST(BubbleSync, SettingUpFromAnUnknownWindowIsRefusedBeforeTheSetChanges) {
    Fixture f;
    f.prefs(kCameraOn);
    auto answer = f.call("bubble_setting_up", {{"open", true}}, "ghost");
    EXPECT_TRUE(std::holds_alternative<CommandFailure>(answer));
    // A missing argument gives a ShellRejection, while an unknown window gives a CommandFailure,
    // so callers can tell the two apart.
    auto missing = f.call("bubble_setting_up", Json::object(), "settings");
    EXPECT_TRUE(std::holds_alternative<ShellRejection>(missing));
    // Had the refused call stored the label, opening a window of that name would now make the
    // bubble wanted.
    f.open("ghost");
    EXPECT_FALSE(camera_bubble_wanted(f.app));
}

TEST(BubbleMove, GoesToTheRecordedDisplayAndBack) {
    Fixture f;
    f.open("bubble");
    // The frame is in physical pixels and the shell is moved in logical ones: (200, 1600) at scale
    // 2 is (100, 800), the place restored at the end. The target's centre (2300, 300) is on B,
    // whose corner is (3200, 1024); 224 in from both edges gives (2976, 800).
    f.shell->set_frame("bubble", {.outer_position = {200, 1600}, .outer_size = {200, 200}, .scale = 2.0});
    // The bubble sits at (100, 800) on A; the take records a window centred on B.
    move_bubble_to_recorded_display(f.app, {2000, 100, 600, 400});
    restore_camera_bubble(f.app);
    restore_camera_bubble(f.app);
    EXPECT_EQ(f.shell->calls(),
              (std::vector<std::string>{"build bubble", "position bubble 2976 800", "position bubble 100 800"}))
        << "a second restore has nothing left to put back";
}

TEST(BubbleMove, StaysWhereItIsWhenAlreadyThereOrTheTargetIsOnNoMonitor) {
    Fixture f;
    f.open("bubble");
    f.shell->set_frame("bubble", {.outer_position = {2500, 300}, .scale = 1.0});
    // The bubble at (2500, 300) is already on B, so nothing moves and no place is remembered. The
    // next target has its centre at (5005, 5005), on neither display, with the same outcome.
    move_bubble_to_recorded_display(f.app, {1920, 0, 1280, 1024});
    move_bubble_to_recorded_display(f.app, {5000, 5000, 10, 10});
    restore_camera_bubble(f.app);
    EXPECT_EQ(f.shell->calls(), std::vector<std::string>{"build bubble"});
}

TEST(BubbleMove, APlaceRememberedForABubbleThatClosedIsForgotten) {
    Fixture f;
    f.open("bubble");
    f.shell->set_frame("bubble", {.outer_position = {100, 800}, .scale = 1.0});
    move_bubble_to_recorded_display(f.app, {1920, 0, 1280, 1024});
    ASSERT_TRUE(f.shell->destroy("bubble"));
    // This restore finds no bubble and must still drop the remembered place. Otherwise the restore
    // after the reopening would move a new bubble to (100, 800).
    restore_camera_bubble(f.app);
    f.open("bubble");
    restore_camera_bubble(f.app);
    EXPECT_EQ(std::ranges::count(f.shell->calls(), std::string("position bubble 100 800")), 0);
}

}  // namespace
}  // namespace vx::bubble
