// The shell's life (creating it, the event loop, ending it) and the `Shell` operations, each carried to
// the main thread.
#include "platform/shell/linux_shell.hpp"

#include <glib-unix.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/shell/ipc.hpp"
#include "platform/shell/linux_shell_impl.hpp"

namespace vx::platform::shell {
namespace {

// Both schemes become secure and CORS-enabled, while only the app scheme is also registered as
// local. The handlers get `impl` as a raw pointer without a destroy notify, so it must outlive the
// requests the context can still deliver.
void register_schemes(LinuxShell::Impl& impl) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl.context.get());
    for (auto scheme : {kAppScheme, kAssetScheme}) {
        std::string name(scheme);
        webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }
    webkit_security_manager_register_uri_scheme_as_local(security, std::string(kAppScheme).c_str());
    webkit_web_context_register_uri_scheme(impl.context.get(), std::string(kAppScheme).c_str(), on_app_request, &impl,
                                           nullptr);
    webkit_web_context_register_uri_scheme(impl.context.get(), std::string(kAssetScheme).c_str(), on_asset_request,
                                           &impl, nullptr);
}

// Loopback addresses (the media server, sign-in redirects) never go through the proxy.
void use_test_proxy(WebKitWebsiteDataManager* data, WebKitWebContext* context, const TestProxy& proxy) {
    // The null entry ends the list for the C function.
    const char* direct[] = {"localhost", "127.0.0.1", "::1", nullptr};
    const glib::Owned<WebKitNetworkProxySettings, webkit_network_proxy_settings_free> settings(
        webkit_network_proxy_settings_new(proxy.url.c_str(), direct));
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings.get());
    glib::Error error;
    auto certificate = glib::adopt(g_tls_certificate_new_from_pem(proxy.certificate_pem.c_str(), -1, glib::out(error)));
    // A PEM that cannot be parsed leaves the proxy in place but adds no exception, so the named
    // hosts then need a certificate the system trusts.
    if (!certificate) return;
    for (const auto& host : proxy.hosts)
        webkit_web_context_allow_tls_certificate_for_host(context, certificate.get(), host.c_str());
}

// The pages' AAC encoder is GStreamer's highest-ranked one, voaacenc, which takes no more than
// 160 kb/s for one channel and then falls back to 64 kb/s without a word; FFmpeg's AAC encoder takes
// the rate asked for. Web processes read this when they start, so it is set before any is made; a
// ranking the user set keeps its place in front.
void prefer_ffmpeg_aac() {
    constexpr std::string_view kRank = "avenc_aac:MAX";
    const char* given = std::getenv("GST_PLUGIN_FEATURE_RANK");
    std::string ranks = given ? given : "";
    // Any mention of the encoder counts as the user's own choice, a low rank included. Otherwise
    // an unset variable becomes "avenc_aac:MAX", and "x:1" becomes "x:1,avenc_aac:MAX".
    if (ranks.find("avenc_aac") != std::string::npos) return;
    ranks = ranks.empty() ? std::string(kRank) : ranks + "," + std::string(kRank);
    setenv("GST_PLUGIN_FEATURE_RANK", ranks.c_str(), 1);
}

}  // namespace

