#include "platform/shell/linux_shell.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <fcntl.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gio/gunixinputstream.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cmath>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "desktop/src/assets/assets.hpp"
#include "common/log/log.hpp"
#include "common/text/text.hpp"
#include "platform/shell/ipc.hpp"
#include "platform/shell/linux_shell_impl.hpp"

namespace vx::shell {
namespace {

auto logger() { return log::get("vestrolux_lib::shell"); }

template <class T>
struct GObjectUnref {
    void operator()(T* object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

int rounded(double value) { return static_cast<int>(std::lround(value)); }

// ---- scheme answers ---------------------------------------------------------------------------

std::string read_stream(GInputStream* stream) {
    std::string bytes;
    if (!stream) return bytes;
    char buffer[64 * 1024];
    for (;;) {
        gssize got = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

Headers request_headers(WebKitURISchemeRequest* request, std::string& content_type) {
    Headers headers;
    SoupMessageHeaders* soup = webkit_uri_scheme_request_get_http_headers(request);
    if (!soup) return headers;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, soup);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
        std::string key = text::to_lower_ascii(name);
        if (key == "content-type") content_type = value;
        headers[key] = value;
    }
    return headers;
}

void finish_with_stream(WebKitURISchemeRequest* request, int status, std::string_view content_type,
                        GInputStream* stream, gint64 length,
                        const std::vector<std::pair<std::string, std::string>>& headers) {
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream, length));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
    std::string type(content_type);
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    SoupMessageHeaders* soup = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(soup, "Content-Type", type.c_str());
    // WebKit checks requests of a custom scheme as cross-origin even from its own origin; only the app
    // origin is let through.
    soup_message_headers_append(soup, "Access-Control-Allow-Origin", std::string(kAppOrigin).c_str());
    for (const auto& [name, value] : headers) soup_message_headers_append(soup, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), soup);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_error(WebKitURISchemeRequest* request, std::string_view text) {
    std::string message(text);
    ErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, message.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

// ---- the app scheme ---------------------------------------------------------------------------

std::optional<assets::Served> serve_from_folder(const std::filesystem::path& root, std::string_view path) {
    auto decoded = text::percent_decode(path);
    if (!decoded) return std::nullopt;
    std::filesystem::path relative = std::filesystem::path(*decoded).relative_path();
    for (const auto& part : relative) {
        if (part == "..") return std::nullopt;
    }
    auto file = root / relative;
    if (std::filesystem::is_directory(file)) file /= "index.html";
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    assets::Served served;
    served.body.assign(std::istreambuf_iterator<char>(in), {});
    served.content_type = std::string(content_type_for(file.filename().string()));
    served.is_html = file.extension() == ".html";
    return served;
}

void serve_page(LinuxShell::Impl& shell, WebKitURISchemeRequest* request, std::string_view path) {
    assets::Served served;
    if (shell.options.page_root) {
        auto found = serve_from_folder(*shell.options.page_root, path);
        if (!found) return finish_text(request, 404, "not found");
        served = std::move(*found);
    } else {
        served = assets::serve(path);
    }
    std::vector<std::pair<std::string, std::string>> headers;
    if (served.is_html) {
        auto media = shell.current_media_origin();
        // The policy names the origin alone: "http://127.0.0.1:<port>" of the base URL.
        auto origin = media ? std::optional<std::string_view>(std::string_view(*media).substr(0, media->find('/', 7)))
                            : std::nullopt;
        headers.emplace_back("Content-Security-Policy", config::content_security_policy(origin));
    }
    finish_request(request, 200, served.content_type, std::move(served.body), headers);
}

void serve_command(LinuxShell::Impl& shell, WebKitURISchemeRequest* request, LinuxWindow* caller, std::string name) {
    std::string content_type;
    auto headers = request_headers(request, content_type);
    GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
    auto call = read_command_request(std::move(name), content_type, headers, read_stream(stream.get()), caller->label);
    if (!call) return finish_text(request, 400, call.error().text);
    if (!shell.hooks.command) return finish_text(request, 400, Dispatcher::not_found_text(call->name));
    g_object_ref(request);
    auto* impl = &shell;
    shell.hooks.command(std::move(*call), [impl, request](Reply reply) {
        auto answer = http_answer(reply);
        auto finish = [request, answer = std::move(answer)] {
            finish_request(request, answer.status, answer.content_type, answer.body);
            g_object_unref(request);
        };
        if (impl->on_main()) return finish();
        // When the loop is gone the page is gone too; the request is left unanswered.
        impl->queue.post([finish = std::move(finish)](bool alive) {
            if (alive) finish();
        });
    });
}

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
    auto& shell = *static_cast<LinuxShell::Impl*>(data);
    std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "/";
    std::string method = webkit_uri_scheme_request_get_http_method(request)
                             ? webkit_uri_scheme_request_get_http_method(request)
                             : "GET";
    auto command = ipc_command(path);
    auto operation = shell_operation(path);
    if (!command && !operation) return serve_page(shell, request, path);
    if (method != "POST") return finish_text(request, 405, "use POST");
    // Only a page of the app origin in one of our own windows may call; the label comes from its view.
    LinuxWindow* caller = shell.find_view(webkit_uri_scheme_request_get_web_view(request));
    const char* page = caller ? webkit_web_view_get_uri(caller->view) : nullptr;
    if (!caller || !page || !is_app_origin(page)) return finish_text(request, 403, "not an app window");
    if (command) return serve_command(shell, request, caller, std::move(*command));
    GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
    shell.shell_operation(request, caller, *operation, read_stream(stream.get()));
}

// ---- the asset scheme ---------------------------------------------------------------------------

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
    auto& shell = *static_cast<LinuxShell::Impl*>(data);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    auto decoded = text::percent_decode(raw_path ? raw_path : "");
    if (!decoded || decoded->empty() || decoded->front() != '/') return finish_error(request, "not a file path");
    // Opened first, then checked by the path the descriptor really has, so no link swapped in between
    // the check and the read can reach outside the scope.
    // Non-blocking, so a named pipe put where a file was expected cannot stall the main thread.
    int fd = ::open(decoded->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return finish_error(request, "asset not found");
    std::error_code error;
    auto real = std::filesystem::read_symlink(fmt::format("/proc/self/fd/{}", fd), error);
    struct stat info {};
    bool readable = !error && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!readable || !shell.options.asset_scope || !shell.options.asset_scope->allows(real)) {
        ::close(fd);
        logger()->warn("shell: asset outside the scope refused: {}", *decoded);
        return finish_error(request, "asset outside the scope");
    }
    GObjectPtr<GInputStream> stream(g_unix_input_stream_new(fd, TRUE));
    finish_with_stream(request, 200, content_type_for(real.filename().string()), stream.get(), info.st_size, {});
}

// ---- web view signals -----------------------------------------------------------------------------

bool allowed_in_frame(std::string_view uri) { return uri == "about:blank" || uri == "about:srcdoc"; }

void hand_to_browser(std::string_view uri) {
    if (!(uri.starts_with("https://") || uri.starts_with("http://") || uri.starts_with("mailto:"))) return;
    if (!config::opener_allows(uri)) return;
    std::string target(uri);
    gchar* argv[] = {const_cast<gchar*>("xdg-open"), target.data(), nullptr};
    ErrorPtr error;
    GError* raw = nullptr;
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &raw)) {
        error.reset(raw);
        logger()->warn("opener: could not open {}: {}", target, raw->message);
    }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view target = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_app_origin(target) || allowed_in_frame(target))) {
        return FALSE;
    }
    // Everything else stays out of the app's windows; a link the person clicked opens in the browser.
    if (webkit_navigation_action_is_user_gesture(action)) hand_to_browser(target);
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
        ->info("permissions: left a camera/microphone request from {} to WebView2", uri ? uri : "");
    return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* window = static_cast<LinuxWindow*>(data);
    auto& hooks = window->shell->hooks;
    if (event == WEBKIT_LOAD_STARTED && hooks.page_load) hooks.page_load(window->label, LoadPhase::started);
    if (event != WEBKIT_LOAD_FINISHED) return;
    logger()->info("shell: page loaded: {}", window->label);
    if (hooks.page_load) hooks.page_load(window->label, LoadPhase::finished);
}

