/*
 * Carries queued jobs to the agent window and decides whether an assistant's pointer hint may
 * enter a recording. A wake call posts `run_worker` to the shell, which opens the window and then
 * emits the job, so failures come back in two ways: directly when posting fails, through the job
 * queue afterwards. Pointer hints take a separate path, passing consent, recording ownership and
 * argument checks before they reach the recorder. Managed states are looked up at the time of use,
 * and a missing one is handled as a normal case.
 */
#include "desktop/src/ai_bridge/worker.hpp"

#include <cmath>

#include "desktop/src/ai_bridge/bridge.hpp"
#include "desktop/src/app_windows/builder.hpp"
#include "platform/shell/shell.hpp"

namespace vx::ai_bridge {
namespace {

constexpr std::string_view kWorkerLabel = "agent";
constexpr double kMaxHintCoordinate = 100000;

wire::Failure worker_not_started() {
    return {wire::FailureCode::failed, "Vestrolux could not start its assistant worker."};
}

void run_worker(App& app, const WorkerJob& job) {
    auto bridge = app.states().find<Bridge>();
    if (!bridge) return;
    // The job was posted earlier, so the bridge may have been switched off since; the job is then
    // answered `off` and no window opens.
    if (!bridge->is_on()) {
        bridge->queue().fail_queued(job.id, wire::Failure{wire::FailureCode::off, ""});
        return;
    }
    // Done before opening, so that an idle close still pending from earlier work does not take
    // away the window this job needs.
    bridge->cancel_worker_idle_close();
    if (!app_windows::open_app_window(app, app_windows::WindowKind::agent, kWorkerLabel)) {
        bridge->queue().fail_queued(job.id, worker_not_started());
        return;
    }
    app.emit_text_to(kWorkerLabel, "ai://job", write_worker_job(job));
}

// Accepts integers and floats strictly between -100000 and 100000: 99999.5 passes, while 100000,
// -100000 and the string "12" give nothing. The finite check is needed for NaN, which would slip
// through the range comparison.
std::optional<double> coordinate(const nlohmann::json& args, const char* key) {
    auto value = args.find(key);
    if (value == args.end() || !value->is_number()) return std::nullopt;
    double number = value->get<double>();
    if (!std::isfinite(number) || std::fabs(number) >= kMaxHintCoordinate) return std::nullopt;
    return number;
}

}  // namespace

// An empty result means only that the job was posted, not that the window opened. The posted task
// holds its own copy of the job, as the reference may be gone when it runs, but it refers to
// `app`, which must outlive it.
WakeWorker shell_worker_wake(App& app) {
    return [&app](const WorkerJob& job) -> std::optional<wire::Failure> {
        auto shell = app.states().find<platform::shell::Shell>();
        if (!shell || !shell->post([&app, job] { run_worker(app, job); })) return worker_not_started();
        return std::nullopt;
    };
}

void close_worker_window(App& app) {
    auto shell = app.states().find<platform::shell::Shell>();
    if (shell && shell->exists(kWorkerLabel)) (void)shell->close(kWorkerLabel);
}

// Consent is checked first, so a refused client learns neither whether a recording runs nor
// whether its arguments were valid.
std::expected<nlohmann::json, wire::Failure> run_pointer_hint(const ConsentState& consent, const RecordingOwner& owner,
                                                              RecordingHints* recording, const wire::ClientInfo& client,
                                                              const nlohmann::json& args) {
    auto identity = identify_assistant(client.client);
    if (consent.is_session_refused(client) || !consent.is_allowed(identity.client_id)) {
        return std::unexpected(wire::Failure{wire::FailureCode::consent, ""});
    }
    auto owned = owner.get();
    auto running = recording ? recording->running_recording_id() : std::nullopt;
    // The running recording must be the very one the owner record names; a recording started in
    // another way is refused. Passing this check also proves `recording` is not null, which the
    // call further down relies on.
    if (!owned || !running || *owned != *running) {
        return std::unexpected(
            wire::Failure{wire::FailureCode::invalid,
                          "No recording started by an assistant is running. Call start_recording first."});
    }
    wire::Failure bad_arguments{wire::FailureCode::invalid, ""};
    if (!args.is_object()) return std::unexpected(bad_arguments);
    for (const auto& [key, value] : args.items()) {
        // Unknown keys are refused rather than ignored: x, y and kind together with an extra z
        // fails.
        if (key != "x" && key != "y" && key != "kind") return std::unexpected(bad_arguments);
    }
    auto x = coordinate(args, "x");
    auto y = coordinate(args, "y");
    auto kind = args.find("kind");
    if (!x || !y || kind == args.end() || !kind->is_string()) return std::unexpected(bad_arguments);
    auto kind_text = kind->get<std::string>();
    if (kind_text != "move" && kind_text != "click") return std::unexpected(bad_arguments);
    // The recorder's answer still matters after the check above, because the take can pause or end
    // in between. `skipped` counts as success with `kept` false, so the client sees no error for
    // it.
    switch (recording->record_pointer_hint(*x, *y, kind_text == "click")) {
        case HintKept::not_recording:
            return std::unexpected(
                wire::Failure{wire::FailureCode::invalid, "The recording is paused or not running."});
        case HintKept::outside:
            return std::unexpected(wire::Failure{
                wire::FailureCode::invalid,
                "That point is outside what is being recorded. Use screen points inside the recorded window or display."});
        case HintKept::skipped: return nlohmann::json{{"kept", false}};
        case HintKept::kept: break;
    }
    return nlohmann::json{{"kept", true}};
}

decltype(ServerHooks::pointer_hint) pointer_hint_hook(App& app, const std::shared_ptr<ConsentState>& consent,
                                                      const std::shared_ptr<RecordingOwner>& owner) {
    return [&app, consent, owner](const wire::ClientInfo& client, const nlohmann::json& args) {
        // Looked up on each call, so a recorder registered after this hook was made is still
        // found. With none registered, a null pointer is passed on and answered as no recording
        // running.
        auto recording = app.states().find<RecordingHints>();
        return run_pointer_hint(*consent, *owner, recording.get(), client, args);
    };
}

}  // namespace vx::ai_bridge

namespace vx::ai_bridge {

void close_worker_window_later(App& app) {
    auto shell = app.states().find<platform::shell::Shell>();
    if (!shell) return;
    // The posted task looks the shell up again and checks the window there, since either may have
    // gone by the time it runs.
    shell->post([&app] {
        auto host = app.states().find<platform::shell::Shell>();
        if (host && host->exists(kWorkerLabel)) (void)host->destroy(kWorkerLabel);
    });
}

}  // namespace vx::ai_bridge
