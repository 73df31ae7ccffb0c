#pragma once
// Whether a recording is starting, running, paused or being saved, and the status pages see.
//
// Three slots, each behind its own lock; no path holds two slot locks at once. One more lock, the
// start gate, makes "is anything busy?" and "this start claims the starting slot" one step, and
// likewise the stop's move of the take from the running slot to the saving slot, so two starts can
// never both pass the checks, and no start slips in between a stop's two slots.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/result/result.hpp"
#include "desktop/src/core/dispatch.hpp"

namespace vx::recording {

class RecordSession;
using Instant = std::chrono::steady_clock::time_point;

struct RecordingStatus {
    std::optional<std::string> id;
    std::string state;  // "recording", "paused", "stopping", "idle"
    std::uint64_t elapsed_ms = 0;
    bool camera = false;
    friend bool operator==(const RecordingStatus&, const RecordingStatus&) = default;
};
// {"state", "id", "elapsedMs"} and "camera": true only when set.
Json recording_status_json(const RecordingStatus& status);
RecordingStatus idle_status();

struct SavingMarker {
    std::string id;
    std::uint64_t elapsed_ms = 0;
    bool camera = false;
};

struct PendingStart {
    std::shared_ptr<std::atomic<bool>> cancel;
    bool camera_only = false;
    bool counting_down = true;  // false once the take session starts
};

struct RunningTake {
    std::string name;
    Instant started_at{};
    std::optional<Instant> counting_since;
    std::optional<Instant> paused_at;
    std::chrono::steady_clock::duration paused_total{};
    std::shared_ptr<RecordSession> session;  // absent for a camera-only take

    bool is_paused() const { return paused_at.has_value(); }
    void pause(Instant now);
    void resume(Instant now);
    // (pausedAt, else now) − countingSince − pausedTotal, at least 0, in whole milliseconds.
    std::uint64_t elapsed_ms(Instant now) const;
    RecordingStatus status(Instant now) const;
};

class CaptureState {
public:
    // Fails with "a recording is already running" or "the last recording is still being saved";
    // otherwise stores the pending start. Checks and claim are one step.
    Result<void> claim_start(PendingStart pending);
    // Empties the starting slot.
    void release_start();
    // The countdown is over and the take session starts: stop requests go to the take from here.
    void end_countdown();
    // Stores a started take; the starting slot is emptied in the same step, so the pending start
    // hands over to the running take without a moment in which neither is there.
    void store_take(RunningTake take);

    // Moves the running take out and, when there was one, stores its SavingMarker; one step.
    std::optional<RunningTake> take_for_stop(Instant now);
    void clear_saving();

    RecordingStatus status(Instant now) const;
    bool capture_busy() const;
    bool take_running() const;
    bool start_pending() const;
    bool camera_only_take() const;
    // Sets the cancel flag of a start still in its countdown; true when there was one.
    bool cancel_pending_start() const;

    // The running slot, locked, for pause and resume.
    template <class Edit>
    auto with_running(Edit edit) {
        std::lock_guard guard(running_lock_);
        return edit(running_);
    }

private:
    std::mutex start_gate_;
    mutable std::mutex saving_lock_, running_lock_, starting_lock_;
    std::optional<SavingMarker> saving_;
    std::optional<RunningTake> running_;
    std::optional<PendingStart> starting_;
};

}  // namespace vx::recording
