#pragma once
// vx-cmd <command> [<json-arguments>] [--body <file>|-] [--header <x-name>=<value>]...
//
// Prints a JSON answer or raw answer bytes on stdout and exits 0. A command failure (JSON) or the
// shell's plain-text refusal goes to stderr with exit 1; usage problems exit 2. Every event the
// command emits is a line "event <name> <json-payload>" on stderr.
//
// vx-cmd --table
//
// Prints the command table as a JSON array, one object per command: "name", "owner", "mode" ("sync",
// "async"), "input" ("named", "raw"), "output" ("json", "raw"), "args" ([{"key", "type",
// "required"}]) and "headers" (the `x-` headers a raw-body command reads).
#include <functional>

#include "desktop/src/core/app.hpp"

namespace vx::harness {

// `extra` binds further bodies after the program's own (the harness's own tests use it).
int run(int argc, char** argv, const std::function<void(App&)>& extra = {});

// Test bodies bound before the program's own, for commands whose owner keeps a body that is already
// bound (the harness's own tests put echo bodies on the encoder commands). Call before `run`.
void bind_first(std::function<void(App&)> first);

// The environment's folders, with log lines going to the log file only: stdout carries answers.
AppPaths headless_paths();

// The program's own set-up without windows, so commands find their states as they would there;
// events go to `events`, and `extra` binds further bodies after the program's own. False, with the
// reason on stderr, when set-up failed.
bool start_headless(App& app, EventSink& events, const std::function<void(App&)>& extra);

}  // namespace vx::harness
