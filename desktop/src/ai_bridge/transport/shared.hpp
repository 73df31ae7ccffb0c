#pragma once
// What the listener, the connections and the server handle share.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/fd/unique_fd.hpp"
#include "desktop/src/ai_bridge/transport/server.hpp"

namespace vx::ai_bridge {

struct ConnectionEntry {
    std::optional<wire::ClientInfo> client;
    bool watch = false;
    std::shared_ptr<UniqueFd> socket;  // shutdown(2) on it ends the connection's reads and writes
};

struct ServerShared {
    std::string version;
    std::shared_ptr<JobQueue> queue;
    ServerHooks hooks;
    ServerTimes times;
    std::atomic<std::uint64_t> next_connection_id{0};
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;  // guards `connections`
    std::map<std::uint64_t, ConnectionEntry> connections;
};

// Disconnect-and-cancel: the peer sees the end of the stream, our pending reads end, writes fail.
void shut_down(const std::shared_ptr<UniqueFd>& socket);

}  // namespace vx::ai_bridge
