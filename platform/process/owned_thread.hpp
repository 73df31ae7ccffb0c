#pragma once
// Threads with an owner. An `OwnedThread` is a named `std::jthread` whose end can be waited for with a
// limit; dropping it asks it to stop and joins it. A `ThreadYard` keeps the threads an owner stopped
// waiting for (a finish that ran past its answer, a device read that never came back) so that they are
// still joined, in the owner's exit step, and only past the yard's stated limit left to end with the
// process, each with a log line.
//
// An `OwnedThread` is used from one thread at a time (its owner's); a `ThreadYard` from any thread.
#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace vx::platform::process {

// The processors this process may run on (its affinity, which a container or `taskset` narrows), at
// least one: what a pool of worker threads should be sized by, not the machine's whole count.
unsigned usable_cores();

class OwnedThread {
public:
    using Body = std::move_only_function<void(std::stop_token)>;

    // Runs `body` on a new thread named `name` (cut as `fit_thread_name` says); the reason when the
    // system would not start one.
    static std::expected<OwnedThread, std::string> start(std::string name, Body body);

    OwnedThread() = default;
    OwnedThread(OwnedThread&&) noexcept = default;
    OwnedThread& operator=(OwnedThread&& other) noexcept;
    // Asks the thread to stop and waits for it.
    ~OwnedThread();

    [[nodiscard]] bool is_running() const { return thread_.joinable(); }
    [[nodiscard]] const std::string& name() const { return name_; }
    // True once the body has returned (the thread may still be unwinding).
    [[nodiscard]] bool has_ended() const;
    void request_stop();
    // Waits until the body has returned or `deadline` passed; joins and answers true when it returned.
    bool join_until(std::chrono::steady_clock::time_point deadline);
    // Waits without a limit.
    void join();

private:
    friend class ThreadYard;
    struct End {
        mutable std::mutex lock;
        std::condition_variable signal;
        bool ended = false;
    };
    // Gives the thread up to the end of the process: it is never joined, and whatever it holds it
    // holds by itself (owners hand their threads only shared state).
    void abandon() &&;
    // Whether the caller is this thread itself, which can never wait for its own end.
    [[nodiscard]] bool is_current() const;

    std::string name_;
    std::shared_ptr<End> end_;
    std::jthread thread_;
};

class ThreadYard {
public:
    // `owner` names the yard in log lines (a logger target); `limit` is how long `shutdown` waits in all.
    ThreadYard(std::string owner, std::chrono::milliseconds limit);
    ThreadYard(const ThreadYard&) = delete;
    ThreadYard& operator=(const ThreadYard&) = delete;
    // Shuts down with the stated limit.
    ~ThreadYard();

    // Takes a thread its owner no longer waits for; threads kept before that have ended are joined.
    void keep(OwnedThread thread);
    // Asks every kept thread to stop and joins those that end within the limit; the rest are
    // abandoned, each with a warning naming it. Answers the names of the abandoned ones.
    std::vector<std::string> shutdown();
    [[nodiscard]] std::size_t size() const;

private:
    std::string owner_;
    std::chrono::milliseconds limit_;
    mutable std::mutex lock_;
    std::vector<OwnedThread> kept_;
};

}  // namespace vx::platform::process
