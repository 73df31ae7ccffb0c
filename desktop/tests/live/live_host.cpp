// The program as the live tests run it: the real states, commands, set-up, capability and runtime, with
// the live fixture pages.
#include "desktop/src/program/run.hpp"

int main(int argc, char** argv) {
    vx::program::RunOptions options;
    options.page_root = VX_LIVE_PAGES;
    return vx::program::run(argc, argv, options);
}