void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* window = static_cast<LinuxWindow*>(data);
    const char* title = webkit_web_view_get_title(view);
    if (window->follow_page_title && title && *title) gtk_window_set_title(GTK_WINDOW(window->window), title);
}

gboolean on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* window = static_cast<LinuxWindow*>(data);
    logger()->error("shell: the web process of {} ended ({})", window->label, static_cast<int>(reason));
    return FALSE;
}

// ---- window signals ---------------------------------------------------------------------------------

void report(LinuxWindow* window, WindowEventKind kind) {
    auto& hooks = window->shell->hooks;
    if (!hooks.window_event) return;
    WindowEvent event{kind, window->label};
    hooks.window_event(event);
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* configure, gpointer data) {
    auto* window = static_cast<LinuxWindow*>(data);
    bool moved = !window->placed || configure->x != window->last_x || configure->y != window->last_y;
    bool resized = !window->placed || configure->width != window->last_width || configure->height != window->last_height;
    window->placed = true;
    window->last_x = configure->x;
    window->last_y = configure->y;
    window->last_width = configure->width;
    window->last_height = configure->height;
    if (moved) report(window, WindowEventKind::moved);
    if (resized) report(window, WindowEventKind::resized);
    return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* window = static_cast<LinuxWindow*>(data);
    auto& hooks = window->shell->hooks;
    if (!hooks.window_event) return FALSE;
    WindowEvent event{WindowEventKind::close_requested, window->label};
    hooks.window_event(event);
    return event.prevent_close ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* window = static_cast<LinuxWindow*>(data);
    auto* shell = window->shell;
    std::string label = window->label;
    g_signal_handlers_disconnect_by_data(window->view, window);
    g_signal_handlers_disconnect_by_data(window->window, window);
    auto owned = std::move(shell->windows.extract(label).mapped());
    if (owned && owned->background) g_object_unref(owned->background);
    if (shell->hooks.window_event) {
        WindowEvent event{WindowEventKind::destroyed, label};
        shell->hooks.window_event(event);
    }
}

