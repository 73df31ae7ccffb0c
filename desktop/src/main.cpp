/*
 * Assembles the app and exits with 0, running no event loop.
 */
#include "lib/app.hpp"
#include "lib/assembly/assembly.hpp"

#include "common/log/log.hpp"

int main() {
    auto paths = vx::AppPaths::from_environment();
    // The log folder comes from `paths`, so those are worked out first.
    vx::log::init({.folder = paths.logs, .file_stem = "vestrolux"});
    vx::App app(paths);
    vx::register_states(app);
    vx::bind_commands(app);
    vx::log::get("vestrolux_lib")->info("app: assembled; the window shell is not part of this build yet");
    return 0;
}
