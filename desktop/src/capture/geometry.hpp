#pragma once
// The arithmetic of capture targets, free of any display server: monitors and the logical units they
// define, which monitor a point belongs to, the crop of an area, the plan of a screenshot across
// displays, preview sizes, and which windows count as capture targets.
//
// Logical units: a physical pixel coordinate or size divided by the scale of the monitor it is
// measured against. Each display's rectangle is divided by its own scale, origin included, so the
// logical frames of displays with different scales may overlap or leave gaps.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/geometry/geometry.hpp"
#include "common/result/result.hpp"

namespace vx::capture {

struct Monitor {
    std::uint32_t id = 0;  // never 0
    std::int32_t x = 0, y = 0, width = 0, height = 0;  // physical pixels
    double scale = 1.0;
    bool primary = false;
    friend bool operator==(const Monitor&, const Monitor&) = default;
};

// Primary first, the others in the order given (stable).
std::vector<Monitor> sort_monitors(std::vector<Monitor> monitors);

// The first monitor holding the point, else the only one, else the nearest (the earlier wins a tie).
std::optional<Monitor> monitor_at_point(const std::vector<Monitor>& sorted, std::int64_t px, std::int64_t py);

Rect logical_frame(const Monitor& monitor);

struct PixelBox {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

struct AreaOfDisplay {
    Rect frame;     // logical, on the desktop
    PixelBox crop;  // in the display's own pixels
};

// An area (logical, from the display's top-left corner) clamped to the display, with its crop box;
// under 8 × 8 logical units it is refused.
Result<AreaOfDisplay> area_of_display(const Monitor& monitor, const Rect& region);

// A window's physical frame in the logical units of the monitor that holds its centre.
std::optional<Rect> window_frame_on_display(const std::vector<Monitor>& sorted, std::int32_t x, std::int32_t y,
                                            std::int32_t width, std::int32_t height);

// A screenshot of an area across displays: which part of which display goes where in one picture.
struct SpanDisplay {
    Rect frame;
    std::uint32_t id = 0;
    double scale = 1.0;
};

struct SpanPiece {
    Rect source;  // logical, from the display's top-left corner
    std::uint32_t display = 0;
    std::uint32_t x = 0, y = 0, width = 0, height = 0;  // in picture pixels
    friend bool operator==(const SpanPiece&, const SpanPiece&) = default;
};

struct SpanPlan {
    std::uint32_t width = 0, height = 0;
    std::vector<SpanPiece> pieces;
};

inline constexpr std::uint32_t kMaxPictureSide = 16384;

Result<SpanPlan> plan_span(const Rect& area, const std::vector<SpanDisplay>& displays);

// The preview's longest side: 1600 without a wish, else the wish within 64 … 1600.
std::uint32_t effective_max_edge(std::optional<double> wanted);
// A picture shrunk to fit the longest side (never enlarged), each side at least 2.
std::pair<std::uint32_t, std::uint32_t> preview_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_edge);

// Titles, ids and frames as the listing gives them to pages.
struct CaptureTarget {
    std::string kind;  // "display" or "window"
    std::uint32_t id = 0;
    std::string title;
    std::optional<std::string> appName;
    Rect frame;
    double scale = 1.0;
    std::optional<std::int32_t> pid;
    bool onScreen = true;
};

// Display entries in sorted order; a name missing or only whitespace gives "Display {position}".
std::vector<CaptureTarget> display_targets(const std::vector<Monitor>& sorted,
                                           const std::map<std::uint32_t, std::string>& names);

// What the window list knows of one top-level window (physical pixels).
struct WindowFacts {
    std::uint32_t id = 0;
    std::string title;
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    std::optional<std::int32_t> pid;
    bool own = false;           // a window of this program
    bool topmost = false;       // always on top, or placed by its own hand
    bool tool = false;          // not meant for the task bar: skip-taskbar, or a type other than normal and dialog
    bool owned = false;         // transient for another window
    bool shell = false;         // the desktop or a dock
    bool minimised = false;
    bool elsewhere = false;     // on another workspace
};

inline constexpr double kMinWindowSide = 48;

// Whether a window is a capture target, by the listing's rules in order, and its entry.
// `app_name` is asked only for windows that pass.
std::optional<CaptureTarget> window_target(const WindowFacts& facts, const std::vector<Monitor>& sorted,
                                           bool include_own,
                                           const std::function<std::optional<std::string>(std::int32_t pid)>& app_name);

// Trims Unicode whitespace at both ends of UTF-8 text.
std::string trim_unicode(std::string_view text);

// One element of the plain window list: every visible, unminimised window on this workspace.
struct ScreenWindow {
    Rect frame;
    std::uint32_t id = 0;
    bool topmost = false;
    std::int32_t pid = 0;
};

// The first window, front to back, whose frame holds the point; always-on-top windows are looked through.
std::optional<std::uint32_t> hit_window(const std::vector<ScreenWindow>& front_to_back, Point point);

}  // namespace vx::capture
