#pragma once
// The publish engine: the one object that the engine thread, the platform steps and every publish
// command share, and the thread `publish-engine` that works the job queue of `publish.sqlite` one
// step at a time. The thread exists only while there is work; a command that adds work wakes it.
//
// Locks: `control` (with `wake`), `backoff`, `announce`, the token cache's and the database's. Each is
// held only for a lookup, an update or a comparison, never across a network request, and never
// while another of them is taken (apart from the `wake` wait on `control`). Signals go out with no
// lock held.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/publish/accounts.hpp"
#include "desktop/src/publish/database.hpp"
#include "desktop/src/publish/signals.hpp"
#include "desktop/src/publish/targets.hpp"
#include "desktop/src/publish/tokens.hpp"
#include "platform/http/session.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::publish {

using Monotonic = std::chrono::steady_clock::time_point;

// Retry bookkeeping of one job since its last successful step, in memory only.
struct BackoffEntry {
    std::optional<Monotonic> retry_at;
    std::uint32_t failures = 0;        // consecutive `Network` failures
    std::uint32_t auth_failures = 0;   // consecutive refused tokens
    std::uint32_t session_losses = 0;  // upload sessions the platform forgot
};

// The part of a job's summary whose change is worth telling the pages and the tray.
struct AnnouncedJob {
    std::string id;
    JobState state = JobState::queued;
    std::uint8_t upload_percent = 0;
    std::optional<std::uint8_t> processing_percent;
    std::optional<std::string> thumb_state;
    std::optional<std::string> playlist_state;
    std::optional<std::string> note;
    friend bool operator==(const AnnouncedJob&, const AnnouncedJob&) = default;
};

AnnouncedJob announced_of(const JobSummary& summary);

// The engine's constants; tests scale them down together.
struct EngineSettings {
    std::uint64_t chunk_size = 8'388'608;
    std::chrono::milliseconds retry_base{1'000};
    std::chrono::milliseconds retry_max{60'000};
    std::chrono::milliseconds poll_unit{1'000};
};

struct EngineParts {
    Targets targets;
    EngineSettings settings;
    std::shared_ptr<PublishDb> db;
    std::shared_ptr<PublishAccounts> accounts;
    SignalSink sink;
    std::shared_ptr<const platform::http::Session> client;
    MonotonicClock monotonic = [] { return std::chrono::steady_clock::now(); };
};

struct PublishEngine {
    explicit PublishEngine(EngineParts parts);
    ~PublishEngine();
    PublishEngine(const PublishEngine&) = delete;
    PublishEngine& operator=(const PublishEngine&) = delete;

    const Targets targets;
    const EngineSettings settings;
    const std::shared_ptr<PublishDb> db;
    const std::shared_ptr<PublishAccounts> accounts;
    const SignalSink sink;
    const std::shared_ptr<const platform::http::Session> client;
    const MonotonicClock monotonic;
    TokenCache tokens;

    std::mutex backoff_lock;
    std::map<std::string, BackoffEntry, std::less<>> backoff;  // under backoff_lock

    // One announcement runs at a time; a call meanwhile marks the list stale and the running one
    // reads and sends again, so the last list sent is never older than the last change.
    std::mutex announce_lock;
    std::vector<AnnouncedJob> announced;  // under announce_lock
    bool announcing = false;              // under announce_lock
    bool announce_stale = false;          // under announce_lock
    std::atomic<std::uint64_t> announced_history{0};

    std::mutex control;
    std::condition_variable wake;
    bool running = false;   // under control
    bool pending = false;   // under control
    bool stopping = false;  // under control; set once, at exit
    platform::process::OwnedThread thread;  // under control

    // Seen by the transfer in flight, which gives up within a second once it is set.
    std::atomic<bool> abort_transfers{false};
    // Whether the last store of the engine failed: only the first failure of a run is logged.
    std::atomic<bool> saves_failing{false};

    bool stopped() const { return stopped_.load(std::memory_order_acquire); }

private:
    friend void stop_engine(PublishEngine& engine);
    std::atomic<bool> stopped_{false};
};

// How long the job must still wait; nothing when it may run now. Creates the job's entry when missing.
std::optional<std::chrono::milliseconds> job_wait(PublishEngine& engine, std::string_view job_id);
void clear_backoff(PublishEngine& engine, std::string_view job_id);

// Announces work: starts the thread when none runs, else makes it run another pass. Any thread.
void wake_engine(PublishEngine& engine);

enum class PassKind { again, wait, idle };
struct PassOutcome {
    PassKind kind = PassKind::idle;
    std::chrono::milliseconds delay{0};  // for `wait`
};

// One pass: the purge of cancelled jobs and at most one platform step.
PassOutcome engine_pass(PublishEngine& engine);

// At exit: aborts the transfer in flight, joins the thread; from then nothing is stored or sent and
// `wake_engine` does nothing. Jobs left mid-way are resumed by the next start's sweep.
void stop_engine(PublishEngine& engine);

// Deletes a staged file of the publish folder; nothing for no name or a name outside the rule.
void remove_publish_file(const PublishDb& db, const std::optional<std::string>& name);

inline constexpr std::string_view kEngineLogTarget = "vestrolux_lib::publish::engine";

}  // namespace vx::publish
