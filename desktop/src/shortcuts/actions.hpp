#pragma once
// What a shortcut or a tray item does, and Esc as one shared grab for the modes it ends.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/src/core/app.hpp"

namespace vx::shortcuts {

// What the capture, ink, Auto-Scroll and scrolling-capture subsystems lend the shortcuts. They
// register one implementation as a managed state; without it (or for what it leaves as is) every
// state counts as absent: no take, nothing armed, no Auto-Scroll, no scrolling capture.
class CaptureHooks {
public:
    virtual ~CaptureHooks() = default;
    virtual bool take_running() { return false; }
    virtual bool start_pending() { return false; }
    virtual void toggle_pause() {}            // hands the work to the blocking pool; returns at once
    virtual void request_recording_stop() {}
    // The armed ink tool's shortcut action ("draw_pen", "draw_ellipse", "draw_rect"), or none.
    virtual std::optional<std::string> ink_action() { return std::nullopt; }
    virtual void arm_ink_toggle(std::string_view action) { (void)action; }
    virtual void disarm_ink() {}
    virtual bool auto_scroll_running() { return false; }
    virtual void start_auto_scroll_toggle() {}
    virtual void stop_auto_scroll() {}
    // The press router of held shortcuts; false leaves the press to the default routing.
    virtual bool route_press(std::string_view action, bool pressed) {
        (void)action;
        (void)pressed;
        return false;
    }
    // Esc while a scrolling capture runs (after Auto-Scroll and ink had their turn).
    virtual void escape_scroll_capture() {}
    // Esc while the recording countdown holds it: cancels the start.
    virtual void escape_countdown() {}
};

// Every press of a registered shortcut: the press router, else the eight ordinary actions on press.
void on_hold_shortcut(App& app, std::string_view action, bool pressed);
// A shortcut press or a tray click: opens the worker, the studio or the recorder, or acts on the take.
void run_shortcut_action(App& app, std::string_view action);

// Holders of Esc; one grab serves them all and lasts while any holds it.
enum EscapeHolder : std::uint8_t {
    kAutoScroll = 1,
    kInkToggle = 2,
    kScrollCapture = 4,
    kCountdown = 8,  // the recording countdown's cancel key
};

class EscapeHolders {
public:
    std::mutex mutex;
    std::uint8_t held = 0;  // under mutex
};

// Threads other than the main thread; the grab is made on the caller's thread.
void hold_escape(App& app, EscapeHolder holder);
void release_escape(App& app, EscapeHolder holder);
void on_escape(App& app, bool pressed);

}  // namespace vx::shortcuts
