#pragma once
// vx-cmd --session [<file>...]: one program start for a sequence of calls, read line by line from stdin (test only).
//
//   [@label] <command> [--header <x-name>=<value>]... [--body <file>] [--save <file>] [<json-arguments>] [&]
//   sleep <ms>
//   wait                              answers still out
//   wait <event> <text> <seconds>     an event of that name whose payload holds <text>, after the last one waited for
//   picked <folder>                   the person picked this folder in a folder dialog
//   # a comment
//
// A call waits for its answer unless it ends in "&". Every answer and event is one line on stdout,
// "<ms> answer|raw|failure|rejected <command> …" or "<ms> event <name> <payload>", <ms> counted from
// the start; a raw answer shows its length and its first 256 bytes as a JSON string (and with `--save`
// is written whole to that file before its line is printed). At the end of input the session
// waits for answers still out and runs the exit sequence. Exits 1 when a wait timed out, 2 on a line it cannot read.
#include <functional>
#include <string>
#include <vector>

#include "desktop/src/core/app.hpp"

namespace vx::harness {

// `files`: the program was opened with these (relative to the working folder), as from a desktop.
int run_session(const std::function<void(App&)>& extra, const std::vector<std::string>& files = {});

}  // namespace vx::harness
