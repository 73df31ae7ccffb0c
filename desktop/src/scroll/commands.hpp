#pragma once
// The scrolling-capture commands the pages call: scroll_start, scroll_stop, scroll_auto.
#include <functional>

#include "desktop/src/core/app.hpp"

namespace vx::scroll {

void bind_scroll_commands(App& app);

// Esc while a capture runs: the first press switches Auto-Scroll off; with it off, the page hears
// `scroll://escape`. For the shortcuts' capture hooks to call.
void escape_scroll_capture(App& app);

// Whether a scrolling capture runs now (the assistant bridge counts it as capture activity).
bool scroll_capture_running(App& app);

// At exit: a capture still running is cancelled and its worker given a moment to end, so no thread
// is left emitting through an application that is going away.
void cancel_scroll_capture(App& app);

// Auto-Scroll of a recording as a managed state, with the settings store's preferences and the shared
// Esc; `recording_running` says whether a take runs unpaused, `tray_check` shows whether a run is on.
void register_auto_scroll(App& app, std::function<bool()> recording_running,
                          std::function<void(bool checked)> tray_check = {});

// The registered Auto-Scroll, for the shortcut, the tray and Esc: whether a run is on (one winding
// down is not), a start in toggle mode, a stop. Without the state nothing runs and nothing happens.
bool auto_scroll_on(App& app);
void start_auto_scroll_toggle(App& app);
void stop_auto_scroll(App& app);

// Spill files a crashed run left in the cache folder; a start-up step.
void remove_leftover_strips(App& app);

}  // namespace vx::scroll
