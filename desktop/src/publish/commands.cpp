/*
 * Carries out what the pages ask of publishing, from staged file to job row to history. Staging
 * writes files into the publish folder under names built from the job id; a start then checks
 * those files and the page's arguments, inserts a queued row and wakes the engine. Cancel and
 * retry change the job, then announce the list and wake the engine again, while discard removes
 * files and row. All commands share one `PublishState`, and the database code here takes the
 * database's lock around its use of the connection. Requests that break a rule are refused as
 * `invalid` failures with a text saying why.
 */
#include "desktop/src/publish/commands.hpp"

#include <array>

#include <fmt/format.h>

#include "common/text/text.hpp"
#include "desktop/src/publish/engine_steps.hpp"
#include "desktop/src/publish/staged.hpp"
#include "desktop/src/publish/youtube_api_queries.hpp"

namespace vx::publish {
namespace {

// Counted in bytes, whereas `kMaxShownChars` counts decoded characters.
constexpr std::size_t kMaxRequestBytes = 65'536;
constexpr std::size_t kMaxShownChars = 200;
constexpr std::size_t kMaxHistoryRows = 50;
constexpr std::size_t kMaxForgetSources = 1'000;

struct Extension {
    std::string_view ext;
    std::string_view mime;
};
// The match is exact: "MP4" or "jpeg" finds no entry. The MIME type stored with a job comes from
// this table, not from the page.
constexpr std::array<Extension, 4> kExtensions = {{
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
}};
constexpr std::array<std::string_view, 2> kThumbnailExtensions = {"jpg", "png"};
// What a publish that was staged but never started can have left, derived from its id.
constexpr std::array<std::string_view, 10> kStagedEndings = {
    "mp4", "webm", "png", "jpg", "thumb.jpg", "thumb.png", "mp4.part", "webm.part", "png.part", "jpg.part"};

// OR IGNORE turns an id that already exists into zero changed rows instead of an error, which
// `insert_job` reads as its answer. The numbered places follow the column list, so a column added
// or moved here means renumbering the binds there.
constexpr const char* kInsertJob =
    "INSERT OR IGNORE INTO jobs (id, target, account_id, file, bytes_total, bytes_done, needs_query, mime, request, "
    "title, session, state, requested_privacy, privacy_status, publish_at, thumb_file, playlist_id, thumb_state, "
    "playlist_state, processing_percent, video_id, error_kind, error_detail, note, created_at, updated_at, "
    "poll_until, next_poll, source, account_name) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
    "?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30)";

CommandFailure invalid(std::string message) { return failure(FailureKind::invalid, std::move(message)); }

// Answers a pointer into the static table, or nullptr for an ending that is not published.
const Extension* find_extension(std::string_view ext) {
    const auto* found = std::ranges::find(kExtensions, ext, &Extension::ext);
    return found == kExtensions.end() ? nullptr : found;
}
bool is_photo(std::string_view ext) { return ext == "png" || ext == "jpg"; }

// Steps by whole decoded characters, so the cut never splits one: from "éa" with a count of 1 come
// the two bytes of "é". Text shorter than the count is returned whole.
std::string first_chars(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t chars = 0; at < text.size() && chars < count; ++chars) at += text::decode_utf8(text, at).length;
    return std::string(text.substr(0, at));
}

// Includes the no-break spaces U+00A0 and U+202F, which JSON itself does not allow as white space.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Looks only at the first character that is not a space. Text led by a no-break space passes here
// and then fails in the JSON parser, so `prepare_start` reports it as a parse failure instead of
// "not an object".
bool begins_object(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto step = text::decode_utf8(text, at);
        if (!is_unicode_space(step.code)) break;
        at += step.length;
    }
    return at < text.size() && text[at] == '{';
}

// ---- reading `job` ----

using Field = std::pair<std::string_view, bool>;  // key, required

