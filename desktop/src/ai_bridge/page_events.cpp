/*
 * Decides whether a page may send an event by matching its name, sender and target against a fixed
 * table. page_may_send adds the one piece of live state, whether an authorized job is in flight,
 * and leaves the rest to the pure page_event_allowed.
 */
#include "desktop/src/ai_bridge/page_events.hpp"

#include <array>

#include "desktop/src/ai_bridge/bridge.hpp"

namespace vx::ai_bridge {
namespace {

struct PageEventRule {
    std::string_view event;
    std::string_view from;
    std::string_view to;
    bool needs_allowed_job;
};

// Every "ai://" event a page may send; any other (the native "ai://job" and "ai://state" among them)
// is refused.
constexpr std::array kPageEvents{
    PageEventRule{"ai://studio-job", "agent", "studio", true},
    PageEventRule{"ai://studio-reply", "studio", "agent", false},
    PageEventRule{"ai://studio-ready", "studio", "agent", false},
};

}  // namespace

bool page_event_allowed(std::string_view event, std::string_view from, std::optional<std::string_view> to,
                        bool allowed_job_in_flight) {
    if (!event.starts_with("ai://")) return true;
    for (const auto& rule : kPageEvents) {
        if (rule.event != event) continue;
        return from == rule.from && to == rule.to && (!rule.needs_allowed_job || allowed_job_in_flight);
    }
    return false;
}

bool page_may_send(App& app, std::string_view event, std::string_view from, std::optional<std::string_view> to) {
    auto bridge = app.states().find<Bridge>();
    return page_event_allowed(event, from, to, bridge && bridge->has_authorized_job_in_flight());
}

}  // namespace vx::ai_bridge
