#pragma once
// The look the native core gives the pages and windows: the accent colour every page receives as
// `--accent`, and the light or dark theme of the main windows.
//
// The rules are pure functions over what the settings store answered and what the shell reports;
// the shell and the store reach them through the two small interfaces below, so the rules are tested
// without windows.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/geometry/geometry.hpp"
#include "common/result/result.hpp"

namespace vx::appearance {

// Accent colours are opaque.
inline constexpr Rgba default_accent{0, 122, 255};

inline constexpr std::string_view kFollowAccentKey = "vestrolux_follow_system_accent";
inline constexpr std::string_view kThemeKey = "vestrolux_theme";

// "[0, 122, 255]", the form of log lines.
std::string format_colour(Rgba colour);

// The script that puts `--accent` into a page: one constructed sheet per document, adopted once,
// whose text later runs replace.
std::string accent_script(Rgba colour);

// How appearance reads one key of the settings store: the store's object text holding the key when
// stored; a failure; or nothing when the store is not available.
using ReadStoredKey = std::function<std::optional<Result<std::string>>(std::string_view key)>;

// Whether the stored answer lets the accent follow the system: only a JSON `false` switches it off; an
// unreadable text (or one naming the key twice) follows.
bool follows_from_stored(std::string_view object_text);

// ---- the pages of the open windows, as the shell offers them ----

class PageHost {
public:
    virtual ~PageHost() = default;
    // A snapshot of the labels of every web view, shown or hidden.
    virtual std::vector<std::string> page_labels() = 0;
    // Runs `script` in the page of `label`; the failure text is the shell's.
    virtual Result<void> evaluate(std::string_view label, std::string_view script) = 0;
};

// ---- the accent ----

using ReadSystemAccent = std::function<std::expected<Rgba, std::string>()>;

// The process's accent: the system colour last read, and whether the person lets pages follow it.
// Reading the system goes through `read_system`, which must run on the GTK thread; everything else is
// safe from any thread.
class AccentState {
public:
    explicit AccentState(ReadSystemAccent read_system);

    // Reads the system colour (logging the first failure of the run) without holding a lock.
    std::optional<Rgba> read_system_accent();
    // Reads the system colour and keeps the answer (empty when the read failed).
    void refresh_system_accent();
    // The system colour when following and known, else the program's blue. No system call.
    Rgba current_accent() const;

    bool follows() const { return follows_.load(); }
    // Set once during set-up from the stored choice; applies nothing.
    void set_follows(bool follow) { follows_.store(follow); }

    // After the stored choice changed: keeps the new choice and brings every page to the colour.
    void set_follow_system_accent(const ReadStoredKey& store, PageHost& pages);

    // After a page finished loading: refreshes the colour and sets it in that page.
    void accent_page_load(std::string_view label, PageHost& pages);

    // When the system's look changed: applies the colour only when the system colour really changed.
    void on_system_change(PageHost& pages);

    // Runs the accent script in every page when the colour pages get differs from `previous`.
    void apply_accent(Rgba previous, PageHost& pages);

    // Starts the change handler's memory of the colour last seen.
    void remember_last_seen();

private:
    ReadSystemAccent read_system_;
    mutable std::mutex system_mutex_;
    std::optional<Rgba> system_accent_;
    std::atomic<bool> follows_{true};
    std::atomic<bool> read_failure_logged_{false};
    std::mutex change_mutex_;
    std::optional<Rgba> last_seen_;
};

// Reads the stored choice; a store that cannot answer means following.
bool follow_system_accent(const ReadStoredKey& store);

// ---- the window theme ----

enum class StoredTheme { light, dark, system };
enum class WindowTheme { light, dark, none };  // none: the window follows the system

inline constexpr Rgba kDarkBackground{32, 32, 32, 255};
inline constexpr Rgba kLightBackground{243, 243, 243, 255};

// Only exactly "light" and "dark" are choices; every other answer follows the system.
StoredTheme theme_from_stored(std::string_view object_text);

// The plain labels of the main window kinds (kinds.hpp's `main_window` column), in the table's order,
// which is the order a theme change reaches them.
const std::vector<std::string_view>& main_window_kinds();
bool is_main_window_kind(std::string_view kind);
// The main windows that also take a solid background colour (the `solid_background` column).
bool gets_background(std::string_view kind);

// One native window as the theme sees it.
class ThemedWindow {
public:
    virtual ~ThemedWindow() = default;
    virtual std::string label() const = 0;
    virtual Result<void> set_theme(WindowTheme theme) = 0;
    // The window's theme as the shell now has it (light or dark).
    virtual Result<WindowTheme> effective_theme() = 0;
    virtual Result<void> set_background(Rgba colour) = 0;
    virtual Result<void> set_webview_background(Rgba colour) = 0;
};

// Makes one main window follow the stored theme. Never fails to its caller.
void apply_window_theme(const ReadStoredKey& store, std::string_view kind, ThemedWindow& window);

// After `vestrolux_theme` was written: re-themes each open main window, in the main kinds' order.
// `find_window` answers the open window whose label is that kind's plain label, if any.
void apply_theme_to_open_windows(const ReadStoredKey& store,
                                 const std::function<ThemedWindow*(std::string_view label)>& find_window);

}  // namespace vx::appearance