// Null counts as absent: an error for a required key, nothing for an optional one. A value of
// another type is an error in both cases.
std::expected<std::optional<std::string>, std::string> read_text(const nlohmann::json& job, std::string_view key,
                                                                 bool required) {
    const auto found = job.find(key);
    if (found == job.end() || found->is_null()) {
        if (required) return std::unexpected(fmt::format("missing field `{}`", key));
        return std::nullopt;
    }
    if (!found->is_string()) return std::unexpected(shape_problem(*found, Arg::text));
    return found->get<std::string>();
}

// ---- bodies ----

Outcome publish_stage(Invocation& in, PublishState& publish) {
    const auto id = visible_header(in, "x-id").value_or("");
    const auto ext = visible_header(in, "x-ext").value_or("");
    const auto mode_text = visible_header(in, "x-mode");
    std::optional<StageMode> mode;
    if (mode_text == "create") mode = StageMode::create;
    else if (mode_text == "append") mode = StageMode::append;
    else if (mode_text == "commit") mode = StageMode::commit;
    // An absent header equals none of the three words, so it is refused here as well.
    if (!mode) return refuse(invalid("unknown x-mode " + quote_optional_for_message(mode_text)));
    if (!in.has_raw_body() && !in.has_null_payload()) return refuse(invalid("publish_stage takes a raw body"));
    // A null payload stands for an empty body, so a commit need not carry bytes.
    const std::string_view body = in.has_raw_body() ? in.body() : std::string_view();
    const std::string final_name = fmt::format("{}.{}", id, ext);
    const auto& folder = publish.engine->db->folder;
    // A create counts from zero; append and commit add to what the part file already holds.
    const std::uint64_t before = *mode == StageMode::create ? 0 : part_size(folder, final_name);
    if (!find_extension(ext))
        return refuse(invalid("publishing takes MP4, WebM, PNG or JPEG, not " + quote_for_message(ext)));
    if (is_photo(ext)) {
        // With append ruled out, a photo's bytes come from the create and the commit alone. The
        // limit applies to their sum: 3 MB created and 1 MB committed is tested as 4 MB.
        if (*mode == StageMode::append) return refuse(invalid("a photo is staged in one create and one commit"));
        if (body.size() + before > kMaxPhotoBytes) return refuse(invalid("that photo is too large to post"));
    }
    VX_TRY_VOID(write_staged_file(folder, final_name, *mode, body));
    return Json(nullptr);
}

// Takes the whole thumbnail in one call, so unlike `publish_stage` it needs a real body and has no
// mode header.
Outcome publish_stage_thumbnail(Invocation& in, PublishState& publish) {
    const auto id = visible_header(in, "x-id").value_or("");
    const auto ext = visible_header(in, "x-ext").value_or("");
    if (std::ranges::find(kThumbnailExtensions, ext) == kThumbnailExtensions.end())
        return refuse(invalid("thumbnails are JPEG or PNG, not " + quote_for_message(ext)));
    if (!in.has_raw_body()) return refuse(invalid("publish_stage_thumbnail takes a raw body"));
    if (in.body().size() > kMaxThumbnailBytes) return refuse(invalid("that thumbnail is too large"));
    const std::string final_name = fmt::format("{}.thumb.{}", id, ext);
    const auto& folder = publish.engine->db->folder;
    // The create opens the file with no content and the commit brings all the bytes, the same two
    // steps a page would take for a photo.
    VX_TRY_VOID(write_staged_file(folder, final_name, StageMode::create, {}));
    VX_TRY_VOID(write_staged_file(folder, final_name, StageMode::commit, in.body()));
    return Json(nullptr);
}

