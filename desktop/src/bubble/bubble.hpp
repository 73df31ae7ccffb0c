#pragma once
// The camera bubble's native side: deciding whether the bubble is wanted, telling every page
// ("bubble://wanted"), opening it when wanted and missing, and moving it onto the recorded display for
// a take and back afterwards. The core never closes the bubble: its page acts on the verdict.
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/geometry/geometry.hpp"
#include "desktop/src/core/app.hpp"

namespace vx::bubble {

inline constexpr std::string_view kLabel = "bubble";

// What the bubble asks of the take; the program lends it, as the recording is not the bubble's to name.
struct TakeFacts {
    std::function<bool()> recording;         // running, paused, or a start pending
    std::function<bool()> camera_recording;  // the pending, running or saving take films the camera
};

// The managed state: the labels of pages that set the bubble up, and where the bubble was before a
// take moved it. Each behind its own lock, never held across a window operation or an event.
class BubbleState {
public:
    explicit BubbleState(TakeFacts facts) : facts_(std::move(facts)) {}

    void set_up(std::string_view label, bool open);
    bool any_setting_up(const std::set<std::string, std::less<>>& open_labels) const;

    void remember(Point position);
    std::optional<Point> take_remembered();

    const TakeFacts& facts() const { return facts_; }

private:
    TakeFacts facts_;
    mutable std::mutex labels_lock_;
    std::set<std::string, std::less<>> setup_labels_;
    std::mutex position_lock_;
    std::optional<Point> return_position_;
};

// The state, and the new-window listener: a home, studio, recorder, region or camera window changes
// the verdict.
void register_bubble_states(App& app, TakeFacts facts);
// After the store opened: a written capture-preferences key announces the verdict again.
void watch_capture_prefs(App& app);
void bind_bubble_commands(App& app);

bool camera_bubble_wanted(App& app);
void sync_camera_bubble(App& app);
// `target` is the recorded surface's frame in logical pixels. Runs on the pool; logs its failures.
void move_bubble_to_recorded_display(App& app, Rect target);
void restore_camera_bubble(App& app);

// A window other than the bubble was destroyed: its setting-up mark goes, and a quarter of a second
// later (once the shell has let the window go) the verdict is announced again.
void on_window_destroyed(App& app, std::string_view label);

}  // namespace vx::bubble
