/*
 * Takes a publish job through a resumable upload and then through processing, against the origin
 * the test options name. Each call of the upload method makes one step, chosen from the job's
 * stored fields: open a session, ask how much is held, or send one range. After the exchange the
 * job is read again, and the outcome goes into that fresh copy; a job that has left the expected
 * state meanwhile is left alone. An answer naming the new video moves the job to processing, where
 * polling takes over until it is done, failed or out of time. Refusals in both phases become step
 * errors through one shared mapping.
 */
#include "desktop/tests/publish/support/test_target.hpp"

#include <sys/stat.h>

#include <array>
#include <charconv>

#include <nlohmann/json.hpp>

#include "common/url/url.hpp"
#include "desktop/src/publish/engine_steps.hpp"
#include "desktop/src/publish/tokens.hpp"

namespace vx::publish::testing {
namespace {

namespace http = platform::http;

// Two hours in milliseconds, counted from the moment the upload completes.
constexpr std::int64_t kProcessingDeadlineMs = 7'200'000;

struct StatusRow {
    std::uint16_t status;
    StepError error;
};

// A status without a row, such as 400 or a 403 with no known reason, ends as "refused" in the
// lookup below.
const std::array<StatusRow, 8> kStatusErrors = {{
    {401, step_error::Unauthorised{}},
    {404, step_error::SessionLost{}},
    {408, step_error::Network{}},
    {429, step_error::Network{}},
    {500, step_error::Network{}},
    {502, step_error::Network{}},
    {503, step_error::Network{}},
    {504, step_error::Network{}},
}};

// Matched before the status, because one status can carry different reasons: a 403 with
// "quotaExceeded" fails the job as "quota_api", while a 403 with "rateLimitExceeded" counts as a
// network error.
struct ReasonRow {
    std::string_view reason;
    std::string_view kind;  // empty: passing
};

constexpr std::array<ReasonRow, 5> kReasonErrors = {{
    {"quotaExceeded", "quota_api"},
    {"dailyLimitExceeded", "quota_api"},
    {"uploadLimitExceeded", "quota_uploads"},
    {"rateLimitExceeded", ""},
    {"userRateLimitExceeded", ""},
}};

// The first `error.errors[].reason` of an error answer.
std::string first_reason(std::string_view body) {
    // With exceptions turned off, a body that is not JSON parses to a discarded value, which fails
    // the object check and gives an empty reason.
    const auto answer = nlohmann::json::parse(body, nullptr, false);
    if (!answer.is_object()) return {};
    const auto error = answer.find("error");
    if (error == answer.end() || !error->is_object()) return {};
    const auto errors = error->find("errors");
    if (errors == error->end() || !errors->is_array() || errors->empty()) return {};
    const auto& first = errors->front();
    // The key is checked before it is read, since `[]` on a const object must not be given a
    // missing key.
    if (!first.is_object() || !first.contains("reason") || !first["reason"].is_string()) return {};
    return first["reason"].get<std::string>();
}

// The `Range` of a 308 answer ("bytes=0-<last>") as the next offset; anything else starts over.
std::uint64_t range_end(const HttpAnswer& answer) {
    // "bytes=0-99" gives 100, as the last byte is inclusive. A missing header, trailing characters
    // or a number too large for 64 bits gives 0.
    const auto range = answer.header("Range");
    if (!range || !range->starts_with("bytes=0-")) return 0;
    const auto digits = range->substr(8);
    std::uint64_t last = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), last);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || last == UINT64_MAX) return 0;
    return last + 1;
}

// The job as stored now, when it is still one the upload may change.
std::optional<PublishJob> reload(PublishEngine& engine, const std::string& id, bool uploading) {
    auto loaded = load_job(*engine.db, id);
    // Covers both a load that failed and a job that is no longer there.
    if (!loaded || !*loaded) return std::nullopt;
    const auto state = (**loaded).state;
    if (uploading ? !is_uploading_state(state) : state != JobState::processing) return std::nullopt;
    return std::move(*loaded);
}

// Uses lstat, so a symbolic link is not followed and does not count as a regular file. An `end` of
// 0 asks only whether the file exists.
bool file_holds(const std::filesystem::path& path, std::uint64_t end) {
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           static_cast<std::uint64_t>(info.st_size) >= end;
}

}  // namespace

