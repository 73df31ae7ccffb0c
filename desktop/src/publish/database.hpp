#pragma once
// `publish.sqlite`: the publish jobs from their start until they are discarded, and the history of
// where each capture was published, which outlives its job.
//
// One connection behind one lock for the whole program (the engine thread, command tasks, set-up).
// Every operation here holds the lock from its first statement to its last row and takes no other
// lock meanwhile; no network request ever runs while it is held.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result/result.hpp"
#include "desktop/src/publish/jobs.hpp"
#include "desktop/src/sqlite/sqlite.hpp"

namespace vx::publish {

// Milliseconds since 1970-01-01 00:00 UTC, 0 for a clock set before 1970.
using WallClock = std::function<std::int64_t()>;
std::int64_t system_wall_ms();

inline constexpr std::string_view kDatabaseFile = "publish.sqlite";
inline constexpr int kSchemaVersion = 3;

struct PublishDb {
    PublishDb(std::filesystem::path folder, sqlite::Database connection, WallClock wall)
        : folder(std::move(folder)), connection(std::move(connection)), wall(std::move(wall)) {}

    const std::filesystem::path folder;
    std::mutex lock;
    sqlite::Database connection;  // only under `lock`
    // Moves after every committed change to `published`; announcements compare it with what they sent.
    std::atomic<std::uint64_t> history_version{0};
    const WallClock wall;
};

// Opens or creates `publish.sqlite` in the folder and brings it to the current schema, each missing
// migration step in a transaction of its own.
Result<std::shared_ptr<PublishDb>> open_publish_db(const std::filesystem::path& folder,
                                                   WallClock wall = system_wall_ms);

Result<std::optional<PublishJob>> load_job(PublishDb& db, std::string_view id);

// Who stores a job, which decides what a row may be overwritten from.
enum class StoreBy {
    // Any row with the id: the person's own changes (retry).
    anyone,
    // The engine and the platform steps: a row cancelled meanwhile stays cancelled, so an upload
    // stops even when the cancel landed between a step's read and its save.
    engine,
    // A cancel: only a row that is still queued, uploading or waiting for the network.
    cancel,
};

enum class Stored {
    written,
    // The row was not in a state the writer may overwrite (a cancelled row for the engine, a job
    // already past uploading for a cancel); nothing was written.
    refused,
};

// Sets `updated_at`, rewrites the row's changing columns and keeps the job's history row in step,
// all in one transaction. A row deleted meanwhile is not written back, but the history still is.
Result<Stored> store_job(PublishDb& db, PublishJob& job, StoreBy by = StoreBy::anyone);

// Every unfinished job (failed ones included) and the 10 most recently updated done jobs, in
// creation order.
Result<std::vector<JobSummary>> list_jobs(PublishDb& db);
// Queued, uploading, waiting and processing jobs, in creation order.
Result<std::vector<PublishJob>> active_jobs(PublishDb& db);
// Whole rows of a statement that selects `jobs` rows; the caller holds the lock.
Result<std::vector<PublishJob>> query_jobs(sqlite::Statement& statement);
// Reads the columns by name; the caller holds the lock.
Result<PublishJob> job_from_row(const sqlite::Statement& row);
Result<void> delete_job(PublishDb& db, std::string_view id);

Result<PublishedEntry> entry_from_row(const sqlite::Statement& row);

}  // namespace vx::publish
