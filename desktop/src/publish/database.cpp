/*
 * Keeps publish jobs and their publication history in one SQLite file. Opening prepares the file,
 * sets up the connection and runs the outstanding schema steps before anything else can share the
 * connection. Functions that take a `PublishDb` lock it themselves, so calling one with the lock
 * held would deadlock; helpers that take a statement or connection rely on their caller for it.
 * Rows become structs by column name, and a job goes back through one UPDATE whose transaction
 * also adjusts its history row. Errors travel as `Result` values, which the VX_TRY macros pass on
 * by leaving the enclosing function or lambda early.
 */
#include "desktop/src/publish/database.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "common/fd/unique_fd.hpp"

namespace vx::publish {
namespace {

// Each step is one batch in a transaction of its own, with the version it leaves behind.
constexpr std::array<const char*, kSchemaVersion> kMigrations = {
    "CREATE TABLE IF NOT EXISTS jobs ("
    "id TEXT PRIMARY KEY, target TEXT NOT NULL, account_id TEXT NOT NULL, file TEXT NOT NULL, "
    "bytes_total INTEGER NOT NULL, bytes_done INTEGER NOT NULL DEFAULT 0, needs_query INTEGER NOT NULL DEFAULT 0, "
    "mime TEXT NOT NULL, request TEXT NOT NULL, title TEXT NOT NULL, session TEXT, state TEXT NOT NULL, "
    "requested_privacy TEXT NOT NULL, privacy_status TEXT, publish_at TEXT, thumb_file TEXT, playlist_id TEXT, "
    "thumb_state TEXT, playlist_state TEXT, processing_percent INTEGER, video_id TEXT, error_kind TEXT, "
    "error_detail TEXT, note TEXT, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, poll_until INTEGER, "
    "next_poll INTEGER) WITHOUT ROWID;",

    "ALTER TABLE jobs ADD COLUMN source TEXT;"
    "ALTER TABLE jobs ADD COLUMN account_name TEXT;"
    "CREATE TABLE IF NOT EXISTS published ("
    "job_id TEXT PRIMARY KEY, source TEXT NOT NULL, target TEXT NOT NULL, account_id TEXT NOT NULL, "
    "account_name TEXT NOT NULL, video_id TEXT NOT NULL, title TEXT NOT NULL, privacy_status TEXT, "
    "publish_at TEXT, published_at INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS published_source ON published (source, published_at);",

    "ALTER TABLE published ADD COLUMN media TEXT NOT NULL DEFAULT 'video';",
};

// Columns missing from the SET list, such as `file`, `title` and `bytes_total`, keep what the row
// already holds, whatever the job struct says. The numbers must match the bind calls in
// `store_job`, and the WHERE has to stay last because a guard clause is appended to it.
constexpr const char* kUpdateJob =
    "UPDATE jobs SET bytes_done = ?1, needs_query = ?2, session = ?3, state = ?4, privacy_status = ?5, "
    "publish_at = ?6, thumb_file = ?7, thumb_state = ?8, playlist_state = ?9, processing_percent = ?10, "
    "video_id = ?11, error_kind = ?12, error_detail = ?13, note = ?14, updated_at = ?15, poll_until = ?16, "
    "next_poll = ?17 WHERE id = ?18";

// Only a change of what the history shows counts as a change of the history.
constexpr const char* kUpsertPublished =
    "INSERT INTO published (job_id, source, target, account_id, account_name, video_id, title, privacy_status, "
    "publish_at, published_at, media) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
    "ON CONFLICT (job_id) DO UPDATE SET privacy_status = excluded.privacy_status, publish_at = excluded.publish_at, "
    "title = excluded.title WHERE privacy_status IS NOT excluded.privacy_status "
    "OR publish_at IS NOT excluded.publish_at OR title IS NOT excluded.title";

CommandFailure database(std::string message) { return failure(FailureKind::database, std::move(message)); }

// SQLite integers are signed 64-bit, so larger counts are stored as the maximum instead of
// wrapping to a negative number: 2^63 is stored as 2^63 - 1.
std::int64_t to_column(std::uint64_t value) {
    return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(value);
}

// No value becomes SQL NULL, which `optional_integer` reads back as no value; a 0 stays a 0.
Result<void> bind_optional(sqlite::Statement& statement, int index, const std::optional<std::int64_t>& value) {
    return value ? statement.bind(index, *value) : statement.bind_null(index);
}

// The lock survives a holder that stopped while holding it: std::mutex has no poisoned state.
using Guard = std::lock_guard<std::mutex>;

// Rolls back when the work did not commit, ignoring a failure of the rollback itself.
template <class Work>
auto in_transaction(sqlite::Database& connection, Work work) -> decltype(work()) {
    // A deferred BEGIN takes no database lock by itself; the first statement inside `work` that
    // reads or writes does.
    VX_TRY_VOID(connection.exec("BEGIN DEFERRED"));
    // `work` has to return a `Result`. A success value commits whatever it says, so a
    // `Stored::refused` also ends in a COMMIT, of nothing.
    auto done = work();
    if (done) {
        // A failed COMMIT replaces the success of the work, so the caller doesn't take unsaved
        // changes for saved ones.
        if (auto committed = connection.exec("COMMIT"); !committed) done = std::unexpected(committed.error());
    }
    // SQLite ends the transaction itself on some errors, hence the question before the ROLLBACK.
    // One left open would make the next BEGIN fail, as transactions on a connection don't nest.
    if (connection.in_transaction()) (void)connection.exec("ROLLBACK");
    return done;
}

// `user_version` is a number in the database header that SQLite leaves to the application; a new
// file reads 0, so every migration step runs on it.
Result<int> schema_version(sqlite::Database& connection) {
    auto read = VX_TRY(connection.prepare("PRAGMA user_version"));
    if (!VX_TRY(read.step())) return 0;
    return static_cast<int>(read.column_int(0));
}

// Runs only the steps above the stored version: a file at version 1 gets steps 2 and 3, which are
// entries 1 and 2 of the array. A file already at `kSchemaVersion` or beyond is left as it is. If
// a step fails, the earlier ones stay committed and the next opening resumes after them.
Result<void> migrate(sqlite::Database& connection) {
    const int version = VX_TRY(schema_version(connection));
    for (int step = version + 1; step <= kSchemaVersion; ++step) {
        VX_TRY_VOID(in_transaction(connection, [&]() -> Result<void> {
            VX_TRY_VOID(connection.exec(kMigrations[static_cast<std::size_t>(step - 1)]));
            return connection.exec(fmt::format("PRAGMA user_version = {}", step).c_str());
        }));
    }
    return {};
}

// The file is made owner-only before SQLite first opens it; its -wal and -shm take the same mode.
Result<void> create_private_file(const std::filesystem::path& file) {
    // Without O_TRUNC an existing database keeps its content, and the mode counts only when this
    // call creates the file. O_NOFOLLOW makes the open fail if the last path component is a
    // symbolic link.
    UniqueFd created(::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!created) return std::unexpected(os_failure(errno));
    return {};
}

// Column lookup by name, so that a file whose columns were added in another order still reads.
class Columns {
public:
    // Keeps a reference, so the statement must outlive this object and stand on a row while values
    // are read.
    explicit Columns(const sqlite::Statement& row) : row_(row) {}

