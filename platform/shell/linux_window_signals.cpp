// What a window and its web view report: navigations and permission requests (decided here), page
// loads, titles, moves and sizes, close requests and destruction (handed to the embedder), and the
// window's theme variant (kept as the window was told).
#include <gdk/gdkx.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "common/log/log.hpp"
#include "platform/shell/ipc.hpp"
#include "platform/shell/linux_shell_impl.hpp"

namespace vx::platform::shell {
namespace {

auto logger() { return log::get("vestrolux_lib::shell"); }

bool allowed_in_frame(std::string_view uri) { return uri == "about:blank" || uri == "about:srcdoc"; }

void hand_to_desktop(const LinuxShell::Impl& shell, std::string_view uri) {
    if (!(uri.starts_with("https://") || uri.starts_with("http://") || uri.starts_with("mailto:"))) return;
    if (!shell.embedder.policy || !shell.embedder.policy->opener_allows(uri)) return;
    open_with_desktop(std::string(uri));
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* window = static_cast<LinuxWindow*>(data);
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view target = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_app_origin(target) || allowed_in_frame(target))) {
        return FALSE;
    }
    // Everything else stays out of the app's windows; a link the person clicked opens in the browser.
    if (webkit_navigation_action_is_user_gesture(action)) hand_to_desktop(*window->shell, target);
    else logger()->info("shell: navigation refused: {}", target);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    bool media = WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) || WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request);
    if (!media) return FALSE;
    const char* uri = webkit_web_view_get_uri(view);
    if (uri && is_app_origin(uri)) {
        webkit_permission_request_allow(request);
        return TRUE;
    }
    log::get("vestrolux_lib::permissions::imp")
        ->info("permissions: left a camera/microphone request from {} to WebKitGTK, which refuses it", uri ? uri : "");
    return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* window = static_cast<LinuxWindow*>(data);
    auto& embedder = window->shell->embedder;
    if (event == WEBKIT_LOAD_STARTED && embedder.page_load) embedder.page_load(window->label, LoadPhase::started);
    if (event != WEBKIT_LOAD_FINISHED) return;
    logger()->info("shell: page loaded: {}", window->label);
    if (embedder.page_load) embedder.page_load(window->label, LoadPhase::finished);
}

void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* window = static_cast<LinuxWindow*>(data);
    const char* title = webkit_web_view_get_title(view);
    if (window->follow_page_title && title && *title) gtk_window_set_title(GTK_WINDOW(window->window), title);
}

// A page whose web process crashed (or outgrew its memory) would stay painted but dead, answering no
// click: it is loaded again, as when its window opened, unless it died again within a minute of that.
gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* window = static_cast<LinuxWindow*>(data);
    logger()->error("shell: the web process of {} ended ({})", window->label, static_cast<int>(reason));
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return FALSE;
    const auto now = std::chrono::steady_clock::now();
    if (window->revived && now - *window->revived < std::chrono::minutes(1)) {
        logger()->error("shell: {} is left as it is: its page died again within a minute of loading again",
                        window->label);
        return FALSE;
    }
    window->revived = now;
    logger()->info("shell: loading {} again", window->label);
    webkit_web_view_reload(view);
    return TRUE;
}

// Hands one window event to the embedder; answers whether a close request is to be refused.
bool report(LinuxShell::Impl& shell, std::string label, WindowEventKind kind) {
    if (!shell.embedder.window_event) return false;
    WindowEvent event{kind, std::move(label)};
    shell.embedder.window_event(event);
    return event.prevent_close;
}

}  // namespace

void apply_frame_shape(LinuxWindow& window, int width, int height) {
    if (!window.frame_shape) return;
    GdkWindow* native = gtk_widget_get_window(window.window);
    if (!native) return;
    if (gdk_screen_is_composited(gtk_widget_get_screen(window.window))) {
        gdk_window_shape_combine_region(native, nullptr, 0, 0);
        return;
    }
    std::vector<cairo_rectangle_int_t> rects;
    for (const auto& r : frame_rectangles(width, height, *window.frame_shape))
        rects.push_back({r.x, r.y, r.width, r.height});
    glib::Owned<cairo_region_t, cairo_region_destroy> region(
        cairo_region_create_rectangles(rects.data(), static_cast<int>(rects.size())));
    gdk_window_shape_combine_region(native, region.get(), 0, 0);
}

