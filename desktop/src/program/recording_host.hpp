#pragma once
// The recording in the running program: its managed states (the capture state and the service
// that holds the take's parts), the answers it lends updates, the assistant bridge and the
// shortcuts, its commands, and what the exit does with a take still running.
#include <functional>

#include "desktop/src/core/app.hpp"

namespace vx::recording {

// What the recording's shortcut hooks and busy answers need of the scrolling capture, which the
// program puts together; both may be left empty (no scrolling capture).
struct ScrollingCaptureLink {
    std::function<void()> escape;
    std::function<bool()> running;
};

void register_recording_states(App& app, ScrollingCaptureLink scrolling = {});
void bind_recording_commands(App& app);
// At exit: a countdown is cancelled, a starting take is waited for, a running take is finished into
// its plain file, and a save in progress is waited for; each wait has a deadline.
void finish_recording_at_exit(App& app);

}  // namespace vx::recording
