#pragma once
// The assistant job queue: every tool call but `pointer_hint` waits here for the hidden worker page,
// which takes the jobs one at a time in arrival order. Each job carries a one-way outcome channel
// from whoever finishes it to the pipe connection that waits for it.
//
// Thread-safe: pipe client threads queue and wait, command tasks claim and finish, the main thread
// fails queued jobs. The one lock is held for bookkeeping only: the wake hook runs and outcomes are
// sent after it is released (progress notes excepted, whose send never blocks).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "common/wire/protocol.hpp"

namespace vx::ai_bridge {

inline constexpr std::size_t kMaxHeldJobs = 8;
inline constexpr std::uint64_t kMaxProgressNotes = 64;
inline constexpr auto kOutcomeWait = std::chrono::seconds(10);

struct WorkerJob {
    std::string id;  // the bridge's own job id, "1", "2", ...
    std::string tool;
    wire::ClientInfo client;
    std::string assistant;  // the title of the assistant's identity
    nlohmann::json args;
};

// The worker job record: compact JSON, members in the order id, tool, args, client, assistant.
std::string write_worker_job(const WorkerJob& job);

struct JobProgress {
    std::string text;
};
struct JobDone {
    nlohmann::json result;
    std::optional<std::string> image;  // Base64 JPEG
};
struct JobFailed {
    wire::Failure failure;
};
using JobOutcome = std::variant<JobProgress, JobDone, JobFailed>;

struct OutcomeChannel;

// The sending end; the channel counts as closed for the receiver once every sender is gone.
class OutcomeSender {
public:
    explicit OutcomeSender(std::shared_ptr<OutcomeChannel> channel);
    OutcomeSender(OutcomeSender&&) noexcept = default;
    OutcomeSender& operator=(OutcomeSender&&) noexcept;
    ~OutcomeSender();
    void send(JobOutcome outcome) const;  // dropped when the receiver is gone

private:
    void close();
    std::shared_ptr<OutcomeChannel> channel_;
};

struct TimedOut {};
struct Closed {};
using Received = std::variant<JobOutcome, TimedOut, Closed>;

class JobTicket {
public:
    JobTicket(std::shared_ptr<OutcomeChannel> channel, std::string job_id);
    JobTicket(JobTicket&&) noexcept = default;
    ~JobTicket();
    const std::string& job_id() const { return job_id_; }
    Received receive(std::chrono::milliseconds wait = kOutcomeWait);

private:
    std::shared_ptr<OutcomeChannel> channel_;
    std::string job_id_;
};

// Runs outside the queue's lock on whichever thread queued or finished a job, so several calls
// may overlap: whatever state the hook touches it must guard itself.
using WakeWorker = std::function<std::optional<wire::Failure>(const WorkerJob&)>;
using IdentifyTitle = std::function<std::string(std::string_view client)>;

class JobQueue {
public:
    JobQueue(WakeWorker wake, IdentifyTitle title);

    std::expected<JobTicket, wire::Failure> enqueue(std::string tool, nlohmann::json args, wire::ClientInfo client);
    std::optional<WorkerJob> claim_next();
    // false: the id is not the job in flight.
    bool add_progress(std::string_view id, std::string text);
    std::optional<wire::Failure> finish(std::string_view id, JobOutcome outcome);
    std::optional<WorkerJob> in_flight(std::string_view id) const;
    void fail_queued(std::string_view id, wire::Failure failure);
    void drop_queued(std::string_view id);
    // Every queued job, then the one in flight, answered `off`; the queue refuses jobs until `start`.
    void fail_pending();
    void start();
    // Wakes the worker for the first queued job when nothing is in flight (a wake that fails drops it).
    void wake_front();
    bool is_idle() const;
    bool is_running() const;
    // The job in flight, whatever its id; used to end a job whose worker went away.
    std::optional<std::string> in_flight_id() const;
    // How long the job in flight has been in flight, and how long the front job has waited.
    std::optional<std::chrono::steady_clock::duration> in_flight_age() const;
    std::optional<std::pair<std::string, std::chrono::steady_clock::duration>> front_wait() const;

private:
    struct QueuedJob {
        OutcomeSender sender;
        WorkerJob job;
        std::uint64_t progress_notes = 0;
        std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    };

    WakeWorker wake_;
    IdentifyTitle title_;
    mutable std::mutex mutex_;
    std::optional<QueuedJob> in_flight_;
    std::deque<QueuedJob> queued_;
    std::uint64_t last_job_id_ = 0;
    // When the in-flight slot last became empty: a job counts as waiting first in line from then.
    std::chrono::steady_clock::time_point idle_since_ = std::chrono::steady_clock::now();
    bool running_ = false;
};

// The owner of a claimed job until someone else answers it: its end is a step that always happens.
// Whatever path leaves the scope (a fence refusal, a failure, an exception) without `answer` or
// `hand_out`, the job is answered `failed`, so the connection waiting for it hears back and the queue
// moves on to the next job.
class ClaimedJob {
public:
    ClaimedJob(JobQueue& queue, WorkerJob job) : queue_(&queue), job_(std::move(job)) {}
    ClaimedJob(const ClaimedJob&) = delete;
    ClaimedJob& operator=(const ClaimedJob&) = delete;
    ~ClaimedJob();

    WorkerJob& job() { return job_; }
    // Ends the job now with this outcome.
    void answer(JobOutcome outcome);
    // The worker page has the job: its reply (or the bridge's limits) end it from now on.
    WorkerJob hand_out();

private:
    JobQueue* queue_;
    WorkerJob job_;
    bool owned_ = true;
};

}  // namespace vx::ai_bridge