// ---- window theme -------------------------------------------------------------------------------

constexpr const char* kThemeVariant = "_GTK_THEME_VARIANT";

std::string read_theme_variant(GdkWindow* native) {
    guchar* data = nullptr;
    gint length = 0;
    std::string value;
    if (gdk_property_get(native, gdk_atom_intern_static_string(kThemeVariant), gdk_atom_intern_static_string("UTF8_STRING"),
                         0, 64, FALSE, nullptr, nullptr, &length, &data)) {
        value.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(std::max(length, 0)));
        g_free(data);
    }
    return value;
}

// Written only when it differs, so the change notice of our own write ends here.
void write_theme_variant(LinuxWindow* window) {
    GdkWindow* native = gtk_widget_get_window(window->window);
    if (!native) return;
    const char* wanted = window->theme == Theme::dark ? "dark" : window->theme == Theme::light ? "light" : nullptr;
    if (wanted && read_theme_variant(native) == wanted) return;
    gdk_x11_window_set_utf8_property(native, kThemeVariant, wanted);
}

// GTK writes the variant itself from the desktop's dark preference (on realising, and again later), so a
// window with its own theme takes it back whenever the property changes.
gboolean on_property_notify(GtkWidget*, GdkEventProperty* event, gpointer data) {
    auto* window = static_cast<LinuxWindow*>(data);
    if (window->theme == Theme::system || event->atom != gdk_atom_intern_static_string(kThemeVariant)) return FALSE;
    write_theme_variant(window);
    return FALSE;
}

// ---- building ---------------------------------------------------------------------------------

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

GObjectPtr<WebKitSettings> make_settings(bool background_throttling) {
    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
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
    if (software_gl) webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    webkit_settings_set_enable_media_stream(settings.get(), TRUE);
    webkit_settings_set_enable_mediasource(settings.get(), TRUE);
    webkit_settings_set_enable_webaudio(settings.get(), TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings.get(), FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings.get(), FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings.get(), FALSE);
    if (!background_throttling) {
        // Hidden pages (the assistant and shortcut workers) must keep their timers at full rate.
        WebKitFeatureList* features = webkit_settings_get_all_features();
        for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
            WebKitFeature* feature = webkit_feature_list_get(features, i);
            if (g_strcmp0(webkit_feature_get_identifier(feature), "HiddenPageDOMTimerThrottling") == 0) {
                webkit_settings_set_feature_enabled(settings.get(), feature, FALSE);
            }
        }
        webkit_feature_list_unref(features);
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

void add_script(WebKitUserContentManager* content, const std::string& source) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

}  // namespace


// ---- main queue -------------------------------------------------------------------------------------

bool MainQueue::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        tasks_.push_back(std::move(task));
    }
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer self) -> gboolean {
            static_cast<MainQueue*>(self)->drain();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    return true;
}

void MainQueue::drain() {
    for (;;) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task(true);
    }
}

void MainQueue::close() {
    std::deque<Task> left;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        left.swap(tasks_);
    }
    for (auto& task : left) task(false);
}

// ---- impl -------------------------------------------------------------------------------------------

LinuxWindow* LinuxShell::Impl::find(std::string_view label) {
    auto found = windows.find(label);
    return found == windows.end() ? nullptr : found->second.get();
}

Result<LinuxWindow*> LinuxShell::Impl::require(std::string_view label) {
    if (auto* window = find(label)) return window;
    return std::unexpected(shell_failure(fmt::format("window not found: {}", label)));
}

