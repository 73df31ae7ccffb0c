// The program as the assistant publishing test runs it: the real program with its own pages and its
// assistant bridge, with the publishing engine's targets pointed at a loopback stand-in by the
// VX_TEST_PUBLISH_* variables. The shipped program reads none of them. It is built as `vestrolux` in a
// folder of its own beside a `vestrolux-mcp`, as an installed copy lies, so the two find one pipe.
#include <cstdlib>

#include "desktop/src/program/run.hpp"
#include "desktop/src/publish/test_options.hpp"

int main(int argc, char** argv) {
    vx::program::RunOptions options;
    options.publish = vx::publish::publish_test_options([](const char* name) { return std::getenv(name); });
    return vx::program::run(argc, argv, options);
}