// Answers false when a job with this id is already there. The lock is held until `changes()` has
// been read, because that count belongs to the connection's latest write and another thread's
// statement would replace it.
Result<bool> insert_job(PublishDb& db, const PublishJob& job) {
    std::lock_guard guard(db.lock);
    auto insert = VX_TRY(db.connection.prepare(kInsertJob));
    VX_TRY_VOID(insert.bind(1, job.id));
    VX_TRY_VOID(insert.bind(2, job.target));
    VX_TRY_VOID(insert.bind(3, job.account_id));
    VX_TRY_VOID(insert.bind(4, job.file));
    VX_TRY_VOID(insert.bind(5, static_cast<std::int64_t>(job.bytes_total)));
    // A new job has sent no bytes and has no session to ask about, whatever the passed job says.
    VX_TRY_VOID(insert.bind(6, std::int64_t{0}));
    VX_TRY_VOID(insert.bind(7, std::int64_t{0}));
    VX_TRY_VOID(insert.bind(8, job.mime));
    VX_TRY_VOID(insert.bind(9, job.request));
    VX_TRY_VOID(insert.bind(10, job.title));
    VX_TRY_VOID(insert.bind_null(11));
    VX_TRY_VOID(insert.bind(12, state_word(JobState::queued)));
    VX_TRY_VOID(insert.bind(13, job.requested_privacy));
    VX_TRY_VOID(insert.bind_null(14));
    VX_TRY_VOID(insert.bind_optional(15, job.publish_at));
    VX_TRY_VOID(insert.bind_optional(16, job.thumb_file));
    VX_TRY_VOID(insert.bind_optional(17, job.playlist_id));
    // Columns 18 to 24 run from `thumb_state` to `note`: results that only exist once the job has
    // been worked on.
    for (int column = 18; column <= 24; ++column) VX_TRY_VOID(insert.bind_null(column));
    VX_TRY_VOID(insert.bind(25, job.created_at));
    VX_TRY_VOID(insert.bind(26, job.updated_at));
    VX_TRY_VOID(insert.bind_null(27));
    VX_TRY_VOID(insert.bind_null(28));
    VX_TRY_VOID(insert.bind_optional(29, job.source));
    VX_TRY_VOID(insert.bind_optional(30, job.account_name));
    VX_TRY_VOID(insert.run());
    return db.connection.changes() > 0;
}

// The row must be in the table before the engine is woken, or the engine would find nothing to do.
// `prepare_start` does not look for an existing job, so a repeated id shows only when the insert
// changes no row; nothing is announced then.
Outcome publish_start(Invocation& in, PublishState& publish) {
    auto args = read_start_args(in.value("job"));
    if (!args) return std::unexpected(in.argument_problem("job", args.error()));
    auto& engine = *publish.engine;
    auto job = VX_TRY(prepare_start(*engine.db, *args, engine.db->wall()));
    if (!VX_TRY(insert_job(*engine.db, job)))
        return refuse(invalid(fmt::format("a publish job {} already exists", job.id)));
    send(engine, signal::Usage{"publish_started", job.target, std::nullopt});
    announce_jobs(engine);
    wake_engine(engine);
    return Json(nullptr);
}

// Looks up the job first, so an unknown id is reported as such and not as an unknown target.
Result<std::pair<PublishJob, const PublishTarget*>> job_and_target(PublishEngine& engine, std::string_view id) {
    auto job = VX_TRY(load_job(*engine.db, id));
    if (!job) return std::unexpected(invalid("no such publish job"));
    const auto* target = find_target(engine.targets, job->target);
    if (!target) return std::unexpected(invalid("no such publish target"));
    return std::pair{std::move(*job), target};
}

Outcome publish_cancel(Invocation& in, PublishState& publish) {
    auto& engine = *publish.engine;
    auto [job, target] = VX_TRY(job_and_target(engine, in.text("id")));
    // The target's own reason comes first, as it says more than the general state check after it.
    if (auto busy = target->busy_reason(job)) return refuse(invalid(std::string(*busy)));
    if (!is_uploading_state(job.state)) return refuse(invalid(std::string(target->already_published_text())));
    // The target receives the job already marked cancelled; this body does not store the row
    // itself.
    job.state = JobState::cancelled;
    VX_TRY_VOID(target->cancel(*engine.db, job));
    send(engine, signal::Usage{"publish_cancelled", job.target, std::nullopt});
    clear_backoff(engine, job.id);
    announce_jobs(engine);
    wake_engine(engine);
    return Json(nullptr);
}

