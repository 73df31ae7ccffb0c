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

// Points updates at VX_TEST_SERVER with the key VX_TEST_UPDATER_KEY when they are set.
void use_test_update_server(App& app);

}  // namespace vx::harness
