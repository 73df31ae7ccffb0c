#include "platform/process/owned_thread.hpp"

#include <sched.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "common/log/log.hpp"
#include "platform/process/process.hpp"

namespace vx::platform::process {

namespace {

// Threads given up on at exit. Never destroyed: destroying a joinable thread would wait for it, which
// is what giving up avoids; the process's end takes them.
struct Abandoned {
    std::mutex lock;
    std::vector<std::jthread> threads;
};

Abandoned& abandoned() {
    static auto* const threads = new Abandoned();
    return *threads;
}

}  // namespace

unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
}

std::expected<OwnedThread, std::string> OwnedThread::start(std::string name, Body body) {
    OwnedThread owned;
    owned.name_ = std::move(name);
    owned.end_ = std::make_shared<End>();
    try {
        owned.thread_ = std::jthread([end = owned.end_, thread_name = fit_thread_name(owned.name_),
                                      body = std::move(body)](std::stop_token stop) mutable {
            name_current_thread(thread_name);
            body(std::move(stop));
            std::lock_guard hold(end->lock);
            end->ended = true;
            end->signal.notify_all();
        });
    } catch (const std::system_error& error) {
        return std::unexpected(std::string(error.what()));
    }
    return owned;
}

OwnedThread& OwnedThread::operator=(OwnedThread&& other) noexcept {
    if (this == &other) return *this;
    request_stop();
    if (is_current()) std::move(*this).abandon();
    thread_ = std::move(other.thread_);  // joins the thread held so far
    name_ = std::move(other.name_);
    end_ = std::move(other.end_);
    return *this;
}

OwnedThread::~OwnedThread() {
    // A thread that drops its own owner (it held the last reference to the owner's state) cannot wait
    // for itself; it is returning anyway.
    if (is_current()) std::move(*this).abandon();
    // Otherwise std::jthread asks the thread to stop and joins it.
}

bool OwnedThread::has_ended() const {
    if (!end_) return true;
    std::lock_guard hold(end_->lock);
    return end_->ended;
}

void OwnedThread::request_stop() {
    if (thread_.joinable()) thread_.request_stop();
}

bool OwnedThread::is_current() const { return thread_.joinable() && thread_.get_id() == std::this_thread::get_id(); }

bool OwnedThread::join_until(std::chrono::steady_clock::time_point deadline) {
    if (!thread_.joinable()) return true;
    if (is_current()) {
        std::move(*this).abandon();
        return true;
    }
    {
        std::unique_lock hold(end_->lock);
        if (!end_->signal.wait_until(hold, deadline, [&] { return end_->ended; })) return false;
    }
    thread_.join();
    return true;
}

void OwnedThread::join() {
    if (is_current()) std::move(*this).abandon();
    if (thread_.joinable()) thread_.join();
}

void OwnedThread::abandon() && {
    if (!thread_.joinable()) return;
    auto& place = abandoned();
    std::lock_guard hold(place.lock);
    place.threads.push_back(std::move(thread_));
}

ThreadYard::ThreadYard(std::string owner, std::chrono::milliseconds limit) : owner_(std::move(owner)), limit_(limit) {}

ThreadYard::~ThreadYard() { shutdown(); }

void ThreadYard::keep(OwnedThread thread) {
    std::vector<OwnedThread> ended;
    {
        std::lock_guard hold(lock_);
        for (auto it = kept_.begin(); it != kept_.end();) {
            if (it->has_ended()) {
                ended.push_back(std::move(*it));
                it = kept_.erase(it);
            } else {
                ++it;
            }
        }
        if (thread.is_running()) kept_.push_back(std::move(thread));
    }
    // `ended` joins here, outside the lock: their bodies have returned.
}

std::vector<std::string> ThreadYard::shutdown() {
    std::vector<OwnedThread> threads;
    {
        std::lock_guard hold(lock_);
        threads.swap(kept_);
    }
    for (auto& thread : threads) thread.request_stop();
    const auto deadline = std::chrono::steady_clock::now() + limit_;
    std::vector<std::string> left;
    for (auto& thread : threads) {
        if (thread.join_until(deadline)) continue;
        log::get(owner_)->warn(
            "the thread {} did not end within {} ms of being asked to stop; left to end with the process",
            thread.name(), limit_.count());
        left.push_back(thread.name());
        std::move(thread).abandon();
    }
    return left;
}

std::size_t ThreadYard::size() const {
    std::lock_guard hold(lock_);
    return kept_.size();
}

}  // namespace vx::platform::process
