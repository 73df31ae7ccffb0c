/*
 * Carries a job's video to a Facebook Page in three phases: open an upload session, send the byte
 * range the server asks for, then publish. Each call of FacebookTarget::upload runs one phase, and
 * the session text saved with the job decides which one comes next, so an interrupted upload
 * resumes from its last stored offsets. After a request the phases reload the job before changing
 * it, because its row can change while the network is busy. Publishing is preceded by a
 * conditional database write that must change exactly one row. The remaining functions read and
 * write session text, check server offsets, build multipart bodies and report progress.
 */
#include "desktop/src/publish/facebook_video.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "common/url/url.hpp"
#include "desktop/src/publish/accounts.hpp"
#include "desktop/src/publish/engine_steps.hpp"
#include "desktop/src/publish/facebook_graph.hpp"
#include "desktop/src/publish/store_json.hpp"
#include "desktop/src/publish/target_checks.hpp"
#include "desktop/src/publish/time_texts.hpp"
#include "desktop/src/publish/tokens.hpp"

namespace vx::publish {
namespace {

namespace http = platform::http;
using namespace std::chrono_literals;

// Two hours, added to the wall clock to give an unscheduled video's poll_until.
constexpr std::int64_t kProcessingDeadlineMs = 7'200'000;
constexpr std::int64_t kEarliestFinish = 600;  // seconds a schedule must still lie ahead
constexpr std::int64_t kResumeSubcode = 1'363'037;
constexpr std::string_view kPagePrefix = "facebook:";

// The session text acts as a compare-and-swap key: the row changes only while it still holds the
// exact text the caller read and the job is still in an upload state. A job that was cancelled or
// whose session moved on matches no row.
constexpr std::string_view kMarkFinalizing =
    "UPDATE jobs SET session=?3, note='finalizing', updated_at=?4 WHERE id=?1 AND target='facebook'\n" "             AND session=?2 AND state IN ('queued','uploading','waiting_network')";
// There is no earlier session text to compare here, so the note itself is the guard. The IS NULL
// test is needed because in SQL a NULL note compared with <> gives NULL, which would leave an
// unmarked job out.
constexpr std::string_view kMarkPhotoFinalizing =
    "UPDATE jobs SET session=?2, note='finalizing', updated_at=?3 WHERE id=?1 AND target='facebook'\n" "AND state IN ('queued','uploading','waiting_network') AND (note IS NULL OR note <> 'finalizing')";
constexpr std::string_view kUpdateBytesDone =
    "UPDATE jobs SET bytes_done=?2, updated_at=?3 WHERE id=?1 AND state IN ('queued','uploading','waiting_network')";

// The string test must come first, since get<std::string>() throws on a JSON value of another
// type.
bool is_digit_id(const nlohmann::json& value) { return value.is_string() && is_facebook_id(value.get<std::string>()); }

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// The lock is held from prepare until changes() is read, because that count belongs to the
// connection's latest write and another thread's statement would replace it. False means that the
// conditions matched no row; an error means that a step itself failed.
Result<bool> run_update(PublishDb& db, std::string_view sql,
                        const std::function<Result<void>(sqlite::Statement&)>& bind) {
    std::lock_guard guard(db.lock);
    auto statement = VX_TRY(db.connection.prepare(sql));
    VX_TRY_VOID(bind(statement));
    VX_TRY_VOID(statement.run());
    return db.connection.changes() == 1;
}

// Saving the session is what moves the upload forward, as the next pass picks its phase from this
// text. bytes_done is set to the start offset, the point the server has confirmed, and so replaces
// any estimate written during the transfer.
void store_session(PublishEngine& engine, PublishJob& job, const FacebookSession& session) {
    job.session = write_session(session);
    job.bytes_done = session.start;
    job.needs_query = false;
    note_progress(engine, job);
    save_job(engine, job);
}

}  // namespace

// The token travels in the bearer header and not in the URL or the form. The request keeps a
// pointer to the engine's abort flag, so the engine must outlive it.
http::OutgoingRequest facebook_form_post(std::string url, std::string_view token, const url::FormPairs& pairs,
                                         PublishEngine& engine) {
    http::OutgoingRequest request;
    request.method = "POST";
    request.url = std::move(url);
    with_bearer(request, token);
    request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    request.body = {url::form_serialize(pairs)};
    request.cancelled = &engine.abort_transfers;
    return request;
}

// lstat describes a symbolic link itself instead of its target, so a link fails the S_ISREG test
// even when it points to a regular file. A missing path gives false as well.
bool file_present(const std::filesystem::path& path) {
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

namespace {

// Announces the file size and stores the session that the server returns. No file bytes are sent
// here; the first range goes out on a later pass, once the offsets are saved.
void start_phase(const FacebookTarget&, PublishEngine& engine, const PublishJob& job, const std::string& url,
                 std::string_view token) {
    auto request = facebook_form_post(
        url, token, {{"upload_phase", "start"}, {"file_size", std::to_string(job.bytes_total)}}, engine);
    const auto answer = send_and_read(*engine.client, std::move(request));
    auto logger = log::get(kFacebookLogTarget);
    if (answer) logger->info("publish: facebook start answered {}: {}", answer->status, answer_log_text(answer->body));
    if (stopped_at_exit(engine, answer)) return;
    // The job passed in may be out of date after the request. An empty result means it has left
    // the upload states, for example by a cancel, and the answer is then dropped without writing
    // anything.
    auto current = reload_job(engine, job.id, true);
    if (!current) return;
    if (!answer) {
        handle_step_error(engine, *current, step_error::Network{});
        return;
    }
    if (!is_success(answer->status)) {
        handle_step_error(engine, *current, graph_error_outcome(answer->status, answer->body));
        return;
    }
    // The offsets are checked against the job's size, so a range reaching past the end of the file
    // is refused before it can be stored.
    const auto session = read_start_answer(answer->body, current->bytes_total);
    if (!session) {
        fail_job(engine, *current, "bad_session", std::nullopt);
        return;
    }
    store_session(engine, *current, *session);
}

// Sends one range, start up to but not including end, as a multipart form, then stores the range
// the server asks for next. The caller guarantees start < end, so the length is at least one byte.
void transfer_phase(PublishEngine& engine, PublishJob& job, const FacebookSession& session, const std::string& url,
                    std::string_view token) {
    const auto path = engine.db->folder / job.file;
    if (!check_publish_file_name(job.file) || !file_present(path)) {
        fail_job(engine, job, "file_gone", std::nullopt);
        return;
    }
    const auto boundary = facebook_boundary(job.id);
    const std::uint64_t length = session.end - session.start;
    std::string head = multipart_text_part(boundary, "upload_phase", "transfer") +
                       multipart_text_part(boundary, "upload_session_id", session.upload_session_id) +
                       multipart_text_part(boundary, "start_offset", std::to_string(session.start));
    // The file part's header ends with an empty line, and the raw bytes must follow it directly.
    // The tail then supplies the line break and the closing boundary.
    head += fmt::format(
        "--{}\r\nContent-Disposition: form-data; name=\"video_file_chunk\"; filename=\"chunk\"\r\n" "Content-Type: application/octet-stream\r\n\r\n",
        boundary);
    const std::string tail = fmt::format("\r\n--{}--\r\n", boundary);

    http::OutgoingRequest request;
    request.method = "POST";
    request.url = url;
    with_bearer(request, token);
    request.body.emplace_back(head);
    // The range is listed as file pieces rather than read into memory here. A range of 600,000
    // bytes becomes pieces of 262,144, 262,144 and 75,712, the last cut short by the min.
    for (std::uint64_t at = 0; at < length; at += kFacebookPieceBytes)
        request.body.emplace_back(
            http::FileRange{path, session.start + at, std::min(kFacebookPieceBytes, length - at)});
    request.body.emplace_back(tail);
    request.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
    // The length is taken once head, file pieces and tail are all in the body; a part added later
    // would make the header disagree with what is sent.
    request.headers.emplace_back("Content-Length", std::to_string(http::body_size(request.body)));
    request.timeout = body_time_out(length);
    request.cancelled = &engine.abort_transfers;
    TransferProgress progress(engine, job.id, session.start, job.bytes_total);
    const auto head_bytes = head.size();
    // The count covers the whole body, so the head is subtracted and the tail clamped away. With a
    // 500-byte head and a 1,000-byte range, 400 sent reports 0, 900 reports 400 and 1,560 reports
    // 1,000. The lambda borrows locals of this function, which stay alive because the request is
    // sent before it returns.
    request.on_progress = [&](std::uint64_t sent) {
        const auto file_bytes = sent > head_bytes ? std::min<std::uint64_t>(sent - head_bytes, length) : 0;
        return progress.turn(file_bytes);
    };

    const auto answer = send_and_read(*engine.client, std::move(request));
    if (stopped_at_exit(engine, answer)) return;
    auto current = reload_job(engine, job.id, true);
    if (!current) return;
    auto logger = log::get(kFacebookLogTarget);
    if (!answer) {
        logger->warn("publish: facebook transfer {}..{} of {} failed: {}", session.start, session.end, job.bytes_total,
                     answer.error().text);
        handle_step_error(engine, *current, step_error::Network{});
        return;
    }
    logger->info("publish: facebook transfer {}..{} of {} answered {}: {}", session.start, session.end, job.bytes_total,
                 answer->status, answer_log_text(answer->body));
    if (is_success(answer->status)) {
        const auto body = nlohmann::json::parse(answer->body, nullptr, false);
        // A body that is not JSON is passed on as a null value, which read_upload_offsets refuses,
        // so it ends as "bad_session" like missing offsets do.
        auto next = read_upload_offsets(session.video_id, session.upload_session_id,
                                        body.is_discarded() ? nlohmann::json() : body, job.bytes_total);
        // After an accepted transfer the server may not ask for bytes before the range just sent.
        if (!next || next->start < session.start) {
            fail_job(engine, *current, "bad_session", std::nullopt);
            return;
        }
        store_session(engine, *current, *next);
        return;
    }
    // An error answer can still name the offsets to go on from, and here they may lie before the
    // current start. If they equal the current session nothing has moved, so the job takes the
    // network error path instead of being saved as progress.
    if (auto resumed = read_resume_offsets(answer->body, session, job.bytes_total)) {
        if (*resumed != session) store_session(engine, *current, *resumed);
        else handle_step_error(engine, *current, step_error::Network{});
        return;
    }
    handle_step_error(engine, *current, graph_error_outcome(answer->status, answer->body));
}

// Publishes the uploaded video. The order matters: check the schedule, mark the row, send the
// finish, then settle the job from the answer.
void finish_phase(const FacebookTarget& target, PublishEngine& engine, PublishJob job, const FacebookSession& session,
                  const std::string& url, std::string_view token) {
    const std::int64_t now_ms = engine.db->wall();
    const std::int64_t now = now_ms / 1000;
    const auto scheduled = job.publish_at ? parse_rfc3339(*job.publish_at) : std::nullopt;
    // A schedule exactly 600 seconds ahead passes and one 599 seconds ahead fails. If the session
    // already carries the finalizing mark, an earlier finish may have reached the server, so the
    // error says the result is unknown rather than that the time has passed.
    if (scheduled && *scheduled - now < kEarliestFinish) {
        fail_job(engine, job, session.finalizing ? "finalization_unknown" : "schedule_passed", std::nullopt);
        return;
    }
    const auto request_json = nlohmann::json::parse(job.request, nullptr, false);
    // The fallback serves a request that is not a JSON object, a missing key and a value that is
    // not a string. An empty string in the request counts as given and is kept.
    auto text_or = [&](std::string_view key, const std::string& fallback) {
        if (request_json.is_object()) {
            const auto found = request_json.find(key);
            if (found != request_json.end() && found->is_string()) return found->get<std::string>();
        }
        return fallback;
    };
    url::FormPairs pairs = {{"upload_phase", "finish"},
                            {"upload_session_id", session.upload_session_id},
                            {"title", text_or("title", job.title)},
                            {"description", text_or("description", "")}};
    // A scheduled video is sent as unpublished together with its time in Unix seconds; without
    // these pairs the finish publishes at once.
    if (scheduled) {
        pairs.emplace_back("published", "false");
        pairs.emplace_back("scheduled_publish_time", std::to_string(*scheduled));
    }

    auto marked = session;
    marked.finalizing = true;
    // The stored text is used as it stands instead of being written again from the parsed session,
    // since the UPDATE compares text and a different key order or spacing would not match.
    const auto old_text = job.session.value_or("");
    const auto new_text = write_session(marked);
    // An error leaves the row's state unknown, so nothing is sent and the job is postponed. False
    // means the row no longer matches, for instance after a cancel, and the step ends silently.
    // The finish is sent only on true.
    const auto mark = mark_finalizing(*engine.db, job.id, old_text, new_text);
    if (!mark) {
        postpone_job(engine, job.id);
        return;
    }
    if (!*mark) return;
    announce_jobs(engine);

    const auto answer = send_and_read(*engine.client, facebook_form_post(url, token, pairs, engine));
    auto logger = log::get(kFacebookLogTarget);
    if (stopped_at_exit(engine, answer)) return;
    if (!answer) {
        logger->warn("publish: facebook finish failed: {}", answer.error().text);
        // No answer does not prove that the finish never arrived, so the reloaded job keeps its
        // finalizing mark.
        if (auto current = reload_job(engine, job.id, true)) handle_step_error(engine, *current, step_error::Network{});
        return;
    }
    logger->info("publish: facebook finish answered {}: {}", answer->status, answer_log_text(answer->body));
    auto current = reload_job(engine, job.id, true);
    if (!current) return;
    if (!is_success(answer->status)) {
        const auto outcome = graph_error_outcome(answer->status, answer->body);
        // An outcome other than a network one is taken as a refusal, so the mark and its note are
        // withdrawn before the error is handled. For a network outcome both stay, because the
        // video may have been published.
        if (!std::holds_alternative<step_error::Network>(outcome)) {
            auto withdrawn = session;
            withdrawn.finalizing = false;
            current->session = write_session(withdrawn);
            current->note.reset();
        }
        handle_step_error(engine, *current, outcome);
        return;
    }
    const auto body = nlohmann::json::parse(answer->body, nullptr, false);
    const auto success = body.is_object() ? body.find("success") : body.end();
    // Only the JSON value true counts; 1 or "true" do not. A 2xx answer without it leaves open
    // whether the post exists, so the job fails as unknown.
    if (!body.is_object() || success == body.end() || *success != true) {
        fail_job(engine, *current, "finalization_unknown", std::nullopt);
        return;
    }
    if (scheduled)
        facebook_read_back_schedule(engine, *current, token, graph_node_url(target.graph_base(), session.video_id));

    current->video_id = session.video_id;
    current->privacy_status = "public";
    current->bytes_done = current->bytes_total;
    // An unscheduled video still has to be processed, so it is polled from now on until the
    // deadline, both counted from the clock read at the top of this function. A scheduled one is
    // done at once and has its poll times cleared.
    if (!scheduled) {
        current->state = JobState::processing;
        current->poll_until = now_ms + kProcessingDeadlineMs;
        current->next_poll = now_ms;
    } else {
        current->state = JobState::done;
        current->poll_until.reset();
        current->next_poll.reset();
    }
    current->session.reset();
    current->note.reset();
    current->needs_query = false;
    clear_backoff(engine, current->id);
    // The local file goes only after the finished state is saved. If the save fails, the stored
    // job still refers to the file.
    if (save_job(engine, *current)) remove_publish_file(*engine.db, current->file);
    if (const auto* found = find_target(engine.targets, current->target))
        send(engine, signal::Notice{found->success_notice(*current)});
}

}  // namespace

// "facebook:123" gives "123". The result is a view into the argument, so the account id's text
// must outlive it. The digits are not checked here; upload does that before using the id in a URL.
std::string_view facebook_page_id(std::string_view account_id) {
    return account_id.starts_with(kPagePrefix) ? account_id.substr(kPagePrefix.size()) : std::string_view();
}

std::string_view facebook_media(const PublishJob& job) { return job.mime.starts_with("image/") ? "photo" : "video"; }

std::optional<FacebookSession> parse_session(std::string_view text) {
    bool doubled = false;
    std::set<std::string> keys;
    // The parser folds repeated keys into one, so duplicates must be caught while it runs. Depth 1
    // is the outermost object; repeated keys inside nested values are ignored. Returning true
    // keeps every element.
    auto watch = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::key && depth == 1 && !keys.insert(parsed.get<std::string>()).second)
            doubled = true;
        return true;
    };
    const auto value = nlohmann::json::parse(text, watch, false);
    if (doubled || !value.is_object()) return std::nullopt;
    const auto video = value.find("video_id");
    const auto upload = value.find("upload_session_id");
    const auto start = value.find("start");
    const auto end = value.find("end");
    const auto finalizing = value.find("finalizing");
    if (video == value.end() || upload == value.end() || start == value.end() || end == value.end())
        return std::nullopt;
    if (!is_digit_id(*video) || !is_digit_id(*upload)) return std::nullopt;
    if (!start->is_number_integer() || !end->is_number_integer()) return std::nullopt;
    // The parser stores non-negative integers as unsigned, so only a signed value can be negative.
    // Without this test -1 would be read as 18446744073709551615 by the unsigned conversion below.
    if (start->is_number_integer() && !start->is_number_unsigned() && start->get<std::int64_t>() < 0)
        return std::nullopt;
    if (end->is_number_integer() && !end->is_number_unsigned() && end->get<std::int64_t>() < 0) return std::nullopt;
    if (finalizing != value.end() && !finalizing->is_boolean()) return std::nullopt;
    FacebookSession session{video->get<std::string>(), upload->get<std::string>(), start->get<std::uint64_t>(),
                            end->get<std::uint64_t>(), finalizing != value.end() && finalizing->get<bool>()};
    // Equal offsets are valid: they are how a session looks when no bytes are left to send.
    if (session.start > session.end) return std::nullopt;
    return session;
}

