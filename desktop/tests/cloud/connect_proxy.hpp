#pragma once
// A proxy on the loopback address that answers CONNECT for the hosts it routes (to a port on
// 127.0.0.1, where a stand-in speaks TLS under those names) and refuses every other host, so a test's
// web view reaches only stand-ins. Each tunnel is relayed byte for byte by its own thread.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vx::cloud::testing {

class ConnectProxy {
public:
    // `routes`: host name → port on 127.0.0.1. `seen` hears "tunnel {host}" or "refused {host}".
    ConnectProxy(std::map<std::string, int> routes, std::function<void(const std::string&)> seen)
        : routes_(std::move(routes)), seen_(std::move(seen)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~ConnectProxy() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (acceptor_.joinable()) acceptor_.join();
        std::lock_guard hold(mutex_);
        for (auto& tunnel : tunnels_) tunnel.join();
    }
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    int port() const { return port_; }

private:
    void accept_loop() {
        while (!stopping_) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (stopping_) return;
                continue;
            }
            std::lock_guard hold(mutex_);
            tunnels_.emplace_back([this, client] { serve(client); });
        }
    }

    static bool send_all(int fd, const char* data, std::size_t size) {
        while (size > 0) {
            const auto sent = ::send(fd, data, size, MSG_NOSIGNAL);
            if (sent <= 0) return false;
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }

    void serve(int client) {
        std::string head;
        char buffer[65536];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192) {
            const auto got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) {
                ::close(client);
                return;
            }
            head.append(buffer, static_cast<std::size_t>(got));
        }
        // "CONNECT host:port HTTP/1.1"
        std::string host;
        if (head.starts_with("CONNECT ")) {
            const auto end = head.find(' ', 8);
            host = head.substr(8, end == std::string::npos ? 0 : end - 8);
            if (const auto colon = host.rfind(':'); colon != std::string::npos) host.resize(colon);
        }
        const auto route = routes_.find(host);
        if (route == routes_.end()) {
            seen_("refused " + host);
            const std::string refused = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
            send_all(client, refused.data(), refused.size());
            ::close(client);
            return;
        }
        const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(route->second));
        if (upstream < 0 || ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            const std::string failed = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
            send_all(client, failed.data(), failed.size());
            ::close(client);
            if (upstream >= 0) ::close(upstream);
            return;
        }
        seen_("tunnel " + host);
        const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
        // Bytes the client sent after its request already belong to the tunnel.
        const auto rest = head.substr(head.find("\r\n\r\n") + 4);
        if (!send_all(client, established.data(), established.size()) ||
            !send_all(upstream, rest.data(), rest.size())) {
            ::close(client);
            ::close(upstream);
            return;
        }
        // Each piece goes on at once, as a relay should: held back for the peer's delayed
        // acknowledgement, the second segment of every small answer would wait 40 ms here.
        const int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::setsockopt(upstream, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        pollfd ends[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        while (!stopping_) {
            if (::poll(ends, 2, 500) < 0) break;
            bool open = true;
            for (int side = 0; side < 2 && open; ++side) {
                if (!(ends[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const auto got = ::recv(ends[side].fd, buffer, sizeof buffer, 0);
                open = got > 0 && send_all(ends[1 - side].fd, buffer, static_cast<std::size_t>(got));
            }
            if (!open) break;
        }
        ::close(client);
        ::close(upstream);
    }

    std::map<std::string, int> routes_;
    std::function<void(const std::string&)> seen_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> tunnels_;
};

}  // namespace vx::cloud::testing
