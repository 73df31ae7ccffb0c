/*
 * Keeps one idle connection to the desktop program for the session, replacing it when it dies or
 * the identity changes. keep_presence tests the stored connection and, if needed, races open_watch
 * against a timer. AsyncMutex serialises the coroutines that share the slot, and session_id names
 * the process.
 */
#include "assistant-server/src/presence.hpp"

#include <mutex>

#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "assistant-server/src/app.hpp"

namespace vx::mcp {
namespace {

using namespace asio::experimental::awaitable_operators;

bool still_open(Socket& socket) {
    char byte;
    ssize_t got = ::recv(socket.native_handle(), &byte, 1, MSG_DONTWAIT);
    // Only "would have to wait" means alive: a byte, the end of the stream or an error all end it.
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// A step that fails answers nothing rather than an error; the socket is handed out only after the
// hello reply has been read and accepted.
asio::awaitable<std::optional<WatchConnection>> open_watch(const wire::ClientInfo& identity, DesktopRoute& route) {
    auto app = route.app();
    if (!app) co_return std::nullopt;
    auto executor = co_await asio::this_coro::executor;
    auto connect = connect_pipe(executor, route, *app);
    if (!connect || connect->status != PipeStatus::connected) co_return std::nullopt;
    auto hello = encode_hello({wire::kProtocolVersion, identity, true});
    if (!hello) co_return std::nullopt;
    LineConnection connection(std::move(*connect->socket));
    if (!co_await connection.write_line(std::move(*hello))) co_return std::nullopt;
    auto line = co_await connection.read_line(wire::kClientLineMax);
    if (!line) co_return std::nullopt;
    auto reply = decode_hello_reply(*line);
    if (!reply || !check_hello_reply(*reply)) co_return std::nullopt;
    co_return WatchConnection{identity, std::move(connection.socket())};
}

}  // namespace

const std::string& session_id() {
    static const std::string id = [] {
        // With pid 71 and a clock 5 ns past 1970 this gives "71-5"; a clock set before 1970 gives
        // "71-0".
        auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
        auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
        return fmt::format("{}-{}", ::getpid(), nanoseconds < 0 ? 0 : nanoseconds);
    }();
    return id;
}

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
    if (!locked_) {
        locked_ = true;
        co_return Guard(this);
    }
    // The timer is only a wake-up signal: its deadline is out of reach, so the wait ends through a
    // cancel.
    auto waiter = std::make_shared<Waiter>(
        Waiter{asio::steady_timer(co_await asio::this_coro::executor, Clock::time_point::max())});
    waiters_.push_back(waiter);
    co_await waiter->timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    // Tells a hand-over by unlock from a cancelled wait, which must not return a Guard for a lock
    // it never got.
    if (!waiter->granted) {
        std::erase(waiters_, waiter);
        throw asio::system_error(asio::error::operation_aborted);
    }
    co_return Guard(this);
}

void AsyncMutex::unlock() {
    if (waiters_.empty()) {
        locked_ = false;
        return;
    }
    // locked_ stays true here, so a lock() call arriving before the waiter resumes queues behind
    // it.
    auto next = waiters_.front();
    waiters_.pop_front();
    next->granted = true;  // the lock passes straight to the next waiter
    next->timer.cancel();
}

asio::awaitable<void> keep_presence(const wire::ClientInfo& identity, Presence& presence) {
    auto& slot = presence.slot;
    if (slot && slot->identity == identity && still_open(slot->socket)) co_return;
    // Cleared before connecting, so a failed or timed-out attempt leaves the slot empty.
    slot.reset();
    asio::steady_timer window(co_await asio::this_coro::executor, kWatchWindow);
    // The first to finish cancels the other. Index 0 can still carry nothing, when open_watch gave
    // up.
    auto outcome = co_await (open_watch(identity, presence.route) ||
                             window.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
    if (outcome.index() == 0) slot = std::move(std::get<0>(outcome));
}

}  // namespace vx::mcp