// ordered_json keeps the insertion order, so equal sessions give identical text.
std::string write_session(const FacebookSession& session) {
    nlohmann::ordered_json out;
    out["video_id"] = session.video_id;
    out["upload_session_id"] = session.upload_session_id;
    out["start"] = session.start;
    out["end"] = session.end;
    out["finalizing"] = session.finalizing;
    return out.dump();
}

// Both ids must be JSON strings, so an answer with numeric ids is refused. Their digits and the
// offsets are checked by read_upload_offsets.
std::optional<FacebookSession> read_start_answer(std::string_view body, std::uint64_t file_size) {
    const auto answer = nlohmann::json::parse(body, nullptr, false);
    if (!answer.is_object()) return std::nullopt;
    const auto video = answer.find("video_id");
    const auto upload = answer.find("upload_session_id");
    if (video == answer.end() || upload == answer.end() || !video->is_string() || !upload->is_string())
        return std::nullopt;
    return read_upload_offsets(video->get<std::string>(), upload->get<std::string>(), answer, file_size);
}

// The bound on end keeps a transfer from reading past the file. For a file of 1,000 bytes, 0 to
// 500 and 1,000 to 1,000 are accepted, while 600 to 500 and 0 to 1,001 are not. The result is
// always unmarked.
std::optional<FacebookSession> read_upload_offsets(std::string_view video_id, std::string_view upload_session_id,
                                                   const nlohmann::json& value, std::uint64_t file_size) {
    if (!value.is_object() || !is_facebook_id(video_id) || !is_facebook_id(upload_session_id)) return std::nullopt;
    const auto start_at = value.find("start_offset");
    const auto end_at = value.find("end_offset");
    if (start_at == value.end() || end_at == value.end()) return std::nullopt;
    const auto start = json_count(*start_at);
    const auto end = json_count(*end_at);
    if (!start || !end || *start > *end || *end > file_size) return std::nullopt;
    return FacebookSession{std::string(video_id), std::string(upload_session_id), *start, *end, false};
}

