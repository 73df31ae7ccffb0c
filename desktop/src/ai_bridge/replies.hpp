#pragma once
// The worker page's answer to the job in flight, checked before anything reaches the assistant.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result/result.hpp"
#include "common/wire/protocol.hpp"
#include "desktop/src/ai_bridge/fence/checks.hpp"
#include "desktop/src/core/app.hpp"

namespace vx::ai_bridge {

class Bridge;

inline constexpr std::size_t kReplyBodyMax = 4 + 524'288 + 409'600;
inline constexpr std::size_t kReplyMetadataMax = 524'288;

wire::Failure unexpected_reply_failure();

// Every "savedTo" and "path" member must name a file the job may point the assistant to: directly
// in its save folder, or inside the current or the program's own captures folder.
std::optional<wire::Failure> fence_saved_paths(const nlohmann::json& value,
                                               const std::vector<std::filesystem::path>& captures,
                                               const std::optional<std::filesystem::path>& save_to);

// Ends the job in flight with the outcome the checks give; fails only when the job is not in flight.
Result<void> finish_worker_reply(App& app, Bridge& bridge, std::string_view job_id, ReplyMetadata metadata,
                                 const std::string& preview);

}  // namespace vx::ai_bridge
