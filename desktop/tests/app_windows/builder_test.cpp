// The builder and the window commands over a recording shell.
#include <gtest/gtest.h>

#include <future>

#include "desktop/src/app_windows/builder.hpp"
#include "platform/shell/fake_shell.hpp"

namespace vx::app_windows {
namespace {

// Fixture that runs the real builder and commands against a fake shell that records each call as
// text, such as "build home" or "position tray 1944 712". Tests open windows through
// open_app_window or a dispatched command, then check the recorded calls and the state the fake
// window holds.
class BuilderTest : public ::testing::Test {
protected:
    BuilderTest() : app(AppPaths::under("/nonexistent/roaming", "/nonexistent/local"), 1) {
        shell = std::make_shared<platform::shell::FakeShell>();
        // One primary monitor at scale 1.0 whose work area is 40 px shorter than its full height,
        // 1040 against 1080, so a placement that used the wrong rectangle would show in the
        // numbers.
        shell->monitor_list = {{"DP-1", 0, 0, 1920, 1080, 0, 0, 1920, 1040, 1.0, true}};
        app.states().manage<platform::shell::Shell>(shell);
        register_app_windows_states(app);
        bind_app_windows_commands(app);
    }

    // Turns the callback style of dispatch into a plain return value by blocking on a future. The
    // callback captures the local promise by reference, which holds because this function stays on
    // the stack until the reply has arrived. A command that never replied would hang the test
    // here. The label names the window the command is sent from, which matters to window_hand_off.
    Reply call(std::string name, Json args, std::string label = "home") {
        std::promise<Reply> replied;
        auto reply = replied.get_future();
        app.commands().dispatch({std::move(name), std::move(args), {}, std::move(label)},
                                [&](Reply r) { replied.set_value(std::move(r)); });
        return reply.get();
    }

    App app;
    std::shared_ptr<platform::shell::FakeShell> shell;
};

TEST_F(BuilderTest, NewWindowIsBuiltHiddenAndReopeningBringsItForward) {
    ASSERT_TRUE(open_app_window(app, WindowKind::home, "home"));
    auto built = shell->window("home");
    ASSERT_TRUE(built);
    // The build itself must not show the window: it is still invisible here, and "show home" is
    // expected only from the second open.
    EXPECT_FALSE(built->visible);
    EXPECT_EQ(built->spec.size, (Size{540, 700}));
    ASSERT_TRUE(open_app_window(app, WindowKind::home, "home"));
    auto calls = shell->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "build home"), 1);
    // Order matters here: the window is shown first and focused last, so the last two calls are
    // checked by position and not merely searched for.
    EXPECT_EQ(calls.back(), "focus home");
    EXPECT_EQ(calls[calls.size() - 2], "show home");
    EXPECT_EQ(main_window_handles(app).back().first, "home");
}

TEST_F(BuilderTest, StudioKeepsItsPageWhenAskedForTheSameQuery) {
    ASSERT_TRUE(open_app_window(app, WindowKind::studio, "studio", "stopRecording=1"));
    ASSERT_TRUE(open_app_window(app, WindowKind::studio, "studio", "stopRecording=1"));
    auto calls = shell->calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](auto& c) { return c.starts_with("navigate"); }), 0);
    ASSERT_TRUE(open_app_window(app, WindowKind::studio, "studio", ""));
    EXPECT_EQ(shell->window("studio")->url, "vestrolux://localhost/index.html");
}

TEST_F(BuilderTest, HiddenWorkersAreReturnedUntouched) {
    ASSERT_TRUE(open_app_window(app, WindowKind::worker, "worker", "action=screen"));
    // The number of recorded calls is the measure of "untouched": even a show or focus on the
    // second open would raise it. The address keeps action=screen although action=area was asked
    // for.
    auto before = shell->calls().size();
    ASSERT_TRUE(open_app_window(app, WindowKind::worker, "worker", "action=area"));
    EXPECT_EQ(shell->calls().size(), before);
    EXPECT_EQ(shell->window("worker")->url, "vestrolux://localhost/windows/worker.html?action=screen");
}

TEST_F(BuilderTest, RegionIsReframedButCountdownIsNot) {
    ASSERT_TRUE(open_app_window(app, WindowKind::region, "region-2", "display=2&x=0&y=0&w=10&h=10"));
    // The second open carries a new rectangle in its query. An open region window takes it over as
    // one position call and one size call, without being built again.
    ASSERT_TRUE(open_app_window(app, WindowKind::region, "region-2", "display=2&x=5&y=6&w=70&h=80"));
    auto calls = shell->calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "position region-2 5 6"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "size region-2 70 80"), calls.end());
    ASSERT_TRUE(open_app_window(app, WindowKind::countdown, "countdown", "n=3&x=1&y=1&w=5&h=5"));
    ASSERT_TRUE(open_app_window(app, WindowKind::countdown, "countdown", "n=3&x=9&y=9&w=50&h=50"));
    // The recorded calls are a snapshot, so they are fetched again after the countdown was opened
    // twice. No move to 9 9 may appear in them: a running countdown stays where it was first
    // placed.
    calls = shell->calls();
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "position countdown 9 9"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ignore-mouse countdown true"), calls.end());
}

