/*
 * Checks the cursor and relaunch commands and what happens when a window's page loads. Commands
 * are dispatched through the app and read their shell and other states from it, so a test decides
 * what exists by choosing what to register. Page loads are reported by calling on_page_load
 * directly with a label and a phase. The start of a load ends what the earlier page of that window
 * held, such as encoder sessions and unfinished saves, while other windows keep theirs.
 */
#include "desktop/src/program/core_commands.hpp"

#include <future>

#include <gtest/gtest.h>

#include "desktop/src/exchange/exchange.hpp"
#include "desktop/src/exchange/streamed.hpp"
#include "desktop/src/program/run_events.hpp"
#include "desktop/src/publish/state.hpp"
#include "desktop/src/video_encoder/commands.hpp"
#include "platform/shell/fake_shell.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::program {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Binds the commands but registers no shell, so that a test can also run without one; those that
// need the fake add it to the states themselves.
class CoreCommandsTest : public ::testing::Test {
protected:
    App app{AppPaths::under("/nonexistent/data", "/nonexistent/cache"), 1};
    std::shared_ptr<platform::shell::FakeShell> fake = std::make_shared<platform::shell::FakeShell>();

    CoreCommandsTest() { bind_core_commands(app); }
    // Waits up to 10 seconds for the reply and records a failure if none has come by then. The
    // callback refers to the local promise, which must therefore live until the reply is set.
    Reply call(std::string name) {
        std::promise<Reply> replied;
        auto reply = replied.get_future();
        app.commands().dispatch(CommandCall{std::move(name), Json::object(), {}, "home"},
                                [&](Reply r) { replied.set_value(std::move(r)); });
        EXPECT_EQ(reply.wait_for(10s), std::future_status::ready);
        return reply.get();
    }
};

TEST_F(CoreCommandsTest, TheCursorIsInLogicalPixelsOfTheMonitorHoldingIt) {
    app.states().manage<platform::shell::Shell>(fake);
    // Positions and sizes are in physical pixels: the right monitor spans x from 1920 up to 5760,
    // and its scale is 2.
    fake->monitor_list = {
        {.name = "left", .x = 0, .y = 0, .width = 1920, .height = 1080, .scale = 1.0},
        {.name = "right", .x = 1920, .y = 0, .width = 3840, .height = 2160, .scale = 2.0},
    };
    fake->pointer_position = Point{700, 300};
    EXPECT_EQ(std::get<Json>(call("cursor_location")), (Json{{"x", 700.0}, {"y", 300.0}}));
    fake->pointer_position = Point{2920, 400};
    // The whole desktop position is divided by the scale, without first subtracting the monitor's
    // origin: 2920 / 2 = 1460 and 400 / 2 = 200.
    EXPECT_EQ(std::get<Json>(call("cursor_location")), (Json{{"x", 1460.0}, {"y", 200.0}}));
    // Off every monitor: nothing, not the nearest monitor's edge.
    fake->pointer_position = Point{-5, 300};
    EXPECT_EQ(std::get<Json>(call("cursor_location")), Json(nullptr));
    // A shell that cannot tell the pointer's position gives null as well, not an error.
    fake->pointer_position.reset();
    EXPECT_EQ(std::get<Json>(call("cursor_location")), Json(nullptr));
}

TEST(CursorLocation, AScaledMonitorDividesByItsFactor) {
    const std::vector<platform::shell::Monitor> monitors = {
        {.x = 0, .y = 0, .width = 2880, .height = 1620, .scale = 1.5}};
    // 1500 / 1.5 = 1000 and 300 / 1.5 = 200.
    EXPECT_EQ(cursor_location(monitors, Point{1500, 300}), (Point{1000, 200}));
    EXPECT_EQ(cursor_location(monitors, Point{2880, 300}), std::nullopt);  // the right edge is outside
    EXPECT_EQ(cursor_location({}, Point{1, 1}), std::nullopt);
}

