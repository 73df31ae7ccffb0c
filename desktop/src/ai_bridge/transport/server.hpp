#pragma once
// The assistant pipe server: a Unix socket in this user's private runtime folder, a listener thread
// that accepts clients of this user only, and one thread per connection that speaks the line
// protocol (hello, then a watch or one request). The off marker is a second socket that accepts and
// closes at once, so `vestrolux-mcp` can tell "running but off" from "not running".
//
// Threads: "ai-listener", "ai-client-{n}" (at most 16 live), "ai-off-signal". `stop` runs on its
// caller's thread and returns once every thread has ended.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/fd/unique_fd.hpp"
#include "common/result/result.hpp"
#include "common/wire/protocol.hpp"
#include "desktop/src/ai_bridge/job_queue.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::ai_bridge {

inline constexpr std::size_t kMaxConnections = 16;

struct ServerHooks {
    std::function<bool(const wire::ClientInfo&)> may_connect;
    std::function<void()> on_presence;
    std::function<std::expected<nlohmann::json, wire::Failure>(const wire::ClientInfo&, const nlohmann::json&)>
        pointer_hint;
    std::function<void(std::string_view tool, std::string_view client, std::string_view outcome)> on_tool_called;
    // Called by a waiting connection each time its keep-alive falls due, so stale jobs are noticed
    // while someone waits for them.
    std::function<void()> on_idle_tick;
};

// Tests shorten these; the program uses the defaults.
struct ServerTimes {
    std::chrono::milliseconds line_read{15'000};
    std::chrono::milliseconds keep_alive{10'000};
    std::chrono::milliseconds write{5'000};
};

struct LiveConnection {
    std::uint64_t id = 0;
    std::optional<wire::ClientInfo> client;
    bool watch = false;
};

struct ServerShared;

class PipeServer {
public:
    // "Another process holds the assistant pipe" (io) when a live listener has the path.
    static Result<std::unique_ptr<PipeServer>> start(std::filesystem::path socket,
                                                     const std::shared_ptr<JobQueue>& queue, std::string version,
                                                     ServerHooks hooks, ServerTimes times = {});
    ~PipeServer();
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    // Marks the server stopping, answers every job `off`, disconnects every connection, ends the
    // listener (which joins its client threads) and removes the socket file while it is still ours.
    void stop();

    std::vector<LiveConnection> connections() const;
    // Ends the connections for which `pick` holds, as if the client had gone; answers their entries.
    std::vector<LiveConnection> disconnect_if(const std::function<bool(const LiveConnection&)>& pick);

private:
    PipeServer() = default;
    std::shared_ptr<ServerShared> shared_;
    std::filesystem::path socket_;
    UniqueFd listen_fd_;
    UniqueFd stop_fd_;
    platform::process::OwnedThread listener_;
    bool stopped_ = false;
};

class OffSignal {
public:
    static Result<std::unique_ptr<OffSignal>> start(std::filesystem::path socket);
    ~OffSignal();
    OffSignal(const OffSignal&) = delete;
    OffSignal& operator=(const OffSignal&) = delete;

private:
    OffSignal() = default;
    std::filesystem::path socket_;
    UniqueFd listen_fd_;
    UniqueFd stop_fd_;
    platform::process::OwnedThread thread_;
};

// The connection side, exposed for the tests that drive it over a socket pair.
void serve_connection(int fd, ServerShared& shared, std::uint64_t id);

}  // namespace vx::ai_bridge
