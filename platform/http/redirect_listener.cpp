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

int remaining_ms(Clock::time_point deadline, Clock::time_point now) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left + 1, 60'000));
}

// One accepted connection: its request head arriving, then its answer leaving.
struct Connection {
    UniqueFd socket;
    Clock::time_point accepted;
    std::string bytes;    // what arrived of the request
    std::string answer;   // empty while the request arrives
    std::size_t sent = 0;
    bool finished = false;  // its answer ends the wait once it has gone

    bool answering() const { return !answer.empty() || finished; }
    // A connection that sends nothing at all is given up sooner than one whose head is still coming:
    // a browser writes its request the moment it connects.
    Clock::time_point deadline(const ListenerLimits& limits) const {
        if (answering()) return accepted + limits.first_byte + limits.per_connection;
        return accepted + (bytes.empty() ? std::min(limits.first_byte, limits.per_connection) : limits.per_connection);
    }
};

enum class Progress { going, closed, finished };

void take_answer(Connection& c, const ConnectionJudge& judge) {
    auto reply = judge(c.bytes);
    c.answer = std::move(reply.bytes);
    c.finished = reply.finished;
    c.bytes.clear();
    c.bytes.shrink_to_fit();
}

// Sends what it can without waiting; the connection is done once all has gone or a send failed.
Progress send_some(Connection& c) {
    while (c.sent < c.answer.size()) {
        const auto sent = ::send(c.socket.get(), c.answer.data() + c.sent, c.answer.size() - c.sent, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::going;
        if (sent <= 0) break;
        c.sent += static_cast<std::size_t>(sent);
    }
    return c.finished ? Progress::finished : Progress::closed;
}

// Reads what has arrived; once the head is complete, the buffer full, the peer gone or a read
// failed, the judge answers what there is.
Progress read_some(Connection& c, const ConnectionJudge& judge, const ListenerLimits& limits) {
    std::vector<char> buffer(limits.buffer_bytes);
    for (;;) {
        const auto room = limits.buffer_bytes - c.bytes.size();
        const auto got = room == 0 ? 0 : ::recv(c.socket.get(), buffer.data(), room, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::going;
        if (got > 0) c.bytes.append(buffer.data(), static_cast<std::size_t>(got));
        if (got > 0 && !head_complete(c.bytes) && c.bytes.size() < limits.buffer_bytes) continue;
        take_answer(c, judge);
        return send_some(c);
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
    // Every connection is served at once, each with its own deadlines, so connections that send
    // nothing (another user's, or a stuck client's) never keep the person's browser waiting.
    std::vector<Connection> connections;
    std::vector<pollfd> polled;
    for (;;) {
        if (stop && stop()) return ListenEnd::stopped;
        auto now = Clock::now();
        if (now >= deadline) return ListenEnd::timed_out;

        for (const auto& socket : sockets.sockets()) {
            for (;;) {
                UniqueFd connection(::accept4(socket.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
                if (!connection) {
                    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && on_accept_failure)
                        on_accept_failure(std::strerror(errno));
                    break;
                }
                // Past the cap the oldest goes: a flood has to outpace the deadlines to reach a newcomer.
                if (connections.size() >= limits.most_connections) connections.erase(connections.begin());
                connections.push_back({.socket = std::move(connection), .accepted = now});
            }
        }

        // The round's pause keeps the stop flag and the deadline noticed promptly; a connection's
        // own deadline, or any socket becoming ready, ends it sooner.
        int wait = std::min(static_cast<int>(limits.round.count()), remaining_ms(deadline, now));
        polled.clear();
        for (const auto& socket : sockets.sockets())
            polled.push_back({.fd = socket.get(), .events = POLLIN, .revents = 0});
        for (const auto& c : connections) {
            polled.push_back(
                {.fd = c.socket.get(), .events = static_cast<short>(c.answering() ? POLLOUT : POLLIN), .revents = 0});
            wait = std::min(wait, remaining_ms(c.deadline(limits), now));
        }
        if (wait > 0 && ::poll(polled.data(), polled.size(), wait) < 0 && errno != EINTR) polled.clear();

        now = Clock::now();
        const std::size_t first = sockets.sockets().size();
        for (std::size_t i = 0; i < connections.size(); ++i) {
            auto& c = connections[i];
            const bool ready = first + i < polled.size() && polled[first + i].revents != 0;
            Progress progress = Progress::going;
            if (ready) {
                progress = c.answering() ? send_some(c) : read_some(c, judge, limits);
            } else if (now >= c.deadline(limits)) {
                // A silent or slow request is answered on what arrived; an answer not taken is dropped.
                if (c.answering()) {
                    progress = c.finished ? Progress::finished : Progress::closed;
                } else {
                    take_answer(c, judge);
                    progress = send_some(c);
                }
            }
            if (progress == Progress::finished) return ListenEnd::finished;
            if (progress == Progress::closed) c.socket.reset();
        }
        std::erase_if(connections, [](const Connection& c) { return !c.socket; });
    }
}

}  // namespace vx::platform::http
