/*
 * Repairs the job rows first and the folder second, because the rows decide which files stay.
 * `sweep_rows` holds the database lock while it updates, deletes and then collects the file names
 * of the remaining unfinished jobs. `launch_sweep` walks the folder after the lock is released and
 * removes plain files outside that set. An error in the rows returns before a file is touched, so
 * an incomplete set of names cannot cost a job its files.
 */
#include "desktop/src/publish/sweep.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <set>

#include <fmt/format.h>

namespace vx::publish {
namespace {

// 7 x 24 x 3,600 x 1,000 milliseconds, the unit of `wall()` and `updated_at`.
constexpr std::int64_t kWeekMs = 604'800'000;

// The database's own files are never staged files: Linux would unlink them while open, and every job
// and the whole history would be gone at the next start.
bool is_database_file(std::string_view name) {
    // The empty suffix stands for the database file itself. The rest of the name must match
    // exactly, so a name that merely begins like the database is still treated as a staged file.
    static constexpr std::array<std::string_view, 4> kSuffixes = {"", "-wal", "-shm", "-journal"};
    if (!name.starts_with(kDatabaseFile)) return false;
    const auto suffix = name.substr(kDatabaseFile.size());
    return std::ranges::find(kSuffixes, suffix) != kSuffixes.end();
}

Result<std::uint64_t> run_counted(sqlite::Database& connection, const char* sql, std::optional<std::int64_t> cutoff) {
    auto statement = VX_TRY(connection.prepare(sql));
    if (cutoff) VX_TRY_VOID(statement.bind(1, *cutoff));
    VX_TRY_VOID(statement.run());
    // The count belongs to the statement just run, so it is read before another one uses the
    // connection; the caller's lock keeps other threads that take it out.
    return static_cast<std::uint64_t>(connection.changes());
}

struct Kept {
    std::uint64_t resumed = 0;
    std::uint64_t discarded = 0;
    std::set<std::string, std::less<>> names;
};

// The order matters: old failed jobs are counted before the delete, and names are collected after
// it, so the files of deleted jobs become orphans in the same sweep.
Result<Kept> sweep_rows(PublishDb& db, std::int64_t cutoff) {
    std::lock_guard guard(db.lock);
    auto& connection = db.connection;
    Kept kept;
    kept.resumed = VX_TRY(run_counted(
        connection, "UPDATE jobs SET state = 'waiting_network', needs_query = 1 WHERE state = 'uploading'", {}));
    VX_TRY(run_counted(connection,
                       "UPDATE jobs SET needs_query = 1 WHERE state = 'waiting_network' AND session IS NOT NULL", {}));
    // Counted apart because the delete below also removes cancelled jobs: with two cancelled and
    // one old failed, it changes three rows while `discarded` must be 1. A job changed exactly at
    // the cutoff stays.
    auto old_failed = VX_TRY(connection.prepare("SELECT id FROM jobs WHERE state = 'failed' AND updated_at < ?1"));
    VX_TRY_VOID(old_failed.bind(1, cutoff));
    while (VX_TRY(old_failed.step())) ++kept.discarded;
    VX_TRY(run_counted(connection,
                       "DELETE FROM jobs WHERE state = 'cancelled' OR (state = 'failed' AND updated_at < ?1)", cutoff));
    // Finished jobs name no files to keep. A failed job younger than a week does, so its files are
    // still there for a retry.
    auto named = VX_TRY(connection.prepare("SELECT file, thumb_file FROM jobs WHERE state NOT IN ('done')"));
    while (VX_TRY(named.step())) {
        kept.names.emplace(named.column_text(0));
        // A job without a thumbnail has a null here and adds no second name.
        if (!named.column_is_null(1)) kept.names.emplace(named.column_text(1));
    }
    return kept;
}

}  // namespace

std::string swept_text(const Swept& swept) {
    return fmt::format("Swept {{ resumed: {}, discarded: {}, orphans: {} }}", swept.resumed, swept.discarded,
                       swept.orphans);
}

Result<Swept> launch_sweep(PublishDb& db) {
    // An error returned here leaves the folder as it was.
    const auto kept = VX_TRY(sweep_rows(db, db.wall() - kWeekMs));
    Swept swept{.resumed = kept.resumed, .discarded = kept.discarded};
    std::error_code error;
    std::filesystem::directory_iterator entries(db.folder, error);
    if (error) return std::unexpected(failure(FailureKind::io, error.message()));
    for (const auto& entry : entries) {
        const auto name = entry.path().filename().string();
        if (kept.names.contains(name) || is_database_file(name)) continue;
        // Folders and links of any kind stay, and the sweep never descends.
        struct stat info{};
        if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        (void)::unlink(entry.path().c_str());
        ++swept.orphans;
    }
    return swept;
}

}  // namespace vx::publish
