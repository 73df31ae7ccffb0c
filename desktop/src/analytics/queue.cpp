/*
 * Turns the analytics state into JSON text and back, keeps it in analytics.json and brings it up
 * to date at start. Reading is strict: a helper that meets a value of the wrong shape throws, and
 * the two public readers turn that into an empty or error result. At start load_analytics reads
 * the file, queues an install or update event by comparing versions, and only then publishes the
 * state to the app. Later changes go through enqueue_event, which bounds the queue, and
 * save_analytics, which writes the whole state each time.
 */
#include <chrono>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "common/wire/strict_json.hpp"
#include "desktop/src/analytics/analytics.hpp"
#include "platform/fs/fs.hpp"

namespace vx::analytics {
namespace {

using nlohmann::json;

// Carries no detail: read_saved and read_queued_event catch it and give their own answer for any
// bad shape.
struct Unreadable {};

void require(bool condition) {
    if (!condition) throw Unreadable{};
}

// A null gives the same result as a field left out, while any other non-text value rejects the
// record being read.
std::optional<std::string> optional_text(const json& value) {
    if (value.is_null()) return std::nullopt;
    require(value.is_string());
    return value.get<std::string>();
}

// An empty object gives an empty map, not an absent one, so event_json writes it back as an
// object.
std::optional<std::map<std::string, json>> read_properties(const json& value) {
    if (value.is_null()) return std::nullopt;
    require(value.is_object());
    std::map<std::string, json> properties;
    for (const auto& [key, item] : value.items()) properties.emplace(key, item);
    return properties;
}

// A record given as an object (unknown keys ignored) or as an array of its fields in order; `read`
// is called with each field's position and value.
template <class Read>
void read_fields(const json& value, std::initializer_list<const char*> names, std::size_t required, Read read) {
    if (value.is_array()) {
        // Trailing optional fields may be left off: with three names and two required, arrays of
        // two or three items pass.
        require(value.size() >= required && value.size() <= names.size());
        for (std::size_t i = 0; i < value.size(); ++i) read(i, value[i]);
        return;
    }
    require(value.is_object());
    std::size_t i = 0;
    std::size_t found = 0;
    // Walking the names instead of the object's keys gives `read` the same positions as the array
    // form and passes over unknown keys.
    for (const char* name : names) {
        if (auto it = value.find(name); it != value.end()) {
            read(i, *it);
            // Only the first `required` names count here. An event with "event" and "properties"
            // but no "at" reaches found = 1, and the check against 2 fails.
            if (i < required) ++found;
        }
        ++i;
    }
    require(found == required);
}

QueuedEvent read_event(const json& value) {
    QueuedEvent event;
    read_fields(value, {"event", "at", "properties"}, 2, [&](std::size_t i, const json& field) {
        // The check runs before the conversion because get would throw the library's own exception
        // on a wrong type, which the callers' catch of Unreadable does not match.
        if (i == 0) require(field.is_string()), event.event = field.get<std::string>();
        if (i == 1) require(field.is_string()), event.at = field.get<std::string>();
        if (i == 2) event.properties = read_properties(field);
    });
    return event;
}

Activity read_activity(const json& value) {
    Activity activity;
    // Nothing is required, so both `{}` and `[]` give a default Activity.
    read_fields(value, {"day", "week", "month", "installedWeek", "activation", "milestones", "features"}, 0,
                [&](std::size_t i, const json& field) {
                    switch (i) {
                        case 0: activity.day = optional_text(field); break;
                        case 1: activity.week = optional_text(field); break;
                        case 2: activity.month = optional_text(field); break;
                        case 3: activity.installed_week = optional_text(field); break;
                        case 4: require(field.is_boolean()), activity.activation = field.get<bool>(); break;
                        case 5:
                            require(field.is_array());
                            for (const auto& item : field)
                                require(item.is_string()), activity.milestones.push_back(item.get<std::string>());
                            break;
                        case 6:
                            require(field.is_object());
                            for (const auto& [key, item] : field.items())
                                require(item.is_string()), activity.features[key] = item.get<std::string>();
                            break;
                        default: break;
                    }
                });
    return activity;
}

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json sorted_object(const auto& map) {
    Json object = Json::object();
    for (const auto& [key, value] : map) object[key] = value;  // std::map iterates in byte order
    return object;
}

// Days since 1970 to a civil date.
std::chrono::year_month_day civil(std::int64_t days) {
    return std::chrono::year_month_day{std::chrono::sys_days{std::chrono::days{days}}};
}

std::string day_text(const std::chrono::year_month_day& date) {
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                       static_cast<unsigned>(date.day()));
}

}  // namespace

