#include "platform/http/loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include <fmt/format.h>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "platform/process/owned_thread.hpp"

namespace vx::platform::http {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
constexpr std::size_t kSecretBytes = 24;

std::expected<std::string, std::string> make_secret() {
    unsigned char bytes[kSecretBytes];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(fmt::format("no random bytes: {}", std::strerror(errno)));
        }
        filled += static_cast<std::size_t>(got);
    }
    std::string hex;
    for (unsigned char byte : bytes) fmt::format_to(std::back_inserter(hex), "{:02x}", byte);
    return hex;
}

// Equal texts of the secret's length, compared without an early exit, so the time taken does not tell
// how much of a guess was right.
bool same_secret(std::string_view guess, std::string_view secret) {
    if (guess.size() != secret.size()) return false;
    volatile unsigned char difference = 0;
    for (std::size_t i = 0; i < secret.size(); ++i) difference = difference | (guess[i] ^ secret[i]);
    return difference == 0;
}

// The path after "/<secret>", without query or fragment; nothing when the target does not begin with
// the secret as a whole segment.
std::optional<std::string> path_after_secret(std::string_view target, std::string_view secret) {
    if (!target.starts_with('/')) return std::nullopt;
    target.remove_prefix(1);
    const auto end = target.find_first_of("/?#");
    if (!same_secret(target.substr(0, end), secret)) return std::nullopt;
    if (end == std::string_view::npos) return std::string();
    auto rest = target.substr(end);
    return std::string(rest.substr(0, rest.find_first_of("?#")));
}

// Touched on its strand only, except the two fields the server's connection list guards.
struct Connection {
    explicit Connection(tcp::socket s) : socket(std::move(s)), timer(socket.get_executor()) {}
    tcp::socket socket;
    asio::steady_timer timer;
    Clock::time_point deadline;
    bool answering = false;
    Clock::time_point waiting_since = Clock::now();
};