LinuxWindow* LinuxShell::Impl::find_view(WebKitWebView* view) {
    for (auto& [label, window] : windows) {
        if (window->view == view) return window.get();
    }
    return nullptr;
}

std::optional<std::string> LinuxShell::Impl::current_media_origin() {
    std::lock_guard lock(media_mutex);
    return media_origin;
}

Result<void> LinuxShell::Impl::build_now(const WindowSpec& spec) {
    if (find(spec.label)) {
        return std::unexpected(shell_failure(fmt::format("a window with label `{}` already exists", spec.label)));
    }
    auto window = std::make_unique<LinuxWindow>();
    window->shell = this;
    window->label = spec.label;
    window->follow_page_title = spec.follow_page_title;

    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* gtk_window = GTK_WINDOW(widget);
    window->window = widget;
    gtk_window_set_title(gtk_window, spec.title.c_str());
    gtk_window_set_role(gtk_window, spec.label.c_str());
    if (spec.transparent) {
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
            gtk_widget_set_visual(widget, visual);
        }
        gtk_widget_set_app_paintable(widget, TRUE);
    }
    gtk_window_set_resizable(gtk_window, spec.resizable);
    gtk_window_set_decorated(gtk_window, spec.decorated);
    gtk_window_set_deletable(gtk_window, spec.closable);
    gtk_window_set_keep_above(gtk_window, spec.always_on_top);
    gtk_window_set_skip_taskbar_hint(gtk_window, spec.skip_taskbar);
    gtk_window_set_skip_pager_hint(gtk_window, spec.skip_taskbar);
    gtk_window_set_focus_on_map(gtk_window, spec.takes_focus);
    if (spec.visible_on_all_workspaces) gtk_window_stick(gtk_window);
    if (spec.min_size) {
        GdkGeometry geometry{};
        geometry.min_width = rounded(spec.min_size->width);
        geometry.min_height = rounded(spec.min_size->height);
        gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto media = current_media_origin();
    add_script(content, shell_globals_script(spec.label, media ? std::optional<std::string_view>(*media) : std::nullopt,
                                             spec.accent ? std::optional<std::string_view>(*spec.accent) : std::nullopt));
    for (const auto& script : spec.init_scripts) add_script(content, script);
    auto settings = make_settings(spec.background_throttling);
    GObjectPtr<WebKitWebsitePolicies> policies(
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
    // Related views share one web process, which keeps the program's memory down.
    WebKitWebView* related = windows.empty() ? nullptr : windows.begin()->second->view;
    GtkWidget* view_widget =
        related ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", content,
                                          "settings", settings.get(), "website-policies", policies.get(), nullptr))
                : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                          "settings", settings.get(), "website-policies", policies.get(), nullptr));
    g_object_unref(content);
    window->view = WEBKIT_WEB_VIEW(view_widget);
    GdkRGBA background{spec.background.red / 255.0, spec.background.green / 255.0, spec.background.blue / 255.0,
                       spec.background.alpha / 255.0};
    webkit_web_view_set_background_color(window->view, &background);
    if (spec.size) {
        int width = std::max(1, rounded(spec.size->width));
        int height = std::max(1, rounded(spec.size->height));
        gtk_window_set_default_size(gtk_window, width, height);
        // A window that cannot be resized takes its content's requested size.
        if (!spec.resizable) gtk_widget_set_size_request(view_widget, width, height);
    }
    gtk_container_add(GTK_CONTAINER(widget), view_widget);

    LinuxWindow* raw = window.get();
    g_signal_connect(view_widget, "decide-policy", G_CALLBACK(on_decide_policy), raw);
    g_signal_connect(view_widget, "create", G_CALLBACK(on_create), raw);
    g_signal_connect(view_widget, "permission-request", G_CALLBACK(on_permission_request), raw);
    g_signal_connect(view_widget, "load-changed", G_CALLBACK(on_load_changed), raw);
    g_signal_connect(view_widget, "notify::title", G_CALLBACK(on_title_changed), raw);
    g_signal_connect(view_widget, "web-process-terminated", G_CALLBACK(on_web_process_terminated), raw);
    g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), raw);
    g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), raw);
    g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), raw);
    gtk_widget_add_events(widget, GDK_PROPERTY_CHANGE_MASK);
    g_signal_connect(widget, "property-notify-event", G_CALLBACK(on_property_notify), raw);
    gtk_widget_show(view_widget);

    if (spec.position) gtk_window_move(gtk_window, rounded(spec.position->x), rounded(spec.position->y));
    else if (spec.centered) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    if (spec.maximized) gtk_window_maximize(gtk_window);
    gtk_widget_realize(widget);
    gdk_window_set_functions(gtk_widget_get_window(widget), window_functions(spec));

    windows.emplace(spec.label, std::move(window));
    std::string url = std::string(kAppOrigin) + spec.address;
    webkit_web_view_load_uri(raw->view, url.c_str());
    return {};
}