    // SQLite converts a value to whatever type is asked for, so the stored type is checked first
    // and a mismatch is an error. The text is copied because SQLite's own buffer lasts only until
    // the statement moves on.
    Result<std::string> text(std::string_view name) const {
        const int at = VX_TRY(find(name));
        if (row_.column_type(at) != SQLITE_TEXT) return std::unexpected(wrong_type(at, name));
        return std::string(row_.column_text(at));
    }
    // Only NULL counts as absent; a number or blob in the column is still an error.
    Result<std::optional<std::string>> optional_text(std::string_view name) const {
        const int at = VX_TRY(find(name));
        if (row_.column_is_null(at)) return std::nullopt;
        if (row_.column_type(at) != SQLITE_TEXT) return std::unexpected(wrong_type(at, name));
        return std::string(row_.column_text(at));
    }
    // Column types in SQLite are only a preference, so an INTEGER column can hold text, which
    // would otherwise be converted without notice.
    Result<std::int64_t> integer(std::string_view name) const {
        const int at = VX_TRY(find(name));
        if (row_.column_type(at) != SQLITE_INTEGER) return std::unexpected(wrong_type(at, name));
        return row_.column_int(at);
    }
    Result<std::optional<std::int64_t>> optional_integer(std::string_view name) const {
        const int at = VX_TRY(find(name));
        if (row_.column_is_null(at)) return std::nullopt;
        if (row_.column_type(at) != SQLITE_INTEGER) return std::unexpected(wrong_type(at, name));
        return row_.column_int(at);
    }

private:
    // The match is exact, including case, and the first of several equal names wins. A column the
    // query didn't select is an error, not a missing value.
    Result<int> find(std::string_view name) const {
        for (int at = 0; at < row_.column_count(); ++at) {
            if (row_.column_name(at) == name) return at;
        }
        return std::unexpected(database(fmt::format("Invalid column name: {}", name)));
    }
    CommandFailure wrong_type(int at, std::string_view name) const {
        // SQLite numbers its types from 1 to 5, so slot 0 is only a filler. A blob in `session`,
        // the eleventh column, gives "Invalid column type Blob at index: 10, name: session".
        static constexpr std::array<std::string_view, 6> kTypes = {"", "Integer", "Real", "Text", "Blob", "Null"};
        const int type = row_.column_type(at);
        return database(fmt::format("Invalid column type {} at index: {}, name: {}",
                                    type >= 1 && type <= 5 ? kTypes[static_cast<std::size_t>(type)] : "?", at, name));
    }

