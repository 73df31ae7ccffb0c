#pragma once
// Inside the X11 screen layer: leaving our own windows out of our grabs, and waiting for redirected
// windows to repaint.
//
// X has no per-window flag that keeps a window out of screen captures, so our grabs compose the
// picture from what lies below such a window instead: the root background and every other mapped
// top-level's own pixmap, in stacking order (Composite + Render). That needs every top-level to be
// redirected, which a compositing manager does; without one we redirect them ourselves, from the first
// window marked onwards, on a connection kept for the life of the process.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/screen/screen.hpp"
#include "platform/x11/x11.hpp"

namespace vx::platform::screen::x11 {

struct Box {
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
};

// Our own connections: X errors on them are noted, never fatal (defined with the screen).
void adopt_connection(Display* d);
// Runs requests on one of our connections and tells whether the server refused any of them.
bool refused(Display* d, const std::function<void()>& requests);

// The top-level (root child) frames of the marked windows that are mapped now.
std::vector<Window> marked_frames(Display* d, Window root);
// Those of `frames` that show inside `area` (a shaped window counts only where its shape lies).
std::vector<Window> frames_meeting(Display* d, const std::vector<Window>& frames, const Box& area);
// The parts of `area` where `frames` show, in root coordinates.
std::vector<Box> parts_meeting(Display* d, const std::vector<Window>& frames, const Box& area);

// Composes the rectangle (in root coordinates, already clamped to the screen) into a new pixmap of the
// root's depth with the windows `left_out` missing: where they show, what lies below them (the other
// windows' own pixmaps over the root's own picture). Empty when the server cannot (no Composite or Render).
::vx::platform::x11::OwnedPixmap compose_without(Display* d, Window root, int x, int y, unsigned width, unsigned height,
                                                 const std::vector<Window>& left_out);

// Starts redirecting every top-level (unless it runs already) and waits, up to `limit`, until the windows
// that were covered when it started have repainted what was covered.
void keep_top_levels_redirected();
bool top_levels_redirected();
void wait_for_repaint(std::chrono::milliseconds limit);

// Whether a compositing manager runs on the default screen (it keeps every top-level redirected).
bool compositing_manager_runs(Display* d);

// Parts of `frame` (a root child) that no mapped sibling above covers and that lie on the screen:
// what the server copies into its pixmap when it is first redirected. The rest is repainted later.
std::vector<Box> hidden_parts(Display* d, Window root, Window frame);

// Redirects one frame on `d` and waits, up to `limit`, until its client has repainted the parts that
// were hidden (nothing to wait for when it was redirected already). Undo with XCompositeUnredirectWindow.
void redirect_and_wait(Display* d, Window root, Window frame, std::chrono::milliseconds limit);

// An image of 32-bit pixels as packed RGBA, alpha 255 (depth-24 pixels leave the pad byte undefined).
// The masks come from the drawable's visual: an image of a pixmap carries none of its own.
Picture to_rgba(const XImage* image, const Visual* visual, std::uint32_t width, std::uint32_t height);

// Repeated grabs of `area` (already clamped to the screen) on `d`, which must outlive them.
std::expected<AreaGrabber, GrabFailure> open_area_grabber(Display* d, Window root, const Box& area);

}  // namespace vx::platform::screen::x11