TEST_F(BuilderTest, WindowCommandsUsePlainLabelsAndRejectUnknownKinds) {
    // The kind travels as the camel-case word scrollPreview while the window gets the label
    // scroll-preview. A null query is accepted like a missing one, and success is answered with
    // JSON null.
    EXPECT_EQ(std::get<Json>(call("window_open", {{"kind", "scrollPreview"}, {"query", nullptr}})), Json(nullptr));
    EXPECT_TRUE(shell->window("scroll-preview"));
    EXPECT_EQ(std::get<Json>(call("window_is_open", {{"kind", "scrollPreview"}})), Json(true));
    EXPECT_EQ(std::get<Json>(call("window_is_open", {{"kind", "ink"}})), Json(false));
    // The label spelling is not a valid kind word, so it is refused although a window with exactly
    // that label is open at this moment.
    auto refused = std::get<ShellRejection>(call("window_open", {{"kind", "scroll-preview"}}));
    EXPECT_TRUE(
        refused.text.starts_with("invalid args `kind` for command `window_open`: unknown variant `scroll-preview`"))
        << refused.text;
}

TEST_F(BuilderTest, KindColumnsDecideWhatFollowsTheBuild) {
    for (auto kind :
         {WindowKind::panel, WindowKind::outline, WindowKind::region, WindowKind::camera, WindowKind::tray}) {
        // Each kind is opened under the label from its own info row, so the recorded calls below
        // can be matched by that label.
        ASSERT_TRUE(open_app_window(app, kind, info(kind).label));
    }
    auto calls = shell->calls();
    auto made = [&](std::string_view call) { return std::find(calls.begin(), calls.end(), call) != calls.end(); };
    EXPECT_TRUE(made("focusable panel false"));
    // Panel and outline differ on purpose: only the panel gets an explicit focusable call. The
    // region in turn gets ignore-mouse with the value false, so the call is made for it and not
    // just left out.
    EXPECT_FALSE(made("focusable outline false"));
    EXPECT_TRUE(made("ignore-mouse outline true"));
    EXPECT_TRUE(made("ignore-mouse region false"));
    std::vector<std::string> listed;
    for (const auto& [label, handle] : main_window_handles(app)) listed.push_back(label);
    EXPECT_EQ(listed, std::vector<std::string>{"tray"});  // the camera is themed but not listed
    forget_main_window(app, "tray");
    EXPECT_TRUE(main_window_handles(app).empty());
}

// Modules that act on new windows register; the builder calls them in order, outside its lock, so a
// listener may itself open a window or register another.
TEST_F(BuilderTest, RegisteredListenersPrepareEverySpecAndHearEveryBuiltWindow) {
    std::vector<std::string> heard;
    on_window_spec(app, [](platform::shell::WindowSpec& spec) { spec.init_scripts.push_back("first"); });
    on_window_spec(app, [](platform::shell::WindowSpec& spec) { spec.init_scripts.push_back("second"); });
    // The entry is recorded before the nested open below. Opening home from inside this listener
    // calls the listener again, so recording afterwards would put home ahead of recorder in the
    // list.
    on_window_built(app, [&](const BuiltWindow& window) {
        heard.push_back(std::string(window.kind.label) + " " + std::string(window.label) +
                        (window.handle ? " handle" : " none"));
        if (window.label == "recorder") {
            EXPECT_TRUE(open_app_window(app, WindowKind::home, "home"));
        }
    });
    // Label and kind label differ for this window, "region-2" against "region", which shows that
    // the listener is handed both.
    ASSERT_TRUE(open_app_window(app, WindowKind::region, "region-2", "display=2&x=0&y=0&w=10&h=10"));
    ASSERT_TRUE(open_app_window(app, WindowKind::recorder, "recorder"));
    ASSERT_TRUE(open_app_window(app, WindowKind::recorder, "recorder"));  // brought forward: not built again
    // Both listeners changed the same spec, and their entries stand in the order of registration.
    EXPECT_EQ(shell->window("region-2")->spec.init_scripts, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(heard,
              (std::vector<std::string>{"region region-2 handle", "recorder recorder handle", "home home handle"}));
}

TEST_F(BuilderTest, TrayFollowsThePointerAcrossMonitorsOnATimer) {
    shell->monitor_list = {{"DP-1", 0, 0, 1920, 1080, 0, 0, 1920, 1040, 1.0, true},
                           {"DP-2", 1920, 0, 1280, 1024, 1920, 0, 1280, 984, 1.0, false}};
    shell->pointer_position = Point{100, 100};
    ASSERT_TRUE(open_app_window(app, WindowKind::tray, "tray"));
    // The tray sits 24 px from the left edge of the work area and 272 px above its bottom: 1040 -
    // 272 = 768.
    EXPECT_EQ(shell->window("tray")->spec.position, (Point{24, 768}));
    ASSERT_TRUE(open_app_window(app, WindowKind::tray, "tray"));  // brought forward: still one timer
    EXPECT_EQ(shell->timer_delays(), std::vector{std::chrono::milliseconds(250)});

    // Counts the tray's position calls recorded so far. It fetches the calls anew each time, so
    // the values before and after a timer run can be compared.
    auto moves = [&] {
        auto calls = shell->calls();
        return std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.starts_with("position tray"); });
    };
    auto before = moves();
    shell->run_timers();  // the first look only remembers the monitor
    // The pointer moved but is still on DP-1, so this timer run must not place the tray again.
    shell->pointer_position = Point{500, 500};
    shell->run_timers();
    EXPECT_EQ(moves(), before);
    // x = 2000 lies on DP-2, which starts at 1920. The tray moves once, to 1920 + 24 = 1944 and
    // 984 - 272 = 712.
    shell->pointer_position = Point{2000, 10};
    shell->run_timers();
    EXPECT_EQ(moves(), before + 1);
    EXPECT_EQ(shell->calls().back(), "position tray 1944 712");
    shell->pointer_position = std::nullopt;  // an unreadable pointer changes nothing
    shell->run_timers();
    EXPECT_EQ(moves(), before + 1);

    // Destroying the window does not cancel the timer directly. The next run finds the tray gone
    // and does not schedule another, so the timers have to run once before the list is empty.
    ASSERT_TRUE(shell->destroy("tray"));
    shell->run_timers();
    EXPECT_TRUE(shell->timer_delays().empty()) << "the timer ends with the tray window";
    ASSERT_TRUE(open_app_window(app, WindowKind::tray, "tray"));
    EXPECT_EQ(shell->timer_delays().size(), 1u) << "a new tray window is followed again";
}

