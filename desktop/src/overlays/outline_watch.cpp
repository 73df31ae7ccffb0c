/*
 * Polls the window list on a thread of its own and sends one payload per look until it is stopped
 * or the target is gone. `start` and `stop` share a mutex and both join the old thread before
 * going on, so two watchers never overlap.
 */
#include "desktop/src/overlays/outline_watch.hpp"

#include <chrono>

#include "common/log/log.hpp"
#include "desktop/src/capture/records.hpp"

namespace vx::overlays {
namespace {

using namespace std::chrono_literals;

constexpr auto kStep = 50ms;
// Ten steps of 50 ms make the half second between looks, while a stop request is noticed after one
// step at most.
constexpr int kStepsPerPass = 10;

void watch(const std::stop_token& stop, const WatchState::Lister& lister, const WatchState::Sender& send,
           const std::string& label, std::uint32_t target) {
    while (!stop.stop_requested()) {
        const auto payload = outline_payload(lister(), target);
        send(label, payload);
        // The last payload, with `gone` true, is sent before the thread ends.
        if (payload["gone"].get<bool>()) return;
        for (int i = 0; i < kStepsPerPass; ++i) {
            if (stop.stop_requested()) return;
            std::this_thread::sleep_for(kStep);
        }
    }
}

}  // namespace

Json outline_payload(const std::vector<capture::ScreenWindow>& front_to_back, std::uint32_t target) {
    const capture::ScreenWindow* listed = nullptr;
    const capture::ScreenWindow* front = nullptr;
    for (const auto& w : front_to_back) {
        if (w.id == target && !listed) listed = &w;
        // The list runs front to back, so the first window that is not topmost is the front one. A
        // topmost target is therefore never frontmost.
        if (!front && !w.topmost) front = &w;
    }
    const bool frontmost = listed && front && front->id == target;
    Json payload = Json::object();
    if (frontmost) payload["frame"] = capture::rect_json(listed->frame);
    payload["frontmost"] = frontmost;
    payload["gone"] = listed == nullptr;
    return payload;
}

WatchState::~WatchState() { stop(); }

void WatchState::start(std::string label, std::uint32_t target, Sender send) {
    std::lock_guard lock(mutex_);
    stop_locked();
    auto thread = platform::process::OwnedThread::start(
        "outline-watch", [lister = lister_, send = std::move(send), label = std::move(label),
                          target](const std::stop_token& stop) { watch(stop, lister, send, label, target); });
    if (!thread) {
        // No thread, no events; the command still answers.
        log::get("vestrolux_lib::overlays::outline_watch")
            ->warn("could not start the outline watcher: {}", thread.error());
        return;
    }
    watcher_ = std::move(*thread);
}

void WatchState::stop() {
    std::lock_guard lock(mutex_);
    stop_locked();
}

void WatchState::stop_locked() {
    if (!watcher_.is_running()) return;
    watcher_.request_stop();
    // Waits with the mutex held, so a `Sender` must not call `start` or `stop` itself.
    watcher_.join();
    watcher_ = {};
}

}  // namespace vx::overlays
