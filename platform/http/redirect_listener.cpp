#include "platform/http/redirect_listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vx::platform::http {
namespace {

using Clock = std::chrono::steady_clock;

// A port the system chose on 127.0.0.1 may be another program's on ::1; a few tries find one free on
// both.
constexpr int kChosenPortTries = 8;

struct Bound {
    UniqueFd socket;
    int error_number = 0;
};

Bound listen_on(int family, std::uint16_t port) {
    UniqueFd socket(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket) return {.error_number = errno};
    // Lets the port be bound again while our closed connections wait out TIME_WAIT; on Linux it
    // never lets two listeners share the port.
    const int on = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int bound = 0;
    if (family == AF_INET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound = ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } else {
        if (::setsockopt(socket.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) return {.error_number = errno};
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        bound = ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    if (bound != 0 || ::listen(socket.get(), SOMAXCONN) != 0) return {.error_number = errno};
    return {.socket = std::move(socket)};
}

bool ipv6_unavailable(int error_number) {
    return error_number == EAFNOSUPPORT || error_number == EADDRNOTAVAIL || error_number == EPROTONOSUPPORT;
}

std::expected<LoopbackSockets, LoopbackBindFailure> bind_once(std::uint16_t port) {
    auto v4 = listen_on(AF_INET, port);
    if (!v4.socket) {
        if (v4.error_number == EADDRINUSE) return std::unexpected(LoopbackBindFailure{.port_in_use = true});
        return std::unexpected(LoopbackBindFailure{.error_number = v4.error_number});
    }
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(v4.socket.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return std::unexpected(LoopbackBindFailure{.error_number = errno});
    const std::uint16_t chosen = ntohs(local.sin_port);
    std::vector<UniqueFd> sockets;
    sockets.push_back(std::move(v4.socket));
    auto v6 = listen_on(AF_INET6, chosen);
    if (v6.socket) {
        sockets.push_back(std::move(v6.socket));
    } else if (v6.error_number == EADDRINUSE) {
        // A browser tries ::1 first for "localhost": whoever holds it there would get the redirect.
        return std::unexpected(LoopbackBindFailure{.port_in_use = true});
    } else if (!ipv6_unavailable(v6.error_number)) {
        return std::unexpected(LoopbackBindFailure{.error_number = v6.error_number});
    }
    return LoopbackSockets(std::move(sockets), chosen);
}

bool head_complete(std::string_view bytes) { return bytes.find("\r\n\r\n") != std::string_view::npos; }

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// What arrived before the head ended, the buffer filled, the peer closed or the connection's one
// deadline passed.
std::string read_head(int connection, const ListenerLimits& limits) {
    const auto deadline = Clock::now() + limits.per_connection;
    std::string bytes;
    std::vector<char> buffer(limits.buffer_bytes);
    while (bytes.size() < limits.buffer_bytes && !head_complete(bytes)) {
        pollfd ready{.fd = connection, .events = POLLIN, .revents = 0};
        const int wait = remaining_ms(deadline);
        if (wait == 0) break;
        const int polled = ::poll(&ready, 1, wait);
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) break;
        const auto got = ::recv(connection, buffer.data(), limits.buffer_bytes - bytes.size(), 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (got <= 0) break;
        bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return bytes;
}

// Sends everything, stopping at the first failed or empty send; a peer that stopped reading costs at
// most the connection's deadline.
void send_all(int connection, std::string_view bytes, const ListenerLimits& limits) {
    const auto deadline = Clock::now() + limits.per_connection;
    while (!bytes.empty()) {
        const auto sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{.fd = connection, .events = POLLOUT, .revents = 0};
            const int wait = remaining_ms(deadline);
            if (wait == 0 || ::poll(&ready, 1, wait) <= 0) return;
            continue;
        }
        if (sent <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

}  // namespace

std::expected<LoopbackSockets, LoopbackBindFailure> bind_loopback(std::uint16_t port) {
    for (int attempt = 1;; ++attempt) {
        auto sockets = bind_once(port);
        if (sockets || port != 0 || !sockets.error().port_in_use || attempt == kChosenPortTries) return sockets;
    }
}

ListenEnd serve_loopback(const LoopbackSockets& sockets, const ConnectionJudge& judge,
                         const std::function<bool()>& stop, const ListenerLimits& limits,
                         const std::function<void(std::string_view)>& on_accept_failure) {
    const auto deadline = Clock::now() + limits.total;
    std::vector<pollfd> listening;
    for (const auto& socket : sockets.sockets())
        listening.push_back({.fd = socket.get(), .events = POLLIN, .revents = 0});
    for (;;) {
        if (stop && stop()) return ListenEnd::stopped;
        if (Clock::now() >= deadline) return ListenEnd::timed_out;
        for (const auto& socket : sockets.sockets()) {
            UniqueFd connection(::accept4(socket.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!connection) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && on_accept_failure)
                    on_accept_failure(std::strerror(errno));
                continue;
            }
            const auto request = read_head(connection.get(), limits);
            const auto reply = judge(request);
            send_all(connection.get(), reply.bytes, limits);
            connection.reset();
            if (reply.finished) return ListenEnd::finished;
        }
        // Wakes early when a connection arrives; otherwise the round's pause keeps the stop flag and
        // the deadline noticed promptly.
        const int wait = std::min(static_cast<int>(limits.round.count()), remaining_ms(deadline));
        if (!listening.empty() && wait > 0) ::poll(listening.data(), listening.size(), wait);
    }
}

}  // namespace vx::platform::http
