#pragma once
// A take's time moved on by the test instead of by the clock. The take's threads that pace themselves
// by it (the video loop, the stand-in sources) wait until it reaches the end of their waits; the test
// moves it only while all of them wait, so a take of seconds runs as fast as its work does and every
// picture falls where the test's steps say, however busy the machine.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/src/recording/take_clock.hpp"

namespace vx::recording::testing {

class ManualTimebase final : public Timebase {
public:
    static constexpr Tick k_ticks_per_ms = k_ticks_per_second / 1000;

    Tick now() const override {
        std::lock_guard hold(lock_);
        return now_;
    }
    WallClock::time_point instant() const { return instant_of(now()); }

    bool wait(std::unique_lock<std::mutex>& guard, std::condition_variable& signal, Tick limit,
              const std::function<bool()>& done) const override {
        if (done()) return true;
        std::uint64_t id = 0;
        {
            std::lock_guard hold(lock_);
            id = ++entered_;
            // A wait shorter than a millisecond lasts one: the loops round their waits down, and a time
            // that moves only while they wait would otherwise never reach the instant they wait for.
            waits_.push_back({id, now_ + std::max(limit, k_ticks_per_ms), guard.mutex(), &done});
        }
        changed_.notify_all();
        // The owner's own signal (a stop, a resume) ends the wait at once; the end of its time is
        // looked for every real millisecond, as the stepping thread does not signal the waiter.
        for (;;) {
            if (done()) break;
            if (!pending(id)) break;
            signal.wait_for(guard, std::chrono::milliseconds(1));
        }
        forget(id);
        return done();
    }

    // Waits (in real time, bounded) until `threads` threads wait on this time with nothing else to
    // end their waits: they have done what the last step, stop or resume asked of them.
    void settle(std::size_t threads) const {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::unique_lock hold(lock_);
        while (!quiet(threads)) {
            if (std::chrono::steady_clock::now() > give_up) {
                ADD_FAILURE() << waits_.size() << " of " << threads << " threads wait on the take's time";
                return;
            }
            changed_.wait_for(hold, std::chrono::milliseconds(1));
        }
    }

    // Waits (in real time, up to `limit`) for the time to pass `since`; answers whether it has. For a
    // stand-in that does not pace itself by the time but follows it.
    bool wait_past(Tick since, std::chrono::milliseconds limit) const {
        std::unique_lock hold(lock_);
        return changed_.wait_for(hold, limit, [&] { return now_ > since; });
    }

    // Moves the time on by `span`, from one end of a wait to the next, each step once `threads`
    // threads wait; returns once they wait again at the end.
    void run_for(Tick span, std::size_t threads = 1) {
        const Tick end = now() + span;
        for (;;) {
            settle(threads);
            std::lock_guard hold(lock_);
            Tick next = end;
            for (const auto& w : waits_) next = std::min(next, w.until);
            now_ = std::max(now_, next);
            std::erase_if(waits_, [&](const Wait& w) { return w.until <= now_; });
            changed_.notify_all();
            if (now_ >= end) break;
        }
        settle(threads);
    }
    void run_for(std::chrono::milliseconds span, std::size_t threads = 1) {
        run_for(static_cast<Tick>(span.count()) * k_ticks_per_ms, threads);
    }

    // Moves the time on by itself, from one end of a wait to the next whenever the threads that wait
    // wait for nothing else, until the runner ends: for the end of a take, when the test waits for the
    // take's threads to finish and cannot step the time.
    std::jthread run_freely() {
        return std::jthread([this](const std::stop_token& stop) {
            std::unique_lock hold(lock_);
            while (!stop.stop_requested()) {
                if (!waits_.empty() && quiet(1)) {
                    Tick next = std::numeric_limits<Tick>::max();
                    for (const auto& w : waits_) next = std::min(next, w.until);
                    now_ = std::max(now_, next);
                    std::erase_if(waits_, [&](const Wait& w) { return w.until <= now_; });
                    changed_.notify_all();
                }
                changed_.wait_for(hold, std::chrono::milliseconds(1));
            }
        });
    }

private:
    struct Wait {
        std::uint64_t id;
        Tick until;
        // The waiter's; alive while the wait is listed, as the waiter takes `lock_` to leave the list.
        std::mutex* mutex;
        const std::function<bool()>* done;
    };
    // Under `lock_`. A waiter whose mutex is taken is awake (or being signalled); one whose `done`
    // holds is about to wake.
    bool quiet(std::size_t threads) const {
        if (waits_.size() < threads) return false;
        return std::ranges::all_of(waits_, [](const Wait& w) {
            if (!w.mutex->try_lock()) return false;
            const bool ended = (*w.done)();
            w.mutex->unlock();
            return !ended;
        });
    }
    bool pending(std::uint64_t id) const {
        std::lock_guard hold(lock_);
        return std::ranges::any_of(waits_, [&](const Wait& w) { return w.id == id; });
    }
    void forget(std::uint64_t id) const {
        std::lock_guard hold(lock_);
        std::erase_if(waits_, [&](const Wait& w) { return w.id == id; });
    }

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;  // told when a wait begins and when the time moves
    mutable std::vector<Wait> waits_;
    mutable std::uint64_t entered_ = 0;
    Tick now_ = 1000 * k_ticks_per_second;
};

}  // namespace vx::recording::testing
