#pragma once
// The hidden worker page and the native pointer hint: how a queued job reaches the `agent` window,
// and how an assistant's pointer becomes part of the recording it started.
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "desktop/src/ai_bridge/consent/identity.hpp"
#include "desktop/src/ai_bridge/job_queue.hpp"
#include "desktop/src/ai_bridge/transport/server.hpp"
#include "desktop/src/core/app.hpp"

namespace vx::ai_bridge {

struct RecordingOwner;

// Hands the job to the main thread, which opens (or reuses) the hidden `agent` window and sends it
// "ai://job"; fails only when the event loop is gone.
WakeWorker shell_worker_wake(App& app);
// Closes the `agent` window when nothing is queued or in flight; main thread.
void close_worker_window(App& app);

enum class HintKept { not_recording, outside, skipped, kept };

// What the pointer hint needs of a running take. The capture module registers it as a managed state;
// without it no recording runs.
class RecordingHints {
public:
    virtual ~RecordingHints() = default;
    virtual std::optional<std::string> running_recording_id() = 0;
    virtual HintKept record_pointer_hint(double x, double y, bool click) = 0;
};

std::expected<nlohmann::json, wire::Failure> run_pointer_hint(const ConsentState& consent, const RecordingOwner& owner,
                                                              RecordingHints* recording, const wire::ClientInfo& client,
                                                              const nlohmann::json& args);

decltype(ServerHooks::pointer_hint) pointer_hint_hook(App& app, const std::shared_ptr<ConsentState>& consent,
                                                      const std::shared_ptr<RecordingOwner>& owner);

}  // namespace vx::ai_bridge

namespace vx::ai_bridge {

// What `ai_capture_busy` asks of the capture module, registered by it as a managed state; without it
// no capture runs.
class CaptureActivity {
public:
    virtual ~CaptureActivity() = default;
    virtual bool recording_in_progress() = 0;
    virtual bool scrolling_capture_running() = 0;
};

}  // namespace vx::ai_bridge

namespace vx::ai_bridge {
// Switching off destroys the worker window at once; from any thread.
void close_worker_window_later(App& app);
}  // namespace vx::ai_bridge