void LinuxShell::Impl::emit_now(const std::string& envelope, std::optional<std::string> target) {
    static constexpr const char* kDeliver = "if (typeof window.__vxReceive === 'function') window.__vxReceive(envelope);";
    for (auto& [label, window] : windows) {
        if (target && label != *target) continue;
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        g_variant_dict_insert_value(&arguments, "envelope", g_variant_new_string(envelope.c_str()));
        webkit_web_view_call_async_javascript_function(window->view, kDeliver, -1, g_variant_dict_end(&arguments),
                                                       nullptr, nullptr, nullptr, nullptr, nullptr);
    }
}

std::vector<Monitor> LinuxShell::Impl::monitors_now() {
    std::vector<Monitor> list;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return list;
    int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle area{};
        GdkRectangle work{};
        gdk_monitor_get_geometry(monitor, &area);
        gdk_monitor_get_workarea(monitor, &work);
        int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
        const char* model = gdk_monitor_get_model(monitor);
        list.push_back({model ? model : "", area.x * scale, area.y * scale, area.width * scale, area.height * scale,
                        work.x * scale, work.y * scale, work.width * scale, work.height * scale,
                        static_cast<double>(scale), gdk_monitor_is_primary(monitor) != FALSE});
    }
    return list;
}

std::optional<Point> LinuxShell::Impl::pointer_now() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* device = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!device) return std::nullopt;
    int x = 0;
    int y = 0;
    gdk_device_get_position(device, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    int scale = monitor ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
    return Point{static_cast<double>(x * scale), static_cast<double>(y * scale)};
}

// ---- scheme answers (shared with the operations) -----------------------------------------------

void finish_request(WebKitURISchemeRequest* request, int status, std::string_view content_type, std::string body,
                    const std::vector<std::pair<std::string, std::string>>& headers) {
    auto size = static_cast<gint64>(body.size());
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer text) { delete static_cast<std::string*>(text); }, owned);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    finish_with_stream(request, status, content_type, stream.get(), size, headers);
}

void finish_text(WebKitURISchemeRequest* request, int status, std::string text) {
    finish_request(request, status, "text/plain; charset=utf-8", std::move(text));
}

void finish_json(WebKitURISchemeRequest* request, const nlohmann::json& value) {
    finish_request(request, 200, "application/json", value.dump());
}

// ---- the shell ----------------------------------------------------------------------------------

Result<std::shared_ptr<LinuxShell>> LinuxShell::create(Options options, Hooks hooks) {
    // Window roles, native handles and input shapes are X11 facilities.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        return std::unexpected(shell_failure("no display to show windows on (is DISPLAY set?)"));
    }
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    impl->hooks = std::move(hooks);
    impl->main_thread = std::this_thread::get_id();

    std::error_code ignored;
    std::filesystem::create_directories(impl->options.data_folder, ignored);
    std::filesystem::create_directories(impl->options.cache_folder, ignored);
    GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", impl->options.data_folder.c_str(), "base-cache-directory",
        impl->options.cache_folder.c_str(), nullptr));
    impl->context = webkit_web_context_new_with_website_data_manager(data.get());
    webkit_web_context_set_cache_model(impl->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->context);
    for (auto scheme : {kAppScheme, kAssetScheme}) {
        std::string name(scheme);
        webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }
    webkit_security_manager_register_uri_scheme_as_local(security, std::string(kAppScheme).c_str());
    webkit_web_context_register_uri_scheme(impl->context, std::string(kAppScheme).c_str(), on_app_request, impl.get(),
                                           nullptr);
    webkit_web_context_register_uri_scheme(impl->context, std::string(kAssetScheme).c_str(), on_asset_request,
                                           impl.get(), nullptr);
    return std::shared_ptr<LinuxShell>(new LinuxShell(std::move(impl)));
}

LinuxShell::LinuxShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LinuxShell::~LinuxShell() {
    destroy_all();
    if (impl_->context) g_object_unref(impl_->context);
}

int LinuxShell::run() {
    std::vector<guint> sources;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sources.push_back(g_unix_signal_add(
            signal,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<LinuxShell*>(data);
                if (self->impl_->hooks.terminate) self->impl_->hooks.terminate();
                else self->request_exit(0);
                return G_SOURCE_CONTINUE;
            },
            this));
    }
    gtk_main();
    for (auto source : sources) g_source_remove(source);
    impl_->queue.close();
    return impl_->exit_code;
}

