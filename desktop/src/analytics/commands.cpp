/*
 * Binds the page commands that add events to the analytics queue, take a batch from its front and
 * put an undelivered batch back. Each command reads its arguments in full before touching the
 * shared `Analytics` state, so a malformed event rejects the whole call and leaves the queue as it
 * was. Take and restore change the queue under the data lock, release it and then save. Work on
 * the state runs inside `guarded`, which turns exceptions into an ordinary failure for the page.
 */
#include <fmt/format.h>

#include "common/log/log.hpp"
#include "desktop/src/analytics/analytics.hpp"

namespace vx::analytics {
namespace {

using nlohmann::json;

// Returns nothing when the value is acceptable, otherwise the text of the problem. -3 gives
// "invalid value: integer `-3`, expected u64"; 2.0 is refused as a floating point although it is
// whole; the text "5" is reported with its quotes.
std::optional<std::string> unsigned_integer(const Json& value) {
    // Parsed text gives non-negative integers the unsigned kind; values built in code may be signed.
    if (value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0))
        return std::nullopt;
    if (value.is_number_integer()) return fmt::format("invalid value: integer `{}`, expected u64", value.dump());
    if (value.is_number_float()) return fmt::format("invalid type: floating point `{}`, expected u64", value.dump());
    return fmt::format("invalid type: {}, expected u64",
                       value.is_string() ? "string " + value.dump() : std::string(value.type_name()));
}

// Takes an event as an object or as an array of one or two items, the name first and the
// properties second. Null properties count as absent, and other keys of the object form are
// ignored.
std::expected<Tracked, std::string> read_tracked(const Json& value) {
    constexpr std::string_view expected = "expected an event with an `event` text and an optional `properties` object";
    Tracked tracked;
    auto read_properties = [&](const Json& field) -> bool {
        if (field.is_null()) return true;
        if (!field.is_object()) return false;
        std::map<std::string, json> map;
        // Each value is rebuilt from its JSON text, because `Tracked` stores `nlohmann::json`
        // while the argument arrives as `Json`.
        for (const auto& [key, item] : field.items()) map.emplace(key, json::parse(item.dump()));
        tracked.properties = std::move(map);
        return true;
    };
    if (value.is_array()) {
        if (value.empty() || value.size() > 2 || !value[0].is_string()) return std::unexpected(std::string(expected));
        tracked.event = value[0].get<std::string>();
        if (value.size() == 2 && !read_properties(value[1])) return std::unexpected(std::string(expected));
        return tracked;
    }
    if (!value.is_object()) return std::unexpected(std::string(expected));
    auto event = value.find("event");
    if (event == value.end() || !event->is_string()) return std::unexpected(std::string(expected));
    tracked.event = event->get<std::string>();
    if (auto properties = value.find("properties"); properties != value.end() && !read_properties(*properties))
        return std::unexpected(std::string(expected));
    return tracked;
}

// The job's own fault reaches the page as one failure, never as a lost answer.
template <class Work>
Outcome guarded(Work work) {
    try {
        // A failure that `work` returns passes through unchanged; only a thrown exception gets the
        // message below.
        return work();
    } catch (const std::exception& error) {
        return std::unexpected(
            failure(FailureKind::invalid, fmt::format("the analytics queue could not be reached: {}", error.what())));
    }
}

Outcome analytics_track(Invocation& in) {
    std::vector<Tracked> events;
    for (const auto& item : in.value("events")) {
        auto tracked = read_tracked(item);
        if (!tracked) return std::unexpected(in.argument_problem("events", tracked.error()));
        events.push_back(std::move(*tracked));
    }
    auto analytics = in.app().states().find<Analytics>();
    if (!analytics) return std::unexpected(unmanaged_state(in, "analytics"));
    return guarded([&]() -> Outcome {
        if (auto recorded = record_event(*analytics, events, now_ms()); !recorded)
            return std::unexpected(recorded.error());
        // Reached only when recording succeeded, so pages are not told of events that were
        // refused.
        in.app().emit("analytics://queued", nullptr);
        return Json(nullptr);
    });
}

Outcome analytics_take(Invocation& in) {
    // Relies on the `unsigned_integer` check bound with this command: `get` converts a negative or
    // fractional number without complaint.
    const auto max = in.value("max").get<std::uint64_t>();
    auto analytics = in.app().states().find<Analytics>();
    if (!analytics) return std::unexpected(unmanaged_state(in, "analytics"));
    // Keeps the batch between 1 and 25: 0 becomes 1, 10 stays 10 and 100 becomes 25. The cap is
    // applied in 64 bits, before the cast could cut off a large number.
    const std::size_t n = max == 0 ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(max, kBatchLimit));
    return guarded([&]() -> Outcome {
        std::vector<QueuedEvent> taken;
        {
            // The lock covers only this block. `save_analytics` has to run after it, since the
            // save lock is taken before the data lock and never the other way round.
            std::lock_guard lock(analytics->mutex);
            auto& queue = analytics->saved.queue;
            const auto count = std::min(n, queue.size());
            // Moves the events out, leaving emptied ones at the front for the erase below to
            // remove. With 3 queued and a batch of 25, `count` is 3, so the iterators stay inside
            // the queue.
            taken.assign(std::make_move_iterator(queue.begin()),
                         std::make_move_iterator(queue.begin() + static_cast<std::ptrdiff_t>(count)));
            queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(count));
        }
        // The saved record no longer holds these events once the page gets them, so a page that
        // fails to deliver them must hand them back through `analytics_restore`.
        if (!taken.empty()) save_analytics(*analytics);
        Json answer = Json::array();
        for (const auto& event : taken) answer.push_back(event_json(event));
        return answer;
    });
}

Outcome analytics_restore(Invocation& in) {
    std::vector<QueuedEvent> events;
    for (const auto& item : in.value("events")) {
        auto event = read_queued_event(item);
        if (!event) return std::unexpected(in.argument_problem("events", event.error()));
        events.push_back(std::move(*event));
    }
    auto analytics = in.app().states().find<Analytics>();
    if (!analytics) return std::unexpected(unmanaged_state(in, "analytics"));
    if (events.empty()) return Json(nullptr);
    // No more than one full batch can come back in a call; events after the 25th are dropped.
    if (events.size() > kBatchLimit) events.resize(kBatchLimit);
    return guarded([&]() -> Outcome {
        {
            std::lock_guard lock(analytics->mutex);
            auto& queue = analytics->saved.queue;
            // Restored events go in front of newer ones and keep their order: a and b put back
            // before a queued c give a, b, c.
            queue.insert(queue.begin(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
            // Trims from the front, so the oldest go first. With 190 queued and 25 restored there
            // are 215, and the first 15 of the restored events are dropped to get back to 200.
            if (queue.size() > QUEUE_BOUND) queue.erase(queue.begin(), queue.end() - QUEUE_BOUND);
        }
        save_analytics(*analytics);
        return Json(nullptr);
    });
}

}  // namespace

void bind_analytics_commands(App& app) {
    app.commands().bind("analytics_track", analytics_track);
    // Only this command takes a number, so it is the only one bound with an argument check; the
    // other two check their events one by one as they read them.
    app.commands().bind("analytics_take", analytics_take, {{"max", unsigned_integer}});
    app.commands().bind("analytics_restore", analytics_restore);
}

}  // namespace vx::analytics