StepError test_step_error(std::uint16_t status, std::string_view body) {
    const auto reason = first_reason(body);
    for (const auto& row : kReasonErrors) {
        if (row.reason != reason) continue;
        if (row.kind.empty()) return step_error::Network{};
        return step_error::Failed{std::string(row.kind), std::nullopt};
    }
    for (const auto& row : kStatusErrors)
        if (row.status == status) return row.error;
    return step_error::Failed{"refused", std::nullopt};
}

TestTarget::TestTarget(std::string api_origin, std::string token_url)
    : api_(std::move(api_origin), std::move(token_url)) {}

void TestTarget::upload(PublishEngine& engine, PublishJob job) const {
    auto token = refresh_access_token(token_context(engine), job.account_id);
    if (!token) {
        // The refresh takes time, so the error is applied to the job as it stands now, and dropped
        // if the job is no longer uploading.
        if (auto current = reload(engine, job.id, true)) handle_step_error(engine, *current, token.error());
        return;
    }
    const auto path = engine.db->folder / job.file;
    if (!check_publish_file_name(job.file) || !file_holds(path, 0)) {
        fail_job(engine, job, "file_gone", std::nullopt);
        return;
    }

    enum class Sent { session, query, chunk } sent = Sent::chunk;
    http::OutgoingRequest request;
    request.headers = {{"Authorization", "Bearer " + *token}};
    // A pointer to the engine's own flag, so setting it can cut short a request already under way.
    request.cancelled = &engine.abort_transfers;
    const auto total = std::to_string(job.bytes_total);
    if (!job.session) {
        sent = Sent::session;
        request.method = "POST";
        request.url = api_.api_base() + "/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status";
        request.headers.emplace_back("Content-Type", "application/json; charset=UTF-8");
        request.headers.emplace_back("X-Upload-Content-Type", job.mime);
        request.headers.emplace_back("X-Upload-Content-Length", total);
        request.body = {job.request};
    } else if (job.needs_query || job.bytes_done >= job.bytes_total) {
        sent = Sent::query;
        request.method = "PUT";
        request.url = *job.session;
        request.headers.emplace_back("Content-Range", "bytes */" + total);
    } else {
        // The branch above leaves bytes_done below bytes_total, so the subtraction cannot wrap.
        // With a chunk size of 8, 16 of 20 bytes done gives a length of 4 and the header "bytes
        // 16-19/20".
        const auto length = std::min(engine.settings.chunk_size, job.bytes_total - job.bytes_done);
        if (!file_holds(path, job.bytes_done + length)) {
            fail_job(engine, job, "file_gone", std::nullopt);
            return;
        }
        request.method = "PUT";
        request.url = *job.session;
        request.headers.emplace_back("Content-Range", "bytes " + std::to_string(job.bytes_done) + "-" +
                                                          std::to_string(job.bytes_done + length - 1) + "/" + total);
        request.body = {http::FileRange{path, job.bytes_done, length}};
    }

    const auto answer = send_authorised(*engine.client, std::move(request));
    auto current = reload(engine, job.id, true);
    if (!current) return;
    if (!answer) {
        // Cut short at exit: nothing is recorded, the next start's sweep resumes the job.
        if (answer.error().kind == http::SendErrorKind::cancelled) return;
        handle_step_error(engine, *current, step_error::Network{});
        return;
    }
    if (sent == Sent::session) {
        const auto location = answer->header("Location");
        // Later PUTs carry the bearer token to this address, so it is accepted only under the
        // platform's own upload path.
        if (answer->status != 200 || !location || !location->starts_with(api_.api_base() + "/upload/")) {
            auto error = answer->status == 200 ? StepError{step_error::Failed{"bad_session", std::nullopt}}
                                               : test_step_error(answer->status, answer->body);
            // A 404 maps to a lost session, but here none has been opened yet, so it becomes a
            // plain refusal.
            if (std::holds_alternative<step_error::SessionLost>(error)) error = step_error::Failed{"refused", {}};
            handle_step_error(engine, *current, error);
            return;
        }
        current->session = std::string(*location);
        current->bytes_done = 0;
        current->needs_query = false;
        note_progress(engine, *current);
        save_job(engine, *current);
        return;
    }
    if (answer->status == 308) {
        // Capped at the total: for a 100-byte file, "bytes=0-149" would give 150 and is stored as
        // 100, which makes the next step a query. The platform's count replaces ours even when it
        // is lower.
        current->bytes_done = std::min(job.bytes_total, range_end(*answer));
        current->needs_query = false;
        // A query only reports what was already held, so it is not noted as progress.
        if (sent == Sent::chunk) note_progress(engine, *current);
        save_job(engine, *current);
        return;
    }
    if (answer->status != 200 && answer->status != 201) {
        handle_step_error(engine, *current, test_step_error(answer->status, answer->body));
        return;
    }
    const auto body = nlohmann::json::parse(answer->body, nullptr, false);
    if (!body.is_object() || !body.contains("id") || !body["id"].is_string()) {
        fail_job(engine, *current, "refused", "the platform did not say which video it made");
        return;
    }
    remove_publish_file(*engine.db, current->file);
    const auto now = engine.db->wall();
    current->video_id = body["id"].get<std::string>();
    if (const auto status = body.find("status"); status != body.end() && status->is_object()) {
        if (auto privacy = status->find("privacyStatus"); privacy != status->end() && privacy->is_string())
            current->privacy_status = privacy->get<std::string>();
    }
    current->bytes_done = current->bytes_total;
    current->session.reset();
    current->needs_query = false;
    current->state = JobState::processing;
    // Kept as a wall-clock time in the job, from which polling also works out when processing
    // began.
    current->poll_until = now + kProcessingDeadlineMs;
    current->next_poll = now + poll_interval(engine, 0).count();
    clear_backoff(engine, current->id);
    // The notice goes out only if the new state was saved, and already at this point, before
    // processing has finished.
    if (save_job(engine, *current)) send(engine, signal::Notice{success_notice(*current)});
}

