// The program as the live tests run it: the real states, commands, set-up, capability and runtime, with
// the live fixture pages, or with the program's own pages when VX_LIVE_PRODUCT_PAGES=1 (the camera tests,
// which need the real bubble and camera window). Pages see WebKit's mock cameras either way.
// VX_LIVE_STUDIO_QUERY opens the studio fixture page with that query once the set-up is done.
// VX_LIVE_CAMERA_WINDOW=1 opens the camera-only window once the set-up is done: home offers it only when
// the system lists a camera, and the mock cameras live inside the web view alone.
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/log/log.hpp"
#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/program/run.hpp"

int main(int argc, char** argv) {
    vx::program::RunOptions options;
    const char* product_pages = std::getenv("VX_LIVE_PRODUCT_PAGES");
    if (!product_pages || std::string_view(product_pages) != "1") options.page_root = VX_LIVE_PAGES;
    options.mock_capture_devices = true;
    std::optional<std::string> studio_query;
    if (const char* query = std::getenv("VX_LIVE_STUDIO_QUERY")) studio_query = query;
    const char* camera_window = std::getenv("VX_LIVE_CAMERA_WINDOW");
    const bool open_camera = camera_window && std::string_view(camera_window) == "1";
    if (studio_query || open_camera) {
        options.after_setup = [studio_query, open_camera](vx::App& app) {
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
