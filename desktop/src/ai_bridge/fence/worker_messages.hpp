#pragma once
// The worker page's own error sentences that may reach an assistant unchanged. The list is one data
// file, worker_messages.json, which the page reads too, so the two never drift apart.
#include <string_view>

namespace vx::ai_bridge {

bool is_known_worker_message(std::string_view message);

}  // namespace vx::ai_bridge
