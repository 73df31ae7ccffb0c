#pragma once
// Presence: one silent watch connection per assistant session tells the desktop program which
// assistant is there. Best effort: it never fails, never starts the desktop program and never
// waits more than 3 s for a new connection.
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include <asio/steady_timer.hpp>

#include "assistant-server/src/app.hpp"
#include "assistant-server/src/client.hpp"

namespace vx::mcp {

inline constexpr std::chrono::seconds kWatchWindow{3};

// The same text for every hello of this process: "<pid>-<nanoseconds since 1970>".
const std::string& session_id();

// A mutex for coroutines on one thread: waiters queue in order; a waiter that is cancelled leaves
// the queue without taking the lock.
class AsyncMutex {
public:
    class Guard {
    public:
        explicit Guard(AsyncMutex* owner) : owner_(owner) {}
        Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (!owner_) return;
            try {
                owner_->unlock();
            } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): nothing is left to undo
                // The lock has passed to the next waiter already; a timer that cannot be cancelled
                // only wakes that waiter at its own deadline instead of now.
            }
        }

    private:
        AsyncMutex* owner_;
    };

    asio::awaitable<Guard> lock();

private:
    struct Waiter {
        asio::steady_timer timer;
        bool granted = false;
    };
    void unlock();

    bool locked_ = false;
    std::deque<std::shared_ptr<Waiter>> waiters_;
};

struct WatchConnection {
    wire::ClientInfo identity;
    Socket socket;
};

struct Presence {
    AsyncMutex mutex;
    std::optional<WatchConnection> slot;  // touched only while `mutex` is held
    DesktopRoute route;                   // shared by the watch and every call
};

// Makes sure the slot holds a live watch connection opened with `identity`. The caller holds the lock.
asio::awaitable<void> keep_presence(const wire::ClientInfo& identity, Presence& presence);

}  // namespace vx::mcp
