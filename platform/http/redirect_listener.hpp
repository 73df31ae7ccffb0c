#pragma once
// A tiny HTTP listener on the loopback interface for a browser coming back from a sign-in page.
//
// Not the media server: that one wants its secret path and Host, and a browser's redirect carries
// neither. It listens on 127.0.0.1 and on ::1 (browsers try ::1 first for "localhost"), serves every
// connection at once on the calling thread, and hands each request head, as it arrived, to the
// caller's judge, which gives the answer's bytes and says whether the wait is over.
//
// The sockets are non-blocking and close on exec; SO_REUSEPORT is never set, so no other program can
// listen on the same port beside us and see the code.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fd/unique_fd.hpp"

namespace vx::platform::http {

struct LoopbackBindFailure {
    bool port_in_use = false;  // another listener holds the port on 127.0.0.1 or on ::1
    int error_number = 0;      // otherwise, the system's error
};

// One or two listening sockets on the same port, the IPv4 one first.
class LoopbackSockets {
public:
    LoopbackSockets() = default;
    LoopbackSockets(std::vector<UniqueFd> sockets, std::uint16_t port) : sockets_(std::move(sockets)), port_(port) {}

    std::uint16_t port() const { return port_; }
    const std::vector<UniqueFd>& sockets() const { return sockets_; }
    bool has_ipv6() const { return sockets_.size() > 1; }
    void close() { sockets_.clear(); }

private:
    std::vector<UniqueFd> sockets_;
    std::uint16_t port_ = 0;
};

// Listens on 127.0.0.1:`port` and [::1]:`port` (0: a port the system chooses, the same on both). A
// port another program holds on either address is `port_in_use`; only a machine without IPv6
// loopback goes on with 127.0.0.1 alone.
std::expected<LoopbackSockets, LoopbackBindFailure> bind_loopback(std::uint16_t port);

struct ListenerLimits {
    std::chrono::milliseconds total{300'000};
    // One deadline for reading a whole request head, however slowly its bytes come.
    std::chrono::milliseconds per_connection{5'000};
    // A connection that has sent nothing by then is answered as an empty request.
    std::chrono::milliseconds first_byte{1'000};
    // Connections served at once; past it the oldest is closed.
    std::size_t most_connections = 64;
    std::chrono::milliseconds round{50};
    std::size_t buffer_bytes = 8192;
};

struct ConnectionReply {
    std::string bytes;      // sent whole, then the connection is closed
    bool finished = false;  // the wait is over
};

// Gets what arrived of one request: up to the end of its head, the buffer's size, the peer's close or
// the connection's deadline, whichever comes first.
using ConnectionJudge = std::function<ConnectionReply(std::string_view request)>;

enum class ListenEnd { finished, stopped, timed_out };

// Waits on the calling thread until the judge says finished, `stop` answers true (asked every round) or
// `limits.total` has passed. A failed accept goes to `on_accept_failure` with the system's text and
// the wait goes on.
ListenEnd serve_loopback(const LoopbackSockets& sockets, const ConnectionJudge& judge,
                         const std::function<bool()>& stop, const ListenerLimits& limits,
                         const std::function<void(std::string_view)>& on_accept_failure);

}  // namespace vx::platform::http