void TestTarget::poll(PublishEngine& engine, PublishJob job) const {
    const auto url =
        api_.api_base() + "/youtube/v3/videos?part=processingDetails&id=" + url::form_encode(job.video_id.value_or(""));
    auto answer = authorised_request(token_context(engine), job.account_id, url);
    auto current = reload(engine, job.id, false);
    if (!current) return;
    if (!answer) {
        handle_step_error(engine, *current, answer.error());
        return;
    }
    if (answer->status != 200) {
        handle_step_error(engine, *current, test_step_error(answer->status, answer->body));
        return;
    }
    const auto body = nlohmann::json::parse(answer->body, nullptr, false);
    // Stays empty when any level of the answer is missing; that, like an unfamiliar status, is
    // treated as still processing.
    std::string status;
    if (body.is_object() && body.contains("items") && body["items"].is_array() && !body["items"].empty()) {
        const auto& item = body["items"].front();
        if (item.is_object() && item.contains("processingDetails") && item["processingDetails"].is_object()) {
            const auto& details = item["processingDetails"];
            if (details.contains("processingStatus") && details["processingStatus"].is_string())
                status = details["processingStatus"].get<std::string>();
        }
    }
    clear_backoff(engine, current->id);
    if (status == "succeeded") {
        current->state = JobState::done;
        current->next_poll.reset();
        save_job(engine, *current);
        return;
    }
    if (status == "failed") {
        fail_job(engine, *current, "processing", std::nullopt);
        return;
    }
    const auto now = engine.db->wall();
    // The start is derived from the deadline: a poll_until of 9,200,000 means it began at
    // 2,000,000. With no deadline stored, the start equals now, so the elapsed time is 0 and the
    // check below cannot fire.
    const auto began = current->poll_until.value_or(now + kProcessingDeadlineMs) - kProcessingDeadlineMs;
    if (now >= current->poll_until.value_or(now + 1)) {
        finish_still_processing(engine, *current);
        return;
    }
    current->next_poll = now + poll_interval(engine, now - began).count();
    save_job(engine, *current);
}

notify::Notice TestTarget::success_notice(const PublishJob& job) const {
    return {.title = "Published", .body = job.title};
}

std::optional<notify::Notice> TestTarget::failure_notice(const PublishJob& job) const {
    return notify::Notice{.title = "Publishing failed", .body = job.title, .tone = notify::Tone::failed};
}

void use_test_target(PublishTestOptions& options) {
    // Both strings are copied into the closure, so targets built later do not read the options
    // again.
    options.targets = [api = options.youtube_api_origin.value_or(""), token = options.token_url.value_or("")] {
        Targets targets;
        targets.push_back(std::make_unique<TestTarget>(api, token));
        return targets;
    };
}

}  // namespace vx::publish::testing
