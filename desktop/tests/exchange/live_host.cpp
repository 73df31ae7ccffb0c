// The program with the exchange fixture pages (from $VX_TEST_PAGES, where the driving script writes
// the paths it made) and every page-side operation granted: exports, dialogs, the clipboard, notices
// and reveal run as in the program.
#include <cstdlib>

#include "desktop/src/program/run.hpp"

int main(int argc, char** argv) {
    vx::program::RunOptions options;
    const char* pages = std::getenv("VX_TEST_PAGES");
    if (!pages || !*pages) return 2;
    options.page_root = pages;
    options.operation_granted = [](std::string_view, std::string_view) { return true; };
    return vx::program::run(argc, argv, options);
}
