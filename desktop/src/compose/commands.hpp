#pragma once
// The pages' compose sessions: the five `compose_*` commands, and the ends of sessions that their
// page can no longer close (its window destroyed, its page loaded again, the program's exit).
#include <string_view>

#include "desktop/src/compose/session.hpp"
#include "desktop/src/core/app.hpp"

namespace vx::compose {

void register_compose_states(App& app);
void bind_compose_commands(App& app);
// The window's sessions end on the blocking pool.
void close_window_sessions(App& app, std::string_view label);
// Every session ends, its thread joined.
void close_sessions_at_exit(App& app);

}  // namespace vx::compose