Outcome publish_retry(Invocation& in, PublishState& publish) {
    auto& engine = *publish.engine;
    auto loaded = VX_TRY(load_job(*engine.db, in.text("id")));
    if (!loaded) return refuse(invalid("no such publish job"));
    auto job = std::move(*loaded);
    // A failed job that already has a video id is refused too: only an attempt that got no id may
    // be queued again.
    if (job.state != JobState::failed || job.video_id) return refuse(invalid("that job cannot be retried"));
    const auto* target = find_target(engine.targets, job.target);
    if (!target) return refuse(invalid("no such publish target"));
    if (auto refused = target->error_text(job)) return refuse(invalid(std::string(*refused)));
    VX_TRY_VOID(check_publish_file_name(job.file));
    // A retry sends the same staged file again, so it must still be on disk. The name is checked
    // first although it comes from the database, as it is about to be joined to the folder.
    if (!staged_size(engine.db->folder, job.file))
        return refuse(invalid("the prepared file is gone; discard it and publish again"));
    job.state = JobState::queued;
    job.error_kind.reset();
    job.error_detail.reset();
    // An earlier attempt that left a session is queued with this flag set, one that never got a
    // session with it cleared. The session itself is kept.
    job.needs_query = job.session.has_value();
    // The row is stored before the back-off and token are dropped and the engine is woken, so a
    // failed write leaves all of those as they were.
    VX_TRY(store_job(*engine.db, job));
    send_failure_usage(engine, "publish_retried", job);
    clear_backoff(engine, job.id);
    // Without this the new attempt could go on with the token held from the failed one.
    forget_token(engine.tokens, job.account_id);
    announce_jobs(engine);
    wake_engine(engine);
    return Json(nullptr);
}

// Has two cases: a job with a row loses its files and the row, while an id without one may still
// have staged files from a publish that was never started.
Outcome publish_discard(Invocation& in, PublishState& publish) {
    auto& engine = *publish.engine;
    auto& db = *engine.db;
    const auto id = in.text("id");
    auto job = VX_TRY(load_job(db, id));
    if (!job) {
        // The id is text from the page and becomes part of file names, so it is checked before any
        // removal. The answer is success even when there was nothing to remove.
        VX_TRY_VOID(check_publish_file_name(id));
        for (const auto ending : kStagedEndings) remove_publish_file(db, fmt::format("{}.{}", id, ending));
        return Json(nullptr);
    }
    if (job->state == JobState::processing || is_uploading_state(job->state)) return refuse(invalid("cancel it first"));
    // Files go before the row: if deleting the row fails, the job is still listed and can be
    // discarded again. In the other order a failure in between would leave files that no row
    // names.
    remove_publish_file(db, job->file);
    remove_publish_file(db, job->thumb_file);
    VX_TRY_VOID(delete_job(db, id));
    announce_jobs(engine);
    return Json(nullptr);
}

Outcome publish_rendering(Invocation& in, PublishState& publish) {
    // Relaxed order is enough for a lone flag: no other data is handed over by this store.
    publish.rendering.store(in.boolean("active"), std::memory_order_relaxed);
    return Json(nullptr);
}

Outcome publish_grant_changed(Invocation& in, PublishState& publish) {
    // The token held for the account was made from the old grant, so it is dropped and the next
    // use must get a new one.
    forget_token(publish.engine->tokens, in.text("accountId"));
    return Json(nullptr);
}

Outcome publish_jobs(Invocation&, PublishState& publish) {
    auto list = VX_TRY(list_jobs(*publish.engine->db));
    return Json(summaries_json(list));
}

