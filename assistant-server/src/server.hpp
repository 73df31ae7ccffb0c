#pragma once
// The MCP session over standard input and output: newline-delimited JSON-RPC 2.0, the handshake,
// and the handler of tools/list, tools/call, resources/list and resources/read. All of it runs on
// one thread, standard input included when it is a pipe or a socket; other input is read by a
// blocking thread of its own.
namespace vx::mcp {

// Serves one session until standard input ends. A failed handshake is reported on standard error
// as one line starting "vestrolux-mcp: ".
void serve_stdio();

}  // namespace vx::mcp
