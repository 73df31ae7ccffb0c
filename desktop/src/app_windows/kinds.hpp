#pragma once
// The 21 kinds of window, one row each: the word pages use, the plain label, the page and the title,
// and every property that depends on the kind alone: how a new window differs from the shell's
// defaults, its size and where it goes, what the builder does after building it or when it is opened
// again, and how the theme treats it. The builder, placement and the appearance module read these
// columns; none of them keeps a list of kinds of its own.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/geometry/geometry.hpp"

namespace vx::app_windows {

// The index is the order of the table and is used wherever a kind travels as a number.
enum class WindowKind : std::uint8_t {
    home,
    settings,
    studio,
    recorder,
    region,
    permissions,
    panel,
    worker,
    agent,
    bubble,
    outline,
    picker,
    tray,
    scroll,
    scroll_preview,
    countdown,
    ink,
    camera,
    update,
    about,
    teleprompter,
};

inline constexpr std::size_t kKindCount = 21;

// The capture subsystem keeps windows with these exact titles out of every capture, so no other window
// may bear them and these windows may not take their page's title.
inline constexpr std::string_view kPanelTitle = "Vestrolux Panel";
inline constexpr std::string_view kOverlayTitle = "Vestrolux Overlay";

// The store keys of the saved frames (each read as an object with that key as its only member).
inline constexpr std::string_view kBubbleKey = "vestrolux_camera_bubble";
inline constexpr std::string_view kCameraKey = "vestrolux_camera_window";
inline constexpr std::string_view kTeleprompterKey = "vestrolux_teleprompter_frames";

enum class Trait : std::uint8_t {
    // How a new window differs from the shell's defaults.
    fixed_size,        // not resizable
    no_minimize,       // neither minimizable nor maximizable
    no_close,
    undecorated,
    no_shadow,
    transparent,       // window and page see-through: rgba(0, 0, 0, 0)
    on_top,
    no_taskbar,
    no_focus,          // neither the window nor its page takes focus
    quiet_by_query,    // takes no focus when the raw query holds "focus=0"
    all_workspaces,
    fullscreen,        // covers the monitor it is placed on, above panels
    unthrottled,       // the page keeps its timers at full rate while hidden or in the background
    frame_only,        // see-through, its page draws only the outline's frame along the window's edges
    // What the builder does with it.
    non_activating,    // made non-focusable after building: clicking it never activates it
    click_through,     // made to ignore mouse input after building
    catches_clicks,    // explicitly made to receive mouse input after building
    handle_listed,     // its native handle goes into `main_window_handles` for the capture subsystem
    always_excluded,   // never in a capture, whatever the capture options
    on_pointer_monitor,  // placed on the monitor under the pointer
    follows_pointer,   // kept on the pointer's monitor while it exists; re-placed when opened again
    left_alone,        // opened again, it is returned untouched
    reframed_on_reopen,  // opened again with a query rectangle, it is moved and resized to it
    keeps_same_page,   // opened again for the page it shows, it is not navigated (keeps its state)
    returns_home,      // once destroyed, the home window comes back (unless it handed off, or on quitting)
    // How the theme treats it.
    main_window,       // follows the stored theme; its closing can bring the first-close hint
    solid_background,  // a main window that also takes the theme's background colour
};

// A set of traits, written `main_window | solid_background` in the table.
class Traits {
public:
    constexpr Traits() = default;
    constexpr Traits(Trait trait) : bits_(bit(trait)) {}
    constexpr bool has(Trait trait) const { return (bits_ & bit(trait)) != 0; }
    constexpr Traits without(Traits other) const { return Traits(bits_ & ~other.bits_); }
    friend constexpr Traits operator|(Traits a, Traits b) { return Traits(a.bits_ | b.bits_); }

private:
    constexpr explicit Traits(std::uint32_t bits) : bits_(bits) {}
    static constexpr std::uint32_t bit(Trait trait) { return 1u << static_cast<unsigned>(trait); }
    std::uint32_t bits_ = 0;
};

constexpr Traits operator|(Trait a, Trait b) { return Traits(a) | Traits(b); }

// Floating and see-through: out of the taskbar, no shadow, not resizable, undecorated, always on top.
inline constexpr Traits kOverlay =
    Trait::no_taskbar | Trait::no_shadow | Trait::fixed_size | Trait::transparent | Trait::undecorated | Trait::on_top;

// Where a new window goes and how big it is, beyond the `size` column.
enum class Placement : std::uint8_t {
    shell_default,      // the shell's default position
    centred,            // centred by the shell
    query_frame,        // the query rectangle, else `size` at the shell's default position
    query_or_maximized, // the query rectangle, else maximized without size or position
    settings_area,      // sized to the pointer monitor's work area and centred on it
    bottom_centre,      // bottom centre of the first monitor's work area, 24 pixels up
    saved_bubble,       // the saved position, else the first monitor's bottom-right corner
    tray_corner,        // bottom-left of the pointer monitor's work area (`tray_position`)
    saved_camera,       // the saved frame, else centred on the first monitor
    saved_teleprompter, // the frame saved for the pointer's monitor, else its top centre
};

struct KindInfo {
    WindowKind kind;
    std::string_view word;   // as pages and commands name it ("scrollPreview")
    std::string_view label;  // the plain label ("scroll-preview")
    std::string_view page;   // "windows/home.html", "index.html" for the studio
    std::string_view title;
    Placement placement;
    std::optional<Size> size;      // inner size; the fallback of `query_frame`
    std::optional<Size> min_size;
    std::string_view saved_frame_key;  // the store key placement reads, when it reads one
    Traits traits;

    constexpr bool has(Trait trait) const { return traits.has(trait); }
};

const std::array<KindInfo, kKindCount>& kinds();
const KindInfo& info(WindowKind kind);

// Case-sensitive; nullopt for any other word.
std::optional<WindowKind> parse_kind(std::string_view word);

// The reader's complaint for a word that is not a kind: "unknown variant `x`, expected one of `home`, ...".
std::string unknown_kind_text(std::string_view word);

// The kind whose plain label this is; nullopt for longer labels ("region-2") and other words.
std::optional<WindowKind> kind_of_label(std::string_view label);

// Path and query under the app origin: "/windows/home.html", "/windows/home.html?a=1". Leading "?"
// of the query are dropped; an absent or empty query gives the bare page.
std::string page_address(WindowKind kind, const std::optional<std::string>& query);

// The frame in a query's `x`, `y`, `w`, `h` (the last occurrence of each decides), when all four read as
// finite numbers and `w` and `h` are at least 1.
std::optional<Rect> query_rect(std::string_view query);

// The main windows (by plain label): they follow the theme and their closing can bring the first-close hint.
bool is_main_window(std::string_view label);

}  // namespace vx::app_windows
