#pragma once
// Page command calls as the shell hands them over (an HTTP request from a window) turned into calls of
// the dispatch, and the dispatch's replies turned back into HTTP answers.
#include <expected>

#include "desktop/src/core/app.hpp"
#include "platform/shell/embedder.hpp"

namespace vx::program {

// A JSON body is the named arguments (an empty body is no arguments); any other body is raw bytes
// with the request's `x-` headers.
std::expected<CommandCall, ShellRejection> read_command_request(platform::shell::CommandRequest request);

// 200 JSON or raw bytes; 400 with a `CommandFailure` object, or the shell's own refusal as plain text.
platform::shell::CommandAnswer http_answer(const Reply& reply);

// Every page call goes to the app's dispatch; an unreadable one is refused with the shell's text.
platform::shell::CommandHandler command_handler(App& app);

}  // namespace vx::program
