// vestrolux-mcp: the MCP server an assistant application starts. It speaks MCP on standard input
// and output and carries every tool call over the per-user pipe to the desktop program. Standard
// output carries only MCP messages; nothing is logged.
#include <csignal>

#include "assistant-server/src/server.hpp"

int main() {
    // A desktop program that drops a connection must not end this process in the middle of a write.
    std::signal(SIGPIPE, SIG_IGN);
    vx::mcp::serve_stdio();
    return 0;
}
