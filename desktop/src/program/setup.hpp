#pragma once
// The set-up sequence that runs once when the application is ready, and the exit sequence that runs
// when the event loop ends. Each is a fixed, ordered table of steps; every module adds its own step
// in its place.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/core/app.hpp"

namespace vx::program {

struct StartContext {
    std::vector<std::string> args;              // process arguments without the program's own path
    std::optional<std::filesystem::path> cwd;   // absent when the current folder cannot be determined
    // False in the command harness: steps that show windows, the tray or take shortcuts are skipped.
    bool with_windows = true;
};

// Runs every step in order. A fatal step's failure ends set-up and is answered; the program then
// stops with "Failed to setup app: {message}". Logged steps write their own line and set-up goes on.
Result<void> setup_app(App& app, const StartContext& start);

// Runs the exit steps in order; none of them can stop the others.
void run_exit_sequence(App& app);

}  // namespace vx::program