// Arguments are read in order and the first bad one is named. With both kind and query wrong the
// answer is about kind; with a good kind it is about query. Kind words are case-sensitive, so
// "Home" is refused.
TEST_F(BuilderTest, AWordThatIsNoKindIsRefusedBeforeLaterArguments) {
    struct Case {
        std::string_view command;
        Json args;
        std::string_view starts;
    };
    const Case cases[] = {
        {"window_open",
         {{"kind", "bogus"}, {"query", 5}},
         "invalid args `kind` for command `window_open`: unknown variant `bogus`"},
        {"window_open",
         {{"kind", "home"}, {"query", 5}},
         "invalid args `query` for command `window_open`: invalid type: integer `5`"},
        {"window_is_open",
         {{"kind", "Home"}},
         "invalid args `kind` for command `window_is_open`: unknown variant `Home`"},
    };
    for (const auto& c : cases) {
        auto refused = std::get<ShellRejection>(call(std::string(c.command), c.args));
        EXPECT_TRUE(refused.text.starts_with(c.starts)) << refused.text;
    }
    // The second case named a valid kind, yet its bad query stopped the command before anything
    // was built.
    EXPECT_FALSE(shell->exists("home"));
}

TEST_F(BuilderTest, HandOffSuppressesExactlyOneReturnHome) {
    ASSERT_TRUE(open_app_window(app, WindowKind::recorder, "recorder"));
    // The command acts on the window that sent it, so the caller's label is "recorder". It closes
    // that window and marks the label as handed off.
    EXPECT_EQ(std::get<Json>(call("window_hand_off", Json::object(), "recorder")), Json(nullptr));
    EXPECT_FALSE(shell->exists("recorder"));
    // This call uses up the mark, so home stays closed. The calls after it run without a mark:
    // true as third argument keeps home closed, and so does the label studio. Only the last call,
    // recorder with false, opens home, which proves the mark held for a single close.
    return_home_after_close(app, "recorder", false);
    EXPECT_FALSE(shell->exists("home"));
    return_home_after_close(app, "recorder", true);
    EXPECT_FALSE(shell->exists("home"));
    return_home_after_close(app, "studio", false);
    EXPECT_FALSE(shell->exists("home"));
    return_home_after_close(app, "recorder", false);
    EXPECT_TRUE(shell->exists("home"));
}

TEST_F(BuilderTest, HandOffWithTheLoopGoneAnswersTheShellFailureAndForgetsTheLabel) {
    ASSERT_TRUE(open_app_window(app, WindowKind::recorder, "recorder"));
    // From here on the fake shell acts as if its event loop had ended, so the close inside the
    // command fails and the reply is a CommandFailure instead of JSON.
    shell->loop_gone = true;
    auto failed = std::get<CommandFailure>(call("window_hand_off", Json::object(), "recorder"));
    EXPECT_EQ(failed, (CommandFailure{FailureKind::shell, "runtime error: failed to send message to the webview"}));
    // A mark left behind after the failed close would swallow a later return home, so the label
    // must not be found here.
    EXPECT_FALSE(app.state<BuilderState>().take_handed_off("recorder"));
}

}  // namespace
}  // namespace vx::app_windows
