#pragma once
// How the program ends: only when it asks for it itself (Quit, a restart, a signal), never because its
// last window closed.
#include <atomic>

#include "desktop/src/core/app.hpp"

namespace vx::program {

// The run's own state, managed like any other so that whatever holds the app handle reaches it.
struct RunState {
    // Set once an exit with a code has been asked for; never cleared. Windows closing during the exit
    // read it, so they neither bring the home window back nor show the close hint.
    std::atomic<bool> quitting{false};
};

// The exit code that asks for the program to start again.
inline constexpr int kRestartCode = 2147483647;

// Sets `quitting` and ends the event loop with `code`; the exit sequence then runs.
void request_program_exit(App& app, int code);

// Whether the exit has begun; false before the run state exists.
bool is_quitting(App& app);

}  // namespace vx::program