// The ids come from the current session because only the offsets are taken from the error. An
// empty result sends the caller on to ordinary error handling.
std::optional<FacebookSession> read_resume_offsets(std::string_view body, const FacebookSession& current,
                                                   std::uint64_t file_size) {
    const auto record = read_graph_error(body);
    if (!record || record->subcode != kResumeSubcode) return std::nullopt;
    // The raw member again: a value that is neither an object nor a JSON text carries no offsets.
    if (!record->data) return std::nullopt;
    return read_upload_offsets(current.video_id, current.upload_session_id, *record->data, file_size);
}

// Other characters are dropped so that the boundary can stand unquoted in the Content-Type header:
// "ab-12_c" gives "vestrolux-ab12c".
std::string facebook_boundary(std::string_view job_id) {
    std::string boundary = "vestrolux-";
    for (const char c : job_id) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (alnum) boundary.push_back(c);
    }
    return boundary;
}

// Name and value are inserted without escaping, so a name must not contain quotes or line breaks
// and a value must not contain the boundary line. transfer_phase passes fixed names, digit ids and
// decimal offsets.
std::string multipart_text_part(std::string_view boundary, std::string_view name, std::string_view value) {
    return fmt::format("--{}\r\nContent-Disposition: form-data; name=\"{}\"\r\n\r\n{}\r\n", boundary, name, value);
}

