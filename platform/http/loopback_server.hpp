#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the program's own pages, which cannot play media from a
// custom scheme. It knows nothing of what it serves: a handler turns each request into an answer.
//
// Its address carries a secret of 192 random bits, made per start: the base URL is
// "http://127.0.0.1:<port>/<secret>", and a request is handed on only when its path begins with
// "/<secret>" (compared in constant time) and its Host is "127.0.0.1:<port>"; else 404 or 403. Other
// programs of the machine can reach the port, but not without the secret, so the base URL must never
// be logged. A CORS preflight is answered for the one allowed origin.
//
// Threads: the server runs its own threads; the handler runs on them and may block on the disk, and
// file bodies go out with sendfile, so a large answer costs no memory. Sockets are close-on-exec.
// SIGPIPE is blocked on the server's threads: a reader that leaves mid-answer ends its connection
// only, whatever the process does with the signal elsewhere.
//
// Any local program can open connections without knowing the secret, so they are bounded: a new
// connection must send its request head within `head_timeout` (as must a later request once its
// first byte came), and past `max_connections` the connection that waited longest for a request is
// closed for the new one (a new one is refused only while every other is answering).
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "platform/http/message.hpp"

namespace vx::platform::http {

struct ServerOptions {
    std::string allowed_origin;  // the one origin whose pages may read answers
    std::chrono::milliseconds idle_timeout{15'000};  // also the limit for a stalled reader or writer
    std::chrono::milliseconds head_timeout{5'000};
    std::size_t max_connections = 64;
    std::size_t max_head_bytes = 16'384;
    unsigned threads = 4;
    std::string thread_name = "http-serve";  // at most 15 characters
};

// Answers one request; `request.path` is what follows the secret, without the query.
using Handler = std::function<Response(const Request& request)>;

// Raises this process's soft limit of open descriptors to its hard limit, at most to `ceiling`, so
// that the program's files and connections are not held to the historical 1,024. Answers the soft
// limit in force afterwards.
std::uint64_t raise_descriptor_limit(std::uint64_t ceiling = 65'536);

class LoopbackServer {
public:
    static std::expected<std::unique_ptr<LoopbackServer>, std::string> start(ServerOptions options, Handler handler);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:<port>/<secret>": a secret; hand it to pages, never to a log.
    std::string base_url() const;
    // "http://127.0.0.1:<port>", for a content-security policy.
    std::string origin() const;

    struct Impl;

private:
    explicit LoopbackServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vx::platform::http
