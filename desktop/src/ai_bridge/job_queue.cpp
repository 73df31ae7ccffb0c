/*
 * Holds assistant jobs in arrival order, lets one at a time be in flight and carries its outcomes
 * back to the waiting caller. enqueue stores a job and wakes the worker, claim_next moves the
 * front job into the in-flight slot, and finish empties the slot, sends the outcome and wakes the
 * worker for the next job. Each job owns its OutcomeSender, so destroying a job without an answer
 * closes the channel its JobTicket waits on. A queue refuses jobs until start is called. The
 * queue's lock may be held while a channel's lock is taken, never the reverse.
 */
#include "desktop/src/ai_bridge/job_queue.hpp"

#include <algorithm>

namespace vx::ai_bridge {

// Shared by the sender and the ticket, so it outlives whichever goes first. The mutex guards every
// other field; a change to messages or senders must be followed by a notify, or receive sleeps
// until its deadline.
struct OutcomeChannel {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<JobOutcome> messages;
    std::size_t senders = 0;
    bool receiver_gone = false;
};

std::string write_worker_job(const WorkerJob& job) {
    nlohmann::ordered_json client = nlohmann::ordered_json::object();
    client["client"] = job.client.client;
    // Optional client fields are left out when unset, not written as null.
    if (job.client.session) client["session"] = *job.client.session;
    if (job.client.title) client["clientTitle"] = *job.client.title;
    if (job.client.version) client["clientVersion"] = *job.client.version;
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["id"] = job.id;
    record["tool"] = job.tool;
    // Goes through text to become ordered_json, the type that keeps the members of the record in
    // insertion order.
    record["args"] = nlohmann::ordered_json::parse(job.args.dump());
    record["client"] = std::move(client);
    record["assistant"] = job.assistant;
    // Invalid UTF-8 in the tool, client or assistant strings becomes a replacement character here
    // instead of an exception.
    return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Only this constructor raises the count. A move hands over the pointer and leaves the source
// empty, so one count follows the sender wherever it goes.
OutcomeSender::OutcomeSender(std::shared_ptr<OutcomeChannel> channel) : channel_(std::move(channel)) {
    std::lock_guard lock(channel_->mutex);
    ++channel_->senders;
}

// Gives up the channel held so far first; otherwise its count would never fall and its receiver
// would never see Closed.
OutcomeSender& OutcomeSender::operator=(OutcomeSender&& other) noexcept {
    if (this != &other) {
        close();
        channel_ = std::move(other.channel_);
    }
    return *this;
}

OutcomeSender::~OutcomeSender() { close(); }

void OutcomeSender::close() {
    if (!channel_) return;
    {
        std::lock_guard lock(channel_->mutex);
        --channel_->senders;
    }
    // Wakes a receiver that has nothing left to wait for. The pointer is released only afterwards,
    // since this may be the last owner of the condition variable.
    channel_->ready.notify_all();
    channel_.reset();
}

void OutcomeSender::send(JobOutcome outcome) const {
    if (!channel_) return;
    {
        std::lock_guard lock(channel_->mutex);
        if (channel_->receiver_gone) return;
        channel_->messages.push_back(std::move(outcome));
    }
    channel_->ready.notify_all();
}

JobTicket::JobTicket(std::shared_ptr<OutcomeChannel> channel, std::string job_id)
    : channel_(std::move(channel)), job_id_(std::move(job_id)) {}

// Marks the receiver gone, so later sends are dropped, and frees undelivered outcomes, which may
// hold whole images. A moved-from ticket has no channel and does nothing.
JobTicket::~JobTicket() {
    if (!channel_) return;
    std::lock_guard lock(channel_->mutex);
    channel_->receiver_gone = true;
    channel_->messages.clear();
}

// Pending outcomes come before the end of the channel: a JobDone sent just before its sender went
// away is still returned, and the next call gives Closed. TimedOut only means nothing came within
// the wait, so the caller may call again. Must not be called on a moved-from ticket.
Received JobTicket::receive(std::chrono::milliseconds wait) {
    std::unique_lock lock(channel_->mutex);
    auto deadline = std::chrono::steady_clock::now() + wait;
    channel_->ready.wait_until(lock, deadline, [&] { return !channel_->messages.empty() || channel_->senders == 0; });
    if (!channel_->messages.empty()) {
        JobOutcome next = std::move(channel_->messages.front());
        channel_->messages.pop_front();
        return next;
    }
    if (channel_->senders == 0) return Closed{};
    return TimedOut{};
}

JobQueue::JobQueue(WakeWorker wake, IdentifyTitle title) : wake_(std::move(wake)), title_(std::move(title)) {}

std::expected<JobTicket, wire::Failure> JobQueue::enqueue(std::string tool, nlohmann::json args,
                                                          wire::ClientInfo client) {
    auto channel = std::make_shared<OutcomeChannel>();
    OutcomeSender sender(channel);
    WorkerJob copy;
    {
        std::lock_guard lock(mutex_);
        if (!running_) return std::unexpected(wire::Failure{wire::FailureCode::off, ""});
        // The job in flight counts too: seven queued and one in flight make eight, so the next is
        // refused as busy.
        std::size_t held = queued_.size() + (in_flight_ ? 1 : 0);
        if (held >= kMaxHeldJobs) {
            return std::unexpected(
                wire::Failure{wire::FailureCode::busy, "Vestrolux's assistant queue is full. Try again shortly."});
        }
        ++last_job_id_;
        // Runs under the queue's lock, so this hook must not call back into the queue.
        std::string title = title_(client.client);
        WorkerJob job{std::to_string(last_job_id_), std::move(tool), std::move(client), std::move(title),
                      std::move(args)};
        // Once the lock is released another thread may claim or remove the queued job, so the wake
        // hook and the ticket work from this copy.
        copy = job;
        queued_.push_back(QueuedJob{std::move(sender), std::move(job)});
    }
    if (auto failed = wake_(copy)) {
        drop_queued(copy.id);
        return std::unexpected(*failed);
    }
    return JobTicket(std::move(channel), copy.id);
}

// Gives nothing while a job is in flight, which is what keeps the jobs one at a time. The caller
// gets a copy; the queue keeps the job and its sender for finish.
std::optional<WorkerJob> JobQueue::claim_next() {
    std::lock_guard lock(mutex_);
    if (!running_ || in_flight_ || queued_.empty()) return std::nullopt;
    in_flight_.emplace(std::move(queued_.front()));
    queued_.pop_front();
    // Restarts the clock, so in_flight_age measures from the claim and not from the time of
    // queueing.
    in_flight_->since = std::chrono::steady_clock::now();
    return in_flight_->job;
}

bool JobQueue::add_progress(std::string_view id, std::string text) {
    std::lock_guard lock(mutex_);
    if (!in_flight_ || in_flight_->job.id != id) return false;
    // Notes past the 64th are dropped but still answer true, because false tells the caller that
    // the job is no longer its own.
    if (in_flight_->progress_notes >= kMaxProgressNotes) return true;
    ++in_flight_->progress_notes;
    // Sent under the lock so that finish cannot slip in between and put the final outcome ahead of
    // this note.
    in_flight_->sender.send(JobProgress{std::move(text)});
    return true;
}

// A failure returned here is either a stale id or a failed wake for the next job; in the second
// case this job's own outcome was still delivered.
std::optional<wire::Failure> JobQueue::finish(std::string_view id, JobOutcome outcome) {
    std::optional<QueuedJob> finished;
    std::optional<WorkerJob> next;
    {
        std::lock_guard lock(mutex_);
        if (!in_flight_ || in_flight_->job.id != id) {
            return wire::Failure{wire::FailureCode::invalid, "That assistant job is no longer active."};
        }
        finished = std::move(in_flight_);
        in_flight_.reset();
        idle_since_ = std::chrono::steady_clock::now();
        if (!queued_.empty()) next = queued_.front().job;
    }
    finished->sender.send(std::move(outcome));
    // Closes the channel before the wake hook runs, so the waiting connection does not depend on
    // how long the hook takes.
    finished.reset();
    if (!next) return std::nullopt;
    if (auto failed = wake_(*next)) {
        drop_queued(next->id);
        return failed;
    }
    return std::nullopt;
}

std::optional<WorkerJob> JobQueue::in_flight(std::string_view id) const {
    std::lock_guard lock(mutex_);
    if (!in_flight_ || in_flight_->job.id != id) return std::nullopt;
    return in_flight_->job;
}

// Reaches only jobs still queued; an unknown id or the job in flight is left alone. Unlike
// drop_queued, it sends the waiter a reason.
void JobQueue::fail_queued(std::string_view id, wire::Failure failure) {
    std::optional<QueuedJob> found;
    {
        std::lock_guard lock(mutex_);
        auto at = std::ranges::find_if(queued_, [&](const QueuedJob& held) { return held.job.id == id; });
        if (at == queued_.end()) return;
        found.emplace(std::move(*at));
        queued_.erase(at);
    }
    found->sender.send(JobFailed{std::move(failure)});
}

void JobQueue::drop_queued(std::string_view id) {
    // Declared before the lock, so it is destroyed after the unlock and the senders close their
    // channels outside the queue's lock. The receiver gets Closed without an outcome.
    std::deque<QueuedJob> dropped;
    std::lock_guard lock(mutex_);
    for (auto at = queued_.begin(); at != queued_.end();) {
        if (at->job.id == id) {
            dropped.push_back(std::move(*at));
            at = queued_.erase(at);
        } else {
            ++at;
        }
    }
}

void JobQueue::fail_pending() {
    std::deque<QueuedJob> pending;
    {
        std::lock_guard lock(mutex_);
        // Set in the same locked step that takes the jobs, so no enqueue can add one in between
        // and leave it unanswered. A late finish for the job taken from the slot is refused as no
        // longer active.
        running_ = false;
        pending = std::move(queued_);
        queued_.clear();
        if (in_flight_) pending.push_back(std::move(*in_flight_));
        in_flight_.reset();
    }
    for (auto& job : pending) job.sender.send(JobFailed{wire::Failure{wire::FailureCode::off, ""}});
}

void JobQueue::wake_front() {
    std::optional<WorkerJob> front;
    {
        std::lock_guard lock(mutex_);
        if (in_flight_ || queued_.empty()) return;
        front = queued_.front().job;
    }
    if (wake_(*front)) drop_queued(front->id);
}

// Only lets enqueue and claim_next work again; it wakes nobody.
void JobQueue::start() {
    std::lock_guard lock(mutex_);
    running_ = true;
}

bool JobQueue::is_idle() const {
    std::lock_guard lock(mutex_);
    return !in_flight_ && queued_.empty();
}

bool JobQueue::is_running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::optional<std::string> JobQueue::in_flight_id() const {
    std::lock_guard lock(mutex_);
    if (!in_flight_) return std::nullopt;
    return in_flight_->job.id;
}

std::optional<std::chrono::steady_clock::duration> JobQueue::in_flight_age() const {
    std::lock_guard lock(mutex_);
    if (!in_flight_) return std::nullopt;
    return std::chrono::steady_clock::now() - in_flight_->since;
}

std::optional<std::pair<std::string, std::chrono::steady_clock::duration>> JobQueue::front_wait() const {
    std::lock_guard lock(mutex_);
    if (in_flight_ || queued_.empty()) return std::nullopt;
    // Time spent behind another job does not count. A job queued at second 0, with the slot
    // emptied at second 30, has waited 2 seconds at second 32, not 32.
    auto first_in_line = std::max(queued_.front().since, idle_since_);
    return std::pair{queued_.front().job.id, std::chrono::steady_clock::now() - first_in_line};
}

ClaimedJob::~ClaimedJob() {
    if (!owned_) return;
    try {
        // finish also runs the wake hook for the next job, which may throw, hence the catch.
        queue_->finish(job_.id, JobFailed{wire::Failure{wire::FailureCode::failed, ""}});
    } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor must not throw; the queue's limits remain
    }
}

void ClaimedJob::answer(JobOutcome outcome) {
    // Ownership is given up before finish runs, so a second answer does nothing and the destructor
    // does not answer again even if finish throws.
    if (!std::exchange(owned_, false)) return;
    (void)queue_->finish(job_.id, std::move(outcome));
}

// Moves the job out, so job() must not be relied on afterwards. The queue still has the job in
// flight, and someone must call finish with its id.
WorkerJob ClaimedJob::hand_out() {
    owned_ = false;
    return std::move(job_);
}

}  // namespace vx::ai_bridge
