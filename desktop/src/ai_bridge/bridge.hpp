#pragma once
// The assistant link's one managed state: the socket names, the job queue, who may connect, the
// recording an assistant started, and the running pipe server or the off marker. AI Assistants is on
// exactly while the server slot is filled.
//
// Thread-safe. The server slot and the marker slot are never locked together; a switch is serialised
// by `changing`, and `shutting_down` is set once at exit before the slots are emptied.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/result/result.hpp"
#include "desktop/src/ai_bridge/consent/ask.hpp"
#include "desktop/src/ai_bridge/consent/identity.hpp"
#include "desktop/src/ai_bridge/job_queue.hpp"
#include "desktop/src/ai_bridge/transport/server.hpp"
#include "desktop/src/core/app.hpp"

namespace vx::ai_bridge {

struct RecordingOwner {
    void set(std::optional<std::string> id) {
        std::lock_guard lock(mutex);
        recording_id = std::move(id);
    }
    std::optional<std::string> get() const {
        std::lock_guard lock(mutex);
        return recording_id;
    }
    mutable std::mutex mutex;
    std::optional<std::string> recording_id;
};

inline constexpr std::string_view kEnabledKey = "vestrolux_ai_enabled";
inline constexpr std::string_view kPreviewsKey = "vestrolux_ai_previews";

struct BridgeOptions {
    // The folder of the running executable; names the pipe, so two installs never share one.
    std::filesystem::path install_folder;
    ServerTimes times;
    // How queued jobs reach the worker page; empty: the hidden `agent` window through the shell.
    WakeWorker wake;
    // How long a claimed job may stay in flight, and the first queued job may wait unclaimed while
    // nothing is in flight, before it is failed so the queue moves on.
    std::chrono::milliseconds in_flight_limit{70 * 60 * 1000};
    std::chrono::milliseconds unclaimed_limit{60 * 1000};
    std::chrono::milliseconds idle_close{60 * 1000};
    // How long an answer of the person is awaited.
    std::chrono::milliseconds consent_wait{120 * 1000};
};

class Bridge {
public:
    Bridge(App& app, BridgeOptions options, std::vector<Client> allowed);
    ~Bridge();

    const std::string& version() const { return version_; }
    // The folder `vestrolux-mcp` is expected in.
    const std::filesystem::path& install_folder() const { return install_folder_; }
    const std::optional<std::filesystem::path>& socket() const { return socket_; }
    const std::optional<std::filesystem::path>& marker() const { return marker_; }
    JobQueue& queue() { return *queue_; }
    const std::shared_ptr<JobQueue>& shared_queue() const { return queue_; }
    ConsentState& consent() { return *consent_; }
    RecordingOwner& recording_owner() { return *recording_owner_; }
    // The question shown by the registered asker, or an unanswerable slot when there is none.
    std::shared_ptr<AnswerSlot> ask(const PersonQuestion& question);
    std::chrono::milliseconds consent_wait() const { return consent_wait_; }

    // Switches the server on or off (stopping the old one first, then the marker follows).
    Result<void> switch_to(bool on);
    bool is_on() const;
    std::vector<LiveConnection> connections() const;
    std::vector<LiveConnection> disconnect_if(const std::function<bool(const LiveConnection&)>& pick);

    // At exit, before any other exit work: marker off, server stopped, jobs answered `off`.
    void shut_down();

    // Fails a job that has been in flight or first in line for too long, and wakes the next one.
    void fail_wedged_jobs();
    // The job in flight fails at once: its worker page went away (reloaded, or its window is gone).
    void fail_job_in_flight();
    // After a job ended or nothing was handed out: closes the worker window once the queue has been
    // idle for a while; any wake in between cancels it.
    void schedule_worker_idle_close();
    void cancel_worker_idle_close() { ++idle_generation_; }

    // A job the worker page claimed is authorised once `ai_job_authorize` passes for it.
    void mark_authorized(std::string_view job_id);
    bool is_authorized(std::string_view job_id) const;
    // An authorised job is in flight: the worker may use the program's other commands.
    bool has_authorized_job_in_flight() const;

    // Serves the off marker (on) or stops it; never while shutting down.
    void set_off_signal(bool on);

private:
    App& app_;
    std::string version_;
    std::filesystem::path install_folder_;
    std::optional<std::filesystem::path> socket_;
    std::optional<std::filesystem::path> marker_;
    ServerTimes times_;
    std::shared_ptr<JobQueue> queue_;
    std::shared_ptr<ConsentState> consent_;
    std::shared_ptr<RecordingOwner> recording_owner_;
    mutable std::mutex server_mutex_;
    std::unique_ptr<PipeServer> server_;
    std::mutex marker_mutex_;
    std::unique_ptr<OffSignal> marker_server_;
    std::atomic<bool> changing_{false};
    std::atomic<bool> shutting_down_{false};
    std::chrono::milliseconds in_flight_limit_;
    std::chrono::milliseconds unclaimed_limit_;
    std::chrono::milliseconds idle_close_;
    std::chrono::milliseconds consent_wait_;
    std::atomic<std::uint64_t> idle_generation_{0};
    mutable std::mutex authorized_mutex_;
    std::optional<std::string> authorized_job_;
};

// Set-up: builds the Bridge (reading the allowed list), manages it, and switches it on when the
// stored switch says so, else serves the off marker.
Result<void> setup_bridge(App& app, BridgeOptions options);
// Exit: the Bridge's stop steps, when it is managed.
void stop_bridge(App& app);

// A finished call of a catalogue tool as a usage event: the tool, the assistant's kind and the
// outcome ("ok", "refused" or "failed"). Never fails towards its caller.
void track_tool_called(App& app, std::string_view tool, std::string_view client, std::string_view outcome);

// A boolean switch of the store: its value when it is a boolean, else `fallback`.
Result<bool> store_flag(App& app, std::string_view key, bool fallback);

void bind_ai_bridge_commands(App& app);

// The worker page loaded again or its window is gone: the job it was running can no longer be
// answered, so it fails now instead of holding the queue.
void worker_page_gone(App& app, std::string_view label);

}  // namespace vx::ai_bridge
