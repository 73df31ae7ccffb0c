#pragma once
// Which page may send which of the assistant link's events, and to whom. The native side alone wakes
// the worker ("ai://job") and announces state ("ai://state"); the worker and the studio talk only to
// each other, and the worker may hand the studio work only while a job the person allowed runs.
#include <optional>
#include <string_view>

#include "desktop/src/core/app.hpp"

namespace vx::ai_bridge {

// Pure: `to` is the target label, none for an event sent to every window. Events outside the
// assistant link's "ai://" area are not this table's to judge and pass.
bool page_event_allowed(std::string_view event, std::string_view from, std::optional<std::string_view> to,
                        bool allowed_job_in_flight);

// The same with the Bridge's state; without a Bridge no job can be in flight.
bool page_may_send(App& app, std::string_view event, std::string_view from, std::optional<std::string_view> to);

}  // namespace vx::ai_bridge
