/*
 * Binds the assistant socket, accepts clients on a listener thread and runs a thread for each one
 * it admits. `PipeServer::start` sets up the descriptors and shared state, `accept_loop` registers
 * a client in the connection map and starts its thread, and `client_thread_main` serves it and
 * takes the entry out again. The map and the client thread share ownership of the socket, so
 * another thread can end a connection while its descriptor is still in use. Stopping depends on
 * order: set the flag, shut the connections down, wake the listener, then join. `OffSignal` reuses
 * the bind, wait and wake steps but closes whatever it accepts.
 */
#include "desktop/src/ai_bridge/transport/server.hpp"

#include <cerrno>

#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "common/log/log.hpp"
#include "desktop/src/ai_bridge/transport/shared.hpp"
#include "platform/pipe/pipe.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::ai_bridge {
namespace {

constexpr int kBacklog = 64;
constexpr int kRetryAfterFdExhaustionMs = 1000;

auto logger() { return log::get("vestrolux_lib::ai_bridge"); }

Result<UniqueFd> make_stop_fd() {
    UniqueFd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!fd) return std::unexpected(os_failure(errno));
    return fd;
}

// Nothing here reads the eventfd back, so its counter stays above zero and each later poll on it
// reports at once. One write is therefore enough, even if the thread is busy elsewhere and only
// waits again afterwards.
void signal(int stop_fd) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(stop_fd, &one, sizeof one);
}

enum class Waited { ready, stopped, failed };

