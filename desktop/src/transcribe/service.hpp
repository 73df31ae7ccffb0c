#pragma once
// The program's transcriptions: the registry of running jobs and the threads that run them. Each job
// has a thread of its own (named "transcribe"); at most two run at once, since each loads its own
// model of hundreds of megabytes, and the others wait their turn, cancellable while they wait.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "desktop/src/transcribe/job.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::transcribe {

inline constexpr std::size_t k_jobs_at_once = 2;

class Transcriptions {
public:
    Transcriptions(std::shared_ptr<models::Models> models, ModelSteps steps, OpenSound open_sound);
    // Exit: raises every cancel flag and joins every job's thread.
    ~Transcriptions();
    Transcriptions(const Transcriptions&) = delete;
    Transcriptions& operator=(const Transcriptions&) = delete;

    Jobs& jobs() { return jobs_; }
    models::Models& models() const { return *models_; }

    using Finished = std::function<void(Result<std::vector<Segment>>)>;
    // Runs the registered job on its own thread and returns at once. When the job ends, whatever the
    // outcome, its entry is removed and then `finished` is called with the result on the job's thread
    // (on the caller's when the program is already stopping). An exception inside the job is its
    // failure (`invalid`).
    void start(const std::string& id, CancelFlag cancel, std::filesystem::path path, std::string language,
               whisper::ProgressReporter report, Finished finished);
    // `start`, waiting for the result.
    Result<std::vector<Segment>> run(const std::string& id, CancelFlag cancel, std::filesystem::path path,
                                     std::string language, whisper::ProgressReporter report);
    // Raises the job's flag (and wakes it when it waits its turn); whether it was running.
    bool cancel(const std::string& id);
    // Raises every flag and joins every thread; later runs fail as cancelled.
    void stop();

private:
    struct Thread {
        platform::process::OwnedThread thread;
        bool done = false;
    };
    void join_finished();

    std::shared_ptr<models::Models> models_;
    ModelSteps steps_;
    OpenSound open_sound_;
    Jobs jobs_;
    std::mutex lock_;  // guards everything below
    std::condition_variable turn_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::list<Thread> threads_;
};

}  // namespace vx::transcribe