    const sqlite::Statement& row_;
};

// A plain cast would turn a stored -1 into 18446744073709551615 bytes.
std::uint64_t not_negative(std::int64_t value) { return value < 0 ? 0 : static_cast<std::uint64_t>(value); }

// Writes or removes the job's history row; answers whether the history changed.
Result<bool> keep_history(sqlite::Database& connection, const PublishJob& job) {
    // `source` is NOT NULL in the history, so a job without one has no history row to write or
    // remove.
    if (!job.source) return false;
    // Tested before the state, so a finished job with this note loses its history row instead of
    // having it refreshed.
    if (job.note == "deleted") {
        auto remove = VX_TRY(connection.prepare("DELETE FROM published WHERE job_id = ?1"));
        VX_TRY_VOID(remove.bind(1, job.id));
        VX_TRY_VOID(remove.run());
        // Counts the rows of the statement just run, so no other write may come between. It is 0
        // when the row was already gone, and the history then counts as unchanged.
        return connection.changes() > 0;
    }
    // Any other state leaves an existing history row untouched.
    if (job.state != JobState::done || !job.video_id) return false;
    auto upsert = VX_TRY(connection.prepare(kUpsertPublished));
    VX_TRY_VOID(upsert.bind(1, job.id));
    VX_TRY_VOID(upsert.bind(2, *job.source));
    VX_TRY_VOID(upsert.bind(3, job.target));
    VX_TRY_VOID(upsert.bind(4, job.account_id));
    // The name is optional in the job, but the history column refuses NULL.
    VX_TRY_VOID(upsert.bind(5, job.account_name.value_or("")));
    VX_TRY_VOID(upsert.bind(6, *job.video_id));
    VX_TRY_VOID(upsert.bind(7, job.title));
    VX_TRY_VOID(upsert.bind_optional(8, job.privacy_status));
    VX_TRY_VOID(upsert.bind_optional(9, job.publish_at));
    // Counts only for the first insert, as the conflict branch doesn't set `published_at`. A job
    // stored as done at 1000 and again at 5000 with a new title keeps 1000 and gets the title.
    VX_TRY_VOID(upsert.bind(10, job.updated_at));
    VX_TRY_VOID(upsert.bind(11, media_of(job.mime)));
    VX_TRY_VOID(upsert.run());
    // When the conflict branch finds title, privacy and publish time all equal, it updates no row
    // and this is false.
    return connection.changes() > 0;
}

Result<bool> row_exists(sqlite::Database& connection, std::string_view id) {
    auto select = VX_TRY(connection.prepare("SELECT 1 FROM jobs WHERE id = ?1"));
    VX_TRY_VOID(select.bind(1, id));
    return select.step();
}

// The text follows `WHERE id = ?18`, so it starts with a space and AND. It tests the state in the
// row, not the one in the job struct, which makes check and write a single statement. The quoted
// words must stay equal to those `state_word` writes.
std::string_view guard_clause(StoreBy by) {
    switch (by) {
        case StoreBy::engine: return " AND state <> 'cancelled'";
        case StoreBy::cancel: return " AND state IN ('queued', 'uploading', 'waiting_network')";
        case StoreBy::anyone: break;
    }
    return "";
}

}  // namespace

std::int64_t system_wall_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : ms;
}

