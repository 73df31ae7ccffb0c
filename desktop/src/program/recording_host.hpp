#pragma once
// The recording in the running program: its managed states (the capture state and the service
// that holds the take's parts), the answers it lends updates, the assistant bridge and the
// shortcuts, its commands, and what the exit does with a take still running.
#include <functional>

#include "desktop/src/core/app.hpp"

namespace vx::recording {

// What the recording's shortcut hooks and busy answers need of the scrolling module (its capture and
// Auto-Scroll of a take), which the program puts together; any may be left empty (no such feature).
struct ScrollingCaptureLink {
    std::function<void()> escape;
    std::function<bool()> running;
    std::function<bool()> auto_scroll_running;
    std::function<void()> start_auto_scroll;  // in toggle mode: the shortcut and the tray item both toggle
    std::function<void()> stop_auto_scroll;
};

void register_recording_states(App& app, ScrollingCaptureLink scrolling = {});
void bind_recording_commands(App& app);
// At exit: a countdown is cancelled, a starting take is waited for, a running take is finished into
// its plain file, and a save in progress is waited for; each wait has a deadline.
void finish_recording_at_exit(App& app);

}  // namespace vx::recording