// `source` fills ?1, so pass it exactly when the statement has that place. The lock covers the
// whole stepping, as the statement runs on the shared connection; callers build their JSON from
// the finished list after it is released.
Result<std::vector<PublishedEntry>> select_entries(PublishDb& db, const char* sql,
                                                   std::optional<std::string_view> source) {
    std::lock_guard guard(db.lock);
    auto select = VX_TRY(db.connection.prepare(sql));
    if (source) VX_TRY_VOID(select.bind(1, *source));
    std::vector<PublishedEntry> entries;
    while (VX_TRY(select.step())) entries.push_back(VX_TRY(entry_from_row(select)));
    return entries;
}

Outcome publish_history(Invocation& in, PublishState& publish) {
    const auto source = in.text("source");
    VX_TRY_VOID(check_recording_id(source));
    // `job_id` settles the order of rows published at the same time, so the limit cuts at a stable
    // place.
    const auto entries = VX_TRY(select_entries(
        *publish.engine->db,
        "SELECT * FROM published WHERE source = ?1 ORDER BY published_at DESC, job_id DESC LIMIT 50", source));
    auto out = nlohmann::ordered_json::array();
    for (const auto& entry : entries) out.push_back(entry_json(entry));
    return Json(out);
}

// Counts in one pass, relying on the sort: the rows of a source are adjacent, newest first. Rows A
// at 30, A at 20 and B at 25 give A with count 2 and latest 30, then B with count 1 and latest 25.
// Under another ORDER BY a source could appear twice or show an older entry as its latest.
Outcome publish_history_summary(Invocation&, PublishState& publish) {
    const auto entries = VX_TRY(select_entries(
        *publish.engine->db, "SELECT * FROM published ORDER BY source ASC, published_at DESC, job_id DESC", {}));
    auto out = nlohmann::ordered_json::array();
    for (const auto& entry : entries) {
        if (!out.empty() && out.back()["source"] == entry.source) {
            out.back()["count"] = out.back()["count"].get<std::uint32_t>() + 1;
            continue;
        }
        out.push_back({{"source", entry.source}, {"count", 1}, {"latest", entry_json(entry)}});
    }
    return Json(out);
}

Outcome publish_history_forget(Invocation& in, PublishState& publish) {
    const auto sources = in.text_list("sources");
    auto& db = *publish.engine->db;
    // Pages are told only when rows really went, so forgetting recordings that were never
    // published stays silent.
    if (VX_TRY(forget_history(db, sources)) > 0) in.app().emit("publish://history", nullptr);
    return Json(nullptr);
}

// The account queries answer neutrally when the platform cannot: they never fail themselves.
Outcome publish_playlists(Invocation& in, PublishState& publish) {
    return Json(youtube_playlists(token_context(*publish.engine), in.text("accountId")));
}

Outcome publish_categories(Invocation& in, PublishState& publish) {
    return Json(
        youtube_categories(token_context(*publish.engine), in.text("accountId"), in.text("region"), in.text("lang")));
}

Outcome publish_account_info(Invocation& in, PublishState& publish) {
    return Json(youtube_account_info(token_context(*publish.engine), in.text("accountId")));
}

// `shape_problem` answers an empty text when the shape fits; here that becomes nothing, so a check
// yields text only for a refusal.
std::optional<std::string> text_argument(const Json& value) {
    auto problem = shape_problem(value, Arg::text);
    return problem.empty() ? std::nullopt : std::optional(std::move(problem));
}

}  // namespace