Result<std::shared_ptr<PublishDb>> open_publish_db(const std::filesystem::path& folder, WallClock wall) {
    const auto file = folder / kDatabaseFile;
    // The folder has to exist already: O_CREAT makes the file but no directories.
    VX_TRY_VOID(create_private_file(file));
    auto connection = VX_TRY(sqlite::Database::open(file));
    // First of all: switching to WAL already takes a lock, and another process reading the file (or
    // recovering it after a crash) must make the opening wait, not fail the program's start.
    VX_TRY_VOID(connection.busy_timeout(2000));
    VX_TRY_VOID(connection.exec("PRAGMA journal_mode = WAL"));
    // In WAL mode NORMAL can lose the latest commits on a power cut but doesn't corrupt the file.
    // Unlike the journal mode, the setting isn't kept in the file, so each opening sets it again.
    VX_TRY_VOID(connection.exec("PRAGMA synchronous = NORMAL"));
    VX_TRY_VOID(migrate(connection));
    return std::make_shared<PublishDb>(folder, std::move(connection), std::move(wall));
}

// Needs all columns of `jobs`, so its queries use SELECT *. One missing or wrongly typed column
// fails the whole job.
Result<PublishJob> job_from_row(const sqlite::Statement& row) {
    const Columns c(row);
    PublishJob job;
    job.id = VX_TRY(c.text("id"));
    job.target = VX_TRY(c.text("target"));
    job.account_id = VX_TRY(c.text("account_id"));
    job.file = VX_TRY(c.text("file"));
    job.bytes_total = not_negative(VX_TRY(c.integer("bytes_total")));
    job.bytes_done = not_negative(VX_TRY(c.integer("bytes_done")));
    job.needs_query = VX_TRY(c.integer("needs_query")) != 0;
    job.mime = VX_TRY(c.text("mime"));
    job.request = VX_TRY(c.text("request"));
    job.title = VX_TRY(c.text("title"));
    job.session = VX_TRY(c.optional_text("session"));
    job.state = state_from_word(VX_TRY(c.text("state")));
    job.requested_privacy = VX_TRY(c.text("requested_privacy"));
    job.privacy_status = VX_TRY(c.optional_text("privacy_status"));
    job.publish_at = VX_TRY(c.optional_text("publish_at"));
    job.thumb_file = VX_TRY(c.optional_text("thumb_file"));
    job.playlist_id = VX_TRY(c.optional_text("playlist_id"));
    job.thumb_state = VX_TRY(c.optional_text("thumb_state"));
    job.playlist_state = VX_TRY(c.optional_text("playlist_state"));
    // Clamped before narrowing to 8 bits, where 300 would turn into 44 instead of 100. NULL leaves
    // the percentage unset.
    if (auto percent = VX_TRY(c.optional_integer("processing_percent")))
        job.processing_percent = static_cast<std::uint8_t>(std::clamp<std::int64_t>(*percent, 0, 100));
    job.video_id = VX_TRY(c.optional_text("video_id"));
    job.error_kind = VX_TRY(c.optional_text("error_kind"));
    job.error_detail = VX_TRY(c.optional_text("error_detail"));
    job.note = VX_TRY(c.optional_text("note"));
    job.created_at = VX_TRY(c.integer("created_at"));
    job.updated_at = VX_TRY(c.integer("updated_at"));
    job.poll_until = VX_TRY(c.optional_integer("poll_until"));
    job.next_poll = VX_TRY(c.optional_integer("next_poll"));
    job.source = VX_TRY(c.optional_text("source"));
    job.account_name = VX_TRY(c.optional_text("account_name"));
    return job;
}