// The order matters: the backend is chosen before GTK opens the display, and the encoder ranking,
// proxy and schemes are in place before a caller gets the shell and can open a window.
Result<std::shared_ptr<LinuxShell>> LinuxShell::create(Options options, Embedder embedder) {
    // Window roles, native handles and input shapes are X11 facilities.
    gdk_set_allowed_backends("x11");
    // Unlike `gtk_init`, the checking variant returns on failure instead of ending the program, so
    // the caller can report it.
    if (!gtk_init_check(nullptr, nullptr)) {
        return std::unexpected(shell_failure("no display to show windows on (is DISPLAY set?)"));
    }
    prefer_ffmpeg_aac();
    // `Impl` records the thread that builds it as the main thread, so `create` must run on the
    // thread that later calls `run`.
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    impl->embedder = std::move(embedder);
    // The error code keeps a folder that cannot be created from throwing; the failure is not
    // reported here.
    std::error_code ignored;
    std::filesystem::create_directories(impl->options.data_folder, ignored);
    std::filesystem::create_directories(impl->options.cache_folder, ignored);
    auto data = glib::adopt(webkit_website_data_manager_new("base-data-directory", impl->options.data_folder.c_str(),
                                                            "base-cache-directory", impl->options.cache_folder.c_str(),
                                                            nullptr));
    impl->context = glib::adopt(webkit_web_context_new_with_website_data_manager(data.get()));
    webkit_web_context_set_cache_model(impl->context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (impl->options.test_proxy) use_test_proxy(data.get(), impl->context.get(), *impl->options.test_proxy);
    register_schemes(*impl);
    // `make_shared` needs a public constructor; the `Key` argument keeps that constructor closed
    // to other callers.
    return std::make_shared<LinuxShell>(Key{}, std::move(impl));
}

LinuxShell::LinuxShell(Key, std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The windows go while `impl_` is still whole, since each `LinuxWindow` points back to it.
LinuxShell::~LinuxShell() { destroy_all(); }

// Blocks in `gtk_main` until a quit made by `request_exit`, whose code it returns.
int LinuxShell::run() {
    VX_SHELL_ON_MAIN(*impl_);
    // GLib calls this from the event loop and not inside the signal itself, so it may run ordinary
    // code.
    auto on_signal = [](gpointer data) -> gboolean {
        auto* self = static_cast<LinuxShell*>(data);
        // With a `terminate` hook the embedder decides what follows and the loop runs on until
        // `request_exit`; without one the program ends with code 0.
        if (self->impl_->embedder.terminate) self->impl_->embedder.terminate();
        else self->request_exit(0);
        // Keeping the source lets a second signal be heard too, and leaves its id valid for the
        // removal after the loop.
        return G_SOURCE_CONTINUE;
    };
    std::vector<guint> sources;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sources.push_back(g_unix_signal_add(signal, on_signal, this));
    gtk_main();
    for (auto source : sources) g_source_remove(source);
    // Nothing serves the queue after the loop, so closing it releases threads blocked in
    // `Impl::call` with an error instead of leaving them waiting forever.
    impl_->queue.close();
    return impl_->exit_code;
}

// Each pass takes the first entry afresh because destroying a window changes the container; the
// loops end only if destruction also removes the entry.
void LinuxShell::destroy_all() {
    VX_SHELL_ON_MAIN(*impl_);
    while (!impl_->closing.empty()) gtk_widget_destroy(impl_->closing.front()->window);
    while (!impl_->windows.empty()) gtk_widget_destroy(impl_->windows.begin()->second->window);
}

// A mutex guards this value instead of the main-thread queue, so setting it neither waits for the
// loop nor needs one.
void LinuxShell::set_media_origin(std::optional<std::string> base_url) {
    std::lock_guard lock(impl_->media_mutex);
    impl_->media_origin = std::move(base_url);
}

// From another thread this blocks until the loop has built the window, so the caller must not hold
// a lock the main thread needs.
Result<void> LinuxShell::build(const WindowSpec& spec) {
    return impl_->call<void>([this, spec] { return impl_->build_now(spec); });
}

// Also false once the loop has ended, because the failed call falls back to the default.
bool LinuxShell::exists(std::string_view label) {
    auto found = impl_->call<bool>(
        [this, label = std::string(label)]() -> Result<bool> { return impl_->find(label) != nullptr; });
    return found.value_or(false);
}

// Labels come in the map's sorted order, without windows that are already closing; the list is
// empty once the loop has ended.
std::vector<std::string> LinuxShell::labels() {
    auto found = impl_->call<std::vector<std::string>>([this]() -> Result<std::vector<std::string>> {
        std::vector<std::string> list;
        for (const auto& [label, window] : impl_->windows) list.push_back(label);
        return list;
    });
    return found.value_or(std::vector<std::string>{});
}

// On the main thread the event goes out at once and can overtake events still queued by other
// threads. Elsewhere it is queued without waiting, so the views are first turned into owned
// strings.
void LinuxShell::emit(std::string_view event, std::string_view payload_json, std::optional<std::string_view> target,
                      std::optional<std::string_view> source) {
    auto envelope = event_envelope(event, payload_json, source);
    std::optional<std::string> to(target);
    if (impl_->on_main()) return impl_->emit_now(envelope, to);
    impl_->queue.post([impl = impl_.get(), envelope = std::move(envelope), to = std::move(to)](bool alive) {
        if (alive) impl->emit_now(envelope, to);
    });
}

// Uses the queue even on the main thread, unlike `emit`. True means only that the task was
// accepted: one still waiting when the loop ends is dropped.
bool LinuxShell::post(std::function<void()> task) {
    return impl_->queue.post([task = std::move(task)](bool alive) {
        if (alive) task();
    });
}

// `task` runs again after the same delay for as long as it returns true.
bool LinuxShell::post_after(std::chrono::milliseconds delay, std::function<bool()> task) {
    using Task = std::function<bool()>;
    // The timer is added from the main thread, so a loop that has ended refuses it like any task.
    return impl_->queue.post([delay, task = std::move(task)](bool alive) mutable {
        if (!alive) return;
        // The timer outlives this lambda, so the task moves to the heap; the destroy notify
        // deletes it when GLib drops the source.
        auto owned = std::make_unique<Task>(std::move(task));
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
            [](gpointer data) -> gboolean {
                return (*static_cast<Task*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
            },
            owned.release(), [](gpointer data) { std::unique_ptr<Task>(static_cast<Task*>(data)); });
    });
}

// The code is stored before the quit so that `run` finds it when `gtk_main` returns.
void LinuxShell::request_exit(int code) {
    auto quit = [impl = impl_.get(), code] {
        impl->exit_code = code;
        gtk_main_quit();
    };
    if (impl_->on_main()) return quit();
    impl_->queue.post([quit](bool alive) {
        if (alive) quit();
    });
}

std::vector<Monitor> LinuxShell::monitors() {
    auto found =
        impl_->call<std::vector<Monitor>>([this]() -> Result<std::vector<Monitor>> { return impl_->monitors_now(); });
    return found.value_or(std::vector<Monitor>{});
}

// A missing screen and an ended loop both count as not composited.
bool LinuxShell::composited() {
    auto found = impl_->call<bool>([]() -> Result<bool> {
        GdkScreen* screen = gdk_screen_get_default();
        return screen && gdk_screen_is_composited(screen) != FALSE;
    });
    return found.value_or(false);
}

std::optional<Point> LinuxShell::pointer() {
    auto found =
        impl_->call<std::optional<Point>>([this]() -> Result<std::optional<Point>> { return impl_->pointer_now(); });
    return found.value_or(std::nullopt);
}

// The envelope travels as a function argument, not as script text, so its quotes and line breaks
// need no escaping. A target that matches no window is passed over silently.
void LinuxShell::Impl::emit_now(const std::string& envelope, const std::optional<std::string>& target) {
    VX_SHELL_ON_MAIN(*this);
    // A page that has not yet defined the receiver misses the event; nothing is kept for later.
    static constexpr const char* kDeliver =
        "if (typeof window.__vxReceive === 'function') window.__vxReceive(envelope);";
    for (auto& [label, window] : windows) {
        if (target && label != *target) continue;
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        g_variant_dict_insert_value(&arguments, "envelope", g_variant_new_string(envelope.c_str()));
        webkit_web_view_call_async_javascript_function(window->view, kDeliver, -1, g_variant_dict_end(&arguments),
                                                       nullptr, nullptr, nullptr, nullptr, nullptr);
    }
}

// GDK's logical coordinates are multiplied by each monitor's own scale: at scale 2, x 1920 and
// width 1280 become 3840 and 2560.
std::vector<Monitor> LinuxShell::Impl::monitors_now() {
    VX_SHELL_ON_MAIN(*this);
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

// Scales by the monitor under the pointer, or by 1 when there is none: (700, 300) on a scale 2
// monitor gives (1400, 600).
std::optional<Point> LinuxShell::Impl::pointer_now() {
    VX_SHELL_ON_MAIN(*this);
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

}  // namespace vx::platform::shell
