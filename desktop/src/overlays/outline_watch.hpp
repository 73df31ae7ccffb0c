#pragma once
// The outline watcher: a thread `outline-watch` that looks at the top-level windows about twice a second
// and tells the window that started it where its target is, whether it is in front, and when it has gone
// ("outline://frame"). At most one runs at a time.
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "desktop/src/capture/geometry.hpp"
#include "desktop/src/core/app.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::overlays {

// The payload for one look: {"frame" (only when frontmost), "frontmost", "gone"}. Frontmost: the first
// window front to back once always-on-top windows are skipped.
Json outline_payload(const std::vector<capture::ScreenWindow>& front_to_back, std::uint32_t target);

// The managed state: the running watcher, if any.
class WatchState {
public:
    using Lister = std::function<std::vector<capture::ScreenWindow>()>;
    using Sender = std::function<void(const std::string& label, const Json& payload)>;

    explicit WatchState(Lister lister) : lister_(std::move(lister)) {}
    ~WatchState();

    // Stops a running watcher (waiting for its thread) and starts one for `target`, reporting to `label`.
    void start(std::string label, std::uint32_t target, Sender send);
    void stop();

private:
    void stop_locked();

    std::mutex mutex_;
    Lister lister_;
    platform::process::OwnedThread watcher_;
};

}  // namespace vx::overlays
