/*
 * Keeps the pages' accent colour and the main windows' theme in step with the settings store and
 * the system. For the accent, `AccentState` combines the system colour last read with the follow
 * choice and sends the result to pages as a script; a change is detected by comparing the
 * effective colour before and after, so the old one must be taken first. For the theme, the stored
 * word is applied to each open main window, with a matching background for some. Failures are
 * logged or ignored, and defaults take their place.
 */
#include "desktop/src/appearance/appearance.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/log/log.hpp"
#include "desktop/src/app_windows/kinds.hpp"

namespace vx::appearance {
namespace {

auto logger() {
    // Looked up once, on first use; later calls share the same logger.
    static auto log = log::get("vestrolux_lib::appearance");
    return log;
}

auto platform_logger() {
    static auto log = log::get("vestrolux_lib::appearance::imp");
    return log;
}

// The member `key` of a one-object answer; nullopt when the text is unreadable or names the key twice.
std::optional<nlohmann::json> stored_member(std::string_view object_text, std::string_view key) {
    // The parser keeps just one of two equal keys, so duplicates have to be counted while it
    // reads. Depth 1 limits the count to the outer object: {"a": {"k": 1}, "k": 2} counts "k"
    // once.
    int seen = 0;
    auto count_key = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::key && depth == 1 && parsed == key) ++seen;
        // Returning false would drop the element from the result.
        return true;
    };
    auto parsed = nlohmann::json::parse(object_text, count_key, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object() || seen > 1) return std::nullopt;
    auto member = parsed.find(key);
    // A missing key gives JSON null, distinct from nullopt; callers handle it through their type
    // checks.
    return member == parsed.end() ? nlohmann::json() : *member;
}

}  // namespace

std::string format_colour(Rgba colour) { return fmt::format("[{}, {}, {}]", colour.red, colour.green, colour.blue); }

std::string accent_script(Rgba colour) {
    // Doubled braces are format escapes: the rule comes out as `:root { --accent: rgb(0 122 255);
    // }`. The sheet is stored on `window` so a later run finds it, and the `includes` test stops
    // it from being adopted twice.
    return fmt::format(
        "(() => {{ try {{ const sheet = window.__vestroluxAccent || (window.__vestroluxAccent = new CSSStyleSheet()); "
        "sheet.replaceSync(':root {{ --accent: rgb({} {} {}); }}'); "
        "if (!document.adoptedStyleSheets.includes(sheet)) document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet]; "
        "}} catch (_) {{}} }})();",
        colour.red, colour.green, colour.blue);
}

bool follows_from_stored(std::string_view object_text) {
    auto member = stored_member(object_text, kFollowAccentKey);
    if (!member) return true;
    // A missing key, a null, 0 or the string "false" is not a boolean and therefore follows.
    return !member->is_boolean() || member->get<bool>();
}

bool follow_system_accent(const ReadStoredKey& store) {
    auto answer = store(kFollowAccentKey);
    // Two layers: an empty optional means no store and passes silently, while a failed read inside
    // it is logged.
    if (!answer) return true;
    if (!*answer) {
        logger()->warn("appearance: accent choice not read, following the system: {}", answer->error().message);
        return true;
    }
    return follows_from_stored(**answer);
}

// ---- AccentState ----

AccentState::AccentState(ReadSystemAccent read_system) : read_system_(std::move(read_system)) {}

std::optional<Rgba> AccentState::read_system_accent() {
    auto colour = read_system_();
    if (colour) return *colour;
    // The exchange lets one thread alone see false, so simultaneous failures still log once.
    if (!read_failure_logged_.exchange(true)) {
        platform_logger()->warn("appearance: no theme accent, the accent stays Vestrolux blue: {}", colour.error());
    }
    return std::nullopt;
}

void AccentState::refresh_system_accent() {
    // Read before locking, so `current_accent` need not wait for the system. A failed read clears
    // the colour kept so far.
    auto colour = read_system_accent();
    std::lock_guard lock(system_mutex_);
    system_accent_ = colour;
}

Rgba AccentState::current_accent() const {
    std::optional<Rgba> system;
    {
        // The lock covers just the copy.
        std::lock_guard lock(system_mutex_);
        system = system_accent_;
    }
    return follows_.load() && system ? *system : default_accent;
}

void AccentState::apply_accent(Rgba previous, PageHost& pages) {
    auto colour = current_accent();
    // `previous` must be taken before the state changes, otherwise the two are equal and no page
    // is updated.
    if (colour == previous) return;
    logger()->info("appearance: accent changed to {}", format_colour(colour));
    auto script = accent_script(colour);
    for (const auto& label : pages.page_labels()) {
        // A failure in one page, which may have closed since the labels were listed, does not keep
        // the rest from being updated.
        auto done = pages.evaluate(label, script);
        if (!done) logger()->warn("appearance: accent not set in {}: {}", label, done.error().message);
    }
}

