#include "desktop/src/app_windows/kinds.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace vx::app_windows {

const std::array<KindInfo, kKindCount>& kinds() {
    using enum WindowKind;
    static constexpr std::array<KindInfo, kKindCount> table{{
        {home, "home", "home", "windows/home.html", "Vestrolux"},
        {settings, "settings", "settings", "windows/settings.html", "Settings"},
        {studio, "studio", "studio", "index.html", "Vestrolux"},
        {recorder, "recorder", "recorder", "windows/recorder.html", "Vestrolux"},
        {region, "region", "region", "windows/region.html", "Vestrolux Panel"},
        {permissions, "permissions", "permissions", "windows/permissions.html", "Vestrolux"},
        {panel, "panel", "panel", "windows/panel.html", "Vestrolux Panel"},
        {worker, "worker", "worker", "windows/worker.html", "Vestrolux Overlay"},
        {agent, "agent", "agent", "windows/agent.html", "Vestrolux Overlay"},
        {bubble, "bubble", "bubble", "windows/bubble.html", "Vestrolux Panel"},
        {outline, "outline", "outline", "windows/outline.html", "Vestrolux Panel"},
        {picker, "picker", "picker", "windows/picker.html", "Vestrolux Panel"},
        {tray, "tray", "tray", "windows/tray.html", "Vestrolux Panel"},
        {scroll, "scroll", "scroll", "windows/scroll.html", "Vestrolux Panel"},
        {scroll_preview, "scrollPreview", "scroll-preview", "windows/scroll-preview.html", "Vestrolux Panel"},
        {countdown, "countdown", "countdown", "windows/countdown.html", "Vestrolux Panel"},
        {ink, "ink", "ink", "windows/ink.html", "Vestrolux Panel"},
        {camera, "camera", "camera", "windows/camera.html", "Camera only"},
        {update, "update", "update", "windows/update.html", "Software Update"},
        {about, "about", "about", "windows/about.html", "About Vestrolux"},
        {teleprompter, "teleprompter", "teleprompter", "windows/teleprompter.html", "Vestrolux Panel"},
    }};
    return table;
}

const KindInfo& info(WindowKind kind) { return kinds()[static_cast<std::size_t>(kind)]; }

std::optional<WindowKind> parse_kind(std::string_view word) {
    for (const auto& entry : kinds()) {
        if (entry.word == word) return entry.kind;
    }
    return std::nullopt;
}

std::string unknown_kind_text(std::string_view word) {
    std::string expected;
    for (const auto& entry : kinds()) {
        if (!expected.empty()) expected += ", ";
        expected += fmt::format("`{}`", entry.word);
    }
    return fmt::format("unknown variant `{}`, expected one of {}", word, expected);
}

std::string page_address(WindowKind kind, const std::optional<std::string>& query) {
    std::string address = fmt::format("/{}", info(kind).page);
    if (!query || query->empty()) return address;
    auto rest = std::string_view(*query);
    while (rest.starts_with('?')) rest.remove_prefix(1);
    return fmt::format("{}?{}", address, rest);
}

namespace {

std::optional<double> read_number(std::string_view text) {
    if (text.starts_with('+') && text.size() > 1 && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::optional<QueryRect> query_rect(std::string_view query) {
    while (query.starts_with('?')) query.remove_prefix(1);
    std::optional<double> x, y, w, h;
    while (!query.empty()) {
        auto amp = query.find('&');
        auto pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        auto equals = pair.find('=');
        if (equals == std::string_view::npos) continue;
        auto key = pair.substr(0, equals);
        auto value = read_number(pair.substr(equals + 1));
        if (key == "x") x = value;
        else if (key == "y") y = value;
        else if (key == "w") w = value;
        else if (key == "h") h = value;
    }
    if (!x || !y || !w || !h || *w < 1 || *h < 1) return std::nullopt;
    return QueryRect{*x, *y, *w, *h};
}

bool is_main_window(std::string_view label) {
    for (auto main : {"home", "about", "studio", "camera", "update", "settings", "recorder", "permissions"}) {
        if (label == main) return true;
    }
    return false;
}

}  // namespace vx::app_windows
