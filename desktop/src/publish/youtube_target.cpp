/*
 * Takes a publish job from an open upload session to a processed video, with the job's saved
 * fields carrying the progress between calls. `upload` chooses its exchange from `session`,
 * `needs_query` and the byte counts, and `finish_upload` hands the job over to processing. `poll`
 * then works off a pending thumbnail, next a pending playlist entry, and after those asks for the
 * status. Outcomes of an exchange are written to a reloaded job, so what was saved in the meantime
 * is kept. Errors go through `handle_step_error` or `fail_job`, and the two notice functions put
 * the result into words.
 */
#include "desktop/src/publish/youtube_target.hpp"

#include <sys/stat.h>

#include <array>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "common/url/url.hpp"
#include "desktop/src/publish/engine_steps.hpp"
#include "desktop/src/publish/time_texts.hpp"
#include "desktop/src/publish/tokens.hpp"

namespace vx::publish {
namespace {

namespace http = platform::http;

// Two hours in milliseconds, the unit of the engine's wall clock, counted from the end of the
// upload.
constexpr std::int64_t kProcessingDeadlineMs = 7'200'000;
// Counted in `poll_unit`s, so the wait before the first poll scales with the engine's settings.
constexpr std::int64_t kFirstPollUnits = 15;

// A regular file, not a link, of at least `end` bytes.
bool file_holds(const std::filesystem::path& path, std::uint64_t end) {
    // `end` is the offset after the last byte needed: 50 bytes from offset 100 need 150. Zero asks
    // just for the file's presence.
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           static_cast<std::uint64_t>(info.st_size) >= end;
}

// Holds the whole file in memory, which suits a thumbnail; the video goes out as file ranges
// instead. An empty file gives empty text, not nothing.
std::optional<std::string> read_whole(const std::filesystem::path& path) {
    if (!file_holds(path, 0)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// A header value as text of visible ASCII and tab; anything else counts as empty.
std::string visible_text(std::optional<std::string_view> value) {
    if (!value) return {};
    // One bad byte empties the whole value instead of being cut out, so a damaged address or range
    // is not used in part. The cast matters because bytes from 0x80 up may be negative as `char`.
    for (const char c : *value) {
        const auto u = static_cast<unsigned char>(c);
        if (!(c == '\t' || (u >= 0x20 && u < 0x7f))) return {};
    }
    return std::string(*value);
}

// Called when a follow-up has its final result, so the next one does not inherit the failures
// counted for it. The index operator makes an entry when the job has none.
void reset_backoff_counts(PublishEngine& engine, const std::string& job_id) {
    std::lock_guard guard(engine.backoff_lock);
    auto& entry = engine.backoff[job_id];
    entry.retry_at.reset();
    entry.failures = 0;
    entry.auth_failures = 0;
}

notify::target::Studio studio_of(const PublishJob& job) {
    if (!job.source) return {};
    return notify::target::Studio{"id=" + url::form_encode(*job.source)};
}

// One row of the table below: the leading word of an `error_kind` and the words shown for it.
struct FailureText {
    std::string_view kind;
    std::string_view title;
    std::string_view text;
};

// Rows match the part of `error_kind` before its first colon, so "rejected" serves each
// "rejected:<reason>". A kind without a row, such as "file_gone" or "bad_session", gives no
// notice.
constexpr std::array<FailureText, 6> kFailureTexts = {{
    {"refused", "Publish failed", "YouTube refused the upload."},
    {"rejected", "Publish failed", "YouTube rejected it."},
    {"processing", "Publish failed", "YouTube couldn't process this file."},
    {"reconnect", "Publish needs you", "YouTube disconnected this channel. Reconnect it in Settings → Publishing."},
    {"quota_api", "Publish needs you", "Your Google project has used today's YouTube quota. Try again tomorrow."},
    {"quota_uploads", "Publish needs you",
     "This channel has reached YouTube's daily upload limit. Try again tomorrow."},
}};

// The end of the upload: the video's id from the final answer, the job on to processing.
void finish_upload(const YouTubeApi& api, PublishEngine& engine, PublishJob& job, std::string_view body) {
    // Without an id no later step could address the video, so the job fails before the staged file
    // is removed or a field changes.
    auto answer = api.read_insert_answer(body);
    if (!answer) {
        fail_job(engine, job, "refused", "YouTube did not say which video it made");
        return;
    }
    remove_publish_file(*engine.db, job.file);
    const auto now = engine.db->wall();
    job.video_id = std::move(answer->id);
    job.privacy_status = std::move(answer->privacy_status);
    job.publish_at = std::move(answer->publish_at);
    // The final answer proves that all bytes arrived, whatever the last range said. The session is
    // dropped with it, as no more bytes go there.
    job.bytes_done = job.bytes_total;
    job.session.reset();
    job.needs_query = false;
    job.state = JobState::processing;
    // Kept as an absolute time; `status_action` works out the elapsed time from it, so no start
    // time is stored.
    job.poll_until = now + kProcessingDeadlineMs;
    job.next_poll = now + (engine.settings.poll_unit * kFirstPollUnits).count();
    // Just what the job names becomes pending; `poll` settles these before it asks for the status.
    if (job.thumb_file) job.thumb_state = "pending";
    if (job.playlist_id) job.playlist_state = "pending";
    clear_backoff(engine, job.id);
    // The notice follows the save and is left out when the save reports false.
    if (!save_job(engine, job)) return;
    if (const auto* target = find_target(engine.targets, job.target))
        send(engine, signal::Notice{target->success_notice(job)});
}

// One POST of the follow-up with at most one renewal of the token: a state text, or nothing when it
// may pass and is tried again later.
std::optional<std::string> youtube_sub_request(PublishEngine& engine, const std::string& account_id,
                                               const std::string& url, std::string_view content_type,
                                               const std::string& body, const YouTubeApi& api) {
    // Runs at most twice: a first 401 drops the token and goes round for a new one, a second ends
    // as "failed:reconnect".
    for (int attempt = 1;; ++attempt) {
        auto token = refresh_access_token(token_context(engine), account_id);
        if (!token) {
            // A network error leaves the step pending. Any other token error ends it as
            // "failed:reconnect", though just the "reconnect" kind marks the account.
            if (std::holds_alternative<step_error::Network>(token.error())) return std::nullopt;
            if (is_failed_with(token.error(), "reconnect") && engine.accounts)
                engine.accounts->mark_needs_reconnect(account_id);
            return "failed:reconnect";
        }
        // Built anew in each round, since sending moves the request away and the second round
        // carries another token.
        http::OutgoingRequest request;
        request.method = "POST";
        request.url = url;
        request.headers = {{"authorization", "Bearer " + *token}, {"content-type", std::string(content_type)}};
        request.body = {body};
        request.cancelled = &engine.abort_transfers;
        const auto answer = send_authorised(*engine.client, std::move(request));
        if (!answer) return std::nullopt;
        if (answer->status >= 200 && answer->status <= 299) return "done";
        if (answer->status == 401) {
            forget_token(engine.tokens, account_id);
            if (attempt == 1) continue;
            return "failed:reconnect";
        }
        return api.follow_up_error(answer->status, answer->body);
    }
}

// Failures here stay in `thumb_state` and do not fail the job: the video is already uploaded.
// `video_id` must be set, which `poll` checks for all three actions.
void thumbnail_action(const YouTubeApi& api, PublishEngine& engine, const PublishJob& job) {
    std::optional<std::string> result;
    const auto& name = job.thumb_file;
    std::optional<std::string> bytes;
    // The name is checked before it is joined to the folder, so a refused name is not read and
    // ends as "failed:missing".
    if (name && check_publish_file_name(*name)) bytes = read_whole(engine.db->folder / *name);
    if (!bytes) {
        result = "failed:missing";
    } else {
        const auto type = name->ends_with(".png") ? "image/png" : "image/jpeg";
        result = youtube_sub_request(engine, job.account_id, api.thumbnail_url(*job.video_id), type, *bytes, api);
    }
    auto current = reload_job(engine, job.id, false);
    if (!current) return;
    // No result means a passing failure: state and file stay as they are, so a later poll sends
    // the thumbnail again.
    if (!result) {
        handle_step_error(engine, *current, step_error::Network{});
        return;
    }
    // Success and lasting failure both end the file's use, so it is removed in either case and its
    // name cleared.
    remove_publish_file(*engine.db, current->thumb_file);
    current->thumb_file.reset();
    current->thumb_state = std::move(result);
    reset_backoff_counts(engine, current->id);
    save_job(engine, *current);
}

// Like the thumbnail step without a file. Once `playlist_state` is no longer "pending", the next
// poll moves on to the status.
void playlist_action(const YouTubeApi& api, PublishEngine& engine, const PublishJob& job) {
    const auto body = YouTubeApi::playlist_item_body(job.playlist_id.value_or(""), *job.video_id);
    auto result = youtube_sub_request(engine, job.account_id, api.playlist_items_url(), "application/json", body, api);
    auto current = reload_job(engine, job.id, false);
    if (!current) return;
    if (!result) {
        handle_step_error(engine, *current, step_error::Network{});
        return;
    }
    current->playlist_state = std::move(result);
    reset_backoff_counts(engine, current->id);
    save_job(engine, *current);
}

// A passing failure plans another poll. A lasting one goes to `finish_still_processing` and not to
// `fail_job`, because the video is on YouTube even if its state cannot be read.
void status_action(const YouTubeApi& api, PublishEngine& engine, const PublishJob& job) {
    const auto answer = authorised_request(token_context(engine), job.account_id, api.status_url(*job.video_id));
    auto current = reload_job(engine, job.id, false);
    if (!current) return;
    const auto now = engine.db->wall();
    // Without a stored deadline the current time stands in for it, which matches the full two
    // hours assumed as elapsed below.
    const auto deadline = current->poll_until.value_or(now);
    if (!answer) {
        if (std::holds_alternative<step_error::Network>(answer.error())) schedule_poll(engine, *current);
        else finish_still_processing(engine, *current);
        return;
    }
    if (answer->status != 200) {
        if (std::holds_alternative<step_error::Network>(api.step_error(answer->status, answer->body)))
            schedule_poll(engine, *current);
        else finish_still_processing(engine, *current);
        return;
    }
    auto outcome = api.read_status_answer(answer->body, now, deadline);
    if (auto* rejected = std::get_if<status_outcome::Rejected>(&outcome)) {
        fail_job(engine, *current, std::move(rejected->kind), std::nullopt);
        return;
    }
    if (auto* processing = std::get_if<status_outcome::Processing>(&outcome)) {
        // The percentage is replaced even by an absent one, while an absent privacy keeps the
        // value already stored.
        current->processing_percent = processing->percent;
        if (processing->privacy_status) current->privacy_status = std::move(processing->privacy_status);
        // The start is the deadline less two hours. With 6,000,000 ms left, -6,000,000 + 7,200,000
        // gives 1,200,000 ms elapsed, from which the next interval is chosen.
        const std::int64_t elapsed =
            current->poll_until ? now - *current->poll_until + kProcessingDeadlineMs : kProcessingDeadlineMs;
        current->next_poll = now + poll_interval(engine, elapsed).count();
        save_job(engine, *current);
        return;
    }
    auto& ended = std::get<status_outcome::Ended>(outcome);
    // Privacy and publication time are taken as a pair: a reported privacy without a time clears
    // the stored time. With neither reported both stay, except that a deleted video loses its
    // time, as it will not go public.
    if (ended.privacy_status) {
        current->privacy_status = std::move(ended.privacy_status);
        current->publish_at = std::move(ended.publish_at);
    } else if (ended.note == "deleted") {
        current->publish_at.reset();
    }
    current->note = std::move(ended.note);
    current->processing_percent.reset();
    // A deleted video and one still processing at the deadline end as done too; `note` tells them
    // apart.
    current->state = JobState::done;
    current->next_poll.reset();
    clear_backoff(engine, current->id);
    save_job(engine, *current);
}

}  // namespace

std::uint64_t read_range_end(const http::Answer& answer) {
    const auto range = visible_text(answer.header("range"));
    // Nine characters are "bytes=0-" and one digit. The last byte is inclusive, so
    // "bytes=0-524287" gives 524288. A range starting elsewhere leaves a hole at the front and
    // counts as none.
    if (range.size() < 9 || !range.starts_with("bytes=0-")) return 0;
    std::string_view digits = std::string_view(range).substr(8);
    // One plus sign is accepted before the number; a second one fails the digit test.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return 0;
    std::uint64_t last = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return 0;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, because unsigned overflow would wrap to a smaller offset that
        // looks valid.
        if (last > (UINT64_MAX - digit) / 10) return 0;
        last = last * 10 + digit;
    }
    // The offset after the last byte held; a last byte at the very end of the range is no offset.
    return last == UINT64_MAX ? 0 : last + 1;
}

// What YouTube reported goes before what was requested. A time that cannot be formatted is shown
// as stored.
std::string youtube_privacy_label(const PublishJob& job) {
    const std::string& privacy = job.privacy_status ? *job.privacy_status : job.requested_privacy;
    if (privacy != "private" || !job.publish_at) return privacy;
    return fmt::format("private, goes public {}", format_local_time(*job.publish_at).value_or(*job.publish_at));
}

std::string youtube_watch_link(std::string_view video_id) {
    return fmt::format("{}?v={}", kYouTubeWatchUrl, url::form_encode(video_id));
}

// The request is built from `job`, but once an answer is in, changes go to `current`. The order of
// choice matters: no session starts one, doubt about the held bytes or a full count asks, and
// anything else sends a chunk.
void YouTubeTarget::upload(PublishEngine& engine, PublishJob job) const {
    auto token = refresh_access_token(token_context(engine), job.account_id);
    if (!token) {
        if (auto current = reload_job(engine, job.id, true)) handle_step_error(engine, *current, token.error());
        return;
    }
    const auto bearer = "Bearer " + *token;
    const auto path = engine.db->folder / job.file;
    // Checked for the session start and the query as well, since without the file no later chunk
    // could go out.
    if (!check_publish_file_name(job.file) || !file_holds(path, 0)) {
        fail_job(engine, job, "file_gone", std::nullopt);
        return;
    }

    // Kept past the send because the answer's meaning depends on it: 200 opens a session after the
    // start, but ends the upload after a query or chunk.
    enum class Sent { session, query, chunk } sent = Sent::chunk;
    http::OutgoingRequest request;
    request.headers = {{"authorization", bearer}};
    request.cancelled = &engine.abort_transfers;
    const auto total = std::to_string(job.bytes_total);
    if (!job.session) {
        sent = Sent::session;
        request.method = "POST";
        request.url = api_.upload_url();
        request.headers.emplace_back("content-type", "application/json; charset=UTF-8");
        // The body of this request is the job's metadata; the video's own type and size are
        // announced in these two headers.
        request.headers.emplace_back("X-Upload-Content-Type", job.mime);
        request.headers.emplace_back("X-Upload-Content-Length", total);
        request.body = {job.request};
    } else if (job.needs_query || job.bytes_done >= job.bytes_total) {
        // A session that holds every byte already is asked for its answer: an empty chunk is no
        // request the protocol knows.
        sent = Sent::query;
        request.method = "PUT";
        request.url = *job.session;
        request.headers.emplace_back("content-length", "0");
        request.headers.emplace_back("content-range", "bytes */" + total);
    } else {
        // The last chunk is what remains. The subtraction cannot wrap, as `bytes_done` is below
        // `bytes_total` in this branch.
        const auto length = std::min(engine.settings.chunk_size, job.bytes_total - job.bytes_done);
        if (!file_holds(path, job.bytes_done + length)) {
            fail_job(engine, job, "file_gone", std::nullopt);
            return;
        }
        request.method = "PUT";
        request.url = *job.session;
        // Both ends are inclusive: 100 bytes from offset 200 of 1000 are "bytes 200-299/1000".
        request.headers.emplace_back("content-range",
                                     fmt::format("bytes {}-{}/{}", job.bytes_done, job.bytes_done + length - 1, total));
        // Read from the file as it goes out: a chunk never sits whole in memory.
        request.body = {http::FileRange{path, job.bytes_done, length}};
    }

    const auto answer = send_authorised(*engine.client, std::move(request));
    // Tested ahead of the network error below, so an exchange stopped at exit does not reach the
    // job's error handling.
    if (stopped_at_exit(engine, answer)) return;
    auto current = reload_job(engine, job.id, true);
    if (!current) return;
    if (!answer) {
        handle_step_error(engine, *current, step_error::Network{});
        return;
    }
    if (sent == Sent::session) {
        if (answer->status != 200) {
            auto error = api_.step_error(answer->status, answer->body);
            // No session is open yet, so there is none to lose; that error becomes a plain refusal
            // here, while after a query or chunk it is passed on as it is.
            if (std::holds_alternative<step_error::SessionLost>(error))
                error = step_error::Failed{"refused", std::nullopt};
            handle_step_error(engine, *current, error);
            return;
        }
        // A missing header becomes empty text and fails the test like a foreign address. The log
        // line leaves the address out.
        auto location = visible_text(answer->header("location"));
        if (!api_.is_upload_session_url(location)) {
            log::get(kYouTubeLogTarget)->warn("publish: a session outside the upload host was refused");
            fail_job(engine, *current, "bad_session", std::nullopt);
            return;
        }
        current->session = std::move(location);
        // A new session holds nothing, so the count returns to zero even if an earlier session had
        // got further.
        current->bytes_done = 0;
        current->needs_query = false;
        note_progress(engine, *current);
        save_job(engine, *current);
        return;
    }
    // A query can end here too: that is how a job whose final answer was lost still learns its
    // video's id.
    if (answer->status == 200 || answer->status == 201) {
        finish_upload(api_, engine, *current, answer->body);
        return;
    }
    if (answer->status == 308) {
        // The server's count replaces the local one and may be lower than what was sent; the next
        // chunk then starts at the first byte it lacks. A count above the total is held at the
        // total.
        current->bytes_done = std::min(current->bytes_total, read_range_end(*answer));
        current->needs_query = false;
        if (sent == Sent::chunk) {
            note_progress(engine, *current);
        } else if (current->bytes_done >= current->bytes_total) {
            // The session holds every byte yet has not made the video: asking again at once would
            // spin, so the next question waits as after a passing failure.
            handle_step_error(engine, *current, step_error::Network{});
            return;
        }
        save_job(engine, *current);
        return;
    }
    handle_step_error(engine, *current, api_.step_error(answer->status, answer->body));
}

// One follow-up per call, so each result is saved before the next step begins. The order keeps
// status polls back until thumbnail and playlist are settled.
void YouTubeTarget::poll(PublishEngine& engine, PublishJob job) const {
    if (!job.video_id) {
        fail_job(engine, job, "refused", std::nullopt);
        return;
    }
    if (job.thumb_state == "pending") thumbnail_action(api_, engine, job);
    else if (job.playlist_state == "pending") playlist_action(api_, engine, job);
    else status_action(api_, engine, job);
}

notify::Notice YouTubeTarget::success_notice(const PublishJob& job) const {
    notify::Target click = studio_of(job);
    // A click opens the video when its id is known, else the studio entry of the job's source.
    if (job.video_id) click = notify::target::Video{youtube_watch_link(*job.video_id)};
    return notify::Notice{.title = "Published to YouTube",
                          .body = fmt::format("{} ({})", job.title, youtube_privacy_label(job)),
                          .origin = "studio",
                          .target = std::move(click),
                          .tone = notify::Tone::done};
}

std::optional<notify::Notice> YouTubeTarget::failure_notice(const PublishJob& job) const {
    if (!job.error_kind) return std::nullopt;
    const std::string_view kind = *job.error_kind;
    // Without a colon `find` gives `npos` and the whole kind is kept: "quota_api" stays,
    // "rejected:duplicate" becomes "rejected".
    const auto word = kind.substr(0, kind.find(':'));
    for (const auto& row : kFailureTexts) {
        if (row.kind != word) continue;
        return notify::Notice{.title = std::string(row.title),
                              .body = fmt::format("{}: {}", job.title, row.text),
                              .origin = "studio",
                              .target = studio_of(job),
                              .tone = notify::Tone::failed};
    }
    return std::nullopt;
}

}  // namespace vx::publish
