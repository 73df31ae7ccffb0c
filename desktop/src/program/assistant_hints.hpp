#pragma once
// The assistant bridge's view of a running take for pointer hints: the recording control's running
// id and the take's telemetry log.
#include <memory>

#include "desktop/src/ai_bridge/worker.hpp"
#include "desktop/src/recording/capture_state.hpp"

namespace vx::program {

std::shared_ptr<ai_bridge::RecordingHints> take_recording_hints(std::shared_ptr<recording::CaptureState> state);
// Registers the hints over the managed recording control; after the recording states.
void register_recording_hints(App& app);

}  // namespace vx::program