void LinuxShell::destroy_all() {
    while (!impl_->windows.empty()) gtk_widget_destroy(impl_->windows.begin()->second->window);
}

void LinuxShell::set_media_origin(std::optional<std::string> origin) {
    std::lock_guard lock(impl_->media_mutex);
    impl_->media_origin = std::move(origin);
}

Result<void> LinuxShell::build(const WindowSpec& spec) {
    return impl_->call<void>([this, spec] { return impl_->build_now(spec); });
}

bool LinuxShell::exists(std::string_view label) {
    auto found = impl_->call<bool>([this, label = std::string(label)]() -> Result<bool> {
        return impl_->find(label) != nullptr;
    });
    return found.value_or(false);
}

std::vector<std::string> LinuxShell::labels() {
    auto found = impl_->call<std::vector<std::string>>([this]() -> Result<std::vector<std::string>> {
        std::vector<std::string> list;
        for (const auto& [label, window] : impl_->windows) list.push_back(label);
        return list;
    });
    return found.value_or(std::vector<std::string>{});
}

namespace {

// Runs `act` with the window of `label` on the main thread.
template <class T, class F>
Result<T> with_window(LinuxShell::Impl& impl, std::string_view label, F act) {
    return impl.call<T>([&impl, label = std::string(label), act]() -> Result<T> {
        auto* window = VX_TRY(impl.require(label));
        return act(window, GTK_WINDOW(window->window));
    });
}

}  // namespace

Result<std::string> LinuxShell::address(std::string_view label) {
    return with_window<std::string>(*impl_, label, []([[maybe_unused]] LinuxWindow* window, [[maybe_unused]] GtkWindow* gtk_window) -> Result<std::string> {
        const char* uri = webkit_web_view_get_uri(window->view);
        return std::string(uri ? uri : "");
    });
}

Result<void> LinuxShell::navigate(std::string_view label, std::string_view url) {
    return impl_->call<void>([this, label = std::string(label), url = std::string(url)]() -> Result<void> {
        auto* window = VX_TRY(impl_->require(label));
        webkit_web_view_load_uri(window->view, url.c_str());
        return {};
    });
}

Result<void> LinuxShell::set_position(std::string_view label, Point logical) {
    return impl_->call<void>([this, label = std::string(label), logical]() -> Result<void> {
        auto* window = VX_TRY(impl_->require(label));
        gtk_window_move(GTK_WINDOW(window->window), rounded(logical.x), rounded(logical.y));
        return {};
    });
}

Result<void> LinuxShell::set_size(std::string_view label, Size logical) {
    return impl_->call<void>([this, label = std::string(label), logical]() -> Result<void> {
        auto* window = VX_TRY(impl_->require(label));
        int width = std::max(1, rounded(logical.width));
        int height = std::max(1, rounded(logical.height));
        if (!gtk_window_get_resizable(GTK_WINDOW(window->window))) {
            gtk_widget_set_size_request(GTK_WIDGET(window->view), width, height);
        }
        gtk_window_resize(GTK_WINDOW(window->window), width, height);
        return {};
    });
}

Result<void> LinuxShell::set_title(std::string_view label, std::string_view title) {
    return impl_->call<void>([this, label = std::string(label), title = std::string(title)]() -> Result<void> {
        auto* window = VX_TRY(impl_->require(label));
        gtk_window_set_title(GTK_WINDOW(window->window), title.c_str());
        return {};
    });
}

Result<void> LinuxShell::unminimize(std::string_view label) {
    return with_window<void>(*impl_, label, []([[maybe_unused]] LinuxWindow* window, [[maybe_unused]] GtkWindow* gtk_window) -> Result<void> {
        gtk_window_deiconify(gtk_window);
        return {};
    });
}

Result<void> LinuxShell::show(std::string_view label) {
    return with_window<void>(*impl_, label, []([[maybe_unused]] LinuxWindow* window, [[maybe_unused]] GtkWindow* gtk_window) -> Result<void> {
        gtk_widget_show(window->window);
        return {};
    });
}

Result<void> LinuxShell::hide(std::string_view label) {
    return with_window<void>(*impl_, label, []([[maybe_unused]] LinuxWindow* window, [[maybe_unused]] GtkWindow* gtk_window) -> Result<void> {
        gtk_widget_hide(window->window);
        return {};
    });
}

