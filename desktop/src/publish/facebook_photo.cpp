// A picture to a Facebook Page: posted at once by one multipart request, or for a scheduled post
// uploaded unpublished first and attached to a scheduled feed post on the next pass. A publishing
// request's last bytes leave only after the job is marked "finalizing", so a photo is never posted
// twice: a job still marked on its next step fails with "finalization_unknown".
#include <fmt/format.h>

#include "common/log/log.hpp"
#include "common/url/url.hpp"
#include "desktop/src/publish/accounts.hpp"
#include "desktop/src/publish/engine_steps.hpp"
#include "desktop/src/publish/facebook_graph.hpp"
#include "desktop/src/publish/facebook_video.hpp"
#include "desktop/src/publish/staged.hpp"
#include "desktop/src/publish/target_checks.hpp"
#include "desktop/src/publish/time_texts.hpp"
#include "desktop/src/publish/tokens.hpp"

namespace vx::publish {
namespace {

namespace http = platform::http;

constexpr std::uint64_t kLargestPhoto = 30'000'000;
constexpr std::int64_t kEarliestPost = 600;
// Has no media_fbid, so stored_photo_id finds nothing to post with in it.
constexpr std::string_view kImmediateFinalizing = R"({"photo":true,"finalizing":true})";

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// An unreadable request or a caption that is not text gives an empty caption; the post goes out
// without words rather than failing.
std::string caption_of(const PublishJob& job) {
    const auto request = nlohmann::json::parse(job.request, nullptr, false);
    if (!request.is_object()) return {};
    const auto caption = request.find("caption");
    return caption != request.end() && caption->is_string() ? caption->get<std::string>() : std::string();
}

// The photo id a scheduled photo's session keeps, when it is one to post with.
std::optional<std::string> stored_photo_id(const std::optional<std::string>& session) {
    // Whenever this gives nothing, facebook_post_photo uploads the picture again, so a damaged
    // session costs an upload, not the job.
    if (!session) return std::nullopt;
    const auto value = nlohmann::json::parse(*session, nullptr, false);
    if (!value.is_object()) return std::nullopt;
    const auto id = value.find("media_fbid");
    const auto photo = value.find("photo");
    const auto finalizing = value.find("finalizing");
    if (id == value.end() || !id->is_string() || !is_facebook_id(id->get<std::string>())) return std::nullopt;
    if (photo == value.end() || *photo != true) return std::nullopt;
    // A session already marked belongs to a feed post that may have gone out, so its photo is not
    // offered for a second one.
    if (finalizing != value.end() && *finalizing == true) return std::nullopt;
    return id->get<std::string>();
}

// Written for stored_photo_id: id 123 gives {"media_fbid":"123","photo":true}, which it accepts;
// with the mark, {"finalizing":true,"media_fbid":"123","photo":true}, which it turns down.
std::string photo_session(std::string_view photo_id, bool finalizing) {
    nlohmann::json session;  // keys in ascending order
    if (finalizing) session["finalizing"] = true;
    session["media_fbid"] = photo_id;
    session["photo"] = true;
    return session.dump();
}

// An answer's "id" when it is a text of 1 to 32 digits.
std::optional<std::string> photo_id_of(std::string_view body) {
    const auto answer = nlohmann::json::parse(body, nullptr, false);
    if (!answer.is_object()) return std::nullopt;
    const auto id = answer.find("id");
    if (id == answer.end() || !id->is_string() || !is_facebook_id(id->get<std::string>())) return std::nullopt;
    return id->get<std::string>();
}

// A feed post's id: digits, "_", digits (split at the first "_").
std::optional<std::string> post_id_of(std::string_view body) {
    const auto answer = nlohmann::json::parse(body, nullptr, false);
    if (!answer.is_object()) return std::nullopt;
    const auto id = answer.find("id");
    if (id == answer.end() || !id->is_string()) return std::nullopt;
    const std::string_view text = id->get_ref<const std::string&>();
    const auto split = text.find('_');
    // "12_34" passes as 12 and 34. "12_34_5" splits into 12 and 34_5, and the second part is
    // refused because it is not all digits.
    if (split == std::string_view::npos || !is_facebook_id(text.substr(0, split)) ||
        !is_facebook_id(text.substr(split + 1)))
        return std::nullopt;
    return std::string(text);
}

StepError photo_outcome(std::uint16_t status, std::string_view body) {
    auto outcome = graph_error_outcome(status, body);
    // A photo has no upload session to lose: a 404 is a refusal.
    if (std::holds_alternative<step_error::SessionLost>(outcome)) outcome = step_error::Failed{"refused", std::nullopt};
    return outcome;
}

void complete_photo_job(PublishEngine& engine, PublishJob& job, const std::string& photo_id) {
    // Holds the photo's id for a scheduled post too, not the id of the feed post.
    job.video_id = photo_id;
    job.privacy_status.reset();
    job.bytes_done = job.bytes_total;
    job.state = JobState::done;
    job.session.reset();
    job.note.reset();
    job.needs_query = false;
    job.next_poll.reset();
    clear_backoff(engine, job.id);
    save_job(engine, job);
    // The staged file goes only after the database itself reports the job as done: had the save
    // failed, a job still open would lose its picture.
    if (auto stored = load_job(*engine.db, job.id); stored && *stored && (**stored).state == JobState::done)
        remove_publish_file(*engine.db, job.file);
    if (const auto* target = find_target(engine.targets, job.target))
        send(engine, signal::Notice{target->success_notice(job)});
}

void schedule_photo_post(const FacebookTarget& target, PublishEngine& engine, const FacebookGrant& grant,
                         std::string_view page_id, PublishJob& job, const std::string& photo_id) {
    const auto at = job.publish_at ? parse_rfc3339(*job.publish_at) : std::nullopt;
    if (!at) {
        fail_job(engine, job, "bad_session", std::nullopt);
        return;
    }
    // wall() is in milliseconds, the time asked in seconds. With wall() at 1,000,000,000 the clock
    // stands at 1,000,000 s: a post for 1,000,600 passes, one for 1,000,599 fails.
    if (*at - engine.db->wall() / 1000 < kEarliestPost) {
        fail_job(engine, job, "schedule_passed", std::nullopt);
        return;
    }
    const nlohmann::json attached = nlohmann::json::array({{{"media_fbid", photo_id}}});
    const url::FormPairs pairs = {{"message", caption_of(job)},
                                  {"attached_media", attached.dump()},
                                  {"published", "false"},
                                  {"scheduled_publish_time", std::to_string(*at)}};
    // Kept for a refusal: the mark below replaces the stored session, and restoring this one lets
    // a retry attach the photo already uploaded.
    const auto old_session = job.session;
    const auto marked = mark_photo_finalizing(*engine.db, job.id, photo_session(photo_id, true));
    // A database that cannot take the mark would otherwise be asked again at once, pass after pass.
    if (!marked) postpone_job(engine, job.id);
    // No mark, no request. A value of false means the job was not marked, so it is left as it
    // stands.
    if (!marked || !*marked) return;
    announce_jobs(engine);

    const auto answer = send_and_read(
        *engine.client,
        facebook_form_post(graph_edge_url(target.graph_base(), page_id, "feed"), grant.page_token, pairs, engine));
    auto logger = log::get(kFacebookLogTarget);
    // Saves nothing, so the mark stays in the database and the next step fails the job instead of
    // posting again.
    if (stopped_at_exit(engine, answer)) return;
    if (!answer) logger->warn("publish: facebook scheduled photo post failed: {}", answer.error().text);
    else
        logger->info("publish: facebook scheduled photo post answered {}: {}", answer->status,
                     answer_log_text(answer->body));
    auto current = reload_job(engine, job.id, true);
    if (!current) return;
    // Facebook may have created the post even though no answer came; a retry could post twice.
    if (!answer) {
        fail_job(engine, *current, "finalization_unknown", std::nullopt);
        return;
    }
    if (is_success(answer->status)) {
        const auto post = post_id_of(answer->body);
        if (!post) {
            fail_job(engine, *current, "finalization_unknown", std::nullopt);
            return;
        }
        // Comes before complete_photo_job, which saves the job: the time read back would otherwise
        // not be stored.
        facebook_read_back_schedule(engine, *current, grant.page_token,
                                    graph_node_url(target.graph_base(), url::form_encode(*post)));
        complete_photo_job(engine, *current, photo_id);
        return;
    }
    // An answered refusal counts as not posted, so the mark is taken back. Left in place, the note
    // would make the next step fail with finalization_unknown.
    current->session = old_session;
    current->note.reset();
    handle_step_error(engine, *current, photo_outcome(answer->status, answer->body));
}

}  // namespace

void facebook_post_photo(const FacebookTarget& target, PublishEngine& engine, const FacebookGrant& grant,
                         std::string_view page_id, PublishJob job) {
    if (job.note == "finalizing") {
        fail_job(engine, job, "finalization_unknown", std::nullopt);
        return;
    }
    const bool scheduled = job.publish_at.has_value();
    if (scheduled) {
        // The first pass finds no id and uploads; a later pass finds the id that upload saved and
        // only creates the feed post.
        if (const auto photo_id = stored_photo_id(job.session)) {
            schedule_photo_post(target, engine, grant, page_id, job, *photo_id);
            return;
        }
    }
    const auto path = engine.db->folder / job.file;
    const auto size = check_publish_file_name(job.file) ? staged_size(engine.db->folder, job.file) : std::nullopt;
    if (!size) {
        fail_job(engine, job, "file_gone", std::nullopt);
        return;
    }
    if (*size > kLargestPhoto) {
        fail_job(engine, job, "rejected", "too large");
        return;
    }

    const auto boundary = facebook_boundary(job.id);
    std::string head;
    // The upload stays unpublished and carries no caption; schedule_photo_post sends the caption
    // as the feed post's message.
    if (scheduled)
        head = multipart_text_part(boundary, "published", "false") + multipart_text_part(boundary, "temporary", "true");
    else
        head = multipart_text_part(boundary, "caption", caption_of(job)) +
               multipart_text_part(boundary, "published", "true");
    // Must end the head: the empty line closes the part's headers and the file's bytes follow
    // directly.
    head += fmt::format(
        "--{}\r\nContent-Disposition: form-data; name=\"source\"; filename=\"{}\"\r\n" "Content-Type: {}\r\n\r\n",
        boundary, job.mime == "image/jpeg" ? "photo.jpg" : "photo.png", job.mime);
    const std::string tail = fmt::format("\r\n--{}--\r\n", boundary);

    http::OutgoingRequest request;
    request.method = "POST";
    request.url = graph_edge_url(target.graph_base(), page_id, "photos");
    with_bearer(request, grant.page_token);
    request.body.emplace_back(head);
    // Ranges follow one another and the last one is shortened: with pieces of 4 bytes, a file of
    // 10 gives 0+4, 4+4 and 8+2.
    for (std::uint64_t at = 0; at < *size; at += kFacebookPieceBytes)
        request.body.emplace_back(http::FileRange{path, at, std::min(kFacebookPieceBytes, *size - at)});
    request.body.emplace_back(tail);
    request.headers.emplace_back("content-type", "multipart/form-data; boundary=" + boundary);
    request.headers.emplace_back("content-length", std::to_string(http::body_size(request.body)));
    request.timeout = body_time_out(*size);
    request.cancelled = &engine.abort_transfers;
    if (!scheduled) {
        // The last bytes publish the photo: they go only once the job is marked, and never after a
        // cancel won the race.
        const auto tail_index = request.body.size() - 1;
        // Asked with the index of a piece before it goes out. The body is head, file ranges, tail,
        // so three ranges make five pieces and the tail has index 4; earlier pieces pass without a
        // mark, and a connection lost among them can be retried. `job` is captured by reference
        // and must outlive the request.
        request.before_piece = [&engine, &job, tail_index](std::size_t index) -> std::optional<std::string> {
            if (index != tail_index) return std::nullopt;
            const auto marked = mark_photo_finalizing(*engine.db, job.id, kImmediateFinalizing);
            if (marked && *marked) return std::nullopt;
            return "stopped before the last bytes";
        };
    }
    TransferProgress progress(engine, job.id, 0, *size);
    bool reporter_ended = false;
    const auto head_bytes = head.size();
    // `sent` counts the whole body, the progress only the picture. With a head of 300 bytes and a
    // file of 1000, 200 sent gives 0, 800 gives 500 and 1310 gives 1000.
    request.on_progress = [&](std::uint64_t sent) {
        const auto file_bytes = sent > head_bytes ? std::min<std::uint64_t>(sent - head_bytes, *size) : 0;
        if (progress.turn(file_bytes)) return true;
        // Tells a transfer ended by the reporter from a network failure, so that no retry is
        // arranged for it below.
        reporter_ended = true;
        return false;
    };

    const auto answer = send_and_read(*engine.client, std::move(request));
    auto logger = log::get(kFacebookLogTarget);
    if (!answer) logger->warn("publish: facebook photo of {} bytes failed: {}", *size, answer.error().text);
    else
        logger->info("publish: facebook photo of {} bytes answered {}: {}", *size, answer->status,
                     answer_log_text(answer->body));
    if (reporter_ended || stopped_at_exit(engine, answer)) return;
    auto current = reload_job(engine, job.id, true);
    if (!current) return;
    if (!answer) {
        // The note tells whether the tail was let go: marked, the photo may be online and a retry
        // could double it; unmarked, nothing was published and the step counts as a network
        // failure.
        if (current->note == "finalizing") fail_job(engine, *current, "finalization_unknown", std::nullopt);
        else handle_step_error(engine, *current, step_error::Network{});
        return;
    }
    if (is_success(answer->status)) {
        const auto photo_id = photo_id_of(answer->body);
        if (scheduled) {
            // Nothing has been published at this point, so a missing id is a plain refusal and not
            // finalization_unknown.
            if (!photo_id) {
                fail_job(engine, *current, "refused", std::nullopt);
                return;
            }
            // The job is not done: the saved id sends the next pass to schedule_photo_post.
            current->session = photo_session(*photo_id, false);
            note_progress(engine, *current);
            save_job(engine, *current);
            return;
        }
        if (!photo_id) {
            fail_job(engine, *current, "finalization_unknown", std::nullopt);
            return;
        }
        complete_photo_job(engine, *current, *photo_id);
        return;
    }
    // Drops the mark so a retry is possible; with no session kept, that retry uploads the picture
    // from the start.
    current->session.reset();
    current->note.reset();
    handle_step_error(engine, *current, photo_outcome(answer->status, answer->body));
}

}  // namespace vx::publish
