/*
 * Gives each test a real database in its own temporary folder, with time under the test's control.
 * Rows go in through seed, which uses the open database's connection under its lock, while query
 * and exec open a second connection to the same file for the length of one call. So query sees
 * what has been committed, not what an open transaction still holds. A job can be built with
 * job(), changed field by field and then handed to seed.
 */
#pragma once
// A publish folder with its database on a settable wall clock, and rows seeded as a start writes them.
#include <atomic>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "desktop/src/publish/database.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::publish::testing {

inline constexpr std::int64_t kNow = 1'800'000'000'000;  // Unix milliseconds

class PublishDbTest : public ::testing::Test {
protected:
    vx::test::TempFolder temp{"vx-publish"};
    std::filesystem::path folder = temp.path();
    // The clock function given to the database holds its own copy of this pointer, so the time
    // stays readable even if something keeps the database longer than the test object. Storing a
    // new value moves the time for the next read.
    std::shared_ptr<std::atomic<std::int64_t>> clock = std::make_shared<std::atomic<std::int64_t>>(kNow);
    // Declared last because members are built in order and destroyed in reverse: this reference
    // goes before the clock and the folder do.
    std::shared_ptr<PublishDb> db = open_publish_db(folder, [clock = clock] { return clock->load(); }).value();

    // What an outside tool reads: each row's columns joined by "|", rows by "\n", null as NULL.
    std::string query(const std::string& sql) const {
        auto reader = sqlite::Database::open(folder / kDatabaseFile).value();
        auto statement = reader.prepare(sql).value();
        std::string out;
        while (statement.step().value()) {
            // Rows (a, null) and (b, 2) come out as a|NULL, a line break, then b|2.
            if (!out.empty()) out += '\n';
            for (int column = 0; column < statement.column_count(); ++column) {
                if (column) out += '|';
                out += statement.column_is_null(column) ? "NULL" : std::string(statement.column_text(column));
            }
        }
        return out;
    }
    void exec(const std::string& sql) const {
        auto writer = sqlite::Database::open(folder / kDatabaseFile).value();
        // A failed ASSERT returns from this helper only; the calling test runs on.
        ASSERT_TRUE(writer.exec(sql.c_str()));
    }

    static PublishJob job(const std::string& id, JobState state = JobState::queued, std::int64_t created_at = kNow) {
        PublishJob job;
        job.id = id;
        job.target = "youtube";
        job.account_id = "youtube:acc";
        job.file = id + ".mp4";
        job.bytes_total = 1000;
        job.mime = "video/mp4";
        job.request = "{}";
        job.title = "Title " + id;
        job.state = state;
        job.requested_privacy = "private";
        job.created_at = created_at;
        job.updated_at = created_at;
        return job;
    }

    // Inserts every column of the job as it stands.
    void seed(const PublishJob& j) const {
        std::lock_guard guard(db->lock);
        // Each bind below goes by position in this column list, so the two must change together.
        // Columns left out of the list take the table's defaults.
        auto insert = db->connection
                          .prepare("INSERT INTO jobs (id, target, account_id, file, bytes_total, bytes_done, "
                                   "needs_query, mime, request, title, session, state, requested_privacy, thumb_file, "
                                   "created_at, updated_at, source, account_name, video_id, next_poll, thumb_state) "
                                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, "
                                   "?17, ?18, ?19, ?20, ?21)")
                          .value();
        ASSERT_TRUE(insert.bind(1, j.id));
        ASSERT_TRUE(insert.bind(2, j.target));
        ASSERT_TRUE(insert.bind(3, j.account_id));
        ASSERT_TRUE(insert.bind(4, j.file));
        ASSERT_TRUE(insert.bind(5, static_cast<std::int64_t>(j.bytes_total)));
        ASSERT_TRUE(insert.bind(6, static_cast<std::int64_t>(j.bytes_done)));
        ASSERT_TRUE(insert.bind(7, std::int64_t{j.needs_query}));
        ASSERT_TRUE(insert.bind(8, j.mime));
        ASSERT_TRUE(insert.bind(9, j.request));
        ASSERT_TRUE(insert.bind(10, j.title));
        ASSERT_TRUE(insert.bind_optional(11, j.session));
        ASSERT_TRUE(insert.bind(12, state_word(j.state)));
        ASSERT_TRUE(insert.bind(13, j.requested_privacy));
        ASSERT_TRUE(insert.bind_optional(14, j.thumb_file));
        ASSERT_TRUE(insert.bind(15, j.created_at));
        ASSERT_TRUE(insert.bind(16, j.updated_at));
        ASSERT_TRUE(insert.bind_optional(17, j.source));
        ASSERT_TRUE(insert.bind_optional(18, j.account_name));
        ASSERT_TRUE(insert.bind_optional(19, j.video_id));
        // A parameter that is never bound is NULL in SQLite, which is how a missing poll time is
        // stored.
        if (j.next_poll) {
            ASSERT_TRUE(insert.bind(20, *j.next_poll));
        }
        ASSERT_TRUE(insert.bind_optional(21, j.thumb_state));
        ASSERT_TRUE(insert.run());
    }
};

}  // namespace vx::publish::testing
