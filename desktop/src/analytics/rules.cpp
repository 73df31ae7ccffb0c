/*
 * Decides which analytics events are accepted and what further events each one causes.
 * record_event checks a whole batch first, then, under the analytics mutex, queues activity events
 * for a new day, week or month, followed by each event preceded by its milestones and feature
 * uses. The state is saved once the mutex is released. track_native_event is the entry for the
 * app's own code and tells listeners when something was queued.
 */
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "common/text/text.hpp"
#include "desktop/src/analytics/analytics.hpp"

namespace vx::analytics {
namespace {

using nlohmann::json;

// load_analytics and record_event queue these themselves, so check_analytics_event refuses them
// from callers; otherwise they could be counted twice. A name added to kMilestones belongs here
// too.
constexpr std::array<std::string_view, 7> kCountedByTheApp = {
    "feature_used",     "desktop_active",  "desktop_updated", "desktop_installed",
    "first_screenshot", "first_recording", "first_export"};

// The milestone text serves both as the name of the queued event and as the entry in
// activity.milestones that stops it from being queued again.
struct Milestone {
    std::string_view event;
    std::string_view milestone;
};
constexpr std::array<Milestone, 3> kMilestones = {{{"screenshot_captured", "first_screenshot"},
                                                   {"recording_completed", "first_recording"},
                                                   {"export_completed", "first_export"}}};

struct Feature {
    std::string_view event;
    std::string_view feature;
};
// Features that follow from the event name alone; those that depend on a property are added in
// features_of.
constexpr std::array<Feature, 9> kFeatures = {{{"studio_opened", "editor"},
                                               {"screenshot_captured", "screenshot"},
                                               {"screenshot_copied", "copy"},
                                               {"recording_completed", "recording"},
                                               {"export_completed", "export"},
                                               {"share_link_created", "share_link"},
                                               {"transcript_completed", "transcript"},
                                               {"subtitles_downloaded", "subtitles"},
                                               {"publish_completed", "publish"}}};

// Lowercase ASCII letters, digits and underscore only, so the byte limit is also a character
// limit. Empty text fails.
bool is_word(std::string_view text, std::size_t max_bytes) {
    if (text.empty() || text.size() > max_bytes) return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// Steps by the decoded length of each character, so a two-byte "é" counts as one.
std::size_t code_points(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += text::decode_utf8(text, at).length) ++count;
    return count;
}

// Null, arrays and objects are refused. Infinite and NaN numbers are too, since JSON cannot
// express them and they would be written as null.
bool is_counted_value(const json& value) {
    if (value.is_boolean()) return true;
    if (value.is_number()) return !value.is_number_float() || std::isfinite(value.get<double>());
    if (value.is_string()) return code_points(value.get_ref<const std::string&>()) <= 64;
    return false;
}

// The name as a quoted string: backslash before quote and backslash, \n and \t, other controls as \u{..}.
std::string quoted_name(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
                else out += c;
        }
    }
    return out + "\"";
}

// The pointer leads into the event's own map and holds only while those properties stay in place.
// Null covers both a missing key and an event without properties.
const json* property(const QueuedEvent& event, const char* key) {
    if (!event.properties) return nullptr;
    auto it = event.properties->find(key);
    return it == event.properties->end() ? nullptr : &it->second;
}

bool property_is_text(const QueuedEvent& event, const char* key, std::initializer_list<std::string_view> values) {
    const json* value = property(event, key);
    if (!value || !value->is_string()) return false;
    for (auto v : values)
        if (value->get_ref<const std::string&>() == v) return true;
    return false;
}

// An export_completed with destination "dropbox" and captions true gives export, cloud_upload and
// captions. The views point at constants, so they stay valid after the event is moved away.
std::vector<std::string_view> features_of(const QueuedEvent& event) {
    std::vector<std::string_view> words;
    for (const auto& f : kFeatures)
        if (f.event == event.event) words.push_back(f.feature);
    if (event.event == "export_completed") {
        if (property_is_text(event, "destination", {"dropbox", "onedrive", "google_drive"}))
            words.push_back("cloud_upload");
        else if (property_is_text(event, "destination", {"share_link"})) words.push_back("share_link");
        const json* captions = property(event, "captions");
        // The type is tested first because get<bool> throws on anything else; the text "true" does
        // not count.
        if (captions && captions->is_boolean() && captions->get<bool>()) words.push_back("captions");
    }
    if (event.event == "ai_tool_called" && property_is_text(event, "outcome", {"ok"})) words.push_back("ai_assistant");
    return words;
}

}  // namespace

