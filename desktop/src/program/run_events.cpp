#include "desktop/src/program/run_events.hpp"

#include "platform/shell/shell.hpp"

namespace vx {

void request_program_exit(App& app, int code) {
    quitting = true;
    if (auto shell = app.states().find<platform::shell::Shell>()) shell->request_exit(code);
}

}  // namespace vx
