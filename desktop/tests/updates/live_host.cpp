// The program as the live update tests run it, copied into a folder of its own as `vestrolux`: the
// update server and key come from VX_TEST_SERVER and VX_TEST_UPDATER_KEY, the pages from
// VX_TEST_PAGES when set (else the program's own), and every page-side operation is granted to
// fixture pages.
#include <cstdlib>

#include "desktop/src/program/run.hpp"

int main(int argc, char** argv) {
    vx::program::RunOptions options;
    if (const char* pages = std::getenv("VX_TEST_PAGES"); pages && *pages) {
        options.page_root = pages;
        options.operation_granted = [](std::string_view, std::string_view) { return true; };
    }
    if (const char* server = std::getenv("VX_TEST_SERVER"); server && *server) options.update_server = server;
    if (const char* key = std::getenv("VX_TEST_UPDATER_KEY"); key && *key) options.updater_key = key;
    return vx::program::run(argc, argv, options);
}