void AccentState::set_follow_system_accent(const ReadStoredKey& store, PageHost& pages) {
    // Uses the colour already known, without asking the system. Switching off with a system colour
    // of (200, 0, 0) moves pages to (0, 122, 255); if both were equal, no script would run.
    auto before = current_accent();
    bool follow = follow_system_accent(store);
    follows_.store(follow);
    logger()->info("appearance: use system accent colour {}", follow ? "on" : "off");
    apply_accent(before, pages);
}

void AccentState::accent_page_load(std::string_view label, PageHost& pages) {
    refresh_system_accent();
    // Runs without a comparison, because a freshly loaded document lacks the sheet even when the
    // colour is unchanged.
    auto done = pages.evaluate(label, accent_script(current_accent()));
    if (!done) logger()->warn("appearance: accent not set in {}: {}", label, done.error().message);
}

void AccentState::remember_last_seen() {
    // Without this first reading, `last_seen_` is empty and the first announcement would pass as a
    // new colour even if only light and dark had switched.
    auto seen = read_system_accent();
    std::lock_guard lock(change_mutex_);
    last_seen_ = seen;
}

void AccentState::on_system_change(PageHost& pages) {
    {
        // Held across reading, comparing and storing, so two announcements of one colour cannot
        // both pass. It is released before any page script runs. A failed read leaves the memory
        // as it was.
        std::lock_guard lock(change_mutex_);
        auto now = read_system_accent();
        // The system announces every change of its look (a light/dark switch too); only a new
        // colour goes further.
        if (!now || last_seen_ == now) return;
        last_seen_ = now;
    }
    // With following off, both colours are the default and no script runs, but the refreshed
    // system colour is kept for when following is switched on.
    auto before = current_accent();
    refresh_system_accent();
    apply_accent(before, pages);
}

// ---- window theme ----

StoredTheme theme_from_stored(std::string_view object_text) {
    auto member = stored_member(object_text, kThemeKey);
    if (!member || !member->is_string()) return StoredTheme::system;
    const auto& text = member->get_ref<const std::string&>();
    if (text == "light") return StoredTheme::light;
    if (text == "dark") return StoredTheme::dark;
    return StoredTheme::system;
}

const std::vector<std::string_view>& main_window_kinds() {
    // Built once on first use; the views point at the table's own labels.
    static const std::vector<std::string_view> labels = [] {
        std::vector<std::string_view> main;
        for (const auto& entry : app_windows::kinds()) {
            if (entry.has(app_windows::Trait::main_window)) main.push_back(entry.label);
        }
        return main;
    }();
    return labels;
}

bool is_main_window_kind(std::string_view kind) { return app_windows::is_main_window(kind); }

bool gets_background(std::string_view kind) {
    // Only plain labels are found, so a longer one such as "region-2" gets no background.
    auto found = app_windows::kind_of_label(kind);
    return found && app_windows::info(*found).has(app_windows::Trait::solid_background);
}

void apply_window_theme(const ReadStoredKey& store, std::string_view kind, ThemedWindow& window) {
    auto stored = StoredTheme::system;
    // No store and a failed read both leave the choice at `system`, without a log line.
    if (auto answer = store(kThemeKey); answer && *answer) stored = theme_from_stored(**answer);

    auto theme = stored == StoredTheme::light  ? WindowTheme::light
                 : stored == StoredTheme::dark ? WindowTheme::dark
                                               : WindowTheme::none;
    // Set before `effective_theme` is asked below, so that the answer reflects the new theme. A
    // failure here does not stop the background from being set.
    if (auto done = window.set_theme(theme); !done) {
        log::get("vestrolux_lib::app_windows")
            ->warn("window {}: theme not applied: {}", window.label(), done.error().message);
    }
    if (!gets_background(kind)) return;

    // An unanswered question counts as dark: a dark flash is less glaring than a white one.
    auto effective = window.effective_theme();
    // Matters only when the stored choice is `system`; an explicit light or dark decides the
    // colour by itself.
    bool dark = !effective || *effective == WindowTheme::dark;
    Rgba colour = stored == StoredTheme::light  ? kLightBackground
                  : stored == StoredTheme::dark ? kDarkBackground
                  : dark                        ? kDarkBackground
                                                : kLightBackground;
    // The web view is coloured only if the window accepted the colour, so the two do not differ
    // through a refused window colour.
    if (window.set_background(colour)) (void)window.set_webview_background(colour);
}

void apply_theme_to_open_windows(const ReadStoredKey& store,
                                 const std::function<ThemedWindow*(std::string_view label)>& find_window) {
    for (auto kind : main_window_kinds()) {
        // Kinds without an open window are skipped. The store is read anew for each window.
        if (auto* window = find_window(kind)) apply_window_theme(store, kind, *window);
    }
}

}  // namespace vx::appearance
