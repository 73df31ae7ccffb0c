#pragma once
// The X11 screen: monitors (RandR 1.5), top-level windows (EWMH), pixels (XShm for the screen,
// XComposite for one window's own pixels) and window icons.
//
// Each `Screen` is its own connection beside the toolkit's, used by one thread at a time; X errors
// on it (a window gone mid-listing) are noted and never end the process. Coordinates are physical
// pixels of the root window.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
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
    // A rectangle of the screen, clamped to it; alpha 255.
    std::expected<Picture, GrabFailure> grab(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height);
    // One window's frame with its own pixels, parts covered by other windows included.
    std::expected<Picture, GrabFailure> grab_window(std::uint32_t id);
    // Every icon of `_NET_WM_ICON`, checked against the data's length.
    std::vector<Icon> icons(std::uint32_t id);
    std::optional<std::pair<std::int32_t, std::int32_t>> pointer();

private:
    struct Impl;
    explicit Screen(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Splits a `_NET_WM_ICON` value into its icons, stopping at the first whose size the data cannot hold.
std::vector<Icon> parse_icons(const std::vector<std::uint32_t>& cardinals);

}  // namespace vx::platform::screen
