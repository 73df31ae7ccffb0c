// The program as the live tests run it: the real states, commands, set-up, capability and runtime, with
// the live fixture pages, or with the program's own pages when VX_LIVE_PRODUCT_PAGES=1 (the camera tests,
// which need the real bubble and camera window). Pages see WebKit's mock cameras either way.
// VX_LIVE_STUDIO_QUERY opens the studio fixture page with that query once the set-up is done.
#include <cstdlib>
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
    if (const char* query = std::getenv("VX_LIVE_STUDIO_QUERY")) {
        options.after_setup = [query = std::string(query)](vx::App& app) {
            auto opened = vx::app_windows::open_app_window(app, vx::app_windows::WindowKind::studio, "studio", query);
            if (!opened) vx::log::get("vestrolux_lib")->error("live: studio not opened: {}", opened.error().message);
        };
    }
    return vx::program::run(argc, argv, options);
}
