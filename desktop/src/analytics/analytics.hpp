#pragma once
// Usage analytics: a local queue of usage events in `analytics.json` (app data folder) with the
// installation's activity record. Native code and pages queue events here; the pages take batches
// from the front, send them to the product server and put back what they could not deliver. The
// core itself never sends anything.
//
// `Analytics` is the managed state. Its data lock guards `saved`; `save_lock` keeps saves from
// overlapping and is always taken before the data lock, never while holding it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/src/core/app.hpp"

namespace vx::analytics {

inline constexpr std::size_t QUEUE_BOUND = 200;
inline constexpr std::size_t kBatchLimit = 25;

struct QueuedEvent {
    std::string event;
    std::string at;
    std::optional<std::map<std::string, nlohmann::json>> properties;
    friend bool operator==(const QueuedEvent&, const QueuedEvent&) = default;
};

struct Activity {
    std::optional<std::string> day;
    std::optional<std::string> week;
    std::optional<std::string> month;
    std::optional<std::string> installed_week;
    bool activation = false;
    std::vector<std::string> milestones;
    std::map<std::string, std::string> features;
};

struct Saved {
    std::vector<QueuedEvent> queue;
    Activity activity;
    std::optional<std::string> last_version;
};

struct Analytics {
    std::filesystem::path path;
    std::mutex mutex;  // the data lock
    Saved saved;
    std::mutex save_lock;
};

// File form: compact JSON, keys in declared order, maps in ascending byte order.
std::string write_saved(const Saved& saved);
// Nothing when the text is not a readable record (a known key twice, a wrong type, trailing text).
std::optional<Saved> read_saved(std::string_view text);
Json event_json(const QueuedEvent& event);
// One queued event from a page (object or array form); the reason when it cannot be read.
std::expected<QueuedEvent, std::string> read_queued_event(const Json& value);

// Milliseconds since 1970 (UTC); a moment before 1970 is given as 0.
using Moment = std::uint64_t;
std::string event_timestamp(Moment ms);
struct Periods {
    std::string day;
    std::string week;
    std::string month;
};
Periods install_week(Moment ms);
Moment now_ms();

void enqueue_event(Saved& saved, QueuedEvent event);
// Writes the whole record through `analytics.json.tmp`; a failure is logged only.
void save_analytics(Analytics& analytics);
// The set-up step: loads the queue, queues the start-up event, saves when it changed, registers the
// state. Never fails.
void load_analytics(App& app, const std::filesystem::path& data_folder, bool store_has_keys, std::string_view version,
                    Moment now);

// An event as a caller hands it in.
struct Tracked {
    std::string event;
    std::optional<std::map<std::string, nlohmann::json>> properties;
};
std::expected<QueuedEvent, CommandFailure> check_analytics_event(const Tracked& tracked, const std::string& at);
Result<void> record_event(Analytics& analytics, const std::vector<Tracked>& events, Moment now);
// Native code's one event; announced to the pages with "analytics://queued". Failures are dropped.
void track_native_event(App& app, std::string_view event, const Json& properties);

void bind_analytics_commands(App& app);

}  // namespace vx::analytics
