/*
 * Routes shortcut presses, tray clicks and Esc to whatever should handle them. A registered
 * shortcut enters through on_hold_shortcut, which gives the hooks first refusal and passes
 * ordinary presses on to run_shortcut_action; that function acts on the running take or the ink
 * tool, or opens a window. Esc is one shared grab counted by holder bits under a mutex, so the
 * first hold registers it and the last release gives it back.
 */
#include "desktop/src/shortcuts/actions.hpp"

#include <memory>

#include "common/log/log.hpp"
#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/shortcuts/bindings.hpp"

namespace vx::shortcuts {
namespace {

constexpr std::string_view kEscape = "Escape";

// The shared fallback has only the base class's do-nothing methods, so callers can use the result
// without a null check.
std::shared_ptr<CaptureHooks> hooks_of(App& app) {
    if (auto hooks = app.states().find<CaptureHooks>()) return hooks;
    static auto absent = std::make_shared<CaptureHooks>();
    return absent;
}

void open_or_log(App& app, app_windows::WindowKind kind, std::string_view label,
                 const std::optional<std::string>& query, std::string_view name) {
    if (auto opened = app_windows::open_app_window(app, kind, label, query); !opened)
        log::get(kLogTarget)->error("shortcut {}: {}", name, opened.error().message);
}

// The shortcut and the tray item alike: a second press stops what the first started.
void toggle_auto_scroll(CaptureHooks& hooks, bool log_press) {
    const bool running = hooks.auto_scroll_running();
    if (log_press)
        log::get("vestrolux_lib::autoscroll")
            ->info("auto-scroll: shortcut pressed: {}", running ? "Stop" : "Start(Toggle)");
    if (running) hooks.stop_auto_scroll();
    else hooks.start_auto_scroll_toggle();
}

}  // namespace

void on_hold_shortcut(App& app, std::string_view action, bool pressed) {
    auto hooks = hooks_of(app);
    // The hooks see releases as well as presses; after this line a release means nothing and is
    // dropped.
    if (hooks->route_press(action, pressed)) return;
    if (!pressed) return;
    if (action == "auto_scroll") return toggle_auto_scroll(*hooks, true);
    // A draw action the hooks did not take ends here, while the same action sent straight to
    // run_shortcut_action, as for a tray click, still arms or disarms the tool.
    if (!is_while_recording(action)) run_shortcut_action(app, action);
}

void run_shortcut_action(App& app, std::string_view action) {
    auto hooks = hooks_of(app);
    bool take_running = hooks->take_running();
    if (action == "pause") {
        if (take_running) hooks->toggle_pause();
        return;
    }
    if (action == "auto_scroll") return toggle_auto_scroll(*hooks, false);
    // With no take running or starting, "record" falls through to the last line and opens the
    // worker with "action=record".
    if (action == "record" && (take_running || hooks->start_pending())) {
        hooks->request_recording_stop();
        return;
    }
    if (action == "draw_pen" || action == "draw_ellipse" || action == "draw_rect") {
        // Choosing the armed tool again puts it away; choosing another goes straight to arming
        // that one.
        if (hooks->ink_action() == action) hooks->disarm_ink();
        else hooks->arm_ink_toggle(action);
        return;
    }
    if (action == "recorder")
        return open_or_log(app, app_windows::WindowKind::recorder, "recorder", std::nullopt, "recorder");
    if (action == "studio") return open_or_log(app, app_windows::WindowKind::studio, "studio", std::nullopt, "studio");
    open_or_log(app, app_windows::WindowKind::worker, "worker", "action=" + std::string(action), action);
}

bool auto_scroll_running(App& app) { return hooks_of(app)->auto_scroll_running(); }

std::optional<std::string> armed_ink_action(App& app) { return hooks_of(app)->ink_action(); }

void hold_escape(App& app, EscapeHolder holder) {
    auto holders = app.states().find<EscapeHolders>();
    auto bindings = app.states().find<Bindings>();
    if (!holders || !bindings) return;
    // Held across the service calls too, so a release on another thread cannot slip between
    // setting the bit and making the grab.
    std::lock_guard lock(holders->mutex);
    auto before = holders->held;
    holders->held |= holder;
    if (before != 0) return;
    auto& service = bindings->service();
    if (!service.parse(kEscape)) return;
    // The handler keeps a reference to the app, so the app must outlive the registration.
    auto registered = service.register_shortcut(kEscape, [&app](bool pressed) { on_escape(app, pressed); });
    if (!registered)
        log::get(kLogTarget)
            ->warn("Esc not held; the tray and the shortcuts still end what it would: {}", registered.error());
}

void release_escape(App& app, EscapeHolder holder) {
    auto holders = app.states().find<EscapeHolders>();
    auto bindings = app.states().find<Bindings>();
    if (!holders || !bindings) return;
    std::lock_guard lock(holders->mutex);
    if ((holders->held & holder) == 0) return;
    // With Auto-Scroll and a scrolling capture holding, held is 1 | 4 = 5; releasing Auto-Scroll
    // leaves 4 and the grab stays, and releasing 4 leaves 0 and drops it.
    holders->held &= static_cast<std::uint8_t>(~holder);
    if (holders->held != 0) return;
    if (bindings->service().parse(kEscape)) (void)bindings->service().unregister(kEscape);
}

// Runs every mode's ending without looking at who holds Esc, so each hook must accept a call while
// its mode is idle.
void on_escape(App& app, bool pressed) {
    if (!pressed) return;
    auto hooks = hooks_of(app);
    hooks->stop_auto_scroll();
    hooks->disarm_ink();
    hooks->escape_scroll_capture();
    hooks->escape_countdown();
}

}  // namespace vx::shortcuts
