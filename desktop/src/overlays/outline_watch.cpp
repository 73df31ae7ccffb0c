#include "desktop/src/overlays/outline_watch.hpp"

#include <pthread.h>

#include <chrono>

#include "common/log/log.hpp"
#include "desktop/src/capture/records.hpp"
#include "platform/process/process.hpp"

namespace vx::overlays {
namespace {

using namespace std::chrono_literals;

constexpr auto kStep = 50ms;
constexpr int kStepsPerPass = 10;

void watch(const std::shared_ptr<std::atomic<bool>>& stop, const WatchState::Lister& lister,
           const WatchState::Sender& send, const std::string& label, std::uint32_t target) {
    platform::process::name_current_thread("outline-watch");
    while (!stop->load()) {
        const auto payload = outline_payload(lister(), target);
        send(label, payload);
        if (payload["gone"].get<bool>()) return;
        for (int i = 0; i < kStepsPerPass; ++i) {
            if (stop->load()) return;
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
    auto flag = std::make_shared<std::atomic<bool>>(false);
    Watcher watcher{flag, {}};
    try {
        watcher.thread = std::thread(watch, flag, lister_, std::move(send), std::move(label), target);
    } catch (const std::system_error& e) {
        // No thread, no events; the command still answers.
        log::get("vestrolux_lib::overlays::outline_watch")->warn("could not start the outline watcher: {}", e.what());
    }
    watcher_ = std::move(watcher);
}

void WatchState::stop() {
    std::lock_guard lock(mutex_);
    stop_locked();
}

void WatchState::stop_locked() {
    if (!watcher_) return;
    watcher_->stop->store(true);
    if (watcher_->thread.joinable()) watcher_->thread.join();
    watcher_.reset();
}

}  // namespace vx::overlays
