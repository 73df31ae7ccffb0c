#pragma once
// The page <-> shell wire forms, free of GTK so they are tested on their own: request paths, the event
// envelope, the start-of-document globals, and origin checks.
#include <optional>
#include <string>
#include <string_view>

namespace vx::platform::shell {

// "/ipc/<command>" → the command name.
std::optional<std::string> ipc_command(std::string_view path);
// "/shell/<area>/<operation>" → "<area>:<operation>".
std::optional<std::string> shell_operation(std::string_view path);

// {"event", "payload", "source"} as JSON text; the source is null for native events. `payload_json`
// is the text of one JSON value, placed as it is.
std::string event_envelope(std::string_view event, std::string_view payload_json,
                           std::optional<std::string_view> source);

// `window.__vxShell = {...};` with the label, the media origin and the accent, written by the JSON writer.
std::string shell_globals_script(std::string_view label, std::optional<std::string_view> media_origin,
                                 std::optional<std::string_view> accent);

// Whether `url` is on the app origin `vestrolux://localhost` (no user, no port).
bool is_app_origin(std::string_view url);

// Whether a request to `/ipc/` or `/shell/` may call: the web view that sent it shows a page of the app
// origin (`view_address`), and the request itself says it comes from that origin (`origin_header`). A
// sandboxed frame inside an app page sends "null"; any other frame its own origin.
bool may_call(std::optional<std::string_view> view_address, std::optional<std::string_view> origin_header);

// The path and query part of an app-origin address; nullopt for any other address.
std::optional<std::string> app_path(std::string_view url);

// The content type the asset protocol answers for a file, by its extension.
std::string_view content_type_for(std::string_view file_name);

}  // namespace vx::platform::shell
