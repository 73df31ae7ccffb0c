/*
 * Holds one table row per window kind and answers questions from it: a kind's row, the kind behind
 * a command word or a window label, and the address of its page. Row order matters, because info
 * uses the enum value as an index, while the searches by word and label walk the rows and compare
 * exactly. The query helpers work on the text after a page address: page_address attaches it, and
 * query_rect reads a rectangle from it. Unknown words, unknown labels and unreadable rectangles
 * come back as an empty optional, not as an error.
 */
#include "desktop/src/app_windows/kinds.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace vx::app_windows {

// A new kind needs its row at the position of its enum value. Words and labels must stay unique,
// since the searches stop at the first match.
const std::array<KindInfo, kKindCount>& kinds() {
    using enum WindowKind;
    using enum Placement;
    using enum Trait;
    // Kept apart from the single traits because some rows take only one of the two: camera is a
    // main window without being listed, and tray is listed without being a main window.
    constexpr Traits main_and_listed = main_window | handle_listed;
    // Shared by the update and about rows, which add their own traits to it.
    constexpr Traits fixed_dialog = fixed_size | no_minimize | undecorated;
    // Shared by the worker and agent rows, both of which are 1 by 1 in size.
    constexpr Traits hidden_page = no_taskbar | fixed_size | undecorated | unthrottled | left_alone;
    // Static, because callers keep references into the table after this function returns, as info
    // does. More rows than kKindCount would not compile.
    static constexpr std::array<KindInfo, kKindCount> table{{
        {home,
         "home",
         "home",
         "windows/home.html",
         "Vestrolux",
         centred,
         Size{540, 700},
         {},
         {},
         fixed_size | undecorated | main_and_listed | solid_background},
        {settings,
         "settings",
         "settings",
         "windows/settings.html",
         "Settings",
         settings_area,
         Size{960, 800},
         Size{800, 600},
         {},
         on_pointer_monitor | main_and_listed | solid_background},
        {studio,
         "studio",
         "studio",
         "index.html",
         "Vestrolux",
         centred,
         Size{1440, 900},
         Size{1024, 680},
         {},
         unthrottled | keeps_same_page | main_and_listed | solid_background},
        {recorder,
         "recorder",
         "recorder",
         "windows/recorder.html",
         "Vestrolux",
         centred,
         Size{1100, 760},
         Size{900, 640},
         {},
         returns_home | main_and_listed},
        {region,
         "region",
         "region",
         "windows/region.html",
         kPanelTitle,
         query_or_maximized,
         {},
         {},
         {},
         kOverlay | fullscreen | catches_clicks | reframed_on_reopen | always_excluded},
        {permissions,
         "permissions",
         "permissions",
         "windows/permissions.html",
         "Vestrolux",
         centred,
         Size{560, 640},
         {},
         {},
         fixed_size | main_and_listed},
        {panel,
         "panel",
         "panel",
         "windows/panel.html",
         kPanelTitle,
         bottom_centre,
         Size{280, 38},
         {},
         {},
         kOverlay | no_focus | non_activating | always_excluded},
        {worker,
         "worker",
         "worker",
         "windows/worker.html",
         kOverlayTitle,
         shell_default,
         Size{1, 1},
         {},
         {},
         hidden_page},
        {agent, "agent", "agent", "windows/agent.html", kOverlayTitle, shell_default, Size{1, 1}, {}, {}, hidden_page},
        {bubble,
         "bubble",
         "bubble",
         "windows/bubble.html",
         kPanelTitle,
         saved_bubble,
         Size{200, 200},
         {},
         kBubbleKey,
         kOverlay | all_workspaces | non_activating | left_alone | always_excluded},
        {outline,
         "outline",
         "outline",
         "windows/outline.html",
         kPanelTitle,
         query_frame,
         Size{1, 1},
         {},
         {},
         kOverlay | frame_only | click_through | reframed_on_reopen | always_excluded},
        {picker,
         "picker",
         "picker",
         "windows/picker.html",
         kPanelTitle,
         query_frame,
         Size{1, 1},
         {},
         {},
         kOverlay | fullscreen | reframed_on_reopen | always_excluded},
        {tray,
         "tray",
         "tray",
         "windows/tray.html",
         kPanelTitle,
         tray_corner,
         Size{260, 248},
         {},
         {},
         kOverlay.without(no_shadow) | on_pointer_monitor | follows_pointer | handle_listed},
        {scroll,
         "scroll",
         "scroll",
         "windows/scroll.html",
         kPanelTitle,
         query_frame,
         Size{280, 38},
         {},
         {},
         kOverlay | no_focus | reframed_on_reopen | always_excluded},
        {scroll_preview,
         "scrollPreview",
         "scroll-preview",
         "windows/scroll-preview.html",
         kPanelTitle,
         query_frame,
         Size{162, 240},
         {},
         {},
         kOverlay | no_focus | click_through | reframed_on_reopen | always_excluded},
        {countdown,
         "countdown",
         "countdown",
         "windows/countdown.html",
         kPanelTitle,
         query_frame,
         Size{260, 260},
         {},
         {},
         kOverlay | no_focus | click_through | always_excluded},
        {ink,
         "ink",
         "ink",
         "windows/ink.html",
         kPanelTitle,
         query_frame,
         Size{1, 1},
         {},
         {},
         kOverlay | no_focus | click_through | always_excluded},
        {camera,
         "camera",
         "camera",
         "windows/camera.html",
         "Camera only",
         saved_camera,
         {},
         Size{640, 420},
         kCameraKey,
         returns_home | main_window | solid_background},
        {update,
         "update",
         "update",
         "windows/update.html",
         "Software Update",
         centred,
         Size{440, 160},
         {},
         {},
         fixed_dialog | no_close | quiet_by_query | main_and_listed | solid_background},
        {about,
         "about",
         "about",
         "windows/about.html",
         "About Vestrolux",
         centred,
         Size{300, 300},
         {},
         {},
         fixed_dialog | main_and_listed},
        {teleprompter,
         "teleprompter",
         "teleprompter",
         "windows/teleprompter.html",
         kPanelTitle,
         saved_teleprompter,
         {},
         Size{320, 96},
         kTeleprompterKey,
         kOverlay.without(fixed_size) | no_focus | all_workspaces | on_pointer_monitor | non_activating | left_alone |
             always_excluded},
    }};
    return table;
}

