#pragma once
// Live ink: while a take runs unpaused, see-through drawing layers lie over the monitors the take
// records. Holding a draw shortcut (or choosing a draw item of the tray) arms them: they take the
// mouse and draw with the person's pen; disarming gives the mouse back to the windows below. Each
// finished shape is kept as a mark in the take's telemetry, never drawn into the video.
//
// `Ink` is the managed state. What it needs of windows, the tray, the store and the running take it
// asks of an `InkHost` the program lends it; a held shortcut whose release the key grab never reported
// is caught by the "ink-watch" thread, which polls the modifier keys.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/geometry/geometry.hpp"
#include "common/result/result.hpp"
#include "desktop/src/ink/pen.hpp"
#include "desktop/src/ink/stroke.hpp"
#include "desktop/src/telemetry/side_file.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::ink {

using Clock = std::chrono::steady_clock;

class InkHost {
public:
    virtual ~InkHost() = default;
    // Windows. Failures of the mouse setting, of events and of closing are the host's to drop.
    virtual bool window_exists(std::string_view label) = 0;
    virtual void set_ignore_mouse(std::string_view label, bool ignore) = 0;
    virtual void send(std::string_view label, std::string_view event, std::string_view payload_json) = 0;
    virtual Result<void> open_layer(std::string_view label, const std::string& query) = 0;
    virtual void close_layer(std::string_view label) = 0;
    virtual std::vector<Rect> monitors() = 0;  // desktop coordinates, the display's own order
    // Whether a compositing manager runs: without one a see-through window paints its monitor black.
    virtual bool composited() = 0;
    // The raw text of the capture preferences, none when absent or unreadable.
    virtual std::optional<std::string> capture_prefs() = 0;
    virtual void tray_checks(std::optional<InkTool> tool) = 0;
    // The armed mode changed: Esc is to be held for the ink exactly while it is armed in toggle mode.
    virtual void escape_changed() = 0;

    // The running take: its name (none when no take runs), the surface its telemetry records (none
    // without telemetry) and its take clock (none while paused or without telemetry).
    virtual std::optional<std::string> take_name() = 0;
    virtual std::optional<Rect> recorded_surface() = 0;
    virtual std::optional<std::uint64_t> take_time() = 0;
    // Under the telemetry log's lock: `build` is given the surface and answers the mark to append.
    using MarkBuilder = std::function<std::optional<telemetry::InkMark>(const Rect& surface)>;
    virtual void record_mark(const MarkBuilder& build) = 0;
    // The pointer telemetry marks the clicks it logs while this is set.
    virtual void pointer_ink(bool armed) = 0;
};

struct Armed {
    InkTool tool;
    HoldMode mode;
    friend bool operator==(const Armed&, const Armed&) = default;
};

// What a press or release of a draw shortcut does, given how the ink is armed now.
enum class PressStep { nothing, arm_hold, disarm };
PressStep route_draw_key(std::optional<Armed> armed, InkTool tool, bool pressed);

// One poll of the held-key watchdog. `quiet_since` is the moment since which no modifier was seen down.
inline constexpr auto kWatchPoll = std::chrono::milliseconds(50);
inline constexpr auto kReleaseMissedAfter = std::chrono::milliseconds(250);
enum class WatchStep { keep, disarm };
WatchStep poll_held_keys(std::optional<Clock::time_point>& quiet_since, bool modifier_down, Clock::time_point now);

class Ink {
public:
    using ModifierProbe = std::function<bool()>;  // true while any modifier key is down
    using Now = std::function<Clock::time_point()>;

    Ink(std::shared_ptr<InkHost> host, ModifierProbe modifier_down, Now now = Clock::now);
    ~Ink();
    Ink(const Ink&) = delete;
    Ink& operator=(const Ink&) = delete;

    void arm(InkTool tool, HoldMode mode);
    void disarm();
    std::optional<InkTool> state();
    std::optional<Armed> armed();
    // A draw shortcut's press or release (true when the action is a draw action and was handled).
    bool on_draw_key(std::string_view action, bool pressed);
    // A tray draw item: the armed tool disarms, any other arms in toggle mode.
    void toggle(InkTool tool);

    // The take runs unpaused (true), or pauses or ends (false).
    void open_layers(bool on);
    std::map<std::string, Rect> layers();

    void stroke_begin();
    // The failure (kind "invalid") when `label` is no drawing layer or the stroke is no shape.
    Result<void> stroke(std::string_view label, const Stroke& stroke);

    // Ends the watchdog thread; later armings in hold mode go unwatched.
    void stop();

private:
    void watch(const std::stop_token& stop);
    void ensure_watch();
    void open_layers_now();

    std::shared_ptr<InkHost> host_;
    ModifierProbe modifier_down_;
    Now now_;

    std::mutex mutex_;  // every field below; never held while calling the host
    std::condition_variable_any changed_;
    std::optional<Armed> armed_;
    std::uint64_t generation_ = 0;
    bool active_ = false;
    std::map<std::string, Rect> layers_;
    std::optional<std::uint64_t> stroke_start_;
    std::optional<std::string> warned_take_;  // the take already told it gets no layer
    bool stopped_ = false;
    std::mutex watcher_lock_;  // the watcher itself, taken before `mutex_` when both are
    platform::process::OwnedThread watcher_;
};

}  // namespace vx::ink