TEST_F(CoreCommandsTest, WithoutAShellThereIsNoCursorAndNothingToRestart) {
    EXPECT_EQ(std::get<Json>(call("cursor_location")), Json(nullptr));
    // Without a shell the relaunch still answers null like a successful one, so the reply alone
    // does not show that a restart will follow.
    EXPECT_EQ(std::get<Json>(call("app_relaunch")), Json(nullptr));
}

// The restart itself (exit sequence, then the program again) is checked live.
TEST_F(CoreCommandsTest, ARelaunchAsksTheLoopToEnd) {
    app.states().manage<platform::shell::Shell>(fake);
    auto run = std::make_shared<RunState>();
    app.states().manage(run);
    EXPECT_EQ(std::get<Json>(call("app_relaunch")), Json(nullptr));
    // The flag is already set when the reply has arrived.
    EXPECT_TRUE(run->quitting);
}

TEST_F(CoreCommandsTest, OnlyAStudioPageThatStartsLoadingClearsThePublishingFlag) {
    // Called before the state is registered, to show that a missing state is tolerated.
    on_page_load(app, "studio", platform::shell::LoadPhase::started);  // no publishing state: nothing to do
    auto publishing = std::make_shared<publish::PublishState>();
    app.states().manage(publishing);
    publishing->rendering = true;
    // Neither the right window in the wrong phase nor the wrong window in the right phase may
    // clear the flag.
    on_page_load(app, "studio", platform::shell::LoadPhase::finished);
    on_page_load(app, "home", platform::shell::LoadPhase::started);
    EXPECT_TRUE(publishing->rendering);
    on_page_load(app, "studio", platform::shell::LoadPhase::started);
    EXPECT_FALSE(publishing->rendering);
}

// A page loaded again can no longer close the encoder sessions it opened, so they end with the load.
TEST_F(CoreCommandsTest, APageThatStartsLoadingEndsItsWindowsEncoderSessions) {
    video_encoder::register_video_encoder_states(app);
    auto& sessions = app.state<video_encoder::EncoderState>().sessions();
    auto open = [&](const std::string& label) {
        auto session = video_encoder::EncoderSession::open(label, {16, 16, 100'000, 30});
        ASSERT_TRUE(session) << session.error().message;
        // The collection takes over the session. Both windows use the id "export", so a session is
        // told apart by window label and id together.
        sessions.insert("export", std::move(*session));
    };
    open("studio");
    open("home");
    on_page_load(app, "studio", platform::shell::LoadPhase::finished);
    // The end of a load must leave sessions alone, since by then the new page may have opened its
    // own.
    EXPECT_NE(sessions.find("studio", "export"), nullptr);
    on_page_load(app, "studio", platform::shell::LoadPhase::started);
    EXPECT_EQ(sessions.find("studio", "export"), nullptr);
    EXPECT_NE(sessions.find("home", "export"), nullptr);
}

// An export written in pieces by a page that went away can never be committed: its partial file goes.
TEST_F(CoreCommandsTest, APageThatStartsLoadingEndsItsWindowsSavesInPieces) {
    vx::test::TempFolder folder;
    exchange::register_exchange_states(app);
    auto& streams = app.state<exchange::SaveStreams>();
    const auto studio = streams.begin("studio", folder.path(), "take.mp4", std::nullopt);
    const auto home = streams.begin("home", folder.path(), "other.mp4", std::nullopt);
    ASSERT_TRUE(studio && home);
    ASSERT_TRUE(streams.append("studio", *studio, "bytes"));
    auto files = [&] { return std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()); };
    // Both files exist as soon as the saves begin, though just the studio's has received bytes.
    ASSERT_EQ(files(), 2);
    on_page_load(app, "studio", platform::shell::LoadPhase::started);
    EXPECT_EQ(files(), 1) << "the studio's partial file is removed, home's kept";
    // The id is dropped along with the file, so a late piece from the old page is refused and
    // cannot bring the file back.
    EXPECT_FALSE(streams.append("studio", *studio, "more"));
    EXPECT_TRUE(streams.append("home", *home, "more"));
}

}  // namespace
}  // namespace vx::program
