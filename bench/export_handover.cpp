// The export's hand-over of a 1920 × 1080 frame from the page to the encoder, step by step: a WebKitGTK
// page draws a frame, reads it back, converts it and posts it to a scheme of this program, which reads
// the body and encodes it. Each step runs alone for a number of frames and is printed as the CPU per
// frame of the web process and of this program (/proc times), so what each costs is seen apart from
// the rest of an export (decoding, the compositor).
//
//     export_handover PAGE.html   (frames.js beside it: the studio's frame functions; bench/export.sh)
#include <dirent.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "platform/encode/h264_stream.hpp"
#include "platform/shell/linux_shell_impl.hpp"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr std::size_t kHead = 24;
std::string page, frames_script;
double last_self = 0, last_web = 0;
std::unique_ptr<vx::platform::encode::H264Stream> stream;

// User and system seconds of a process, or nothing when it is not one of ours.
std::optional<double> cpu_of(const std::string& pid, bool web_only) {
    std::ifstream file("/proc/" + pid + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), {});
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    if (web_only && stat.find("(WebKitWebProces") == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 0; fields >> field; ++i) {
        if (i == 1 && web_only && std::stoi(field) != getpid()) return std::nullopt;
        if (i == 11 || i == 12) ticks += std::stod(field);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double web_cpu() {
    double total = 0;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
        if (std::atoi(entry->d_name) > 0) total += cpu_of(entry->d_name, true).value_or(0);
    }
    closedir(proc);
    return total;
}

void finish(WebKitURISchemeRequest* request, const char* type, std::string body) {
    namespace glib = vx::platform::glib;
    auto owned = std::make_unique<std::string>(std::move(body));
    const auto* data = owned->data();
    const auto size = owned->size();
    const glib::Bytes bytes(
        g_bytes_new_with_free_func(data, size, glib::destroy<std::string>, glib::give(std::move(owned))));
    const auto input = glib::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    const auto response =
        glib::adopt(webkit_uri_scheme_response_new(input.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
    webkit_uri_scheme_response_set_content_type(response.get(), type);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
    const std::string path = webkit_uri_scheme_request_get_path(request);
    if (path == "/index.html") return finish(request, "text/html", page);
    if (path == "/frames.js") return finish(request, "text/javascript", frames_script);
    if (path.starts_with("/mark/")) {
        // The body is the number of frames since the last mark; 0 starts a step.
        const int frames = std::atoi(vx::platform::shell::read_body(request).c_str());
        const double self = cpu_of(std::to_string(getpid()), false).value_or(0), web = web_cpu();
        if (frames > 0) {
            std::printf("  %-56s web %6.2f ms  program %6.2f ms  both %6.2f ms\n",
                        g_uri_unescape_string(path.c_str() + 6, nullptr), (web - last_web) * 1000 / frames,
                        (self - last_self) * 1000 / frames, (web - last_web + self - last_self) * 1000 / frames);
            std::fflush(stdout);
        } else if (path != "/mark/start") {
            std::printf("  %s\n", g_uri_unescape_string(path.c_str() + 6, nullptr));
        }
        last_self = self, last_web = web;
        return finish(request, "application/json", "null");
    }
    if (path == "/done") {
        finish(request, "application/json", "null");
        gtk_main_quit();
        return;
    }
    // /push/none: the body read as the shell reads it; /push/encode: also the encoder session's work on a
    // copy of it, as the push command handed it over before; /push/encode-in-place: that work on the body
    // itself, as the push takes it now.
    const std::string body = vx::platform::shell::read_body(request);
    if (path.starts_with("/push/encode") && body.size() > kHead) {
        const std::string copy = path == "/push/encode" ? body : std::string();
        const auto* pixels = reinterpret_cast<const std::uint8_t*>(copy.empty() ? body.data() : copy.data()) + kHead;
        const bool planes = body.size() == kHead + kWidth * kHeight * 3 / 2;
        auto packet = planes ? stream->encode_i420(pixels, false) : stream->encode(pixels, true, false);
        if (!packet) std::printf("  encode failed: %s\n", packet.error().message.c_str());
    }
    finish(request, "application/octet-stream", std::string(28, '\0'));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: export_handover PAGE.html\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    std::ifstream file(argv[1]);
    page.assign(std::istreambuf_iterator<char>(file), {});
    const std::string folder = std::string(argv[1]).substr(0, std::string(argv[1]).rfind('/') + 1);
    std::ifstream script(folder + "frames.js");
    frames_script.assign(std::istreambuf_iterator<char>(script), {});
    if (page.empty() || frames_script.empty()) {
        std::fprintf(stderr, "export_handover: no page or no frames.js beside it\n");
        return 2;
    }
    auto opened = vx::platform::encode::H264Stream::open(
        {.width = kWidth, .height = kHeight, .bitrate = 6'220'800, .frame_rate = 30});
    if (!opened) {
        std::fprintf(stderr, "export_handover: %s\n", opened.error().message.c_str());
        return 1;
    }
    stream = std::move(*opened);
    WebKitWebContext* context = webkit_web_context_get_default();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "bench");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench");
    webkit_web_context_register_uri_scheme(context, "bench", on_request, nullptr, nullptr);
    WebKitSettings* settings = webkit_settings_new();
    // As the program's windows on a machine without a GPU.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* view = webkit_web_view_new_with_settings(settings);
    gtk_window_set_default_size(GTK_WINDOW(window), 640, 360);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(+[](WebKitWebView*, int, gpointer) {
                         std::printf("  export hand-over: the web process ended\n");
                         gtk_main_quit();
                     }),
                     nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://handover/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
