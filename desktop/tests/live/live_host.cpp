// The program as the live tests run it: the real states, commands, set-up, capability and runtime, with
// the live fixture pages, or with the program's own pages when VX_LIVE_PRODUCT_PAGES=1 (the camera tests,
// which need the real bubble and camera window). Pages see WebKit's mock cameras either way.
#include <cstdlib>
#include <string_view>

#include "desktop/src/program/run.hpp"

int main(int argc, char** argv) {
    vx::program::RunOptions options;
    const char* product_pages = std::getenv("VX_LIVE_PRODUCT_PAGES");
    if (!product_pages || std::string_view(product_pages) != "1") options.page_root = VX_LIVE_PAGES;
    options.mock_capture_devices = true;
    return vx::program::run(argc, argv, options);
}
