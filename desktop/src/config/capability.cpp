// The one capability: which windows it covers, which shell operations their pages may call, and the
// addresses the opener may hand to the system.
#include <algorithm>
#include <array>
#include <cctype>

#include "common/text/text.hpp"
#include "desktop/src/config/config.hpp"

namespace vx::config {
namespace {

// Exactly the labels the window builder gives; `*` is the per-display suffix.
constexpr std::array<std::string_view, 21> kWindows{
    "about",          "agent",    "bubble",      "camera",       "countdown", "home",     "ink-*",
    "outline",        "panel",    "permissions", "picker-*",     "recorder",  "region-*", "scroll",
    "scroll-preview", "settings", "studio",      "teleprompter", "tray",      "update",   "worker",
};

// Every grant holds for all the windows above alike. Sorted, so a lookup is a binary search.
constexpr auto kOperations = [] {
    std::array<std::string_view, 114> operations{
        // application
        "app:version",
        "app:name",
        "app:identifier",
        "app:shell_version",
        "app:bundle_type",
        "app:supports_multiple_windows",
        "app:register_listener",
        "app:remove_listener",
        // start at login
        "autostart:enable",
        "autostart:disable",
        "autostart:is_enabled",
        // clipboard: writing only; reading goes through the program's own commands
        "clipboard:write_text",
        "clipboard:write_image",
        // dialogs (a message box with the page's buttons also asks questions)
        "dialog:message",
        "dialog:open",
        "dialog:save",
        // events
        "event:listen",
        "event:unlisten",
        "event:emit",
        "event:emit_to",
        // images
        "image:new",
        "image:from_bytes",
        "image:from_path",
        "image:rgba",
        "image:size",
        // logging
        "log:write",
        // menus
        "menu:new",
        "menu:create_default",
        "menu:get",
        "menu:append",
        "menu:prepend",
        "menu:insert",
        "menu:remove",
        "menu:remove_at",
        "menu:items",
        "menu:text",
        "menu:set_text",
        "menu:is_enabled",
        "menu:set_enabled",
        "menu:is_checked",
        "menu:set_checked",
        "menu:set_icon",
        "menu:set_accelerator",
        "menu:popup",
        "menu:set_as_app_menu",
        "menu:set_as_window_menu",
        "menu:set_as_app_windows_menu",
        "menu:set_as_app_help_menu",
        // opener (open_url only inside the address scope)
        "opener:open_url",
        "opener:reveal_item_in_dir",
        // paths
        "path:resolve_directory",
        "path:resolve",
        "path:normalize",
        "path:join",
        "path:dirname",
        "path:extname",
        "path:basename",
        "path:is_absolute",
        // shell resources
        "resources:close",
        // tray
        "tray:new",
        "tray:get_by_id",
        "tray:remove_by_id",
        "tray:set_icon",
        "tray:set_icon_as_template",
        "tray:set_icon_with_as_template",
        "tray:set_menu",
        "tray:set_show_menu_on_left_click",
        "tray:set_temp_dir_path",
        "tray:set_title",
        "tray:set_tooltip",
        "tray:set_visible",
        // webviews
        "webview:get_all_webviews",
        "webview:position",
        "webview:size",
        "webview:toggle_devtools",
        // windows: reading
        "window:get_all_windows",
        "window:activity_name",
        "window:scene_identifier",
        "window:available_monitors",
        "window:current_monitor",
        "window:primary_monitor",
        "window:monitor_from_point",
        "window:cursor_position",
        "window:scale_factor",
        "window:inner_position",
        "window:outer_position",
        "window:inner_size",
        "window:outer_size",
        "window:title",
        "window:theme",
        // windows: asking
        "window:is_always_on_top",
        "window:is_closable",
        "window:is_decorated",
        "window:is_enabled",
        "window:is_focused",
        "window:is_fullscreen",
        "window:is_maximizable",
        "window:is_maximized",
        "window:is_minimizable",
        "window:is_minimized",
        "window:is_resizable",
        "window:is_visible",
        // windows: acting (creating windows, size limits, stacking and decorations are commands' work)
        "window:show",
        "window:hide",
        "window:minimize",
        "window:close",
        "window:destroy",
        "window:set_focus",
        "window:set_position",
        "window:set_size",
        "window:set_progress_bar",
        "window:start_dragging",
        "window:dragged_uris",
        "window:toggle_maximize",
    };
    std::ranges::sort(operations);
    return operations;
}();

struct Address {
    std::string scheme;  // lower case
    std::string host;    // lower case, without user information and port
    bool has_port = false;
};

// Splits "scheme://[user@]host[:port]/…" far enough to judge it. Refuses what a browser and this
// parser could read differently: control characters, spaces, backslashes, and ports that are not digits.
std::optional<Address> parse_address(std::string_view url) {
    if (std::ranges::any_of(url, [](unsigned char c) { return c <= 0x20 || c == 0x7f || c == '\\'; }))
        return std::nullopt;
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    Address address{text::to_lower_ascii(url.substr(0, colon))};
    if (!std::ranges::all_of(address.scheme, [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        }))
        return std::nullopt;
    const auto rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) return address;

    auto authority = rest.substr(2);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    if (authority.starts_with('[')) return std::nullopt;  // IPv6 literals are not in the scope
    if (const auto port_colon = authority.find(':'); port_colon != std::string_view::npos) {
        const auto port = authority.substr(port_colon + 1);
        if (port.empty() || port.size() > 5 || !std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        address.has_port = true;
        authority = authority.substr(0, port_colon);
    }
    address.host = text::to_lower_ascii(authority);
    return address;
}

}  // namespace

std::span<const std::string_view> capability_windows() { return kWindows; }
std::span<const std::string_view> granted_operations() { return kOperations; }

bool label_matches(std::string_view pattern, std::string_view label) {
    const auto star = pattern.find('*');
    if (star == std::string_view::npos) return pattern == label;
    const auto head = pattern.substr(0, star);
    const auto tail = pattern.substr(star + 1);
    if (!label.starts_with(head)) return false;
    // Try every split so that later stars also match any run.
    for (std::size_t at = head.size(); at <= label.size(); ++at)
        if (label_matches(tail, label.substr(at))) return true;
    return false;
}

bool operation_granted(std::string_view operation, std::string_view label) {
    if (!std::ranges::binary_search(kOperations, operation)) return false;
    return std::ranges::any_of(kWindows, [&](std::string_view pattern) { return label_matches(pattern, label); });
}

bool opener_allows(std::string_view url) {
    const auto address = parse_address(url);
    if (!address) return false;
    if (address->scheme == "mailto") return url.size() > std::string_view("mailto:").size();
    const bool has_authority = url.substr(address->scheme.size() + 1).starts_with("//");
    if (!has_authority || address->host.empty()) return false;
    if (address->scheme == "https") return true;
    if (address->scheme == "http") return address->host == "127.0.0.1" || address->host == "localhost";
    return false;
}

}  // namespace vx::config