// Stops at the first problem, in the order of the two tables: a job lacking both `title` and `ext`
// is reported for `title`. Keys that are in neither table are ignored.
std::expected<StartArgs, std::string> read_start_args(const nlohmann::json& job) {
    if (!job.is_object()) return std::unexpected(shape_problem(job, Arg::record));
    StartArgs args;
    // Each entry pairs a key with the place in `args` that its value goes to, so a new required
    // text needs only one more line and a larger array size.
    const std::array<std::pair<Field, std::string*>, 7> required = {{
        {{"id", true}, &args.id},
        {{"target", true}, &args.target},
        {{"accountId", true}, &args.account_id},
        {{"title", true}, &args.title},
        {{"request", true}, &args.request},
        {{"requestedPrivacy", true}, &args.requested_privacy},
        {{"ext", true}, &args.ext},
    }};
    for (const auto& [field, into] : required) {
        auto value = VX_TRY(read_text(job, field.first, true));
        *into = std::move(*value);
    }
    const std::array<std::pair<std::string_view, std::optional<std::string>*>, 4> optional = {{
        {"accountName", &args.account_name},
        {"thumbExt", &args.thumb_ext},
        {"playlistId", &args.playlist_id},
        {"source", &args.source},
    }};
    // Absent and null both leave the member empty.
    for (const auto& [key, into] : optional) {
        auto value = VX_TRY(read_text(job, key, false));
        *into = std::move(value);
    }
    return args;
}

// Changes neither disk nor database, so a refused start can simply be sent again. The order of the
// checks decides which refusal the page sees when several apply.
Result<PublishJob> prepare_start(const PublishDb& db, const StartArgs& args, std::int64_t now_ms) {
    PublishJob job;
    job.id = args.id;
    job.file = fmt::format("{}.{}", args.id, args.ext);
    // Id and ending come from the page, so the joined name is checked before it is used to look
    // into the folder.
    VX_TRY_VOID(check_publish_file_name(job.file));
    const auto size = staged_size(db.folder, job.file);
    if (!size) return std::unexpected(invalid("the export to publish is not staged"));
    job.bytes_total = *size;
    job.created_at = job.updated_at = now_ms;
    const auto* info = find_target_info(args.target);
    // The colon is part of the comparison: target "youtube" accepts "youtube:a" but not
    // "youtube2:a".
    if (!info || !args.account_id.starts_with(args.target + ":"))
        return std::unexpected(invalid("no such publish target"));
    if (args.source) VX_TRY_VOID(check_recording_id(*args.source));
    // The cheap tests on length and first character run before the parse, which keeps oversized
    // text away from the parser.
    if (args.request.size() > kMaxRequestBytes || !begins_object(args.request))
        return std::unexpected(invalid("the publish request is not an object"));
    nlohmann::json request;
    try {
        request = nlohmann::json::parse(args.request);
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(json_failure(error));
    }
    if (auto refused = info->validate(args, request)) return std::unexpected(invalid(*refused));
    const auto* extension = find_extension(args.ext);
    if (!extension)
        return std::unexpected(invalid("publishing takes MP4, WebM, PNG or JPEG, not " + quote_for_message(args.ext)));
    // Measured on the finished file, where `publish_stage` tested the sizes call by call.
    if (is_photo(args.ext) && *size > kMaxPhotoBytes)
        return std::unexpected(invalid("that photo is too large to post"));
    if (args.thumb_ext) {
        if (std::ranges::find(kThumbnailExtensions, *args.thumb_ext) == kThumbnailExtensions.end())
            return std::unexpected(invalid("thumbnails are JPEG or PNG, not " + quote_for_message(*args.thumb_ext)));
        // Must match the name that `publish_stage_thumbnail` builds, or the staged thumbnail is
        // not found below.
        job.thumb_file = fmt::format("{}.thumb.{}", args.id, *args.thumb_ext);
    }
    job.publish_at = info->scheduled_text(args, request);
    job.target = args.target;
    job.account_id = args.account_id;
    job.mime = extension->mime;
    // The page's own text is kept, not the parsed value written out again. Title and account name
    // are cut to 200 characters, the request is not.
    job.request = args.request;
    job.title = first_chars(args.title, kMaxShownChars);
    job.requested_privacy = args.requested_privacy;
    // An empty playlist id means no playlist and is stored as none.
    if (args.playlist_id && !args.playlist_id->empty()) job.playlist_id = args.playlist_id;
    job.source = args.source;
    if (args.account_name) job.account_name = first_chars(*args.account_name, kMaxShownChars);
    if (job.thumb_file) {
        VX_TRY_VOID(check_publish_file_name(*job.thumb_file));
        if (!staged_size(db.folder, *job.thumb_file)) return std::unexpected(invalid("the thumbnail is not staged"));
    }
    return job;
}

