#pragma once
// Something dear to set up and dear to keep, kept between uses and let go once unused for a while:
// the screenshot path's X connection with its shared-memory image (8 MB at 1080p, 33 MB at 4K) and
// the PNG encoder's buffers. A burst of screenshots sets them up once; an idle program holds none.
//
// Any thread: uses are one at a time under the lock, and the thread that lets the value go after the
// idle time takes the same lock, so the value is only ever touched by one thread at a time.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

#include "common/result/result.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::capture {

template <class T>
class IdleKept {
public:
    using Clock = std::chrono::steady_clock;

    IdleKept(std::function<Result<T>()> open, Clock::duration idle) : open_(std::move(open)), idle_(idle) {}
    IdleKept(const IdleKept&) = delete;
    IdleKept& operator=(const IdleKept&) = delete;

    // Runs `use` (which answers a `Result`) on the value, set up first when none is kept. A failed use
    // may leave the value in any state: it is let go, and the next use starts afresh.
    template <class Use>
    std::invoke_result_t<Use, T&> with(Use&& use) {
        std::unique_lock lock(mutex_);
        if (!value_) {
            auto opened = open_();
            if (!opened) return std::unexpected(std::move(opened.error()));
            value_.emplace(std::move(*opened));
            // The closer starts with the first value: most programs never take a screenshot.
            if (!closer_.is_running()) start_closer();
        }
        auto result = std::forward<Use>(use)(*value_);
        if (!result) value_.reset();
        last_use_ = Clock::now();
        wake_.notify_all();
        return result;
    }

    bool is_kept() {
        std::lock_guard lock(mutex_);
        return value_.has_value();
    }

private:
    void start_closer() {
        // Without a closer the value stays until a later use starts one.
        auto closer = platform::process::OwnedThread::start(
            "vx-idle-close", [this](const std::stop_token& stop) { close_when_idle(stop); });
        if (closer) closer_ = std::move(*closer);
    }

    void close_when_idle(const std::stop_token& stop) {
        std::unique_lock lock(mutex_);
        while (!stop.stop_requested()) {
            if (!value_) {
                wake_.wait(lock, stop, [this] { return value_.has_value(); });
                continue;
            }
            const auto deadline = last_use_ + idle_;
            if (Clock::now() >= deadline) {
                value_.reset();
                continue;
            }
            // A use meanwhile moves the deadline; it is read again when this one passes.
            wake_.wait_until(lock, stop, deadline, [] { return false; });
        }
    }

    std::function<Result<T>()> open_;
    const Clock::duration idle_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::optional<T> value_;
    Clock::time_point last_use_{};
    platform::process::OwnedThread closer_;  // last, so it is stopped and joined before what it uses goes away
};

}  // namespace vx::capture
