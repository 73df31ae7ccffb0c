// The `Shell` operations on one window, each run on the main thread with the window of its label.
#include <gdk/gdkx.h>

#include <algorithm>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "common/text/text.hpp"
#include "platform/shell/linux_shell_impl.hpp"

namespace vx::platform::shell {
namespace {

// Runs `act` with the window of `label` on the main thread.
template <class T, class Act>
Result<T> with_window(LinuxShell::Impl& impl, std::string_view label, Act act) {
    return impl.call<T>([&impl, label = std::string(label), act = std::move(act)]() -> Result<T> {
        auto* window = VX_TRY(impl.require(label));
        return act(*window);
    });
}

// The same, for changes that cannot fail once the window is found.
Result<void> act_on(LinuxShell::Impl& impl, std::string_view label, void (*act)(LinuxWindow&)) {
    return with_window<void>(impl, label, [act](LinuxWindow& window) -> Result<void> {
        act(window);
        return {};
    });
}

Result<GdkWindow*> native_window(const LinuxWindow& window) {
    GdkWindow* native = gtk_widget_get_window(window.window);
    if (!native) return std::unexpected(shell_failure("the window has no native window yet"));
    return native;
}

Result<PixelSize> window_pixels(Size logical) {
    auto width = whole_pixels(logical.width);
    auto height = whole_pixels(logical.height);
    if (!width || !height) return std::unexpected(shell_failure("the window size is out of range"));
    return PixelSize{std::max(1, *width), std::max(1, *height)};
}

Result<PixelPoint> window_position(Point logical) {
    auto x = whole_pixels(logical.x);
    auto y = whole_pixels(logical.y);
    if (!x || !y) return std::unexpected(shell_failure("the window position is out of range"));
    return PixelPoint{*x, *y};
}

// The desktop's preference as GTK knows it: the dark-variant setting, or a theme named dark.
bool desktop_prefers_dark() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return false;
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
    glib::Chars owned(name);
    std::string theme_name = text::to_lower_ascii(owned ? owned.get() : "");
    return prefer_dark || theme_name.find("dark") != std::string::npos;
}

}  // namespace

void resize_window(LinuxWindow& window, PixelSize size) {
    VX_SHELL_ON_MAIN(*window.shell);
    if (!gtk_window_get_resizable(GTK_WINDOW(window.window))) {
        gtk_widget_set_size_request(GTK_WIDGET(window.view), size.width, size.height);
    }
    gtk_window_resize(GTK_WINDOW(window.window), size.width, size.height);
}

void move_window(LinuxWindow& window, PixelPoint position) {
    VX_SHELL_ON_MAIN(*window.shell);
    gtk_window_move(GTK_WINDOW(window.window), position.x, position.y);
}

Result<std::string> LinuxShell::address(std::string_view label) {
    return with_window<std::string>(*impl_, label, [](LinuxWindow& window) -> Result<std::string> {
        const char* uri = webkit_web_view_get_uri(window.view);
        return std::string(uri ? uri : "");
    });
}

Result<void> LinuxShell::navigate(std::string_view label, std::string_view url) {
    return with_window<void>(*impl_, label, [url = std::string(url)](LinuxWindow& window) -> Result<void> {
        webkit_web_view_load_uri(window.view, url.c_str());
        return {};
    });
}

Result<void> LinuxShell::set_position(std::string_view label, Point logical) {
    auto position = VX_TRY(window_position(logical));
    return with_window<void>(*impl_, label, [position](LinuxWindow& window) -> Result<void> {
        move_window(window, position);
        return {};
    });
}

Result<void> LinuxShell::set_size(std::string_view label, Size logical) {
    auto size = VX_TRY(window_pixels(logical));
    return with_window<void>(*impl_, label, [size](LinuxWindow& window) -> Result<void> {
        resize_window(window, size);
        return {};
    });
}

Result<void> LinuxShell::set_title(std::string_view label, std::string_view title) {
    return with_window<void>(*impl_, label, [title = std::string(title)](LinuxWindow& window) -> Result<void> {
        gtk_window_set_title(GTK_WINDOW(window.window), title.c_str());
        return {};
    });
}

Result<void> LinuxShell::unminimize(std::string_view label) {
    return act_on(*impl_, label, [](LinuxWindow& window) { gtk_window_deiconify(GTK_WINDOW(window.window)); });
}

Result<void> LinuxShell::show(std::string_view label) {
    return act_on(*impl_, label, [](LinuxWindow& window) { gtk_widget_show(window.window); });
}

