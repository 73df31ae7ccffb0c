/*
 * Keeps at most one voice-over take per window, in a map guarded by `lock_`. `start` reserves a
 * slot, runs the recorder thread and waits for its ready message; `stop` takes the recorder out of
 * the slot, waits for the final result and renames or removes the working file. The waits happen
 * outside the lock, so one window's slow microphone does not block another. A thread that does not
 * finish in time moves to `leftovers_`, which `end_threads` shuts down.
 */
#include "desktop/src/voice_over/takes.hpp"

#include <atomic>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "common/log/log.hpp"
#include "desktop/src/voice_over/rules.hpp"

namespace vx::voice_over {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

auto voice_log() { return log::get("vestrolux_lib::capture::voice_over"); }

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// A promise that was dropped unfulfilled reads as no answer.
template <class T>
std::optional<T> answer_within(std::future<T>& future, std::chrono::milliseconds limit) {
    if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
    try {
        return future.get();
    } catch (const std::future_error&) {
        return std::nullopt;
    }
}

std::uint64_t wall_clock_ms() {
    auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    // A system clock set before 1970 would give a negative count, which would wrap to a huge
    // number when made unsigned.
    return since.count() < 0 ? 0 : static_cast<std::uint64_t>(since.count());
}

std::string lead_text(std::optional<std::uint64_t> lead) {
    return lead ? fmt::format("Some({})", *lead) : std::string("None");
}

}  // namespace

struct Recorder {
    std::optional<std::uint64_t> measured_lead_ms;
    std::future<Done> done;
    // Shared with the recorder's job, so a thread that outlives this object can still read the
    // flag.
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    platform::process::OwnedThread thread;
    platform::process::ThreadYard* leftovers = nullptr;
    fs::path working_path, final_path;
    Clock::time_point started{};
    // The thread has answered its last message and is only returning.
    bool answered_last = false;

    Recorder() = default;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    // Asks the thread to stop. A thread that has not ended is not waited for here: it closes its
    // file and ends by itself, and a stuck microphone must not hold up the caller. The yard of its
    // takes keeps it until their exit step.
    ~Recorder() {
        stop->store(true);
        if (answered_last || thread.has_ended() || leftovers == nullptr) return;  // joined by `thread`
        leftovers->keep(std::move(thread));
    }
};

Takes::Takes(TakesOptions options)
    : options_(std::move(options)), leftovers_("vestrolux_lib::capture::voice_over", options_.exit_limit) {}

// Also runs after an explicit `end_threads` at exit; the second pass then finds no slots.
Takes::~Takes() { end_threads(); }

Result<std::uint64_t> Takes::start(const std::string& label, const fs::path& folder, std::string_view filename,
                                   const std::optional<std::string>& device_id, std::function<void()> ended) {
    VX_TRY_VOID(check_voice_over_name(filename));
    auto final_path = folder / filename;
    auto working_path = fs::path(final_path.native() + ".part");
    {
        std::lock_guard hold(lock_);
        if (slots_.contains(label))
            return std::unexpected(failure(FailureKind::busy, "a voice-over is already recording in this window"));
        std::error_code missing;
        bool exists = fs::exists(final_path, missing);
        // Another window's take owns that name's working file until it stops.
        for (const auto& [other, slot] : slots_) exists = exists || slot.final_path == final_path;
        if (exists) return std::unexpected(failure(FailureKind::invalid, fmt::format("{} already exists", filename)));
        // A slot without a recorder means "still opening": it holds the window and the file name
        // while the microphone is opened without the lock.
        slots_.emplace(label, Slot{final_path, nullptr});
    }
    auto fail = [&](CommandFailure why, std::unique_ptr<Recorder> recorder) -> Result<std::uint64_t> {
        // Dropping the recorder first sets its stop flag and joins the thread or passes it to the
        // yard, before the slot is free for another start.
        recorder.reset();
        {
            std::lock_guard hold(lock_);
            slots_.erase(label);
        }
        remove_quietly(working_path);
        return std::unexpected(std::move(why));
    };
    // The slot check has shown that no current take owns this name, so a working file found here
    // is a leftover.
    remove_quietly(working_path);

    auto recorder = std::make_unique<Recorder>();
    recorder->working_path = working_path;
    recorder->final_path = final_path;
    RecorderJob job{.working_path = working_path,
                    .device_id = device_id,
                    .stop = recorder->stop,
                    .ended = std::move(ended),
                    .opener = options_.opener};
    // Both futures must be taken before the job, with its promises, moves into the thread.
    auto ready = job.ready.get_future();
    recorder->done = job.done.get_future();
    recorder->leftovers = &leftovers_;
    auto started = platform::process::OwnedThread::start(
        "vx-voice-over", [job = std::move(job)](const std::stop_token& token) mutable {
            // The recorder polls its own flag and knows nothing of the stop token, so a stop asked
            // of the thread is passed on to that flag. The callback copies the pointer before the
            // next line moves the job away.
            std::stop_callback relay(token, [stop = job.stop] { stop->store(true); });
            record_voice_over(std::move(job));
        });
    if (!started)
        return fail(
            failure(FailureKind::capture, fmt::format("the microphone could not be recorded: {}", started.error())),
            std::move(recorder));
    recorder->thread = std::move(*started);

    auto answered = answer_within(ready, options_.ready_limit);
    // The thread may still be stuck opening the microphone, so `answered_last` stays false and the
    // yard gets it instead of a join here.
    if (!answered) return fail(failure(FailureKind::capture, "the microphone did not start"), std::move(recorder));
    if (!*answered) {
        // Its failure is the thread's last word but one: the final result follows at once.
        recorder->answered_last = true;
        return fail(answered->error(), std::move(recorder));
    }
    // The sound recorded before this point is the lead: a first packet 1,800,000 units old gives
    // 180 ms.
    if (auto first_packet = **answered)
        recorder->measured_lead_ms = measured_lead_ms(platform::audio::monotonic_100ns(), *first_packet);
    recorder->started = Clock::now();
    {
        std::lock_guard hold(lock_);
        // Replaces the reservation; from here `stop` finds a recorder.
        slots_[label] = Slot{final_path, std::move(recorder)};
    }
    // The page gets wall-clock time, while `started` uses the steady clock so that clock changes
    // do not distort the elapsed time.
    return wall_clock_ms();
}