// The server's threads never take SIGPIPE: sendfile has no MSG_NOSIGNAL, and a reader that leaves
// must not end the process. The signal stays pending on the thread, which never unblocks it.
void block_sigpipe() {
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

struct LoopbackServer::Impl {
    ServerOptions options;
    Handler handler;
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    tcp::acceptor acceptor{io};
    std::string secret;
    std::uint16_t port = 0;
    std::string host;  // the one Host value accepted
    std::vector<platform::process::OwnedThread> threads;
    std::mutex connections_mutex;
    std::vector<std::shared_ptr<Connection>> connections;  // guarded by connections_mutex

    Response preflight() const {
        Response response;
        response.status = 204;
        response.headers = {{"Access-Control-Allow-Origin", options.allowed_origin},
                            {"Access-Control-Allow-Methods", "GET, HEAD"},
                            {"Access-Control-Allow-Headers", "range"},
                            {"Access-Control-Max-Age", "600"}};
        return response;
    }

    // What a request gets, from the checks that come before the handler.
    Response answer(Request& request) const {
        if (request.header_count("host") != 1 || request.header("host") != host) return Response{.status = 403};
        auto path = path_after_secret(request.target, secret);
        if (!path) return Response{.status = 404};
        request.path = std::move(*path);
        if (request.method == "OPTIONS" && request.header("access-control-request-method")) return preflight();
        return handler(request);
    }

    void touch(Connection& connection) const { connection.deadline = Clock::now() + options.idle_timeout; }
    // A head that has begun (or a new connection's first) gets less time than a wait between requests.
    void limit_head(Connection& connection) const {
        const auto limit = Clock::now() + options.head_timeout;
        if (limit >= connection.deadline) return;
        connection.deadline = limit;
        connection.timer.cancel();  // the watchdog sleeps toward the old deadline; it wakes and takes the new
    }

    void set_answering(Connection& connection, bool answering) {
        std::lock_guard lock(connections_mutex);
        connection.answering = answering;
        if (!answering) connection.waiting_since = Clock::now();
    }

    void forget(const std::shared_ptr<Connection>& connection) {
        std::lock_guard lock(connections_mutex);
        std::erase(connections, connection);
    }

    // Makes room for a new connection: at the limit, the one that has waited longest for a request is
    // closed. False when every connection is answering, so the new one must go.
    bool admit(const std::shared_ptr<Connection>& connection) {
        std::lock_guard lock(connections_mutex);
        if (connections.size() >= std::max<std::size_t>(1, options.max_connections)) {
            auto oldest = connections.end();
            for (auto it = connections.begin(); it != connections.end(); ++it) {
                if ((*it)->answering) continue;
                if (oldest == connections.end() || (*it)->waiting_since < (*oldest)->waiting_since) oldest = it;
            }
            if (oldest == connections.end()) return false;
            // Closed on its own strand, where its reads wait; the close ends them.
            asio::post((*oldest)->socket.get_executor(), [idle = *oldest] {
                std::error_code ignored;
                (void)idle->socket.close(ignored);
            });
            connections.erase(oldest);
        }
        connections.push_back(connection);
        return true;
    }

    asio::awaitable<void> watchdog(std::shared_ptr<Connection> connection) const {
        while (connection->socket.is_open()) {
            connection->timer.expires_at(connection->deadline);
            co_await connection->timer.async_wait(kTuple);
            if (!connection->socket.is_open()) co_return;
            if (Clock::now() >= connection->deadline) {
                std::error_code ignored;
                (void)connection->socket.close(ignored);  // ends a read or write that is waiting
                co_return;
            }
        }
    }

    enum class Head { ready, too_large, gone };

    // Reads until the buffer holds a whole head; answers where its final empty line begins.
    asio::awaitable<std::pair<Head, std::size_t>> read_head(Connection& connection, std::string& buffer) const {
        bool begun = !buffer.empty();
        if (begun) limit_head(connection);
        for (;;) {
            const auto end = buffer.find("\r\n\r\n");
            if (end != std::string::npos) {
                if (end + 4 > options.max_head_bytes) co_return std::pair{Head::too_large, end};
                co_return std::pair{Head::ready, end};
            }
            if (buffer.size() >= options.max_head_bytes) co_return std::pair{Head::too_large, buffer.size()};
            char chunk[4096];
            auto [error, got] = co_await connection.socket.async_read_some(asio::buffer(chunk), kTuple);
            if (error) co_return std::pair{Head::gone, 0};
            buffer.append(chunk, got);
            if (!begun && got > 0) {
                begun = true;
                limit_head(connection);
            }
        }
    }

    // Sends the answer; false when the connection cannot carry another one (a write failed, or a file
    // ended before the length its head announced).
    asio::awaitable<bool> send(Connection& connection, const Response& response, bool head_only, bool closing) const {
        std::string head = response_head(response, closing);
        if (!head_only && !response.file) head += response.body;
        auto [error, written] = co_await asio::async_write(connection.socket, asio::buffer(head), kTuple);
        if (error) co_return false;
        if (head_only || !response.file) co_return true;
        off_t offset = static_cast<off_t>(response.file->offset());
        std::uint64_t remaining = response.file->length();
        while (remaining > 0) {
            const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, 0x7fff'f000));
            const ssize_t sent = ::sendfile(connection.socket.native_handle(), response.file->fd(), &offset, chunk);
            if (sent > 0) {
                remaining -= static_cast<std::uint64_t>(sent);
                touch(connection);
                continue;
            }
            if (sent == 0) co_return false;
            if (errno == EINTR) continue;
            if (errno != EAGAIN) co_return false;
            auto [waited] = co_await connection.socket.async_wait(tcp::socket::wait_write, kTuple);
            if (waited) co_return false;
        }
        co_return true;
    }

    asio::awaitable<void> serve(std::shared_ptr<Connection> connection) {
        std::string buffer;
        for (bool first = true;; first = false) {
            touch(*connection);
            if (first) limit_head(*connection);
            auto [state, end] = co_await read_head(*connection, buffer);
            if (state == Head::gone) break;
            // Answers are named, not temporaries: g++ 12 mishandles temporaries in a co_await expression.
            if (state == Head::too_large) {
                const Response too_large{.status = 431};
                co_await send(*connection, too_large, false, true);
                break;
            }
            set_answering(*connection, true);
            auto request = parse_request_head(std::string_view(buffer).substr(0, end + 2));
            buffer.erase(0, end + 4);
            if (!request) {
                const Response malformed{.status = 400};
                co_await send(*connection, malformed, false, true);
                break;
            }
            // A body is never read, so the connection cannot find where the next request begins.
            Response response = answer(*request);
            const bool closing = !keeps_alive(*request) || has_body(*request) || response.status == 403;
            touch(*connection);
            const bool sent = co_await send(*connection, response, request->method == "HEAD", closing);
            if (!sent || closing) break;
            set_answering(*connection, false);
        }
        forget(connection);
        std::error_code ignored;
        (void)connection->socket.shutdown(tcp::socket::shutdown_both, ignored);
        (void)connection->socket.close(ignored);
        connection->timer.cancel();
    }

    asio::awaitable<void> accept_loop() {
        for (;;) {
            auto [error] = co_await acceptor.async_wait(tcp::acceptor::wait_read, kTuple);
            if (error == asio::error::operation_aborted || !acceptor.is_open()) co_return;
            // accept4 gives the connection its close-on-exec flag at once, before any other thread can
            // start a program that would inherit it.
            const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    asio::steady_timer pause(io, std::chrono::milliseconds(100));
                    co_await pause.async_wait(kTuple);
                }
                continue;
            }
            auto strand = asio::make_strand(io);
            tcp::socket socket(strand);
            std::error_code assigned;
            (void)socket.assign(tcp::v4(), fd, assigned);
            if (assigned) {
                ::close(fd);
                continue;
            }
            auto connection = std::make_shared<Connection>(std::move(socket));
            if (!admit(connection)) continue;  // the socket closes with its owner
            touch(*connection);
            asio::co_spawn(strand, serve(connection), asio::detached);
            asio::co_spawn(strand, watchdog(connection), asio::detached);
        }
    }

    std::expected<void, std::string> listen() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return std::unexpected(fmt::format("socket: {}", std::strerror(errno)));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;  // the system chooses
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            const int error = errno;
            ::close(fd);
            return std::unexpected(fmt::format("listen on 127.0.0.1: {}", std::strerror(error)));
        }
        std::error_code assigned;
        (void)acceptor.assign(tcp::v4(), fd, assigned);
        if (assigned) {
            ::close(fd);
            return std::unexpected(assigned.message());
        }
        port = ntohs(address.sin_port);
        host = fmt::format("127.0.0.1:{}", port);
        return {};
    }
};

