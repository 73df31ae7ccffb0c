#pragma once
// Voice-over in the running program: the `Takes` state, the start and stop commands, and what a
// closing studio and the program's exit do with a take still recording (throw it away).
#include <string>

#include "desktop/src/core/app.hpp"

namespace vx::voice_over {

void register_voice_over_states(App& app);
void bind_voice_over_commands(App& app);
// The studio's take is thrown away on the blocking pool when the studio window is destroyed.
void on_window_destroyed(App& app, const std::string& label);
// Every recording take is thrown away, one window after another; opening takes are left to end.
void discard_voice_overs_at_exit(App& app);

}  // namespace vx::voice_over
