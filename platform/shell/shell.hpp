#pragma once
// The window shell: native windows, each hosting one web view that shows a page of the app origin,
// found by label. Product code reaches windows only through this interface; the Linux implementation
// (GTK 3 + WebKitGTK) and a recording fake for tests sit beside it.
//
// Threads: every operation may be called from any thread. Operations on windows are carried to the
// main (GTK) thread and answered there; a caller on the main thread runs them inline. Once the event
// loop has ended, operations from other threads fail with `loop_gone_text()`.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/geometry/geometry.hpp"
#include "common/identity/identity.hpp"
#include "common/result/result.hpp"
#include "platform/shell/frame_shape.hpp"

namespace vx::platform::shell {

// Custom URI scheme of the app pages and the asset protocol; both are served under the host `localhost`.
inline constexpr std::string_view kAppScheme = identity::kAppScheme;
inline constexpr std::string_view kAppOrigin = identity::kAppOrigin;
inline constexpr std::string_view kAssetScheme = "asset";

// Everything needed to build one window. Sizes and positions are logical pixels; a position is the
// window's outer top-left corner, a size the inner (page) size.
struct WindowSpec {
    std::string label;
    std::string address;  // path and query under the app origin: "/windows/home.html?a=1"
    std::string title = "Vestrolux";
    // Follow the page's document title once it has one (windows recognised by a fixed title do not).
    bool follow_page_title = true;
    std::optional<Size> size;
    std::optional<Size> min_size;
    std::optional<Point> position;
    bool centered = false;
    bool maximized = false;
    bool resizable = true;
    bool minimizable = true;
    bool maximizable = true;
    bool closable = true;
    bool decorated = true;
    bool shadow = true;
    bool transparent = false;
    bool always_on_top = false;
    // Covers its monitor above panels (the monitor the window is placed on).
    bool fullscreen = false;
    bool skip_taskbar = false;
    bool takes_focus = true;
    bool visible_on_all_workspaces = false;
    Rgba background{32, 32, 32, 255};
    // Off for pages that must keep their timers running while hidden or in the background.
    bool background_throttling = true;
    std::optional<std::string> accent;  // "#rrggbb" handed to the page at document start
    std::vector<std::string> init_scripts;  // main frame only, at document start
    // A see-through window whose page draws only this frame along its edges: while no compositing
    // manager runs it is cut to the frame, so that the screen shows through its middle.
    std::optional<FrameShape> frame_shape;
};

// A monitor in physical pixels, as the display server reports it.
struct Monitor {
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;
    int work_x = 0, work_y = 0, work_width = 0, work_height = 0;
    double scale = 1.0;
    bool primary = false;
};

// Outer position and sizes in physical pixels with the window's scale factor.
struct WindowFrame {
    Point outer_position;
    Size outer_size;
    Size inner_size;
    double scale = 1.0;
};

enum class WindowEventKind { moved, resized, close_requested, destroyed };

struct WindowEvent {
    WindowEventKind kind;
    std::string label;
    // A close-requested handler sets this to keep the window open.
    bool prevent_close = false;
};

enum class LoadPhase { started, finished };

// A window frame's look; `system` follows the desktop's light or dark preference.
enum class Theme { light, dark, system };

// The text of a request that can no longer reach the event loop.
std::string loop_gone_text();
CommandFailure shell_failure(std::string text);

class Shell {
public:
    virtual ~Shell() = default;

    virtual Result<void> build(const WindowSpec& spec) = 0;
    virtual bool exists(std::string_view label) = 0;
    virtual std::vector<std::string> labels() = 0;

    // The page's full current address (with origin).
    virtual Result<std::string> address(std::string_view label) = 0;
    virtual Result<void> navigate(std::string_view label, std::string_view url) = 0;
    virtual Result<void> set_position(std::string_view label, Point logical) = 0;
    virtual Result<void> set_size(std::string_view label, Size logical) = 0;
    virtual Result<void> set_title(std::string_view label, std::string_view title) = 0;
    virtual Result<void> unminimize(std::string_view label) = 0;
    virtual Result<void> show(std::string_view label) = 0;
    virtual Result<void> hide(std::string_view label) = 0;
    virtual Result<void> focus(std::string_view label) = 0;
    virtual Result<bool> is_visible(std::string_view label) = 0;
    // Asks the window to close: the close-requested event may keep it open.
    virtual Result<void> close(std::string_view label) = 0;
    // Destroys the window at once, without a close request.
    virtual Result<void> destroy(std::string_view label) = 0;
    virtual Result<void> set_focusable(std::string_view label, bool focusable) = 0;
    virtual Result<void> set_ignore_mouse(std::string_view label, bool ignore) = 0;
    virtual Result<std::uint64_t> native_handle(std::string_view label) = 0;
    virtual Result<WindowFrame> frame(std::string_view label) = 0;

    // Runs `script` in the main frame of the page of `label`; failures inside the page stay there.
    virtual Result<void> evaluate(std::string_view label, std::string_view script) = 0;
    virtual Result<void> set_theme(std::string_view label, Theme theme) = 0;
    // The look the window has now, light or dark (a window following the desktop answers the desktop's).
    virtual Result<Theme> theme(std::string_view label) = 0;
    // The colour behind the page: the window's own, and the web view's until the page paints.
    virtual Result<void> set_background(std::string_view label, Rgba colour) = 0;
    virtual Result<void> set_webview_background(std::string_view label, Rgba colour) = 0;

    virtual std::vector<Monitor> monitors() = 0;
    // Whether a compositing manager runs: without one a see-through window paints what lies behind it
    // black, so overlays that cover a whole monitor must not be shown.
    virtual bool composited() = 0;
    // The pointer in physical pixels; absent when it cannot be read.
    virtual std::optional<Point> pointer() = 0;

    // An event to every window, or to the one labelled `target`. `payload_json` is the text of one JSON
    // value and reaches the pages as it is (values kept as raw text keep their bytes). `source` is the
    // sending window's label for page-to-page events, absent for the program's own.
    virtual void emit(std::string_view event, std::string_view payload_json, std::optional<std::string_view> target,
                      std::optional<std::string_view> source) = 0;

    // Runs `task` later on the main thread; false when the event loop no longer takes tasks.
    virtual bool post(std::function<void()> task) = 0;
    // Runs `task` on the main thread once `delay` has passed, and again after each further `delay` for
    // as long as it answers true: a timer of the event loop, so no thread waits for it. False when the
    // event loop no longer takes tasks.
    virtual bool post_after(std::chrono::milliseconds delay, std::function<bool()> task) = 0;
    // Ends the event loop; the program then runs its exit sequence.
    virtual void request_exit(int code) = 0;
};

}  // namespace vx::platform::shell