Result<void> LinuxShell::hide(std::string_view label) {
    return act_on(*impl_, label, [](LinuxWindow& window) { gtk_widget_hide(window.window); });
}

Result<void> LinuxShell::close(std::string_view label) {
    return act_on(*impl_, label, [](LinuxWindow& window) { gtk_window_close(GTK_WINDOW(window.window)); });
}

Result<void> LinuxShell::focus(std::string_view label) {
    return with_window<void>(*impl_, label, [](LinuxWindow& window) -> Result<void> {
        if (GdkWindow* native = gtk_widget_get_window(window.window); native && gtk_widget_get_visible(window.window)) {
            gdk_window_focus(native, gtk_get_current_event_time());
        }
        gtk_widget_grab_focus(GTK_WIDGET(window.view));
        return {};
    });
}

Result<bool> LinuxShell::is_visible(std::string_view label) {
    return with_window<bool>(*impl_, label, [](LinuxWindow& window) -> Result<bool> {
        return gtk_widget_get_visible(window.window) != FALSE;
    });
}

Result<void> LinuxShell::destroy(std::string_view label) {
    return with_window<void>(*impl_, label, [impl = impl_.get()](LinuxWindow& window) -> Result<void> {
        // Deferred to the loop's next turn: the window's own page may be the caller, and its request is
        // answered before its view goes away. The label is given up now, so a window opened under it
        // before that turn is a new window, and the deferred step destroys this one by identity.
        LinuxWindow* leaving = &window;
        auto held = impl->windows.find(window.label);
        impl->closing.push_back(std::move(held->second));
        impl->windows.erase(held);
        glib::run_idle(
            [impl, leaving] {
                if (std::ranges::any_of(impl->closing, [&](const auto& w) { return w.get() == leaving; }))
                    gtk_widget_destroy(leaving->window);
            },
            G_PRIORITY_HIGH_IDLE);
        return {};
    });
}

Result<void> LinuxShell::set_focusable(std::string_view label, bool focusable) {
    return with_window<void>(*impl_, label, [focusable](LinuxWindow& window) -> Result<void> {
        gtk_window_set_accept_focus(GTK_WINDOW(window.window), focusable);
        return {};
    });
}

Result<void> LinuxShell::set_ignore_mouse(std::string_view label, bool ignore) {
    using Region = glib::Owned<cairo_region_t, cairo_region_destroy>;
    return with_window<void>(*impl_, label, [ignore](LinuxWindow& window) -> Result<void> {
        auto* native = VX_TRY(native_window(window));
        Region nothing(ignore ? cairo_region_create() : nullptr);
        gdk_window_input_shape_combine_region(native, nothing.get(), 0, 0);
        // A window manager frames the window in one of its own, which keeps taking the clicks; a
        // window not yet shown is left unmanaged instead, so its empty input shape lets them through.
        if (ignore && !gdk_window_is_visible(native)) gdk_window_set_override_redirect(native, TRUE);
        return {};
    });
}

Result<std::uint64_t> LinuxShell::native_handle(std::string_view label) {
    return with_window<std::uint64_t>(*impl_, label, [](LinuxWindow& window) -> Result<std::uint64_t> {
        auto* native = VX_TRY(native_window(window));
        return static_cast<std::uint64_t>(GDK_WINDOW_XID(native));
    });
}

Result<WindowFrame> LinuxShell::frame(std::string_view label) {
    return with_window<WindowFrame>(*impl_, label, [](LinuxWindow& window) -> Result<WindowFrame> {
        auto* native = VX_TRY(native_window(window));
        double scale = gtk_widget_get_scale_factor(window.window);
        GdkRectangle outer{};
        gdk_window_get_frame_extents(native, &outer);
        int width = 0;
        int height = 0;
        gtk_window_get_size(GTK_WINDOW(window.window), &width, &height);
        return WindowFrame{{outer.x * scale, outer.y * scale},
                           {outer.width * scale, outer.height * scale},
                           {width * scale, height * scale},
                           scale};
    });
}

