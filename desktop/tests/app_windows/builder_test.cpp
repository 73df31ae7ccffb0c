// The builder and the window commands over a recording shell.
#include <gtest/gtest.h>

#include <future>

#include "desktop/src/app_windows/builder.hpp"
#include "platform/shell/fake_shell.hpp"

namespace vx::app_windows {
namespace {

class BuilderTest : public ::testing::Test {
protected:
    BuilderTest() : app(AppPaths::under("/nonexistent/roaming", "/nonexistent/local"), 1) {
        shell = std::make_shared<platform::shell::FakeShell>();
        shell->monitor_list = {{"DP-1", 0, 0, 1920, 1080, 0, 0, 1920, 1040, 1.0, true}};
        app.states().manage<platform::shell::Shell>(shell);
        bind_app_windows_commands(app);
    }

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
    EXPECT_FALSE(built->visible);
    EXPECT_EQ(built->spec.size, (platform::shell::Size{540, 700}));
    ASSERT_TRUE(open_app_window(app, WindowKind::home, "home"));
    auto calls = shell->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "build home"), 1);
    EXPECT_EQ(calls.back(), "focus home");
    EXPECT_EQ(calls[calls.size() - 2], "show home");
    EXPECT_EQ(main_window_handles().back().first, "home");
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
    auto before = shell->calls().size();
    ASSERT_TRUE(open_app_window(app, WindowKind::worker, "worker", "action=area"));
    EXPECT_EQ(shell->calls().size(), before);
    EXPECT_EQ(shell->window("worker")->url, "vestrolux://localhost/windows/worker.html?action=screen");
}

TEST_F(BuilderTest, RegionIsReframedButCountdownIsNot) {
    ASSERT_TRUE(open_app_window(app, WindowKind::region, "region-2", "display=2&x=0&y=0&w=10&h=10"));
    ASSERT_TRUE(open_app_window(app, WindowKind::region, "region-2", "display=2&x=5&y=6&w=70&h=80"));
    auto calls = shell->calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "position region-2 5 6"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "size region-2 70 80"), calls.end());
    ASSERT_TRUE(open_app_window(app, WindowKind::countdown, "countdown", "n=3&x=1&y=1&w=5&h=5"));
    ASSERT_TRUE(open_app_window(app, WindowKind::countdown, "countdown", "n=3&x=9&y=9&w=50&h=50"));
    calls = shell->calls();
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "position countdown 9 9"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ignore-mouse countdown true"), calls.end());
}

TEST_F(BuilderTest, WindowCommandsUsePlainLabelsAndRejectUnknownKinds) {
    EXPECT_EQ(std::get<Json>(call("window_open", {{"kind", "scrollPreview"}, {"query", nullptr}})), Json(nullptr));
    EXPECT_TRUE(shell->window("scroll-preview"));
    EXPECT_EQ(std::get<Json>(call("window_is_open", {{"kind", "scrollPreview"}})), Json(true));
    EXPECT_EQ(std::get<Json>(call("window_is_open", {{"kind", "ink"}})), Json(false));
    auto refused = std::get<ShellRejection>(call("window_open", {{"kind", "scroll-preview"}}));
    EXPECT_TRUE(refused.text.starts_with("invalid args `kind` for command `window_open`: unknown variant `scroll-preview`"))
        << refused.text;
}

TEST_F(BuilderTest, HandOffSuppressesExactlyOneReturnHome) {
    ASSERT_TRUE(open_app_window(app, WindowKind::recorder, "recorder"));
    EXPECT_EQ(std::get<Json>(call("window_hand_off", Json::object(), "recorder")), Json(nullptr));
    EXPECT_FALSE(shell->exists("recorder"));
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
    shell->loop_gone = true;
    auto failed = std::get<CommandFailure>(call("window_hand_off", Json::object(), "recorder"));
    EXPECT_EQ(failed, (CommandFailure{FailureKind::shell, "runtime error: failed to send message to the webview"}));
    EXPECT_FALSE(take_handed_off("recorder"));
}

}  // namespace
}  // namespace vx::app_windows
