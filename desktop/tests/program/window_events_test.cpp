/*
 * Feeds hand-built window events to on_window_event and checks which closes it prevents and what
 * it cleans up, without opening a real window. In the fixture tests, a start claimed on the shared
 * CaptureState sets the scene, the event's prevent_close carries the handler's decision back, and
 * the recording sink shows what was announced. The last test registers the full set of states
 * instead, because it follows encoder sessions kept per window.
 */
#include "desktop/src/program/window_events.hpp"

#include <gtest/gtest.h>

#include "desktop/src/program/assembly.hpp"
#include "desktop/src/recording/capture_state.hpp"
#include "desktop/src/video_encoder/commands.hpp"
#include "desktop/tests/store/fixture.hpp"  // RecordingEvents

namespace vx::program {
namespace {

using platform::shell::WindowEvent;
using platform::shell::WindowEventKind;

class WindowEventsTest : public ::testing::Test {
protected:
    App app{AppPaths::under("/nonexistent/data", "/nonexistent/cache"), 1};
    testing::RecordingEvents events;
    std::shared_ptr<recording::CaptureState> capture = std::make_shared<recording::CaptureState>();

    WindowEventsTest() {
        app.set_event_sink(&events);
        app.states().manage(capture);
    }
    // The handler answers by writing into the event it is given, so the event must be a named
    // object that is read after the call.
    bool close_kept(std::string label) {
        WindowEvent event{WindowEventKind::close_requested, std::move(label)};
        on_window_event(app, event);
        return event.prevent_close;
    }
    static recording::PendingStart start(bool camera_only) {
        return {std::make_shared<std::atomic<bool>>(false), camera_only};
    }
};

// A window manager's close bypasses the page, so the core must keep a filming camera window open.
TEST_F(WindowEventsTest, TheCameraWindowStaysOpenWhileItsTakeRuns) {
    EXPECT_FALSE(close_kept("camera")) << "no take";
    ASSERT_TRUE(capture->claim_start(start(true)));
    EXPECT_FALSE(close_kept("home"));
    // Taken before the camera's close, so the single event counted below can only come from that
    // close.
    EXPECT_TRUE(events.take().empty());
    EXPECT_TRUE(close_kept("camera"));
    const auto emitted = events.take();
    ASSERT_EQ(emitted.size(), 1U);
    EXPECT_EQ(emitted[0].first, "camera://close-refused");
    capture->release_start();
    EXPECT_FALSE(close_kept("camera")) << "the take is over";
}

TEST_F(WindowEventsTest, AScreenTakeLeavesTheCameraWindowFreeToClose) {
    ASSERT_TRUE(capture->claim_start(start(false)));
    EXPECT_FALSE(close_kept("camera"));
    EXPECT_TRUE(events.take().empty());
}

TEST(WindowEvents, ADestroyedWindowsEncoderSessionsEnd) {
    App app{AppPaths::under("/nonexistent/data", "/nonexistent/cache"), 1};
    testing::RecordingEvents events;
    app.set_event_sink(&events);
    register_states(app);  // a destroyed window reaches every module's hook
    auto& sessions = app.state<video_encoder::EncoderState>().sessions();
    for (const char* label : {"studio", "home"}) {
        // Both sessions use the id "export", so ending sessions by id alone would also end the one
        // of the home window.
        auto session = video_encoder::EncoderSession::open(label, {16, 16, 100'000, 30});
        ASSERT_TRUE(session) << session.error().message;
        sessions.insert("export", std::move(*session));
    }
    // A move must leave the session alone; this ties its end below to the destroyed event.
    WindowEvent moved{WindowEventKind::moved, "studio"};
    on_window_event(app, moved);
    EXPECT_NE(sessions.find("studio", "export"), nullptr);
    WindowEvent gone{WindowEventKind::destroyed, "studio"};
    on_window_event(app, gone);
    EXPECT_EQ(sessions.find("studio", "export"), nullptr);
    EXPECT_NE(sessions.find("home", "export"), nullptr);
}

}  // namespace
}  // namespace vx::program
