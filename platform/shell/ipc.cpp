/*
 * Holds the text side of the page protocol: it parses request paths into command and operation
 * names, builds the JSON and script text handed to pages, and decides which addresses count as the
 * app's own. may_call relies on is_app_origin, which relies on app_path, so loosening app_path
 * also widens who may call.
 */
#include "platform/shell/ipc.hpp"
#include "platform/shell/shell.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/text/text.hpp"

namespace vx::platform::shell {

std::string loop_gone_text() { return "runtime error: failed to send message to the webview"; }

CommandFailure shell_failure(std::string text) { return failure(FailureKind::shell, std::move(text)); }

std::optional<std::string> ipc_command(std::string_view path) {
    constexpr std::string_view prefix = "/ipc/";
    if (!path.starts_with(prefix)) return std::nullopt;
    auto name = path.substr(prefix.size());
    // The query is cut before decoding, so an encoded question mark stays in the name: "a%3Fb?x=1"
    // gives "a?b".
    if (auto query = name.find('?'); query != std::string_view::npos) name = name.substr(0, query);
    auto decoded = text::percent_decode(name);
    if (!decoded) return std::nullopt;
    return decoded;
}

std::optional<std::string> shell_operation(std::string_view path) {
    constexpr std::string_view prefix = "/shell/";
    if (!path.starts_with(prefix)) return std::nullopt;
    auto rest = path.substr(prefix.size());
    auto slash = rest.find('/');
    // Exactly two non-empty parts are accepted, the check below refusing a third:
    // "/shell/window/show" gives "window:show", while "/shell/window", "/shell//show" and
    // "/shell/window/" give nothing.
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == rest.size()) return std::nullopt;
    auto area = rest.substr(0, slash);
    auto operation = rest.substr(slash + 1);
    if (operation.find('/') != std::string_view::npos) return std::nullopt;
    return std::string(area) + ":" + std::string(operation);
}

std::string event_envelope(std::string_view event, std::string_view payload_json,
                           std::optional<std::string_view> source) {
    std::string envelope = R"({"event":)";
    envelope += nlohmann::json(event).dump();
    envelope += R"(,"payload":)";
    // Inserted as it stands, so the caller must pass complete JSON text; event and source are
    // plain text and are quoted here. Event "tick" with payload 3 and no source gives
    // {"event":"tick","payload":3,"source":null}.
    envelope += payload_json;
    envelope += R"(,"source":)";
    envelope += source ? nlohmann::json(*source).dump() : "null";
    envelope += '}';
    return envelope;
}

std::string shell_globals_script(std::string_view label, std::optional<std::string_view> media_origin,
                                 std::optional<std::string_view> accent) {
    nlohmann::ordered_json globals;
    globals["label"] = label;
    // A missing value is written as null, so the key is present either way.
    globals["mediaOrigin"] = media_origin ? nlohmann::ordered_json(*media_origin) : nlohmann::ordered_json(nullptr);
    globals["accent"] = accent ? nlohmann::ordered_json(*accent) : nlohmann::ordered_json(nullptr);
    // The JSON writer escapes quotes and control characters; "</" cannot end a script element here
    // because this text is a user script, never part of a document.
    return "window.__vxShell = " + globals.dump() + ";";
}

std::optional<std::string> app_path(std::string_view url) {
    if (!url.starts_with(kAppOrigin)) return std::nullopt;
    auto rest = url.substr(kAppOrigin.size());
    if (rest.empty()) return std::string("/");
    if (rest.front() != '/') return std::nullopt;  // a port, a longer host name, or user information
    // A query stays in the result, so a caller that wants the bare path must cut it.
    return std::string(rest);
}

bool is_app_origin(std::string_view url) { return app_path(url).has_value(); }

bool may_call(std::optional<std::string_view> view_address, std::optional<std::string_view> origin_header) {
    // The view's address may carry a path, but the header must equal the origin exactly; a missing
    // header compares unequal and is refused.
    return view_address && is_app_origin(*view_address) && origin_header == kAppOrigin;
}

std::string_view content_type_for(std::string_view file_name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> types{{
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".bmp", "image/bmp"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".mp4", "video/mp4"},
        {".mov", "video/quicktime"},
        {".webm", "video/webm"},
        {".m4a", "audio/mp4"},
        {".mp3", "audio/mpeg"},
        {".wav", "audio/wav"},
        {".json", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".html", "text/html; charset=utf-8"},
        {".css", "text/css"},
        {".js", "text/javascript"},
        {".woff2", "font/woff2"},
        {".ogg", "audio/ogg"},
        {".aac", "audio/aac"},
    }};
    auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    // The last dot decides and case is ignored: "Clip.MP4" gives video/mp4, while "a.tar.gz" looks
    // up ".gz" and gets the fallback.
    auto extension = text::to_lower_ascii(file_name.substr(dot));
    for (const auto& [ext, type] : types) {
        if (ext == extension) return type;
    }
    return "application/octet-stream";
}

}  // namespace vx::platform::shell
