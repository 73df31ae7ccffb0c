#pragma once
// The 21 kinds of window: label, page and title of each, the page address with its query, and the
// frame some kinds take from their query.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx::app_windows {

// The index is the order of the table and is used wherever a kind travels as a number.
enum class WindowKind : std::uint8_t {
    home, settings, studio, recorder, region, permissions, panel, worker, agent, bubble, outline,
    picker, tray, scroll, scroll_preview, countdown, ink, camera, update, about, teleprompter,
};

inline constexpr std::size_t kKindCount = 21;

struct KindInfo {
    WindowKind kind;
    std::string_view word;   // as pages and commands name it ("scrollPreview")
    std::string_view label;  // the plain label ("scroll-preview")
    std::string_view page;   // "windows/home.html", "index.html" for the studio
    std::string_view title;
};

const std::array<KindInfo, kKindCount>& kinds();
const KindInfo& info(WindowKind kind);

// Case-sensitive; nullopt for any other word.
std::optional<WindowKind> parse_kind(std::string_view word);

// The reader's complaint for a word that is not a kind: "unknown variant `x`, expected one of `home`, ...".
std::string unknown_kind_text(std::string_view word);

// Path and query under the app origin: "/windows/home.html", "/windows/home.html?a=1". Leading "?"
// of the query are dropped; an absent or empty query gives the bare page.
std::string page_address(WindowKind kind, const std::optional<std::string>& query);

struct QueryRect {
    double x, y, w, h;
    friend bool operator==(const QueryRect&, const QueryRect&) = default;
};

// The frame in a query's `x`, `y`, `w`, `h` (the last occurrence of each decides), when all four read as
// finite numbers and `w` and `h` are at least 1.
std::optional<QueryRect> query_rect(std::string_view query);

// The main windows: they follow the theme and their closing can bring the first-close hint.
bool is_main_window(std::string_view label);

}  // namespace vx::app_windows