// Waits for a client on the listening socket or for the stop signal, whichever comes first;
// `timeout_ms` -1 waits without limit.
Waited wait_readable(int listen_fd, int stop_fd, int timeout_ms = -1) {
    for (;;) {
        // poll ignores an entry with a negative descriptor, so a `listen_fd` of -1 turns this into
        // a wait for the stop signal or the timeout alone.
        pollfd fds[2] = {{listen_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        int ready = ::poll(fds, 2, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Waited::failed;
        // The stop signal is checked first, so it wins when a client is pending at the same
        // moment.
        if (fds[1].revents != 0) return Waited::stopped;
        if (ready == 0) return Waited::ready;  // only with a timeout: the caller tries again
        return Waited::ready;
    }
}

Result<UniqueFd> bind_listener(const std::filesystem::path& socket) {
    auto fd = platform::pipe::listen_socket_or_why(socket, kBacklog);
    if (fd) return std::move(*fd);
    if (fd.error().held) return std::unexpected(failure(FailureKind::io, "Another process holds the assistant pipe"));
    return std::unexpected(os_failure(fd.error().error));
}

// `join` is called only on threads that have already ended, so the accept loop does not wait here
// for a client still being served. Without this step the vector would grow with every connection.
void join_finished(std::vector<platform::process::OwnedThread>& threads) {
    std::erase_if(threads, [](platform::process::OwnedThread& client) {
        if (!client.has_ended()) return false;
        client.join();
        return true;
    });
}

// Runs on the client's own thread from start to end. The entry may already be gone when serving
// returns, because `disconnect_if` erases it itself; `was_watch` then stays false and no presence
// call is made from here.
void client_thread_main(std::shared_ptr<UniqueFd> socket, const std::shared_ptr<ServerShared>& shared,
                        std::uint64_t id) {
    serve_connection(socket->get(), *shared, id);
    bool was_watch = false;
    {
        std::lock_guard lock(shared->mutex);
        if (auto entry = shared->connections.find(id); entry != shared->connections.end()) {
            was_watch = entry->second.watch;
            shared->connections.erase(entry);
        }
    }
    // Shutting down before dropping the reference ends the stream for the peer even if another
    // owner still keeps the descriptor open for a moment.
    shut_down(socket);
    socket.reset();
    // Called after the lock is released: a hook that asked for `connections()` would otherwise
    // lock the same non-recursive mutex twice.
    if (was_watch && shared->hooks.on_presence) shared->hooks.on_presence();
}

void accept_loop(int listen_fd, int stop_fd, const std::shared_ptr<ServerShared>& shared) {
    std::vector<platform::process::OwnedThread> threads;
    bool told_exhaustion = false;
    while (!shared->stopping.load()) {
        auto waited = wait_readable(listen_fd, stop_fd);
        if (waited != Waited::ready) break;
        UniqueFd client(::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC));
        if (!client) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;  // the client left first
            if (errno == EMFILE || errno == ENFILE) {
                // Out of descriptors: the pending client stays queued; try again once some are free.
                if (!told_exhaustion) logger()->warn("ai_bridge: out of file descriptors; accepting again shortly");
                told_exhaustion = true;
                // The queued client keeps the listening socket readable, so waiting on it would
                // return immediately and spin. Passing -1 pauses for up to 1000 ms and still
                // reacts to a stop.
                if (wait_readable(-1, stop_fd, kRetryAfterFdExhaustionMs) == Waited::stopped) break;
                continue;
            }
            break;
        }
        told_exhaustion = false;
        if (shared->stopping.load()) break;
        // Only this user's processes are served; anyone else gets no byte.
        if (!platform::pipe::is_same_user_peer(client.get())) continue;
        // Splits milliseconds into seconds and microseconds: 5000 gives 5 s and 0 us, 1500 gives 1
        // s and 500000 us. The limit keeps a peer that stops reading from blocking a send without
        // end.
        timeval send_limit{static_cast<time_t>(shared->times.write.count() / 1000),
                           static_cast<suseconds_t>((shared->times.write.count() % 1000) * 1000)};
        ::setsockopt(client.get(), SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
        join_finished(threads);
        std::uint64_t id = shared->next_connection_id.fetch_add(1);
        auto socket = std::make_shared<UniqueFd>(std::move(client));
        {
            std::lock_guard lock(shared->mutex);
            // The flag is read again under the mutex because `stop` sets it before taking that
            // mutex. Either this entry is in the map when `stop` walks it and gets shut down, or
            // the flag is seen here and the client is dropped. With 16 entries present, a 17th
            // client is accepted and then closed as `socket` leaves scope; its id is used up all
            // the same.
            if (shared->stopping.load() || shared->connections.size() >= kMaxConnections) continue;
            shared->connections.emplace(id, ConnectionEntry{std::nullopt, false, socket});
        }
        auto thread = platform::process::OwnedThread::start(fmt::format("ai-client-{}", id),
                                                            [socket, shared, id](const std::stop_token&) mutable {
                                                                client_thread_main(std::move(socket), shared, id);
                                                            });
        // No thread will run `client_thread_main` for this id, so its entry has to be removed here
        // or it would hold one of the places for good.
        if (!thread) {
            std::lock_guard lock(shared->mutex);
            shared->connections.erase(id);
            continue;
        }
        threads.push_back(std::move(*thread));
    }
    // Waits for the clients still being served. `stop` shuts their sockets down before waking this
    // loop, so their blocked reads end and the joins can finish.
    for (auto& client : threads) client.join();
}

void off_signal_loop(int listen_fd, int stop_fd) {
    for (;;) {
        auto waited = wait_readable(listen_fd, stop_fd);
        if (waited != Waited::ready) return;
        UniqueFd client(::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC));
        if (!client && (errno == EMFILE || errno == ENFILE)) {
            if (wait_readable(-1, stop_fd, kRetryAfterFdExhaustionMs) == Waited::stopped) return;
        }
        // Accepted and closed at once: the marker's existence is the whole message.
    }
}

}  // namespace

// Uses shutdown rather than close: the descriptor number stays reserved until the last owner lets
// go, so a thread still reading from it cannot end up on an unrelated file that was given the same
// number.
void shut_down(const std::shared_ptr<UniqueFd>& socket) {
    if (socket && *socket) ::shutdown(socket->get(), SHUT_RDWR);
}