Result<std::uint64_t> forget_history(PublishDb& db, const std::vector<std::string>& sources) {
    if (sources.size() > kMaxForgetSources) return std::unexpected(invalid("too many recordings at once"));
    // All ids are checked before the transaction opens, so one bad id means nothing is deleted.
    for (const auto& source : sources) VX_TRY_VOID(check_recording_id(source));
    std::uint64_t removed = 0;
    {
        std::lock_guard guard(db.lock);
        auto& connection = db.connection;
        VX_TRY_VOID(connection.exec("BEGIN DEFERRED"));
        // The steps sit in a lambda so that an early return on failure leaves only the lambda and
        // still reaches the rollback below. The prepared statement is gone by then as well.
        auto done = [&]() -> Result<void> {
            auto remove = VX_TRY(connection.prepare("DELETE FROM published WHERE source = ?1"));
            for (const auto& source : sources) {
                // SQLite takes new bindings only on a statement that has been reset.
                remove.reset();
                VX_TRY_VOID(remove.bind(1, source));
                VX_TRY_VOID(remove.run());
                // A source named twice finds no rows the second time, so its rows are counted
                // once.
                removed += static_cast<std::uint64_t>(connection.changes());
            }
            return connection.exec("COMMIT");
        }();
        // After a successful commit no transaction is open and this is skipped. If a delete or the
        // commit failed, it undoes the partial work, so the connection is not left inside a
        // transaction for its next user.
        if (connection.in_transaction()) (void)connection.exec("ROLLBACK");
        if (!done) return std::unexpected(done.error());
    }
    // The version moves only after a commit that removed rows; an empty list or unknown sources
    // leave it alone.
    if (removed > 0) db.history_version.fetch_add(1);
    return removed;
}

// The names are what the pages call, so renaming one breaks its callers. The argument checks
// refuse an `id` or `accountId` that is not text; `publish_start` has none because it reads its
// `job` itself.
void bind_publish_commands(App& app) {
    auto& commands = app.commands();
    const ArgumentChecks id_is_text = {{"id", text_argument}};
    const ArgumentChecks account_is_text = {{"accountId", text_argument}};
    commands.bind("publish_stage", with_state<PublishState>("publish", publish_stage));
    commands.bind("publish_stage_thumbnail", with_state<PublishState>("publish", publish_stage_thumbnail));
    commands.bind("publish_start", with_state<PublishState>("publish", publish_start));
    commands.bind("publish_cancel", with_state<PublishState>("publish", publish_cancel), id_is_text);
    commands.bind("publish_retry", with_state<PublishState>("publish", publish_retry), id_is_text);
    commands.bind("publish_discard", with_state<PublishState>("publish", publish_discard), id_is_text);
    commands.bind("publish_rendering", with_state<PublishState>("publish", publish_rendering));
    commands.bind("publish_grant_changed", with_state<PublishState>("publish", publish_grant_changed), account_is_text);
    commands.bind("publish_jobs", with_state<PublishState>("publish", publish_jobs));
    commands.bind("publish_history", with_state<PublishState>("publish", publish_history));
    commands.bind("publish_history_summary", with_state<PublishState>("publish", publish_history_summary));
    commands.bind("publish_history_forget", with_state<PublishState>("publish", publish_history_forget));
    commands.bind("publish_playlists", with_state<PublishState>("publish", publish_playlists), account_is_text);
    commands.bind("publish_categories", with_state<PublishState>("publish", publish_categories), account_is_text);
    commands.bind("publish_account_info", with_state<PublishState>("publish", publish_account_info), account_is_text);
}

}  // namespace vx::publish
