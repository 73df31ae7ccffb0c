#pragma once
// The X11 screen: monitors (RandR 1.5), top-level windows (EWMH), pixels (XShm for the screen,
// XComposite for one window's own pixels) and window icons.
//
// Each `Screen` is its own connection beside the toolkit's, used by one thread at a time; X errors
// on it (a window gone mid-listing) are noted and never end the process. Coordinates are physical
// pixels of the root window.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx::platform::screen {

struct MonitorInfo {
    std::uint32_t id = 0;  // 1-based position of its first output in the output list; never 0
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    bool primary = false;
    std::string name;  // from EDID; empty when unknown
};

struct WindowInfo {
    std::uint32_t id = 0;  // the client window
    std::string title;
    std::int32_t x = 0, y = 0, width = 0, height = 0;  // the window-manager frame, client-side shadows left out
    std::optional<std::int32_t> pid;
    std::string wm_class;  // the class part of WM_CLASS; empty when unset
    bool above = false;         // always on top, or placed by its own hand (override-redirect)
    bool skip_taskbar = false;
    bool ordinary_type = true;  // normal or dialog
    bool shell_type = false;    // desktop or dock
    bool transient = false;
    bool minimised = false;
    bool other_desktop = false;
    bool viewable = true;
};

// Rows top to bottom, packed RGBA.
struct Picture {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0, height = 0;
};

enum class GrabProblem { gone, minimised, nothing_drawn, failed };
struct GrabFailure {
    GrabProblem problem;
    std::string detail;
};

// The pointer's image where it is now: premultiplied ARGB as XFixes gives it, placed with its hot spot
// on the pointer.
struct CursorImage {
    std::int32_t x = 0, y = 0;  // the pointer
    std::uint32_t hot_x = 0, hot_y = 0;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> argb;
    bool operator==(const CursorImage&) const = default;
};

// Pixels of a grab in the screen's own byte order: blue, green, red, then a byte nobody reads; rows
// `stride` bytes apart. They live in memory the X server writes into.
struct BgraPixels {
    std::uint8_t* data = nullptr;
    std::size_t stride = 0;
    std::uint32_t width = 0, height = 0;
};

// Repeated grabs of one rectangle of the screen, as a recording makes them thirty times a second. The
// pixels stay in one shared-memory image for every grab (no copy, no new segment), DAMAGE tells which
// rows were drawn since the last grab, and only those rows are read again. Windows excluded from
// capture are left out as in `Screen::grab`.
//
// Uses the connection of the `Screen` that made it: it must not outlive that screen and is used on the
// same thread.
class AreaGrabber {
public:
    AreaGrabber(AreaGrabber&&) noexcept;
    AreaGrabber& operator=(AreaGrabber&&) noexcept;
    ~AreaGrabber();

    std::uint32_t width() const;
    std::uint32_t height() const;
    // Whether anything was drawn in the rectangle since the last grab, or the windows left out of it
    // changed. Always true on a server without DAMAGE, and before the first grab.
    bool changed();
    // The rectangle as it is now, valid until the next grab.
    std::expected<BgraPixels, GrabFailure> grab();
    // Rows of the last grab's pixels the caller drew over (the pointer): read again at the next grab.
    void touched(std::uint32_t top, std::uint32_t rows);

    struct Impl;
    explicit AreaGrabber(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

struct Icon {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> argb;  // as stored: 0xAARRGGBB, straight alpha
};

class Screen {
public:
    // Fails without a display, or when the server lacks XShm.
    static std::expected<Screen, std::string> open(const char* display_name = nullptr);
    Screen(Screen&&) noexcept;
    Screen& operator=(Screen&&) noexcept;
    ~Screen();

    // Primary first, then the others in the server's order; one monitor of the whole screen without RandR.
    std::vector<MonitorInfo> monitors();
    // Managed top-levels front to back (without a window manager: mapped root children).
    std::vector<WindowInfo> windows();
    std::optional<WindowInfo> window(std::uint32_t id);
    // Every top-level client window of the process (by `_NET_WM_PID`), shown or not, in no particular order.
    std::vector<WindowInfo> windows_of_process(std::int32_t pid);
    // A rectangle of the screen, clamped to it; alpha 255. Windows excluded from capture are left out:
    // the picture shows what lies below them.
    std::expected<Picture, GrabFailure> grab(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height);
    // Whether the screen keeps its pixels as blue, green, red, unused: then `grab_bgrx` can hand them out.
    bool keeps_bgrx();
    // The same rectangle as `grab`, left where the server put it: no converted copy. The pixels stay
    // valid until the next grab on this screen. Fails (`failed`) where `keeps_bgrx` is false.
    std::expected<BgraPixels, GrabFailure> grab_bgrx(std::int32_t x, std::int32_t y, std::uint32_t width,
                                                     std::uint32_t height);
    // Repeated grabs of a rectangle, clamped to the screen; fails when nothing of it is on the screen
    // or the server has no shared memory for it.
    std::expected<AreaGrabber, GrabFailure> area_grabber(std::int32_t x, std::int32_t y, std::uint32_t width,
                                                         std::uint32_t height);
    // One window's frame with its own pixels, parts covered by other windows included.
    std::expected<Picture, GrabFailure> grab_window(std::uint32_t id);
    // Every icon of `_NET_WM_ICON`, checked against the data's length.
    std::vector<Icon> icons(std::uint32_t id);
    std::optional<std::pair<std::int32_t, std::int32_t>> pointer();
    // Absent without XFixes or when the pointer is hidden.
    std::optional<CursorImage> cursor();

private:
    struct Impl;
    explicit Screen(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Capture exclusion for this process's grabs (X has no flag another client's grab would honour): a
// marked window is left out of every `grab` of any `Screen` in the process. From the first mark on,
// every top-level stays redirected, so what lies below a marked window can be composed. Any thread.
// Answers whether the mark changed.
bool set_excluded_from_capture(std::uint32_t window, bool excluded);
bool is_excluded_from_capture(std::uint32_t window);

// The `Name` of the desktop entry of a program: the entry whose StartupWMClass (or desktop id) is the
// window's class, or whose program is that executable. Reads every entry: callers keep the answer.
std::optional<std::string> desktop_entry_name(std::string_view executable_path, std::string_view wm_class);

// The icon theme's picture of a program, for windows that carry no icon of their own: a PNG file of the
// icon its desktop entry names (found as for `desktop_entry_name`), else of one named after the window's
// class, from the hicolor theme or a pixmaps folder of the XDG data folders. Of the sizes found, the
// smallest of at least `size` pixels, else the largest. Nothing when no readable file is found.
std::optional<Icon> themed_icon(std::string_view executable_path, std::string_view wm_class, std::uint32_t size);

// Draws a cursor image over a picture whose top-left corner is (`origin_x`, `origin_y`) on the screen.
void draw_cursor(Picture& picture, std::int32_t origin_x, std::int32_t origin_y, const CursorImage& cursor);
// The same over a recording's pixels; answers the rows drawn over (first row, count), none when the
// cursor lies outside them.
std::pair<std::uint32_t, std::uint32_t> draw_cursor(BgraPixels pixels, std::int32_t origin_x, std::int32_t origin_y,
                                                    const CursorImage& cursor);

// Splits a `_NET_WM_ICON` value into its icons, stopping at the first whose size the data cannot hold.
std::vector<Icon> parse_icons(const std::vector<std::uint32_t>& cardinals);

}  // namespace vx::platform::screen