// The query must select all columns of `published`; only `privacy_status` and `publish_at` may be
// NULL.
Result<PublishedEntry> entry_from_row(const sqlite::Statement& row) {
    const Columns c(row);
    PublishedEntry entry;
    entry.job_id = VX_TRY(c.text("job_id"));
    entry.source = VX_TRY(c.text("source"));
    entry.target = VX_TRY(c.text("target"));
    entry.account_id = VX_TRY(c.text("account_id"));
    entry.account_name = VX_TRY(c.text("account_name"));
    entry.video_id = VX_TRY(c.text("video_id"));
    entry.title = VX_TRY(c.text("title"));
    entry.privacy_status = VX_TRY(c.optional_text("privacy_status"));
    entry.publish_at = VX_TRY(c.optional_text("publish_at"));
    entry.published_at = VX_TRY(c.integer("published_at"));
    // Rows written before the third migration step read 'video' here, the default of the added
    // column.
    entry.media = VX_TRY(c.text("media"));
    return entry;
}

// An error on any row discards those already read, so callers get the full list or a failure. No
// rows give an empty list.
Result<std::vector<PublishJob>> query_jobs(sqlite::Statement& statement) {
    std::vector<PublishJob> jobs;
    while (VX_TRY(statement.step())) jobs.push_back(VX_TRY(job_from_row(statement)));
    return jobs;
}

Result<std::optional<PublishJob>> load_job(PublishDb& db, std::string_view id) {
    // Declared before the statement, so the statement is destroyed first, while the lock is still
    // held.
    Guard guard(db.lock);
    auto select = VX_TRY(db.connection.prepare("SELECT * FROM jobs WHERE id = ?1"));
    VX_TRY_VOID(select.bind(1, id));
    // An unknown id is a success without a value, distinct from a failed read.
    if (!VX_TRY(select.step())) return std::nullopt;
    return VX_TRY(job_from_row(select));
}

