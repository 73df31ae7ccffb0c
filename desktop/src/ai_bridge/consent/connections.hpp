#pragma once
// What Settings, the home and the studio see of the assistants: the allowed list, the connected
// assistants, and forgetting or disconnecting one.
#include <string>
#include <utility>
#include <vector>

#include "common/result/result.hpp"
#include "desktop/src/core/app.hpp"

namespace vx::ai_bridge {

class Bridge;

// (client_id, title) of each assistant with a live watch session that is not refused, once each.
std::vector<std::pair<std::string, std::string>> list_connections(Bridge& bridge);

// Withdraws the allowance only; the assistant is asked again at its next job.
Result<void> forget_client(App& app, Bridge& bridge, const std::string& id);
// Also refuses its live watch sessions for the rest of the run and cuts all its connections.
Result<void> disconnect_client(App& app, Bridge& bridge, const std::string& id);

}  // namespace vx::ai_bridge