Result<std::unique_ptr<PipeServer>> PipeServer::start(std::filesystem::path socket,
                                                      const std::shared_ptr<JobQueue>& queue, std::string version,
                                                      ServerHooks hooks, ServerTimes times) {
    std::unique_ptr<PipeServer> server(new PipeServer());
    auto listen_fd = VX_TRY(bind_listener(socket));
    auto stop_fd = VX_TRY(make_stop_fd());
    server->socket_ = std::move(socket);
    server->listen_fd_ = std::move(listen_fd);
    server->stop_fd_ = std::move(stop_fd);
    server->shared_ = std::make_shared<ServerShared>();
    server->shared_->version = std::move(version);
    server->shared_->queue = queue;
    server->shared_->hooks = std::move(hooks);
    server->shared_->times = times;
    // Started only once both descriptors exist, so a path held by another process leaves the queue
    // untouched.
    queue->start();
    // The thread gets bare descriptor numbers, so the handle must keep both open until the join;
    // `stop` resets `listen_fd_` only after that.
    auto listener = platform::process::OwnedThread::start(
        "ai-listener", [listen = server->listen_fd_.get(), stop = server->stop_fd_.get(),
                        shared = server->shared_](const std::stop_token&) { accept_loop(listen, stop, shared); });
    if (!listener) {
        queue->fail_pending();
        platform::pipe::unlink_own_socket(server->socket_, server->listen_fd_.get());
        // Cleanup has just been done by hand, so this makes the destructor's call to `stop` return
        // at once.
        server->stopped_ = true;
        return std::unexpected(failure(FailureKind::io, listener.error()));
    }
    server->listener_ = std::move(*listener);
    return server;
}

void PipeServer::stop() {
    // `shared_` is still null when `start` gave up before creating it; the destructor runs `stop`
    // on that half-built object too.
    if (stopped_ || !shared_) return;
    stopped_ = true;
    shared_->stopping.store(true);
    shared_->queue->fail_pending();
    {
        std::lock_guard lock(shared_->mutex);
        for (auto& [id, entry] : shared_->connections) shut_down(entry.socket);
    }
    signal(stop_fd_.get());
    if (listener_.is_running()) listener_.join();
    // Must come before the reset below, since it needs the open listening descriptor.
    platform::pipe::unlink_own_socket(socket_, listen_fd_.get());
    listen_fd_.reset();
}

PipeServer::~PipeServer() { stop(); }

std::vector<LiveConnection> PipeServer::connections() const {
    std::lock_guard lock(shared_->mutex);
    std::vector<LiveConnection> live;
    for (const auto& [id, entry] : shared_->connections) live.push_back({id, entry.client, entry.watch});
    return live;
}

// `pick` runs with the mutex held, so it must not call `connections()` or `disconnect_if` itself.
// Erasing the entry here frees its place at once, before the client's thread has finished.
std::vector<LiveConnection> PipeServer::disconnect_if(const std::function<bool(const LiveConnection&)>& pick) {
    std::vector<LiveConnection> ended;
    std::lock_guard lock(shared_->mutex);
    for (auto entry = shared_->connections.begin(); entry != shared_->connections.end();) {
        LiveConnection live{entry->first, entry->second.client, entry->second.watch};
        if (!pick(live)) {
            ++entry;
            continue;
        }
        shut_down(entry->second.socket);
        ended.push_back(std::move(live));
        entry = shared_->connections.erase(entry);
    }
    return ended;
}

Result<std::unique_ptr<OffSignal>> OffSignal::start(std::filesystem::path socket) {
    std::unique_ptr<OffSignal> marker(new OffSignal());
    auto listen_fd = VX_TRY(bind_listener(socket));
    auto stop_fd = VX_TRY(make_stop_fd());
    marker->socket_ = std::move(socket);
    marker->listen_fd_ = std::move(listen_fd);
    marker->stop_fd_ = std::move(stop_fd);
    auto thread = platform::process::OwnedThread::start(
        "ai-off-signal", [listen = marker->listen_fd_.get(), stop = marker->stop_fd_.get()](const std::stop_token&) {
            off_signal_loop(listen, stop);
        });
    if (!thread) {
        platform::pipe::unlink_own_socket(marker->socket_, marker->listen_fd_.get());
        return std::unexpected(failure(FailureKind::io, thread.error()));
    }
    marker->thread_ = std::move(*thread);
    return marker;
}

OffSignal::~OffSignal() {
    // The thread is not running if `start` failed before handing it over, and then there is
    // nothing to wake or join.
    if (thread_.is_running()) {
        signal(stop_fd_.get());
        thread_.join();
    }
    if (listen_fd_) platform::pipe::unlink_own_socket(socket_, listen_fd_.get());
}

}  // namespace vx::ai_bridge