// Absent properties leave the key out, while the optional texts in write_saved are written as
// null; the readers take either form.
Json event_json(const QueuedEvent& event) {
    Json object{{"event", event.event}, {"at", event.at}};
    if (event.properties) object["properties"] = sorted_object(*event.properties);
    return object;
}

// The key names must match the lists given to read_fields. The reader skips keys it does not know,
// so a renamed optional field would load as absent without any error.
std::string write_saved(const Saved& saved) {
    Json queue = Json::array();
    for (const auto& event : saved.queue) queue.push_back(event_json(event));
    const auto& a = saved.activity;
    Json activity{{"day", text_or_null(a.day)},           {"week", text_or_null(a.week)},
                  {"month", text_or_null(a.month)},       {"installedWeek", text_or_null(a.installed_week)},
                  {"activation", a.activation},           {"milestones", a.milestones},
                  {"features", sorted_object(a.features)}};
    Json record{{"queue", queue}, {"activity", activity}, {"lastVersion", text_or_null(saved.last_version)}};
    return record.dump();
}

// All or nothing: one malformed event in the queue makes the whole text unreadable, and
// load_analytics then starts from a default state.
std::optional<Saved> read_saved(std::string_view text) {
    auto value = wire::parse_strict(text);
    if (!value) return std::nullopt;
    try {
        Saved saved;
        read_fields(*value, {"queue", "activity", "lastVersion"}, 0, [&](std::size_t i, const json& field) {
            if (i == 0) {
                require(field.is_array());
                for (const auto& item : field) saved.queue.push_back(read_event(item));
            }
            if (i == 1) saved.activity = read_activity(field);
            if (i == 2) saved.last_version = optional_text(field);
        });
        return saved;
    } catch (const Unreadable&) {
        return std::nullopt;
    }
}

std::expected<QueuedEvent, std::string> read_queued_event(const Json& value) {
    try {
        // Goes through text because read_event works on nlohmann::json and the caller holds a
        // Json.
        return read_event(json::parse(value.dump()));
    } catch (const Unreadable&) {
        return std::unexpected("expected an event with `event` and `at` texts and optional `properties` object");
    }
}

// UTC with whole seconds; the milliseconds are cut off, not rounded. For 86'461'999 ms: 86'461
// seconds, day 1, 61 seconds into it, giving 1970-01-02T00:01:01Z.
std::string event_timestamp(Moment ms) {
    const auto seconds = static_cast<std::int64_t>(ms / 1000);
    const auto days = seconds / 86'400;
    const auto in_day = seconds % 86'400;
    return fmt::format("{}T{:02}:{:02}:{:02}Z", day_text(civil(days)), in_day / 3600, in_day / 60 % 60, in_day % 60);
}

