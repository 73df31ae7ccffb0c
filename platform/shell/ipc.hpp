#pragma once
// The page <-> shell wire forms, free of GTK so they are tested on their own: reading a command
// request, answering it over HTTP, the event envelope, the start-of-document globals, and origin checks.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/src/core/dispatch.hpp"

namespace vx::shell {

struct HttpAnswer {
    int status = 200;
    std::string content_type;
    std::string body;
};

// 200 JSON or raw bytes; 400 with a `CommandFailure` object, or the shell's own refusal as plain text.
HttpAnswer http_answer(const Reply& reply);

// "/ipc/<command>" → the command name.
std::optional<std::string> ipc_command(std::string_view path);
// "/shell/<area>/<operation>" → "<area>:<operation>".
std::optional<std::string> shell_operation(std::string_view path);

// A command call from its request: a JSON body is the named arguments (an empty body is no arguments),
// any other body is raw bytes with the request's `x-` headers. `headers` names are lower-case.
std::expected<CommandCall, ShellRejection> read_command_request(std::string name, std::string_view content_type,
                                                               const Headers& headers, std::string body,
                                                               std::string label);

// {"event", "payload", "source"} as JSON text; the source is null for native events. `payload_json`
// is the text of one JSON value, placed as it is.
std::string event_envelope(std::string_view event, std::string_view payload_json,
                           std::optional<std::string_view> source);

// `window.__vxShell = {...};` with the label, the media origin and the accent, written by the JSON writer.
std::string shell_globals_script(std::string_view label, std::optional<std::string_view> media_origin,
                                 std::optional<std::string_view> accent);

// Whether `url` is on the app origin `vestrolux://localhost` (no user, no port).
bool is_app_origin(std::string_view url);

// The path and query part of an app-origin address; nullopt for any other address.
std::optional<std::string> app_path(std::string_view url);

// The content type the asset protocol answers for a file, by its extension.
std::string_view content_type_for(std::string_view file_name);

}  // namespace vx::shell