Result<void> LinuxShell::focus(std::string_view label) {
    return with_window<void>(*impl_, label, []([[maybe_unused]] LinuxWindow* window, [[maybe_unused]] GtkWindow* gtk_window) -> Result<void> {
        if (GdkWindow* native = gtk_widget_get_window(window->window); native && gtk_widget_get_visible(window->window)) {
            gdk_window_focus(native, gtk_get_current_event_time());
        }
        gtk_widget_grab_focus(GTK_WIDGET(window->view));
        return {};
    });
}

Result<bool> LinuxShell::is_visible(std::string_view label) {
    return with_window<bool>(*impl_, label, []([[maybe_unused]] LinuxWindow* window, [[maybe_unused]] GtkWindow* gtk_window) -> Result<bool> { return gtk_widget_get_visible(window->window) != FALSE; });
}

Result<void> LinuxShell::close(std::string_view label) {
    return with_window<void>(*impl_, label, []([[maybe_unused]] LinuxWindow* window, [[maybe_unused]] GtkWindow* gtk_window) -> Result<void> {
        gtk_window_close(gtk_window);
        return {};
    });
}

Result<void> LinuxShell::destroy(std::string_view label) {
    return with_window<void>(*impl_, label, [this](LinuxWindow* window, [[maybe_unused]] GtkWindow*) -> Result<void> {
        // Deferred to the loop's next turn: the window's own page may be the caller, and its request is
        // answered before its view goes away.
        struct Pending {
            LinuxShell::Impl* impl;
            std::string label;
        };
        g_idle_add_full(
            G_PRIORITY_HIGH_IDLE,
            [](gpointer data) -> gboolean {
                auto* pending = static_cast<Pending*>(data);
                if (auto* target = pending->impl->find(pending->label)) gtk_widget_destroy(target->window);
                return G_SOURCE_REMOVE;
            },
            new Pending{impl_.get(), window->label}, [](gpointer data) { delete static_cast<Pending*>(data); });
        return {};
    });
}

Result<void> LinuxShell::set_focusable(std::string_view label, bool focusable) {
    return impl_->call<void>([this, label = std::string(label), focusable]() -> Result<void> {
        auto* window = VX_TRY(impl_->require(label));
        gtk_window_set_accept_focus(GTK_WINDOW(window->window), focusable);
        return {};
    });
}

Result<void> LinuxShell::set_ignore_mouse(std::string_view label, bool ignore) {
    return impl_->call<void>([this, label = std::string(label), ignore]() -> Result<void> {
        auto* window = VX_TRY(impl_->require(label));
        GdkWindow* native = gtk_widget_get_window(window->window);
        if (!native) return std::unexpected(shell_failure("the window has no native window yet"));
        if (!ignore) {
            gdk_window_input_shape_combine_region(native, nullptr, 0, 0);
            return {};
        }
        cairo_region_t* nothing = cairo_region_create();
        gdk_window_input_shape_combine_region(native, nothing, 0, 0);
        cairo_region_destroy(nothing);
        return {};
    });
}

Result<std::uint64_t> LinuxShell::native_handle(std::string_view label) {
    return with_window<std::uint64_t>(*impl_, label, []([[maybe_unused]] LinuxWindow* window, [[maybe_unused]] GtkWindow* gtk_window) -> Result<std::uint64_t> {
        GdkWindow* native = gtk_widget_get_window(window->window);
        if (!native) return std::unexpected(shell_failure("the window has no native window yet"));
        return static_cast<std::uint64_t>(GDK_WINDOW_XID(native));
    });
}

Result<WindowFrame> LinuxShell::frame(std::string_view label) {
    return with_window<WindowFrame>(*impl_, label, []([[maybe_unused]] LinuxWindow* window, [[maybe_unused]] GtkWindow* gtk_window) -> Result<WindowFrame> {
        GdkWindow* native = gtk_widget_get_window(window->window);
        if (!native) return std::unexpected(shell_failure("the window has no native window yet"));
        double scale = gtk_widget_get_scale_factor(window->window);
        GdkRectangle outer{};
        gdk_window_get_frame_extents(native, &outer);
        int width = 0;
        int height = 0;
        gtk_window_get_size(gtk_window, &width, &height);
        return WindowFrame{{outer.x * scale, outer.y * scale},
                           {outer.width * scale, outer.height * scale},
                           {width * scale, height * scale},
                           scale};
    });
}

namespace {

// The desktop's preference as GTK knows it: the dark-variant setting, or a theme named dark.
bool desktop_prefers_dark() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return false;
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
    std::string theme_name = text::to_lower_ascii(name ? name : "");
    g_free(name);
    return prefer_dark || theme_name.find("dark") != std::string::npos;
}

GdkRGBA gdk_colour(Rgba colour) {
    return GdkRGBA{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0};
}

}  // namespace

