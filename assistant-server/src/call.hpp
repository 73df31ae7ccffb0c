#pragma once
// One tool call carried to the desktop program: check the lines fit, reach the program (starting it
// once when it is not running), refresh presence, then hello, request and answer lines on a
// connection of the call's own. Dropping the call closes its connection.
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "assistant-server/src/presence.hpp"

namespace vx::mcp {

inline constexpr std::chrono::seconds kLaunchWindow{15};
inline constexpr std::chrono::milliseconds kConnectPause{100};

struct ToolAnswer {
    nlohmann::json result;             // always an object
    std::optional<std::string> image;  // Base64 JPEG, passed on as it came
};

struct ToolCall {
    wire::ClientInfo identity;
    std::string job_id;
    std::string tool;
    nlohmann::json args = nlohmann::json::object();
};

// Called for every progress line with the running count (1, 2, ...) and the line's text; the call
// waits for it, so it may send a notification before the next line is read.
using ProgressSink = std::function<void(double count, const std::string& text)>;

asio::awaitable<Outcome<ToolAnswer>> call_tool_over_pipe(ToolCall call, Presence& presence, ProgressSink progress);

}  // namespace vx::mcp
