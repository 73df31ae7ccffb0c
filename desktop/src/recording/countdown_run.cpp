#include "desktop/src/recording/countdown_run.hpp"

#include <pthread.h>

#include <chrono>
#include <thread>
#include <vector>

#include "common/log/log.hpp"
#include "desktop/src/recording/countdown.hpp"
#include "platform/audio/playback.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::recording {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto k_ready_wait = 2s;
constexpr auto k_preroll = 300ms;
constexpr auto k_window_wait = 5s;
constexpr auto k_poll = 25ms;
constexpr auto k_feed_period = 5ms;
constexpr auto k_device_buffer = 40ms;

auto sound_log() { return vx::log::get("vestrolux_lib::capture::countdown::sound::imp"); }

enum Readiness : int { k_waiting = 0, k_answered = 1 };

// The tick thread and its two flags; stopping waits for the thread.
class TickStream {
public:
    TickStream() {
        auto thread = platform::process::OwnedThread::start(
            "vx-tick", [this](const std::stop_token&) { render_countdown_tick(ready_, play_, stop_); });
        if (!thread) {
            sound_log()->warn("countdown: the tick could not start: {}", thread.error());
            ready_ = k_answered;
            return;
        }
        thread_ = std::move(*thread);
    }
    ~TickStream() { stop(); }

    void wait_ready() {
        auto until = Clock::now() + k_ready_wait;
        while (ready_.load() == k_waiting && Clock::now() < until) std::this_thread::sleep_for(2ms);
    }
    void play() { play_ = true; }
    void stop() {
        stop_ = true;
        if (thread_.is_running()) thread_.join();
    }

private:
    std::atomic<int> ready_{k_waiting};
    std::atomic<bool> play_{false}, stop_{false};
    platform::process::OwnedThread thread_;
};

// Sleeps until `until` in steps of at most 25 ms; false as soon as `cancel` is seen.
bool wait_uncancelled(FlowClock& clock, Clock::time_point until, const std::atomic<bool>& cancel) {
    for (;;) {
        if (cancel.load()) return false;
        auto now = clock.now();
        if (now >= until) return true;
        clock.sleep_until(std::min(now + k_poll, until));
    }
}

}  // namespace

bool run_countdown_ticks(CountdownHost& host, const std::atomic<bool>& cancel, FlowClock& clock) {
    TickStream ticks;
    ticks.wait_ready();
    clock.sleep_for(k_preroll);

    if (host.countdown_window() != CountdownHost::Visibility::missing) {
        auto until = clock.now() + k_window_wait;
        for (;;) {
            if (cancel.load()) return false;
            auto seen = host.countdown_window();
            if (seen != CountdownHost::Visibility::hidden || clock.now() >= until) break;
            clock.sleep_for(k_poll);
        }
    }

    auto start = clock.now();
    for (int number = k_countdown_numbers; number >= 1; --number) {
        if (cancel.load()) return false;
        host.emit_tick(number);
        if (number == k_countdown_numbers) {
            ticks.play();
            sound_log()->debug("countdown: started one tick stream for all three ticks");
        }
        auto due = start + std::chrono::milliseconds(k_countdown_tick_ms) * (k_countdown_numbers + 1 - number);
        if (!wait_uncancelled(clock, due, cancel)) return false;
    }
    ticks.stop();
    return true;
}

void render_countdown_tick(std::atomic<int>& ready, const std::atomic<bool>& play, const std::atomic<bool>& stop) {
    auto output = platform::audio::PlaybackStream::open("Vestrolux countdown", k_device_buffer, k_ready_wait);
    ready = k_answered;
    if (!output) {
        sound_log()->warn("countdown: the tick's output could not be opened: {}", output.error().message);
        return;
    }
    // All three ticks go to the server at once, from the next frame it plays, and it plays them on its
    // own clock. Fed piece by piece, a thread kept off the processor for longer than the stream's
    // buffer (a busy machine) left gaps that pushed the later ticks off their seconds and cut them
    // short. A stream that had run dry by then still starts a few milliseconds into what it is given,
    // so the ticks follow one buffer's length of silence.
    const auto lead = static_cast<std::size_t>(std::chrono::milliseconds(k_device_buffer).count()) *
                      platform::audio::k_playback_rate / 1000 * platform::audio::k_playback_channels;
    std::vector<float> sound(lead, 0.0f);
    const auto ticks = tick_buffer();
    sound.insert(sound.end(), ticks.begin(), ticks.end());
    bool sent = false;
    while (!stop.load()) {
        auto free = (*output)->writable_frames();
        Result<void> written;
        if (free && *free > 0) {
            if (play.load() && !sent) {
                written = (*output)->write_from_next(sound);
                sent = true;
            } else {
                written = (*output)->write_silence(*free);
            }
        }
        if (!free || !written) {
            sound_log()->warn("countdown: the tick's output stopped: {}",
                              (!free ? free.error() : written.error()).message);
            return;
        }
        std::this_thread::sleep_for(k_feed_period);
    }
}

}  // namespace vx::recording
