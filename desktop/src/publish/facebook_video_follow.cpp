// The Facebook target's answers beside its upload: the follow-up of a published video, the cancel,
// the retry refusal and the notices.
#include <fmt/format.h>

#include "common/url/url.hpp"
#include "desktop/src/publish/accounts.hpp"
#include "desktop/src/publish/engine_steps.hpp"
#include "desktop/src/publish/facebook_graph.hpp"
#include "desktop/src/publish/facebook_video.hpp"
#include "desktop/src/publish/target_checks.hpp"
#include "desktop/src/publish/time_texts.hpp"
#include "desktop/src/publish/tokens.hpp"

namespace vx::publish {
namespace {

namespace http = platform::http;

// Two hours in milliseconds. poll subtracts it from poll_until to work out when processing began,
// so it must match the span used when poll_until is set.
constexpr std::int64_t kProcessingDeadlineMs = 7'200'000;

// The check and the change are one statement, so a job that starts finalizing cannot slip in
// between them. The NULL test is needed because in SQL a comparison with NULL is not true, and a
// job without a note would otherwise never match.
constexpr std::string_view kCancelSql =
    "UPDATE jobs SET state='cancelled', updated_at=?2 WHERE id=?1 AND target='facebook'\n" "             AND state IN ('queued','uploading','waiting_network') AND (note IS NULL OR note <> 'finalizing')";

constexpr std::string_view kScheduleText =
    "The scheduled time is too close or has passed. Publish again with a new time.";
// The outcome is uncertain for this text and the next, so both ask for a look at the Page first; a
// blind second try could post twice.
constexpr std::string_view kPhotoUnknownText =
    "Facebook may have posted this photo. Check your Page before posting again.";
constexpr std::string_view kVideoUnknownText =
    "Facebook may have published this video. Check your Page before publishing again.";
constexpr std::string_view kReconnectText = "Reconnect this Page in Settings → Publishing.";
constexpr std::string_view kVideoFailedText =
    "Facebook could not finish publishing this video. Check the uploads list.";
constexpr std::string_view kPhotoFailedText =
    "Facebook could not post this photo. Check the uploads in the tray icon's menu.";

bool is_photo(const PublishJob& job) { return facebook_media(job) == "photo"; }

// A job without a source gets a default Studio target. Otherwise the source is form-encoded, so
// that characters such as "&" stay inside the id value.
notify::target::Studio studio_of(const PublishJob& job) {
    if (!job.source) return {};
    return notify::target::Studio{"id=" + url::form_encode(*job.source)};
}

// Whole seconds since 1970, the unit facebook_success_notice_at compares with. A clock set before
// 1970 reads as 0.
std::int64_t now_seconds() {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    return std::max<std::int64_t>(0, now.time_since_epoch().count());
}

}  // namespace

// Parsing runs without exceptions: a malformed body becomes a discarded value, which is no object,
// and is treated like an answer without a status. The status words are tested before the deadline,
// so a video that turns ready late still finishes without a note.
VideoStatusOutcome read_video_status(std::string_view body, std::int64_t now, std::int64_t deadline) {
    const auto answer = nlohmann::json::parse(body, nullptr, false);
    if (answer.is_object()) {
        const auto status = answer.find("status");
        if (status != answer.end() && status->is_object()) {
            const auto video = status->find("video_status");
            if (video != status->end() && video->is_string()) {
                const auto& text = video->get_ref<const std::string&>();
                if (text == "ready") return video_status::Finished{std::nullopt};
                if (text == "error" || text == "failed") return video_status::ProcessingFailed{};
            }
        }
    }
    // Any other word, or no word, waits while time remains. At now == deadline the wait is already
    // over, and the job finishes with a note rather than as a failure.
    if (now < deadline) return video_status::Waiting{};
    return video_status::Finished{"still_processing"};
}

// Asks once for the video's status and either ends the job or saves the time of the next question.
// The job passed in serves only until the request returns; after that the freshly loaded row is
// the one changed.
void FacebookTarget::poll(PublishEngine& engine, PublishJob job) const {
    if (!job.video_id) {
        fail_job(engine, job, "refused", std::nullopt);
        return;
    }
    // Without a Page token the status cannot be asked. The job then ends as done with the
    // "still_processing" note, and next_poll is cleared so no further question is planned.
    const auto grant = engine.accounts ? engine.accounts->facebook_grant(job.account_id) : std::nullopt;
    if (!grant) {
        job.state = JobState::done;
        job.note = "still_processing";
        job.next_poll.reset();
        save_job(engine, job);
        return;
    }
    http::OutgoingRequest request;
    request.url = graph_node_url(graph_base_, url::form_encode(*job.video_id)) + "?fields=status";
    with_bearer(request, grant->page_token);
    // The request watches the engine's own flag, so raising it can end a transfer under way.
    request.cancelled = &engine.abort_transfers;
    const auto answer = send_and_read(*engine.client, std::move(request));
    // Nothing is saved on this path, so the row keeps its processing state and its poll times.
    if (stopped_at_exit(engine, answer)) return;

    // The request can take long, and the row may have been changed or removed meanwhile. Saving
    // the old copy would overwrite that, so only a row still in processing is carried on.
    auto loaded = load_job(*engine.db, job.id);
    if (!loaded || !*loaded || (**loaded).state != JobState::processing) return;
    auto& current = **loaded;
    const auto now = engine.db->wall();
    // No HTTP answer arrived, which says nothing about the video: the state stays and the next
    // question waits retry_max.
    if (!answer) {
        current.next_poll = now + engine.settings.retry_max.count();
        save_job(engine, current);
        return;
    }
    // An error answer that counts as a network problem is asked again later. Any other ends the
    // follow-up, after flag_reconnect has been given the outcome for the account.
    if (answer->status < 200 || answer->status > 299) {
        const auto outcome = graph_error_outcome(answer->status, answer->body);
        if (std::holds_alternative<step_error::Network>(outcome)) {
            schedule_poll(engine, current);
            return;
        }
        flag_reconnect(engine, current.account_id, outcome);
        finish_still_processing(engine, current);
        return;
    }
    // A row without poll_until uses now as its deadline, which counts as passed, so an undecided
    // answer finishes the job instead of waiting without end.
    const auto outcome = read_video_status(answer->body, now, current.poll_until.value_or(now));
    if (std::holds_alternative<video_status::Waiting>(outcome)) {
        // Time since processing began, from which poll_interval picks the next wait. With
        // poll_until at 10,000,000 and now at 4,000,000 it is -6,000,000 + 7,200,000 = 1,200,000
        // ms, or 20 minutes.
        const std::int64_t elapsed =
            current.poll_until ? now - *current.poll_until + kProcessingDeadlineMs : kProcessingDeadlineMs;
        current.next_poll = now + poll_interval(engine, elapsed).count();
        save_job(engine, current);
        return;
    }
    if (std::holds_alternative<video_status::ProcessingFailed>(outcome)) {
        fail_job(engine, current, "processing", std::nullopt);
        return;
    }
    // Only Finished is left here. Its note is empty for a ready video and "still_processing" once
    // the deadline has passed.
    current.state = JobState::done;
    current.note = std::get<video_status::Finished>(outcome).note;
    current.next_poll.reset();
    save_job(engine, current);
}

// Finalizing can be recorded in the note or inside the stored session, so both are read. A session
// that does not parse does not count as busy.
std::optional<std::string_view> FacebookTarget::busy_reason(const PublishJob& job) const {
    if (job.note == "finalizing") return kFacebookFinalizingText;
    if (job.session) {
        if (const auto session = parse_session(*job.session); session && session->finalizing)
            return kFacebookFinalizingText;
    }
    return std::nullopt;
}

// The lock covers both the update and changes(), because changes() reports on the connection's
// latest statement and another thread's write would falsify it. Zero rows means no job matched the
// id, target, state and note together, and gives `invalid`; a failing statement gives `database`.
Result<void> FacebookTarget::cancel(PublishDb& db, const PublishJob& job) const {
    auto changed = [&]() -> Result<bool> {
        std::lock_guard guard(db.lock);
        auto statement = VX_TRY(db.connection.prepare(kCancelSql));
        VX_TRY_VOID(statement.bind(1, job.id));
        VX_TRY_VOID(statement.bind(2, db.wall()));
        VX_TRY_VOID(statement.run());
        return db.connection.changes() == 1;
    }();
    if (!changed) return std::unexpected(failure(FailureKind::database, changed.error().message));
    if (!*changed) return std::unexpected(failure(FailureKind::invalid, std::string(kFacebookFinalizingText)));
    return {};
}

std::optional<std::string_view> FacebookTarget::error_text(const PublishJob& job) const {
    if (job.error_kind == "schedule_passed") return kScheduleText;
    if (job.error_kind == "finalization_unknown") return is_photo(job) ? kPhotoUnknownText : kVideoUnknownText;
    return std::nullopt;
}

// Takes the time as a parameter, so the result does not depend on the clock. Only a publish time
// strictly after now counts as scheduled: with both at 1000 the video is announced as published. A
// time that does not parse is treated the same way.
notify::Notice facebook_success_notice_at(const PublishJob& job, std::int64_t now) {
    const auto page = facebook_page_id(job.account_id);
    const auto at = job.publish_at ? parse_rfc3339(*job.publish_at) : std::nullopt;
    if (at && *at > now && is_facebook_id(page)) {
        const auto when = format_local_time(*job.publish_at).value_or(*job.publish_at);
        return notify::Notice{.title = "Scheduled on Facebook",
                              .body = fmt::format("{} \u00b7 Goes live {}", job.title, when),
                              .origin = "studio",
                              .target = notify::target::Video{facebook_scheduled_link(page).value_or("")},
                              .tone = notify::Tone::done};
    }
    // Without a link, a photo's notice opens nothing while a video's falls back to the studio.
    const auto link = job.video_id ? facebook_view_link(facebook_media(job), *job.video_id) : std::nullopt;
    if (is_photo(job)) {
        notify::Target click = notify::target::None{};
        if (link) click = notify::target::Video{*link};
        const bool named = job.account_name && !job.account_name->empty();
        return notify::Notice{.title = "Posted to Facebook",
                              .body = named ? *job.account_name : job.title,
                              .origin = "studio",
                              .target = std::move(click),
                              .tone = notify::Tone::done};
    }
    notify::Target click = studio_of(job);
    if (link) click = notify::target::Video{*link};
    return notify::Notice{.title = "Published to Facebook",
                          .body = job.title,
                          .origin = "studio",
                          .target = std::move(click),
                          .tone = notify::Tone::done};
}

notify::Notice FacebookTarget::success_notice(const PublishJob& job) const {
    return facebook_success_notice_at(job, now_seconds());
}

// Gives a notice for every kind of error: the general text stands unless a more exact one is
// known. Only a video's notice leads to the studio.
std::optional<notify::Notice> FacebookTarget::failure_notice(const PublishJob& job) const {
    const bool photo = is_photo(job);
    std::string_view text = photo ? kPhotoFailedText : kVideoFailedText;
    if (job.error_kind == "reconnect") text = kReconnectText;
    else if (job.error_kind == "schedule_passed") text = kScheduleText;
    else if (job.error_kind == "finalization_unknown") text = photo ? kPhotoUnknownText : kVideoUnknownText;
    notify::Target click = notify::target::None{};
    if (!photo) click = studio_of(job);
    return notify::Notice{.title = "Publish needs you",
                          .body = fmt::format("{}: {}", job.title, text),
                          .origin = "studio",
                          .target = std::move(click),
                          .tone = notify::Tone::failed};
}

}  // namespace vx::publish
