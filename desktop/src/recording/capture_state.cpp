/*
 * Follows one recording from claimed start through running and saving back to idle, and keeps the
 * running take's clock. `claim_start` fills the pending slot, `store_take` trades it for the take,
 * `take_for_stop` trades the take for a saving marker and `clear_saving` empties that. Each slot
 * has its own lock; `start_gate_`, taken first, keeps those first three calls from interleaving.
 * The readers go without the gate and look at the slots in turn.
 */
#include "desktop/src/recording/capture_state.hpp"

#include <utility>

#include "desktop/src/recording/take_clock.hpp"

namespace vx::recording {

Json recording_status_json(const RecordingStatus& status) {
    Json json = Json::object();
    json["state"] = status.state;
    json["id"] = status.id ? Json(*status.id) : Json(nullptr);
    json["elapsedMs"] = status.elapsed_ms;
    if (status.camera) json["camera"] = true;
    return json;
}

RecordingStatus idle_status() { return {std::nullopt, "idle", 0, false}; }

// A second pause keeps the first moment, and a pause before the clock has started does nothing.
void RunningTake::pause(Instant now) {
    if (counting_since && !paused_at) paused_at = now;
}

// The first call starts the clock; later ones add the finished pause to the total. A `now` that is
// not after the pause adds nothing.
void RunningTake::resume(Instant now) {
    auto since = std::exchange(paused_at, std::nullopt);
    if (!counting_since) {
        counting_since = now;
        return;
    }
    if (since && now > *since) paused_total += now - *since;
}

std::uint64_t RunningTake::elapsed_ms(Instant now) const {
    if (!counting_since) return 0;
    // An open pause freezes the end, finished ones are subtracted: started at 0 s, paused from 10
    // to 15 s and read at 20 s gives 15 s. Both differences stop at zero, as the result is
    // unsigned.
    auto end = paused_at.value_or(now);
    auto span = end > *counting_since ? end - *counting_since : std::chrono::steady_clock::duration{};
    return whole_ms(span > paused_total ? span - paused_total : std::chrono::steady_clock::duration{});
}

RecordingStatus RunningTake::status(Instant now) const {
    return {name, is_paused() ? "paused" : "recording", elapsed_ms(now), session == nullptr};
}

Result<void> CaptureState::claim_start(PendingStart pending) {
    // Held over the checks and the write, so of two callers at once the second finds the first
    // one's claim.
    std::lock_guard gate(start_gate_);
    {
        std::lock_guard guard(running_lock_);
        if (running_) return std::unexpected(failure(FailureKind::invalid, "a recording is already running"));
    }
    {
        std::lock_guard guard(starting_lock_);
        if (starting_) return std::unexpected(failure(FailureKind::invalid, "a recording is already running"));
    }
    {
        std::lock_guard guard(saving_lock_);
        if (saving_) return std::unexpected(failure(FailureKind::invalid, "the last recording is still being saved"));
    }
    std::lock_guard guard(starting_lock_);
    starting_ = std::move(pending);
    return {};
}

void CaptureState::release_start() {
    std::lock_guard guard(starting_lock_);
    starting_.reset();
}

void CaptureState::store_take(RunningTake take) {
    std::lock_guard gate(start_gate_);
    {
        // Filled before the pending slot is emptied; `capture_busy` reads them in the opposite
        // order and so finds no gap between the two.
        std::lock_guard guard(running_lock_);
        running_ = std::move(take);
    }
    std::lock_guard guard(starting_lock_);
    starting_.reset();
}

std::optional<RunningTake> CaptureState::take_for_stop(Instant now) {
    std::lock_guard gate(start_gate_);
    std::optional<RunningTake> take;
    {
        std::lock_guard guard(running_lock_);
        take = std::exchange(running_, std::nullopt);
    }
    if (!take) return take;
    std::lock_guard guard(saving_lock_);
    // Keeps the time reached at `now`, so the status stands still while saving. New starts are
    // refused until `clear_saving`.
    saving_ = SavingMarker{take->name, take->elapsed_ms(now), take->session == nullptr};
    return take;
}

void CaptureState::clear_saving() {
    std::lock_guard guard(saving_lock_);
    saving_.reset();
}

// A pending start is not told here: the state reads "idle" while `capture_busy` is already true.
RecordingStatus CaptureState::status(Instant now) const {
    {
        std::lock_guard guard(running_lock_);
        if (running_) return running_->status(now);
    }
    std::lock_guard guard(saving_lock_);
    if (saving_) return {saving_->id, "stopping", saving_->elapsed_ms, saving_->camera};
    return idle_status();
}

bool CaptureState::capture_busy() const {
    {
        std::lock_guard guard(starting_lock_);
        if (starting_) return true;
    }
    {
        std::lock_guard guard(running_lock_);
        if (running_) return true;
    }
    std::lock_guard guard(saving_lock_);
    return saving_.has_value();
}

bool CaptureState::take_running() const {
    std::lock_guard guard(running_lock_);
    return running_.has_value();
}

bool CaptureState::start_pending() const {
    std::lock_guard guard(starting_lock_);
    return starting_.has_value();
}

bool CaptureState::camera_only_take() const {
    {
        std::lock_guard guard(starting_lock_);
        // No take exists yet to judge by its `session`, so the pending start answers with its own
        // flag.
        if (starting_) return starting_->camera_only;
    }
    {
        std::lock_guard guard(running_lock_);
        if (running_) return running_->session == nullptr;
    }
    std::lock_guard guard(saving_lock_);
    return saving_ && saving_->camera;
}

// Ends the time in which `cancel_pending_start` works; the claim itself stays.
void CaptureState::end_countdown() {
    std::lock_guard guard(starting_lock_);
    if (starting_) starting_->counting_down = false;
}

bool CaptureState::cancel_pending_start() const {
    std::lock_guard guard(starting_lock_);
    if (!starting_ || !starting_->counting_down) return false;
    // Set under the lock, so `end_countdown` cannot fall between test and store. The slot stays
    // claimed until `release_start` or `store_take` empties it.
    starting_->cancel->store(true);
    return true;
}

}  // namespace vx::recording
