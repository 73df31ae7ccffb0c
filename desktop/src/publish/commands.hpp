#pragma once
// The publish commands of the pages: staging an export, starting, cancelling, retrying and
// discarding jobs, the job list, and the publish history of captures.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "desktop/src/core/app.hpp"
#include "desktop/src/publish/state.hpp"

namespace vx::publish {

void bind_publish_commands(App& app);

// The page's `job` as `StartArgs`: the reader's text for a missing key or a value of another type.
std::expected<StartArgs, std::string> read_start_args(const nlohmann::json& job);

// Every check of a start, the staged files included; the row is inserted by `publish_start`.
Result<PublishJob> prepare_start(const PublishDb& db, const StartArgs& args, std::int64_t now_ms);

// Deletes the history rows of the sources in one transaction; answers how many went.
Result<std::uint64_t> forget_history(PublishDb& db, const std::vector<std::string>& sources);

}  // namespace vx::publish