Result<void> LinuxShell::evaluate(std::string_view label, std::string_view script) {
    return with_window<void>(*impl_, label, [script = std::string(script)](LinuxWindow& window) -> Result<void> {
        webkit_web_view_evaluate_javascript(window.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
        return {};
    });
}

Result<void> LinuxShell::set_theme(std::string_view label, Theme theme) {
    return with_window<void>(*impl_, label, [theme](LinuxWindow& window) -> Result<void> {
        VX_TRY_VOID(native_window(window));
        // Window managers draw the frame of a window that names the dark variant dark; without the
        // property they follow the desktop.
        window.theme = theme;
        write_theme_variant(window);
        return {};
    });
}

Result<Theme> LinuxShell::theme(std::string_view label) {
    return with_window<Theme>(*impl_, label, [](LinuxWindow& window) -> Result<Theme> {
        if (window.theme != Theme::system) return window.theme;
        return desktop_prefers_dark() ? Theme::dark : Theme::light;
    });
}

Result<void> LinuxShell::set_background(std::string_view label, Rgba colour) {
    return with_window<void>(*impl_, label, [colour](LinuxWindow& window) -> Result<void> {
        if (!window.background) {
            window.background = glib::adopt(gtk_css_provider_new());
            gtk_style_context_add_provider(gtk_widget_get_style_context(window.window),
                                           GTK_STYLE_PROVIDER(window.background.get()),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        }
        auto css = fmt::format("window {{ background-color: rgba({}, {}, {}, {:.3f}); }}", colour.red, colour.green,
                               colour.blue, colour.alpha / 255.0);
        if (!gtk_css_provider_load_from_data(window.background.get(), css.c_str(), -1, nullptr)) {
            return std::unexpected(shell_failure("the background colour was not taken"));
        }
        return {};
    });
}

Result<void> LinuxShell::set_webview_background(std::string_view label, Rgba colour) {
    return with_window<void>(*impl_, label, [colour](LinuxWindow& window) -> Result<void> {
        GdkRGBA rgba{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0};
        webkit_web_view_set_background_color(window.view, &rgba);
        return {};
    });
}

namespace {

// How long a leaving page may take; its own wait (the runtime's `__vxLeave`) ends sooner.
constexpr guint kLeaveLimitMs = 3'000;

// What the page runs when its window closes: the runtime's leave, which says `pagehide` and settles
// once the calls that started are answered; a page without it just hears `pagehide`.
constexpr const char* kLeaveScript =
    "if (typeof window.__vxLeave === 'function') return window.__vxLeave();\n"
    "window.dispatchEvent(typeof PageTransitionEvent === 'function'\n"
    "  ? new PageTransitionEvent('pagehide', { persisted: false }) : new Event('pagehide'));\n"
    "return null;";

struct Leaving {
    LinuxShell::Impl* impl;
    LinuxWindow* window;
};

// Destroys the leaving window on whichever comes first, the page settled or the limit; each of them
// ends with the window (see `on_destroy`), so the window is still there when either comes.
void finish_leaving(const Leaving& leaving) {
    auto& closing = leaving.impl->closing;
    if (std::ranges::none_of(closing, [&](const auto& w) { return w.get() == leaving.window; })) return;
    gtk_widget_destroy(leaving.window->window);
}

void on_page_left(GObject* view, GAsyncResult* result, gpointer data) {
    auto leaving = glib::take<Leaving>(data);
    glib::Error error;
    glib::Object<JSCValue> value(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, glib::out(error)));
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    if (error) {
        log::get("vestrolux_lib::shell")->info("shell: the closing page did not settle: {}", glib::message(error));
    }
    finish_leaving(*leaving);
}

}  // namespace

void leave_window(LinuxShell::Impl& impl, LinuxWindow& window) {
    VX_SHELL_ON_MAIN(impl);
    auto held = impl.windows.find(window.label);
    if (held == impl.windows.end() || held->second.get() != &window) return;
    gtk_widget_hide(window.window);
    impl.closing.push_back(std::move(held->second));
    impl.windows.erase(held);
    window.leave_timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, kLeaveLimitMs,
        [](gpointer data) -> gboolean {
            const auto& leaving = *static_cast<Leaving*>(data);
            // The source ends as it returns; the window's destruction must not remove it again.
            leaving.window->leave_timer = 0;
            finish_leaving(leaving);
            return G_SOURCE_REMOVE;
        },
        glib::give(std::make_unique<Leaving>(Leaving{&impl, &window})), glib::destroy<Leaving>);
    window.leave_cancel = glib::adopt(g_cancellable_new());
    webkit_web_view_call_async_javascript_function(window.view, kLeaveScript, -1, nullptr, nullptr, nullptr,
                                                   window.leave_cancel.get(), on_page_left,
                                                   glib::give(std::make_unique<Leaving>(Leaving{&impl, &window})));
}

}  // namespace vx::platform::shell
