// Building a window: the GTK window from its spec, its web view with the start-of-document scripts and
// settings, and the first page.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "platform/shell/ipc.hpp"
#include "platform/shell/linux_shell_impl.hpp"

namespace vx::platform::shell {
namespace {

using UserScript = glib::Owned<WebKitUserScript, webkit_user_script_unref>;
using FeatureList = glib::Owned<WebKitFeatureList, webkit_feature_list_unref>;

auto logger() { return log::get("vestrolux_lib::shell"); }

// True when every EGL device is Mesa's software rasteriser (no GPU: Xvfb, many virtual machines). Without
// the device extensions nothing is known, and a GPU is assumed.
bool only_software_gl() {
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!client || !std::string_view(client).contains("EGL_EXT_device_base")) return false;
    auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    auto device_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
    EGLint count = 0;
    if (!query_devices || !device_string || !query_devices(0, nullptr, &count) || count <= 0) return false;
    std::vector<EGLDeviceEXT> devices(static_cast<std::size_t>(count));
    if (!query_devices(count, devices.data(), &count)) return false;
    for (EGLint i = 0; i < count; ++i) {
        const char* extensions = device_string(devices[static_cast<std::size_t>(i)], EGL_EXTENSIONS);
        if (!extensions || !std::string_view(extensions).contains("EGL_MESA_device_software")) return false;
    }
    return true;
}

glib::Object<WebKitSettings> make_settings(bool background_throttling, bool see_through_cover, bool mock_devices) {
    auto settings = glib::adopt(webkit_settings_new());
    // Compositing on a software renderer gives every view its own compositor thread, GL context and tile
    // textures in ordinary memory: about 30 MiB a window, so five windows took 1.6x the memory of the home
    // window alone. Painting without compositing shows the same pages for about 5 MiB a window (1.1x);
    // video, canvas, WebGL, WebCodecs and Web Audio work as before, but requestVideoFrameCallback never
    // fires. With a GPU, compositing stays on.
    static const bool software_gl = [] {
        bool software = only_software_gl();
        if (software) logger()->info("shell: no GPU, pages are painted without compositing");
        return software;
    }();
    // Painting without compositing lays every update over the last one, so a see-through page cannot
    // become clearer where it once was darker (a picker's dim stays under a new selection). The
    // screen-covering pickers therefore keep compositing while a compositing manager shows them see-through
    // (about 140 MiB for the seconds they live); without one they draw a still of the display under
    // everything, are opaque, and are painted like every other page.
    const bool see_through_shown = see_through_cover && gdk_screen_is_composited(gdk_screen_get_default()) != FALSE;
    if (software_gl && !see_through_shown)
        webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    webkit_settings_set_enable_media_stream(settings.get(), TRUE);
    if (mock_devices) webkit_settings_set_enable_mock_capture_devices(settings.get(), TRUE);
    webkit_settings_set_enable_mediasource(settings.get(), TRUE);
    webkit_settings_set_enable_webaudio(settings.get(), TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings.get(), FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings.get(), FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings.get(), FALSE);
    if (background_throttling) return settings;
    // Hidden pages (the assistant and shortcut workers) must keep their timers at full rate.
    FeatureList features(webkit_settings_get_all_features());
    for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
        if (g_strcmp0(webkit_feature_get_identifier(feature), "HiddenPageDOMTimerThrottling") == 0) {
            webkit_settings_set_feature_enabled(settings.get(), feature, FALSE);
        }
    }
    return settings;
}

GdkWMFunction window_functions(const WindowSpec& spec) {
    int functions = GDK_FUNC_MOVE;
    if (spec.resizable) functions |= GDK_FUNC_RESIZE;
    if (spec.minimizable) functions |= GDK_FUNC_MINIMIZE;
    if (spec.maximizable) functions |= GDK_FUNC_MAXIMIZE;
    if (spec.closable) functions |= GDK_FUNC_CLOSE;
    return static_cast<GdkWMFunction>(functions);
}

// A size of the WindowSpec in whole pixels, at least 1 × 1; nothing when it cannot be one.
std::optional<PixelSize> spec_pixels(const std::optional<Size>& size) {
    if (!size) return std::nullopt;
    auto width = whole_pixels(size->width);
    auto height = whole_pixels(size->height);
    if (!width || !height) return std::nullopt;
    return PixelSize{std::max(1, *width), std::max(1, *height)};
}