// Example: the engine saves a job whose row was cancelled meanwhile. The guarded UPDATE matches 0
// rows, the row still exists, and the answer is `refused`. Had the row been deleted, the history
// would be updated and the answer would be `written`.
Result<Stored> store_job(PublishDb& db, PublishJob& job, StoreBy by) {
    // Changes the caller's job even if the store is then refused or fails. `keep_history` also
    // reads it as the publication time.
    job.updated_at = db.wall();
    bool history_changed = false;
    Result<Stored> stored;
    {
        Guard guard(db.lock);
        auto& connection = db.connection;
        stored = in_transaction(connection, [&]() -> Result<Stored> {
            auto update = VX_TRY(connection.prepare(std::string(kUpdateJob) + std::string(guard_clause(by))));
            VX_TRY_VOID(update.bind(1, to_column(job.bytes_done)));
            VX_TRY_VOID(update.bind(2, std::int64_t{job.needs_query ? 1 : 0}));
            VX_TRY_VOID(update.bind_optional(3, job.session));
            VX_TRY_VOID(update.bind(4, state_word(job.state)));
            VX_TRY_VOID(update.bind_optional(5, job.privacy_status));
            VX_TRY_VOID(update.bind_optional(6, job.publish_at));
            VX_TRY_VOID(update.bind_optional(7, job.thumb_file));
            VX_TRY_VOID(update.bind_optional(8, job.thumb_state));
            VX_TRY_VOID(update.bind_optional(9, job.playlist_state));
            VX_TRY_VOID(bind_optional(
                update, 10,
                job.processing_percent ? std::optional<std::int64_t>(*job.processing_percent) : std::nullopt));
            VX_TRY_VOID(update.bind_optional(11, job.video_id));
            VX_TRY_VOID(update.bind_optional(12, job.error_kind));
            VX_TRY_VOID(update.bind_optional(13, job.error_detail));
            VX_TRY_VOID(update.bind_optional(14, job.note));
            VX_TRY_VOID(update.bind(15, job.updated_at));
            VX_TRY_VOID(bind_optional(update, 16, job.poll_until));
            VX_TRY_VOID(bind_optional(update, 17, job.next_poll));
            VX_TRY_VOID(update.bind(18, job.id));
            VX_TRY_VOID(update.run());
            // A guarded writer that changed nothing met a row it may not overwrite; a row that is gone
            // still gets its history kept.
            if (connection.changes() == 0 && by != StoreBy::anyone && VX_TRY(row_exists(connection, job.id)))
                return Stored::refused;
            // Runs before the COMMIT, so job and history are saved together. The flag can
            // therefore be true although the COMMIT fails afterwards.
            history_changed = VX_TRY(keep_history(connection, job));
            return Stored::written;
        });
    }
    // Raised only after the commit, so whoever sees the new number can already read the changed
    // history. The check of `stored` covers a failed COMMIT.
    if (stored && *stored == Stored::written && history_changed) db.history_version.fetch_add(1);
    return stored;
}

Result<std::vector<JobSummary>> list_jobs(PublishDb& db) {
    Guard guard(db.lock);
    // The done jobs need their own subquery because a LIMIT at the end of a UNION would cut the
    // whole result. With 3 unfinished and 12 done jobs this returns 13 rows.
    auto select =
        VX_TRY(db.connection.prepare(
            "SELECT * FROM jobs WHERE state NOT IN ('done', 'cancelled') " "UNION ALL SELECT * FROM (SELECT * FROM jobs WHERE state = 'done' ORDER BY updated_at DESC LIMIT 10) " "ORDER BY created_at ASC, id ASC"));
    std::vector<JobSummary> summaries;
    for (const auto& job : VX_TRY(query_jobs(select))) summaries.push_back(summary_of(job));
    return summaries;
}

Result<std::vector<PublishJob>> active_jobs(PublishDb& db) {
    Guard guard(db.lock);
    // The id settles the order of jobs created in the same millisecond. The engine relies on this
    // order, as it uploads the first suitable job.
    auto select = VX_TRY(db.connection.prepare(
        "SELECT * FROM jobs WHERE state IN ('queued', 'uploading', 'waiting_network', 'processing') " "ORDER BY created_at ASC, id ASC"));
    return query_jobs(select);
}

// Removes only the `jobs` row: the history row stays, and staged files are the caller's to delete.
// An unknown id is not an error.
Result<void> delete_job(PublishDb& db, std::string_view id) {
    Guard guard(db.lock);
    auto remove = VX_TRY(db.connection.prepare("DELETE FROM jobs WHERE id = ?1"));
    VX_TRY_VOID(remove.bind(1, id));
    return remove.run();
}

}  // namespace vx::publish
