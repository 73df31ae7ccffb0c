#include "desktop/src/program/assistant_hints.hpp"

#include <gtest/gtest.h>

#include "desktop/src/ai_bridge/bridge.hpp"

namespace vx::program {
namespace {

// An assistant's hint reaches the take the recording control runs: with its id marked, the answer
// comes from the take (here one without pointer telemetry), not "no recording".
TEST(AssistantHints, FollowTheTakeTheRecordingControlRuns) {
    App app{AppPaths::under("/nonexistent/data", "/nonexistent/cache"), 1};
    auto state = std::make_shared<recording::CaptureState>();
    app.states().manage(state);
    register_recording_hints(app);
    auto hints = app.states().find<ai_bridge::RecordingHints>();
    ASSERT_TRUE(hints);
    EXPECT_EQ(hints->running_recording_id(), std::nullopt);

    recording::RunningTake take;
    take.name = "rec-7";
    state->store_take(std::move(take));
    EXPECT_EQ(hints->running_recording_id(), "rec-7");

    ai_bridge::ConsentState consent{{ai_bridge::Client{"zed", "Zed"}}};
    ai_bridge::RecordingOwner owner;
    owner.set("rec-7");
    const wire::ClientInfo zed{"Zed", std::string("s1"), {}, {}};
    auto answer = ai_bridge::run_pointer_hint(consent, owner, hints.get(), zed,
                                              nlohmann::json{{"x", 1}, {"y", 1}, {"kind", "move"}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "The recording is paused or not running.");

    (void)state->take_for_stop(std::chrono::steady_clock::now());
    EXPECT_EQ(hints->running_recording_id(), std::nullopt);
}

}  // namespace
}  // namespace vx::program