Result<std::optional<VoiceOverTake>> Takes::stop(const std::string& label, bool keep) {
    std::unique_ptr<Recorder> recorder;
    {
        std::lock_guard hold(lock_);
        auto found = slots_.find(label);
        if (found == slots_.end())
            return std::unexpected(failure(FailureKind::invalid, "no voice-over is recording in this window"));
        if (!found->second.recorder)
            return std::unexpected(failure(FailureKind::busy, "the microphone is still opening"));
        // Taking the recorder and erasing the slot in one locked step means a second stop for this
        // window finds nothing to stop.
        recorder = std::move(found->second.recorder);
        slots_.erase(found);
    }
    // Taken before waiting for the file, so the time spent saving does not count as recording.
    auto elapsed_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - recorder->started).count());
    recorder->stop->store(true);
    auto answer = answer_within(recorder->done, options_.done_limit);
    // With an answer the thread is only returning and can be joined; without one it goes to the
    // yard when the recorder is dropped.
    recorder->answered_last = answer.has_value();
    auto outcome =
        answer.value_or(std::unexpected(failure(FailureKind::capture, "the voice-over took too long to save")));
    auto working_path = recorder->working_path;
    auto final_path = recorder->final_path;
    auto measured = recorder->measured_lead_ms;
    // Dropped before the file is moved or removed, so a thread that has answered is joined by
    // then. The paths and the lead were copied out above for this reason.
    recorder.reset();

    // A discarded take reports no failure, even when its recording had one.
    if (!keep) {
        remove_quietly(working_path);
        return std::nullopt;
    }
    if (!outcome) {
        remove_quietly(working_path);
        return std::unexpected(outcome.error());
    }
    std::error_code moved;
    // The working file lies in the same folder under a longer name, so the final name appears only
    // once the recorder has closed the file.
    fs::rename(working_path, final_path, moved);
    if (moved) {
        remove_quietly(working_path);
        return std::unexpected(os_failure(moved.value()));
    }
    // For a take stopped 3,000 ms after its start answered, with 3,180 ms in the file, the
    // length-based lead is 180; a measured 175 would be preferred.
    auto lead = choose_lead(measured, *outcome, elapsed_ms);
    voice_log()->info(
        "voice-over: kept {} ms, {} ms of it from before the start answered (measured {}, length-based {})", *outcome,
        lead.lead_ms, lead_text(measured), lead.length_based_ms);
    return VoiceOverTake{*outcome, lead.lead_ms};
}

void Takes::stop_window(const std::string& label) {
    {
        std::lock_guard hold(lock_);
        auto found = slots_.find(label);
        // The lock ends with this block because `stop` takes it again. If the slot goes away in
        // between, `stop` fails and the result is ignored.
        if (found == slots_.end() || !found->second.recorder) return;
    }
    (void)stop(label, false);
}

void Takes::end_threads() {
    std::map<std::string, Slot> slots;
    {
        std::lock_guard hold(lock_);
        // The slots are moved out so that their recorders are destroyed without the lock, as that
        // may join a thread.
        slots.swap(slots_);
    }
    for (auto& [label, slot] : slots)
        if (slot.recorder) remove_quietly(slot.recorder->working_path);
    // Must come before the shutdown: destroying the recorders is what sets their stop flags and
    // hands unfinished threads to the yard.
    slots.clear();
    leftovers_.shutdown();
}

// Includes windows whose microphone is still opening.
std::vector<std::string> Takes::labels() const {
    std::lock_guard hold(lock_);
    std::vector<std::string> labels;
    labels.reserve(slots_.size());
    for (const auto& [label, slot] : slots_) labels.push_back(label);
    return labels;
}

}  // namespace vx::voice_over
