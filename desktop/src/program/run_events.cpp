/*
 * Marks the run as quitting before asking the shell to exit, so window handlers that run during
 * the exit already see the flag; absent states are skipped.
 */
#include "desktop/src/program/run_events.hpp"

#include "desktop/src/updates/updates.hpp"
#include "platform/shell/shell.hpp"

namespace vx::program {

void request_program_exit(App& app, int code) {
    if (auto run = app.states().find<RunState>()) run->quitting = true;
    updates::note_exit_code(app, code);
    if (auto shell = app.states().find<platform::shell::Shell>()) shell->request_exit(code);
}

bool is_quitting(App& app) {
    auto run = app.states().find<RunState>();
    return run && run->quitting;
}

}  // namespace vx::program
