#include "desktop/src/transcribe/service.hpp"

#include <future>

#include "platform/process/owned_thread.hpp"

namespace vx::transcribe {

Transcriptions::Transcriptions(std::shared_ptr<models::Models> models, ModelSteps steps, OpenSound open_sound)
    : models_(std::move(models)), steps_(std::move(steps)), open_sound_(std::move(open_sound)) {}

Transcriptions::~Transcriptions() { stop(); }

void Transcriptions::stop() {
    std::list<Thread> threads;
    {
        std::lock_guard hold(lock_);
        stopping_ = true;
        jobs_.cancel_all();
        threads.swap(threads_);
    }
    turn_.notify_all();
    threads.clear();  // joins
}

bool Transcriptions::cancel(const std::string& id) {
    bool found = jobs_.cancel(id);
    // Taking the lock orders the flag before a waiting job's next look at it.
    {
        std::lock_guard hold(lock_);
    }
    turn_.notify_all();
    return found;
}

void Transcriptions::join_finished() {
    // Called with the lock held; a finished thread only has its return left, so joining is short.
    for (auto it = threads_.begin(); it != threads_.end();) {
        if (it->done) {
            it = threads_.erase(it);
        } else {
            ++it;
        }
    }
}

void Transcriptions::start(const std::string& id, CancelFlag cancel, std::filesystem::path path, std::string language,
                           whisper::ProgressReporter report, Finished finished) {
    std::unique_lock hold(lock_);
    join_finished();
    if (stopping_) {
        hold.unlock();
        jobs_.remove(id);
        finished(std::unexpected(failure(FailureKind::cancelled, "transcription cancelled")));
        return;
    }
    auto& slot = threads_.emplace_back();
    // Shared with the thread's body so that a thread the system would not start still answers.
    auto answer = std::make_shared<Finished>(std::move(finished));
    auto thread = platform::process::OwnedThread::start(
        "transcribe", [this, &slot, id, cancel, path = std::move(path), language = std::move(language),
                       report = std::move(report), answer](const std::stop_token&) {
            Result<std::vector<Segment>> result;
            bool took_turn = false;
            {
                std::unique_lock waiting(lock_);
                turn_.wait(waiting, [&] { return running_ < k_jobs_at_once || cancel->load(); });
                if (!cancel->load()) {
                    ++running_;
                    took_turn = true;
                }
            }
            if (!took_turn) {
                result = std::unexpected(failure(FailureKind::cancelled, "transcription cancelled"));
            } else {
                try {
                    result = run_transcription(*models_, path, language, cancel, report, steps_, open_sound_);
                } catch (const std::exception& error) {
                    result = std::unexpected(failure(FailureKind::invalid, error.what()));
                }
            }
        // The turn is given back and the entry removed before the answer, so that a caller told the job
        // ended may start the same id again at once.
            {
                std::lock_guard ending(lock_);
                if (took_turn) --running_;
            }
            turn_.notify_all();
            jobs_.remove(id);
            (*answer)(std::move(result));
            std::lock_guard ending(lock_);
            slot.done = true;
        });
    if (!thread) {
        threads_.pop_back();
        hold.unlock();
        jobs_.remove(id);
        (*answer)(std::unexpected(failure(FailureKind::busy, "no thread for the transcription: " + thread.error())));
        return;
    }
    slot.thread = std::move(*thread);
}

Result<std::vector<Segment>> Transcriptions::run(const std::string& id, CancelFlag cancel, std::filesystem::path path,
                                                 std::string language, whisper::ProgressReporter report) {
    std::promise<Result<std::vector<Segment>>> promise;
    auto answer = promise.get_future();
    start(id, std::move(cancel), std::move(path), std::move(language), std::move(report),
          [&promise](Result<std::vector<Segment>> result) { promise.set_value(std::move(result)); });
    return answer.get();
}

}  // namespace vx::transcribe