Result<void> LinuxShell::evaluate(std::string_view label, std::string_view script) {
    return with_window<void>(*impl_, label, [script = std::string(script)](LinuxWindow* window, GtkWindow*) -> Result<void> {
        webkit_web_view_evaluate_javascript(window->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
        return {};
    });
}

Result<void> LinuxShell::set_theme(std::string_view label, Theme theme) {
    return with_window<void>(*impl_, label, [theme](LinuxWindow* window, GtkWindow*) -> Result<void> {
        GdkWindow* native = gtk_widget_get_window(window->window);
        if (!native) return std::unexpected(shell_failure("the window has no native window yet"));
        // Window managers draw the frame of a window that names the dark variant dark; without the
        // property they follow the desktop.
        window->theme = theme;
        write_theme_variant(window);
        return {};
    });
}

Result<Theme> LinuxShell::theme(std::string_view label) {
    return with_window<Theme>(*impl_, label, [](LinuxWindow* window, GtkWindow*) -> Result<Theme> {
        if (window->theme != Theme::system) return window->theme;
        return desktop_prefers_dark() ? Theme::dark : Theme::light;
    });
}

Result<void> LinuxShell::set_background(std::string_view label, Rgba colour) {
    return with_window<void>(*impl_, label, [colour](LinuxWindow* window, GtkWindow*) -> Result<void> {
        if (!window->background) {
            window->background = gtk_css_provider_new();
            gtk_style_context_add_provider(gtk_widget_get_style_context(window->window),
                                           GTK_STYLE_PROVIDER(window->background),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        }
        auto css = fmt::format("window {{ background-color: rgba({}, {}, {}, {:.3f}); }}", colour.red, colour.green,
                               colour.blue, colour.alpha / 255.0);
        if (!gtk_css_provider_load_from_data(window->background, css.c_str(), -1, nullptr)) {
            return std::unexpected(shell_failure("the background colour was not taken"));
        }
        return {};
    });
}

Result<void> LinuxShell::set_webview_background(std::string_view label, Rgba colour) {
    return with_window<void>(*impl_, label, [colour](LinuxWindow* window, GtkWindow*) -> Result<void> {
        GdkRGBA rgba = gdk_colour(colour);
        webkit_web_view_set_background_color(window->view, &rgba);
        return {};
    });
}

std::vector<Monitor> LinuxShell::monitors() {
    auto found = impl_->call<std::vector<Monitor>>([this]() -> Result<std::vector<Monitor>> { return impl_->monitors_now(); });
    return found.value_or(std::vector<Monitor>{});
}

std::optional<Point> LinuxShell::pointer() {
    auto found = impl_->call<std::optional<Point>>([this]() -> Result<std::optional<Point>> { return impl_->pointer_now(); });
    return found.value_or(std::nullopt);
}

void LinuxShell::emit(std::string_view event, const nlohmann::json& payload, std::optional<std::string_view> target,
                      std::optional<std::string_view> source) {
    deliver(event_envelope(event, payload.dump(), source), target);
}

void LinuxShell::emit(std::string_view event, std::string_view payload_json, std::optional<std::string_view> label) {
    deliver(event_envelope(event, payload_json, std::nullopt), label);
}

void LinuxShell::deliver(std::string envelope, std::optional<std::string_view> target) {
    std::optional<std::string> to = target ? std::optional<std::string>(*target) : std::nullopt;
    if (impl_->on_main()) return impl_->emit_now(envelope, to);
    impl_->queue.post([this, envelope = std::move(envelope), to = std::move(to)](bool alive) {
        if (alive) impl_->emit_now(envelope, to);
    });
}

bool LinuxShell::post(std::function<void()> task) {
    return impl_->queue.post([task = std::move(task)](bool alive) {
        if (alive) task();
    });
}

bool LinuxShell::post_after(std::chrono::milliseconds delay, std::function<bool()> task) {
    using Task = std::function<bool()>;
    // The timer is added from the main thread, so a loop that has ended refuses it like any task.
    return impl_->queue.post([delay, task = std::move(task)](bool alive) mutable {
        if (!alive) return;
        auto owned = std::make_unique<Task>(std::move(task));
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
            [](gpointer data) -> gboolean { return (*static_cast<Task*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE; },
            owned.release(), [](gpointer data) { std::unique_ptr<Task>(static_cast<Task*>(data)); });
    });
}

void LinuxShell::request_exit(int code) {
    auto quit = [this, code] {
        impl_->exit_code = code;
        gtk_main_quit();
    };
    if (impl_->on_main()) return quit();
    impl_->queue.post([quit](bool alive) {
        if (alive) quit();
    });
}

}  // namespace vx::shell