namespace {

gboolean on_configure(GtkWidget*, GdkEventConfigure* configure, gpointer data) {
    auto* window = static_cast<LinuxWindow*>(data);
    bool moved = !window->placed || configure->x != window->last_x || configure->y != window->last_y;
    bool resized =
        !window->placed || configure->width != window->last_width || configure->height != window->last_height;
    window->placed = true;
    window->last_x = configure->x;
    window->last_y = configure->y;
    window->last_width = configure->width;
    window->last_height = configure->height;
    if (resized) apply_frame_shape(*window, configure->width, configure->height);
    if (moved) report(*window->shell, window->label, WindowEventKind::moved);
    if (resized) report(*window->shell, window->label, WindowEventKind::resized);
    return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* window = static_cast<LinuxWindow*>(data);
    if (report(*window->shell, window->label, WindowEventKind::close_requested)) return TRUE;
    // GTK would destroy the window now; its page is told first.
    leave_window(*window->shell, *window);
    return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* window = static_cast<LinuxWindow*>(data);
    auto& shell = *window->shell;
    std::string label = window->label;
    g_signal_handlers_disconnect_by_data(window->view, window);
    g_signal_handlers_disconnect_by_data(window->window, window);
    if (window->leave_timer != 0) g_source_remove(window->leave_timer);
    if (window->leave_cancel) g_cancellable_cancel(window->leave_cancel.get());
    std::erase_if(shell.closing, [&](const auto& w) { return w.get() == window; });
    if (auto held = shell.windows.find(label); held != shell.windows.end() && held->second.get() == window)
        shell.windows.erase(held);
    // A window that gave its label to a newer one leaves quietly: the label is still open.
    if (shell.windows.contains(label)) return;
    report(shell, std::move(label), WindowEventKind::destroyed);
}

constexpr const char* kThemeVariant = "_GTK_THEME_VARIANT";

std::string read_theme_variant(GdkWindow* native) {
    guchar* data = nullptr;
    gint length = 0;
    if (!gdk_property_get(native, gdk_atom_intern_static_string(kThemeVariant),
                          gdk_atom_intern_static_string("UTF8_STRING"), 0, 64, FALSE, nullptr, nullptr, &length,
                          &data)) {
        return {};
    }
    glib::Memory<guchar> owned(data);
    return std::string(reinterpret_cast<const char*>(owned.get()), static_cast<std::size_t>(std::max(length, 0)));
}

// GTK writes the variant itself from the desktop's dark preference (on realising, and again later), so a
// window with its own theme takes it back whenever the property changes.
gboolean on_property_notify(GtkWidget*, GdkEventProperty* event, gpointer data) {
    auto* window = static_cast<LinuxWindow*>(data);
    if (window->theme == Theme::system || event->atom != gdk_atom_intern_static_string(kThemeVariant)) return FALSE;
    write_theme_variant(*window);
    return FALSE;
}

// The web view asks for a drag's data as it enters; the address list is kept for the page's drop.
void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                           gpointer user) {
    if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list")) return;
    auto* window = static_cast<LinuxWindow*>(user);
    const gint length = gtk_selection_data_get_length(data);
    const auto* bytes = gtk_selection_data_get_data(data);
    window->dragged_uris = length > 0 && bytes ? std::string(reinterpret_cast<const char*>(bytes), length) : "";
}

}  // namespace

// Written only when it differs, so the change notice of our own write ends here.
void write_theme_variant(LinuxWindow& window) {
    GdkWindow* native = gtk_widget_get_window(window.window);
    if (!native) return;
    const char* wanted = window.theme == Theme::dark ? "dark" : window.theme == Theme::light ? "light" : nullptr;
    if (wanted && read_theme_variant(native) == wanted) return;
    gdk_x11_window_set_utf8_property(native, kThemeVariant, wanted);
}

void connect_window_signals(LinuxWindow& window) {
    gpointer data = &window;
    g_signal_connect(window.view, "decide-policy", G_CALLBACK(on_decide_policy), data);
    g_signal_connect(window.view, "create", G_CALLBACK(on_create), data);
    g_signal_connect(window.view, "permission-request", G_CALLBACK(on_permission_request), data);
    g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), data);
    g_signal_connect(window.view, "notify::title", G_CALLBACK(on_title_changed), data);
    g_signal_connect(window.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), data);
    g_signal_connect(window.view, "drag-data-received", G_CALLBACK(on_drag_data_received), data);
    g_signal_connect(window.window, "configure-event", G_CALLBACK(on_configure), data);
    g_signal_connect(window.window, "delete-event", G_CALLBACK(on_delete), data);
    g_signal_connect(window.window, "destroy", G_CALLBACK(on_destroy), data);
    gtk_widget_add_events(window.window, GDK_PROPERTY_CHANGE_MASK);
    g_signal_connect(window.window, "property-notify-event", G_CALLBACK(on_property_notify), data);
}

}  // namespace vx::platform::shell