std::expected<std::unique_ptr<LoopbackServer>, std::string> LoopbackServer::start(ServerOptions options,
                                                                                  Handler handler) {
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    impl->handler = std::move(handler);
    auto secret = make_secret();
    if (!secret) return std::unexpected(secret.error());
    impl->secret = std::move(*secret);
    if (auto listening = impl->listen(); !listening) return std::unexpected(listening.error());
    asio::co_spawn(impl->io, impl->accept_loop(), asio::detached);
    for (unsigned i = 0; i < std::max(1u, impl->options.threads); ++i) {
        auto thread =
            platform::process::OwnedThread::start(impl->options.thread_name, [io = &impl->io](const std::stop_token&) {
                block_sigpipe();
                io->run();
            });
        if (!thread) {
            impl->io.stop();  // the threads started so far return, and are joined with the rest
            return std::unexpected(thread.error());
        }
        impl->threads.push_back(std::move(*thread));
    }
    return std::unique_ptr<LoopbackServer>(new LoopbackServer(std::move(impl)));
}

std::uint64_t raise_descriptor_limit(std::uint64_t ceiling) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, static_cast<rlim_t>(ceiling));
    if (limit.rlim_cur < wanted) {
        rlimit raised = limit;
        raised.rlim_cur = wanted;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

LoopbackServer::LoopbackServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LoopbackServer::~LoopbackServer() {
    impl_->io.stop();
    for (auto& thread : impl_->threads) thread.join();
}

std::uint16_t LoopbackServer::port() const { return impl_->port; }

std::string LoopbackServer::base_url() const {
    return fmt::format("http://127.0.0.1:{}/{}", impl_->port, impl_->secret);
}

std::string LoopbackServer::origin() const { return fmt::format("http://127.0.0.1:{}", impl_->port); }

}  // namespace vx::platform::http