// Builds the queued form only when the name and each property pass. `at` is taken as given, so one
// batch can share one time.
std::expected<QueuedEvent, CommandFailure> check_analytics_event(const Tracked& tracked, const std::string& at) {
    if (!is_word(tracked.event, 64))
        return std::unexpected(
            failure(FailureKind::invalid, fmt::format("not an event name: {}", quoted_name(tracked.event))));
    for (auto counted : kCountedByTheApp)
        if (tracked.event == counted)
            return std::unexpected(
                failure(FailureKind::invalid, fmt::format("{} is counted by the app itself", tracked.event)));
    QueuedEvent event{tracked.event, at, std::nullopt};
    if (!tracked.properties) return event;
    // Twelve properties pass, thirteen do not.
    if (tracked.properties->size() > 12) return std::unexpected(failure(FailureKind::invalid, "too many properties"));
    for (const auto& [key, value] : *tracked.properties) {
        if (!is_word(key, 40) || !is_counted_value(value))
            return std::unexpected(
                failure(FailureKind::invalid, fmt::format("not a property the app counts: {}", key)));
    }
    // An empty map is treated like none, so the event is written without a "properties" key.
    if (!tracked.properties->empty()) event.properties = tracked.properties;
    return event;
}

Result<void> record_event(Analytics& analytics, const std::vector<Tracked>& events, Moment now) {
    const auto at = event_timestamp(now);
    std::vector<QueuedEvent> checked;
    // The whole batch is checked before the state is touched: one refused event means none is
    // queued.
    for (const auto& tracked : events) {
        auto event = check_analytics_event(tracked, at);
        if (!event) return std::unexpected(event.error());
        checked.push_back(std::move(*event));
    }
    // An empty batch does not count as activity and causes no save.
    if (checked.empty()) return {};
    {
        std::lock_guard lock(analytics.mutex);
        auto& saved = analytics.saved;
        auto& activity = saved.activity;
        const auto periods = install_week(now);
        // Pairs each remembered period with its current text, in the order of `names` below.
        const std::array<std::pair<std::optional<std::string>*, const std::string*>, 3> slots = {
            {{&activity.day, &periods.day}, {&activity.week, &periods.week}, {&activity.month, &periods.month}}};
        const std::array<const char*, 3> names = {"day", "week", "month"};
        std::vector<const char*> new_periods;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            // An unset period differs from any text, so the first recording queues day, week and
            // month. Going from 2021-01-01 to 2021-01-02 queues only "day", as both dates lie in
            // 2020-W53 and 2021-01.
            if (*slots[i].first != *slots[i].second) new_periods.push_back(names[i]);
            *slots[i].first = *slots[i].second;
        }
        // Queued ahead of the batch, so a period's activity event precedes the events that opened
        // it.
        for (const char* period : new_periods) {
            std::map<std::string, json> properties{{"period", period}};
            if (activity.installed_week) properties["installed_week"] = *activity.installed_week;
            enqueue_event(saved, {"desktop_active", at, properties});
        }
        for (auto& event : checked) {
            std::vector<QueuedEvent> extra;
            for (const auto& m : kMilestones) {
                // Milestones belong to installations whose activation flag was set by
                // load_analytics; the installed week is tested because it is dereferenced below.
                if (m.event != event.event || !activity.activation || !activity.installed_week) continue;
                if (std::find(activity.milestones.begin(), activity.milestones.end(), m.milestone) !=
                    activity.milestones.end())
                    continue;
                extra.push_back({std::string(m.milestone), at,
                                 std::map<std::string, json>{{"installed_week", *activity.installed_week}}});
                // Noted at once, so a second screenshot_captured in the same batch does not queue
                // first_screenshot again.
                activity.milestones.emplace_back(m.milestone);
            }
            for (auto word : features_of(event)) {
                // Each feature counts once per ISO week. A feature not seen before gets a new
                // entry here that matches no week, so its first use is queued.
                auto& last = activity.features[std::string(word)];
                if (last == periods.week) continue;
                last = periods.week;
                extra.push_back({"feature_used", at, std::map<std::string, json>{{"feature", std::string(word)}}});
            }
            for (auto& e : extra) enqueue_event(saved, std::move(e));
            // Moved last, since the milestone and feature steps above still read the event.
            enqueue_event(saved, std::move(event));
        }
    }
    // Called after the block has released the mutex, because save_analytics takes it again after
    // its own save_lock.
    save_analytics(analytics);
    return {};
}

// Does nothing when analytics is not registered. A refused event is dropped without an error to
// the caller and without the signal.
void track_native_event(App& app, std::string_view event, const Json& properties) {
    auto analytics = app.states().find<Analytics>();
    if (!analytics) return;
    Tracked tracked{std::string(event), std::nullopt};
    // Anything but an object, null included, counts as no properties.
    if (properties.is_object()) {
        std::map<std::string, json> map;
        for (const auto& [key, value] : properties.items()) map.emplace(key, json::parse(value.dump()));
        tracked.properties = std::move(map);
    }
    if (record_event(*analytics, {tracked}, now_ms())) app.emit("analytics://queued", nullptr);
}

}  // namespace vx::analytics
