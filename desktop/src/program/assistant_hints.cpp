/*
 * Answers the assistant bridge's questions about the running take through CaptureState. Both
 * methods go through with_running, so each call works on the take of that moment and answers none
 * or not_recording without one. The telemetry verdict is translated into the bridge's own enum on
 * the way back.
 */
#include "desktop/src/program/assistant_hints.hpp"

#include "desktop/src/recording/session.hpp"
#include "desktop/src/telemetry/pointer_telemetry.hpp"

namespace vx::program {
namespace {

ai_bridge::HintKept hint_kept(telemetry::HintVerdict verdict) {
    switch (verdict) {
        case telemetry::HintVerdict::not_recording: return ai_bridge::HintKept::not_recording;
        case telemetry::HintVerdict::outside: return ai_bridge::HintKept::outside;
        case telemetry::HintVerdict::skipped: return ai_bridge::HintKept::skipped;
        case telemetry::HintVerdict::kept: return ai_bridge::HintKept::kept;
    }
    // Reached only by a value outside the cases above. The switch has no default, so a compiler
    // can warn when a new verdict is not handled.
    return ai_bridge::HintKept::not_recording;
}

class TakeHints final : public ai_bridge::RecordingHints {
public:
    explicit TakeHints(std::shared_ptr<recording::CaptureState> state) : state_(std::move(state)) {}

    // A take counts from the moment it is stored as running, paused or not; the clock says the rest.
    std::optional<std::string> running_recording_id() override {
        // The name is copied into a new string inside the callback, so the answer stays valid
        // after the take has ended.
        return state_->with_running([](const std::optional<recording::RunningTake>& take) {
            return take ? std::optional<std::string>(take->name) : std::nullopt;
        });
    }
    // The hint goes to the running take's telemetry, when it has one.
    ai_bridge::HintKept record_pointer_hint(double x, double y, bool click) override {
        return hint_kept(state_->with_running([&](const std::optional<recording::RunningTake>& take) {
            // Each test guards the next dereference: the take, then its session, then the
            // session's telemetry.
            if (!take || !take->session || !take->session->telemetry) return telemetry::HintVerdict::not_recording;
            return take->session->telemetry->record_pointer_hint(x, y, click);
        }));
    }

private:
    std::shared_ptr<recording::CaptureState> state_;
};

}  // namespace

// `state` must not be null, as TakeHints calls through it without a test.
std::shared_ptr<ai_bridge::RecordingHints> take_recording_hints(std::shared_ptr<recording::CaptureState> state) {
    return std::make_shared<TakeHints>(std::move(state));
}

void register_recording_hints(App& app) {
    auto state = app.states().find<recording::CaptureState>();
    if (state) app.states().manage<ai_bridge::RecordingHints>(take_recording_hints(std::move(state)));
}

}  // namespace vx::program
