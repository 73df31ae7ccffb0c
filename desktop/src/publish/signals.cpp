/*
 * Passes what publishing reports on to the rest of the program. A sink from make_signal_sink hands
 * each signal to handle_publish_signal, which picks the receiver by the signal's type: analytics,
 * the pages and the tray, a toast, or a bare history event. Analytics and the tray are looked up
 * among the app's managed states on each signal and skipped when absent. For the tray, the job
 * list is read back from its JSON by upload_jobs_of and combined with the seam that
 * make_uploads_seam builds.
 */
#include "desktop/src/publish/signals.hpp"

#include <chrono>
#include <map>

#include "common/log/log.hpp"
#include "desktop/src/analytics/analytics.hpp"
#include "desktop/src/core/app.hpp"
#include "desktop/src/notify/center.hpp"
#include "desktop/src/publish/accounts.hpp"
#include "desktop/src/publish/time_texts.hpp"
#include "desktop/src/tray/tray.hpp"

namespace vx::publish {
namespace {

using Json = nlohmann::ordered_json;

std::optional<std::string> text_member(const Json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Reads an integer without letting it wrap. For an unsigned result -5 becomes 0; for a signed one
// a value above INT64_MAX becomes INT64_MAX. Missing members, texts and fractions such as 1.5 give
// 0.
template <class Number>
Number number_member(const Json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_number_integer()) return 0;
    if constexpr (std::is_unsigned_v<Number>) {
        if (it->is_number_unsigned()) return it->get<Number>();
        const auto value = it->get<std::int64_t>();
        return value < 0 ? 0 : static_cast<Number>(value);
    } else {
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return INT64_MAX;
        return it->get<Number>();
    }
}

std::int64_t unix_seconds_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Milliseconds, unlike unix_seconds_now; a clock before 1970 gives 0.
std::int64_t unix_ms_now() {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return ms < 0 ? 0 : ms;
}

// Does nothing without the analytics state. A failure to record is only logged, so it does not
// reach the sender, and the event goes out in either case.
void on_usage(App& app, const signal::Usage& usage) {
    auto analytics = app.states().find<analytics::Analytics>();
    if (!analytics) return;
    std::map<std::string, nlohmann::json> properties{{"target", usage.target}};
    if (usage.reason) properties.emplace("reason", *usage.reason);
    if (auto recorded =
            analytics::record_event(*analytics, {{usage.event, std::move(properties)}}, analytics::now_ms());
        !recorded)
        log::get(kCommandsLogTarget)->warn("publish: usage not queued: {}", recorded.error().message);
    app.emit("analytics://queued", nullptr);
}

void on_jobs(App& app, const signal::Jobs& jobs) {
    // The replace handler turns invalid UTF-8 into U+FFFD; the default one would throw. Sent
    // before the tray is looked up, so the pages get the list even without a tray.
    app.emit_text("publish://jobs", jobs.list.dump(-1, ' ', false, Json::error_handler_t::replace));
    auto tray = app.states().find<tray::TrayMenu>();
    if (!tray) return;
    auto seam = app.states().find<tray::UploadsSeam>();
    const auto summaries = upload_jobs_of(jobs.list);
    std::vector<tray::UploadLine> lines;
    if (seam) {
        seam->fix_started_at(unix_ms_now());
        // The seam's own clock is used when it has one. Its value is in seconds, while the start
        // time beside it is in milliseconds.
        const std::int64_t now = seam->now_seconds ? seam->now_seconds() : unix_seconds_now();
        lines = tray::upload_lines(summaries, *seam, seam->started_at_ms().value_or(0), now);
    } else {
        // Without publishing's rows the active jobs still show; nothing is listed as published.
        tray::UploadsSeam none;
        lines = tray::upload_lines(summaries, none, INT64_MAX, unix_seconds_now());
    }
    tray::show_uploads_in_tray(*tray, lines, tray::upload_progress_text(summaries));
}

}  // namespace

// Entries that are not objects are skipped, so the result can be shorter than the list. Missing
// texts become empty, but the video id, publish time and note stay absent, so the tray can tell
// "none" from "empty".
std::vector<tray::UploadJob> upload_jobs_of(const Json& list) {
    std::vector<tray::UploadJob> jobs;
    if (!list.is_array()) return jobs;
    jobs.reserve(list.size());
    for (const auto& summary : list) {
        if (!summary.is_object()) continue;
        jobs.push_back(tray::UploadJob{
            .title = text_member(summary, "title").value_or(""),
            .state = text_member(summary, "state").value_or(""),
            .bytes_done = number_member<std::uint64_t>(summary, "bytesDone"),
            .bytes_total = number_member<std::uint64_t>(summary, "bytesTotal"),
            .target = text_member(summary, "target").value_or(""),
            .account_id = text_member(summary, "accountId").value_or(""),
            .media = text_member(summary, "media").value_or(""),
            .video_id = text_member(summary, "videoId"),
            .publish_at = text_member(summary, "publishAt"),
            .note = text_member(summary, "note"),
            .updated_at = number_member<std::int64_t>(summary, "updatedAt"),
        });
    }
    return jobs;
}

// The last branch takes whatever the tests above it did not, today only History. A new signal type
// needs its own branch, or it would be announced as a changed history.
void handle_publish_signal(App& app, PublishSignal signal) {
    std::visit(
        [&app](auto& message) {
            using Message = std::decay_t<decltype(message)>;
            if constexpr (std::is_same_v<Message, signal::Usage>) {
                on_usage(app, message);
            } else if constexpr (std::is_same_v<Message, signal::Jobs>) {
                on_jobs(app, message);
            } else if constexpr (std::is_same_v<Message, signal::Notice>) {
                notify::post_notice(app, message.notice);
            } else {
                app.emit("publish://history", nullptr);
            }
        },
        signal);
}

// Holds the app by reference, so the app must outlive every copy of the sink.
SignalSink make_signal_sink(App& app) {
    return [&app](PublishSignal signal) { handle_publish_signal(app, std::move(signal)); };
}

// Fills in the functions that on_jobs and the tray call later, so the tray code needs no publish
// headers for reading times. The set-up time is in milliseconds.
std::shared_ptr<tray::UploadsSeam> make_uploads_seam(std::vector<tray::UploadTargetRow> targets,
                                                     std::int64_t set_up_at_ms) {
    auto seam = std::make_shared<tray::UploadsSeam>();
    seam->targets = std::move(targets);
    seam->parse_time = parse_rfc3339;
    seam->format_local_time = format_local_time;
    seam->now_seconds = unix_seconds_now;
    seam->fix_started_at(set_up_at_ms);
    return seam;
}

}  // namespace vx::publish