// Gives the UTC day, ISO week and month of any moment, not just of an installation; record_event
// calls it for the current time.
Periods install_week(Moment ms) {
    using namespace std::chrono;
    const auto days = static_cast<std::int64_t>(ms / 86'400'000);
    const sys_days day{std::chrono::days{days}};
    const year_month_day date{day};
    // ISO weeks run Monday to Sunday; the Thursday's year is the week's year.
    const auto from_monday = (weekday{day} - Monday).count();
    // Friday 2021-01-01 is 4 days from Monday, so its Thursday is 2020-12-31. That is 365 days
    // after 2020-01-01, and 365 / 7 + 1 = 53 gives 2020-W53, while the month text stays 2021-01.
    const sys_days thursday = day - std::chrono::days{from_monday} + std::chrono::days{3};
    const year_month_day thursday_date{thursday};
    const sys_days new_year{thursday_date.year() / January / 1};
    const auto week = (thursday - new_year).count() / 7 + 1;
    return {day_text(date), fmt::format("{:04}-W{:02}", static_cast<int>(thursday_date.year()), week),
            fmt::format("{:04}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()))};
}

Moment now_ms() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // A clock set before 1970 reads as 0.
    if (now.tv_sec < 0) return 0;
    return static_cast<Moment>(now.tv_sec) * 1000 + static_cast<Moment>(now.tv_nsec / 1'000'000);
}

// Drops the oldest events once the queue passes QUEUE_BOUND. The caller must hold the analytics
// mutex, or be the sole owner of the state as load_analytics is.
void enqueue_event(Saved& saved, QueuedEvent event) {
    saved.queue.push_back(std::move(event));
    if (saved.queue.size() > QUEUE_BOUND) saved.queue.erase(saved.queue.begin(), saved.queue.end() - QUEUE_BOUND);
}

void save_analytics(Analytics& analytics) {
    // Held through the whole write, so two savers cannot share the temporary file, and the later
    // one also takes the later snapshot. The order is save_lock, then mutex; a caller already
    // holding mutex would reverse it and could deadlock with another saver.
    std::lock_guard save(analytics.save_lock);
    std::string text;
    {
        // Held only while the text is made, so recording does not wait for the disk.
        std::lock_guard data(analytics.mutex);
        text = write_saved(analytics.saved);
    }
    auto temporary = analytics.path;
    temporary += ".tmp";
    // The real file is replaced only after the temporary one was written in full; if that write
    // fails, the previous analytics.json stays as it was.
    auto written = platform::fs::write_and_flush(temporary, text);
    if (written) written = platform::fs::replace_file(temporary, analytics.path);
    // A failure is only logged. The state stays in memory, and the next save writes all of it
    // again.
    if (!written) log::get("vestrolux_lib::analytics")->warn("analytics: not saved: {}", written.error().message);
}

void load_analytics(App& app, const std::filesystem::path& data_folder, bool store_has_keys, std::string_view version,
                    Moment now) {
    auto analytics = std::make_shared<Analytics>();
    analytics->path = data_folder / "analytics.json";
    auto text = platform::fs::read_file(analytics->path);
    std::optional<Saved> loaded;
    // A failed read, an absent file and unreadable text all lead to the default state.
    if (text && *text) loaded = read_saved(**text);
    auto& saved = analytics->saved;
    if (loaded) saved = std::move(*loaded);

    const auto at = event_timestamp(now);
    bool changed = true;
    // Without a recorded version the store decides: existing keys mean the app was used before, so
    // this counts as an update and activation is not switched on.
    if (!saved.last_version) {
        if (store_has_keys) {
            enqueue_event(saved, {"desktop_updated", at, std::nullopt});
        } else {
            if (!saved.activity.installed_week) saved.activity.installed_week = install_week(now).week;
            // Opens the first-time milestones, which record_event queues only while this flag is
            // set.
            saved.activity.activation = true;
            enqueue_event(saved, {"desktop_installed", at, std::nullopt});
        }
    } else if (*saved.last_version != version) {
        // Any difference counts, a step back to an older version included.
        enqueue_event(saved,
                      {"desktop_updated", at, std::map<std::string, json>{{"previous_version", *saved.last_version}}});
    } else {
        changed = false;
    }
    // Must follow the comparison above, which needs the old value.
    saved.last_version = std::string(version);
    if (changed) save_analytics(*analytics);
    // Published last: until here no other thread can reach the state, which is why the changes
    // above take no lock.
    app.states().manage_if_absent(std::move(analytics));
}

}  // namespace vx::analytics