GtkWidget* make_gtk_window(const WindowSpec& spec) {
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widget);
    gtk_window_set_title(window, spec.title.c_str());
    gtk_window_set_role(window, spec.label.c_str());
    if (spec.transparent) {
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
            gtk_widget_set_visual(widget, visual);
        }
        gtk_widget_set_app_paintable(widget, TRUE);
    }
    gtk_window_set_resizable(window, spec.resizable);
    gtk_window_set_decorated(window, spec.decorated);
    gtk_window_set_deletable(window, spec.closable);
    gtk_window_set_keep_above(window, spec.always_on_top);
    if (spec.fullscreen) gtk_window_fullscreen(window);
    gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, spec.skip_taskbar);
    gtk_window_set_focus_on_map(window, spec.takes_focus);
    if (spec.visible_on_all_workspaces) gtk_window_stick(window);
    if (auto min = spec_pixels(spec.min_size)) {
        GdkGeometry geometry{};
        geometry.min_width = min->width;
        geometry.min_height = min->height;
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    return widget;
}

void add_script(WebKitUserContentManager* content, const std::string& source) {
    UserScript script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
}

// Related views share one web process, which keeps the program's memory down.
WebKitWebView* make_view(LinuxShell::Impl& shell, const WindowSpec& spec) {
    auto content = glib::adopt(webkit_user_content_manager_new());
    auto media = shell.current_media_origin();
    // Without a compositing manager see-through windows show black where they are clear, so the pages
    // that cover the screen are told to draw a still of it instead.
    auto globals = shell.embedder.page_globals;
    const bool composited = gdk_screen_is_composited(gdk_screen_get_default()) != FALSE;
    globals.emplace_back("composited", composited ? "true" : "false");
    add_script(content.get(), shell_globals_script(spec.label, media, spec.accent, globals));
    for (const auto& script : spec.init_scripts) add_script(content.get(), script);
    auto settings = make_settings(spec.background_throttling, spec.transparent && spec.fullscreen,
                                  shell.options.mock_capture_devices);
    auto policies = glib::adopt(webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
    WebKitWebView* related = shell.windows.empty() ? nullptr : shell.windows.begin()->second->view;
    gpointer view =
        related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", content.get(),
                               "settings", settings.get(), "website-policies", policies.get(), nullptr)
                : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context.get(), "user-content-manager",
                               content.get(), "settings", settings.get(), "website-policies", policies.get(), nullptr);
    return WEBKIT_WEB_VIEW(view);
}

}  // namespace

Result<void> LinuxShell::Impl::build_now(const WindowSpec& spec) {
    VX_SHELL_ON_MAIN(*this);
    if (find(spec.label)) {
        return std::unexpected(shell_failure(fmt::format("a window with label `{}` already exists", spec.label)));
    }
    auto window = std::make_unique<LinuxWindow>();
    window->shell = this;
    window->label = spec.label;
    window->follow_page_title = spec.follow_page_title;
    window->frame_shape = spec.frame_shape;
    window->window = make_gtk_window(spec);
    window->view = make_view(*this, spec);
    GtkWindow* gtk_window = GTK_WINDOW(window->window);
    GdkRGBA background{spec.background.red / 255.0, spec.background.green / 255.0, spec.background.blue / 255.0,
                       spec.background.alpha / 255.0};
    webkit_web_view_set_background_color(window->view, &background);
    if (auto size = spec_pixels(spec.size)) {
        gtk_window_set_default_size(gtk_window, size->width, size->height);
        // A window that cannot be resized takes its content's requested size.
        if (!spec.resizable) gtk_widget_set_size_request(GTK_WIDGET(window->view), size->width, size->height);
    }
    gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));
    connect_window_signals(*window);
    gtk_widget_show(GTK_WIDGET(window->view));

    auto x = spec.position ? whole_pixels(spec.position->x) : std::nullopt;
    auto y = spec.position ? whole_pixels(spec.position->y) : std::nullopt;
    if (x && y) move_window(*window, {*x, *y});
    else if (spec.centered) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    if (spec.maximized) gtk_window_maximize(gtk_window);
    gtk_widget_realize(window->window);
    gdk_window_set_functions(gtk_widget_get_window(window->window), window_functions(spec));
    // Shaped before it is first shown, so that it never covers the screen in black.
    if (auto size = spec_pixels(spec.size); size && window->frame_shape)
        apply_frame_shape(*window, size->width, size->height);

    auto* view = window->view;
    windows.emplace(spec.label, std::move(window));
    std::string url = std::string(kAppOrigin) + spec.address;
    webkit_web_view_load_uri(view, url.c_str());
    return {};
}

}  // namespace vx::platform::shell