// The division rounds down. A body of 10,485,760 bytes gets 640 seconds, while one of 4,915,200
// bytes sits exactly at the 300-second floor.
std::chrono::seconds body_time_out(std::uint64_t length) {
    return std::chrono::seconds(std::max<std::uint64_t>(300, length / 16'384));
}

Result<bool> mark_finalizing(PublishDb& db, std::string_view job_id, std::string_view old_session,
                             std::string_view new_session) {
    return run_update(db, kMarkFinalizing, [&](sqlite::Statement& s) -> Result<void> {
        VX_TRY_VOID(s.bind(1, job_id));
        VX_TRY_VOID(s.bind(2, old_session));
        VX_TRY_VOID(s.bind(3, new_session));
        return s.bind(4, db.wall());
    });
}

// False means that the job is already marked or has left the upload states, so the caller does not
// own the right to post.
Result<bool> mark_photo_finalizing(PublishDb& db, std::string_view job_id, std::string_view session) {
    return run_update(db, kMarkPhotoFinalizing, [&](sqlite::Statement& s) -> Result<void> {
        VX_TRY_VOID(s.bind(1, job_id));
        VX_TRY_VOID(s.bind(2, session));
        return s.bind(3, db.wall());
    });
}

Result<bool> update_bytes_done(PublishDb& db, std::string_view job_id, std::uint64_t bytes_done) {
    return run_update(db, kUpdateBytesDone, [&](sqlite::Statement& s) -> Result<void> {
        VX_TRY_VOID(s.bind(1, job_id));
        // SQLite integers are signed 64-bit, so a larger count is capped instead of turning
        // negative in the cast.
        VX_TRY_VOID(s.bind(2, static_cast<std::int64_t>(std::min<std::uint64_t>(bytes_done, INT64_MAX))));
        return s.bind(3, db.wall());
    });
}

// Indexing creates the entry if the job has none yet; otherwise only retry_at changes.
void postpone_job(PublishEngine& engine, std::string_view job_id) {
    const auto now = engine.monotonic();
    std::lock_guard guard(engine.backoff_lock);
    engine.backoff[std::string(job_id)].retry_at = now + engine.settings.retry_max;
}

// The starting percentage comes from the resumed offset, so 250 of 1,000 starts at 25 and nothing
// is written until it changes. The multiplication is done in 128 bits because a large size times
// 100 could overflow 64, and the min keeps the result within 100.
TransferProgress::TransferProgress(PublishEngine& engine, std::string job_id, std::uint64_t base, std::uint64_t total)
    : engine_(engine),
      job_id_(std::move(job_id)),
      base_(base),
      total_(total),
      last_percent_(
          total == 0 ? 0
                     : static_cast<std::uint8_t>(static_cast<unsigned __int128>(std::min(base, total)) * 100 / total)),
      next_turn_(std::chrono::steady_clock::now() + 500ms) {}

// Calls inside the 500 ms window return true without touching the database. Outside it, the job's
// state is checked even when the percentage has not moved, so a cancel is noticed during a slow
// transfer too.
bool TransferProgress::turn(std::uint64_t sent) {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_turn_) return true;
    next_turn_ = now + 500ms;
    if (!reload_job(engine_, job_id_, true)) return false;
    // Progress counts from the start of the file: base 600 and 250 sent of 1,000 gives 850, or 85
    // percent.
    const auto reached = std::min(total_, base_ + sent);
    const auto percent = total_ == 0
                             ? std::uint8_t{0}
                             : static_cast<std::uint8_t>(static_cast<unsigned __int128>(reached) * 100 / total_);
    if (percent == last_percent_) return true;
    const auto written = update_bytes_done(*engine_.db, job_id_, reached);
    // The percentage is remembered only after the row was written, so a failed write is tried
    // again on a later turn. The transfer goes on either way, since progress is only for display.
    if (written && *written) {
        last_percent_ = percent;
        announce_jobs(engine_);
    }
    return true;
}

// Picks the phase for this pass. The grant and the Page id are checked first because each request
// needs the token and the id is part of the URL.
void FacebookTarget::upload(PublishEngine& engine, PublishJob job) const {
    const auto grant = engine.accounts ? engine.accounts->facebook_grant(job.account_id) : std::nullopt;
    if (!grant) {
        handle_step_error(engine, job, step_error::Failed{"reconnect", std::nullopt});
        return;
    }
    const auto page = facebook_page_id(job.account_id);
    if (!is_facebook_id(page)) {
        fail_job(engine, job, "bad_session", std::nullopt);
        return;
    }
    // Photo jobs leave here, before the session is parsed, so their session text does not have to
    // follow the video format.
    if (job.mime.starts_with("image/")) {
        facebook_post_photo(*this, engine, *grant, page, std::move(job));
        return;
    }
    const auto url = graph_edge_url(graph_video_base_, page, "videos");
    if (!job.session) {
        start_phase(*this, engine, job, url, grant->page_token);
        return;
    }
    const auto session = parse_session(*job.session);
    if (!session) {
        fail_job(engine, job, "bad_session", std::nullopt);
        return;
    }
    // For a file of 1,000 bytes, 0 to 500 transfers, 1,000 to 1,000 finishes, and 500 to 500
    // fails, because the server asks for nothing more although the file is incomplete.
    if (session->start < session->end) transfer_phase(engine, job, *session, url, grant->page_token);
    else if (session->end == job.bytes_total)
        finish_phase(*this, engine, std::move(job), *session, url, grant->page_token);
    else fail_job(engine, job, "bad_session", std::nullopt);
}

}  // namespace vx::publish
