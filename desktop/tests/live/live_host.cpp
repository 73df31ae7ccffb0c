// The program as the live tests run it: the real states, commands, set-up, capability and runtime, with
// the live fixture pages, or with the program's own pages when VX_LIVE_PRODUCT_PAGES=1 (the camera tests,
// which need the real bubble and camera window). Pages see WebKit's mock cameras either way.
// VX_LIVE_STUDIO_QUERY opens the studio fixture page with that query once the set-up is done.
// VX_LIVE_CAMERA_WINDOW=1 opens the camera-only window once the set-up is done: home offers it only when
// the system lists a camera, and the mock cameras live inside the web view alone.
// VX_TEST_WEB_PROXY (with VX_TEST_WEB_PROXY_CERT, a PEM file, and VX_TEST_WEB_PROXY_HOSTS, a comma list)
// sends the pages' outside requests through a loopback proxy to stand-ins whose certificate is taken for
// those hosts; VX_TEST_GOOGLE_DRIVE_CLIENT_ID is the Drive client pages sign in with; VX_TEST_CONNECT_TO
// ("host:443:127.0.0.1:port,…") with VX_TEST_PUBLISH_CA_FILE sends the core's token requests there;
// the other VX_TEST_PUBLISH_* variables point the publishing engine's targets at a stand-in.
// VX_TEST_MODELS_MANIFEST names a models manifest read in place of the built-in one (the stand-in
// speech model's, for transcribing from the video editor).
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/log/log.hpp"
#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/oauth/state.hpp"
#include "desktop/src/program/run.hpp"
#include "desktop/src/publish/test_options.hpp"

namespace {

std::vector<std::string> comma_list(std::string_view rest) {
    std::vector<std::string> items;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        if (comma != 0) items.emplace_back(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    return items;
}

void use_stand_ins(vx::program::RunOptions& options) {
    const char* proxy = std::getenv("VX_TEST_WEB_PROXY");
    const char* cert = std::getenv("VX_TEST_WEB_PROXY_CERT");
    const char* hosts = std::getenv("VX_TEST_WEB_PROXY_HOSTS");
    if (proxy && cert && hosts) {
        std::ifstream in(cert, std::ios::binary);
        options.web_proxy = vx::platform::shell::TestProxy{proxy, std::string(std::istreambuf_iterator<char>(in), {}),
                                                           comma_list(hosts)};
    }
    if (const char* client = std::getenv("VX_TEST_GOOGLE_DRIVE_CLIENT_ID"))
        options.google_drive_client = vx::config::OAuthClient{.client_id = client, .client_secret = ""};
}

void use_token_stand_ins(vx::App& app) {
    const char* connect_to = std::getenv("VX_TEST_CONNECT_TO");
    if (!connect_to || !*connect_to) return;
    vx::oauth::TokenRelayTestOptions relay;
    relay.connect_to = comma_list(connect_to);
    if (const char* ca = std::getenv("VX_TEST_PUBLISH_CA_FILE"); ca && *ca) relay.ca_file = ca;
    app.states().manage(std::make_shared<vx::oauth::TokenRelayTestOptions>(std::move(relay)));
}

}  // namespace

int main(int argc, char** argv) {
    vx::program::RunOptions options;
    const char* product_pages = std::getenv("VX_LIVE_PRODUCT_PAGES");
    if (!product_pages || std::string_view(product_pages) != "1") options.page_root = VX_LIVE_PAGES;
    options.mock_capture_devices = true;
    use_stand_ins(options);
    options.publish = vx::publish::publish_test_options([](const char* name) { return std::getenv(name); });
    if (const char* manifest = std::getenv("VX_TEST_MODELS_MANIFEST"); manifest && *manifest) {
        std::ifstream in(manifest, std::ios::binary);
        options.models_manifest = std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::optional<std::string> studio_query;
    if (const char* query = std::getenv("VX_LIVE_STUDIO_QUERY")) studio_query = query;
    const char* camera_window = std::getenv("VX_LIVE_CAMERA_WINDOW");
    const bool open_camera = camera_window && std::string_view(camera_window) == "1";
    {
        options.after_setup = [studio_query, open_camera](vx::App& app) {
            use_token_stand_ins(app);
            using vx::app_windows::WindowKind;
            auto open = [&app](WindowKind kind, std::string_view label, const std::optional<std::string>& query) {
                auto opened = vx::app_windows::open_app_window(app, kind, label, query);
                if (!opened)
                    vx::log::get("vestrolux_lib")->error("live: {} not opened: {}", label, opened.error().message);
            };
            if (studio_query) open(WindowKind::studio, "studio", studio_query);
            if (open_camera) open(WindowKind::camera, "camera", std::nullopt);
        };
    }
    return vx::program::run(argc, argv, options);
}