// The index is not checked, so the value must be a real enumerator. The row for home comes first
// and must therefore have the value 0.
const KindInfo& info(WindowKind kind) { return kinds()[static_cast<std::size_t>(kind)]; }

// Matches the command word, which can differ from the label: "scrollPreview" is found here, but
// "scroll-preview" is not. Case matters, and an empty word matches no row.
std::optional<WindowKind> parse_kind(std::string_view word) {
    for (const auto& entry : kinds()) {
        if (entry.word == word) return entry.kind;
    }
    return std::nullopt;
}

// Lists the words in table order, so the text follows the table when a kind is added. The word "x"
// gives: unknown variant `x`, expected one of `home`, `settings`, and so on.
std::string unknown_kind_text(std::string_view word) {
    std::string expected;
    for (const auto& entry : kinds()) {
        if (!expected.empty()) expected += ", ";
        expected += fmt::format("`{}`", entry.word);
    }
    return fmt::format("unknown variant `{}`, expected one of {}", word, expected);
}

// The query may come with or without its question mark. For region, both "x=1" and "?x=1" give
// "/windows/region.html?x=1", and an absent or empty query gives the bare address.
std::string page_address(WindowKind kind, const std::optional<std::string>& query) {
    std::string address = fmt::format("/{}", info(kind).page);
    if (!query || query->empty()) return address;
    // A view into the caller's string, so trimming the front copies nothing.
    auto rest = std::string_view(*query);
    while (rest.starts_with('?')) rest.remove_prefix(1);
    return fmt::format("{}?{}", address, rest);
}

namespace {

std::optional<double> read_number(std::string_view text) {
    // from_chars does not accept a leading plus, so one is dropped here. In "+-5" and "++5" it
    // stays, which makes them fail below.
    if (text.starts_with('+') && text.size() > 1 && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "12px" is refused, and so is an empty value. from_chars
    // also accepts "inf" and "nan", hence the test for a finite number.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

// Values are read as they stand, without percent-decoding. "?x=10&y=-20&w=300&h=200" gives a
// rectangle at (10, -20) of 300 by 200; other keys are ignored.
std::optional<Rect> query_rect(std::string_view query) {
    while (query.starts_with('?')) query.remove_prefix(1);
    std::optional<double> x, y, w, h;
    while (!query.empty()) {
        auto amp = query.find('&');
        auto pair = query.substr(0, amp);
        // Moves past this pair before anything can skip it, so a pair without an equals sign
        // cannot stall the loop.
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        auto equals = pair.find('=');
        if (equals == std::string_view::npos) continue;
        auto key = pair.substr(0, equals);
        auto value = read_number(pair.substr(equals + 1));
        // The last value for a key wins even when it is unreadable: "x=1&x=a" leaves x empty, and
        // the whole rectangle is refused.
        if (key == "x") x = value;
        else if (key == "y") y = value;
        else if (key == "w") w = value;
        else if (key == "h") h = value;
    }
    // All four numbers are required. The position may be negative, as on a monitor left of the
    // origin, but each side must be at least 1.
    if (!x || !y || !w || !h || *w < 1 || *h < 1) return std::nullopt;
    return Rect{*x, *y, *w, *h};
}

// Matches the window label, not the command word, so here "scroll-preview" is found and
// "scrollPreview" is not.
std::optional<WindowKind> kind_of_label(std::string_view label) {
    for (const auto& entry : kinds()) {
        if (entry.label == label) return entry.kind;
    }
    return std::nullopt;
}

bool is_main_window(std::string_view label) {
    auto kind = kind_of_label(label);
    // A label outside the table is simply not a main window. The kind is tested first because info
    // needs a valid one.
    return kind && info(*kind).has(Trait::main_window);
}

}  // namespace vx::app_windows
