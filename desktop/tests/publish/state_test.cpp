/*
 * Checks how publishing starts up inside the program: which options the test variables give, and
 * what setup does with the jobs it finds. The setup tests build an App on a temporary folder, put
 * rows straight into its database, call setup_publishing and then look at the log, the engine and
 * the rows. The engine may run on a thread of its own, so its fields are read under its lock, its
 * results are waited for, and stop_publishing comes before the App goes away.
 */
#include "desktop/src/publish/state.hpp"

#include <map>

#include <gtest/gtest.h>

#include "desktop/src/core/app.hpp"
#include "desktop/src/publish/database.hpp"
#include "tests/support/files.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait.hpp"

namespace vx::publish {
namespace {

using namespace std::chrono_literals;

TEST(PublishTestOptions, OnlyTheVariablesSetChangeAnything) {
    // With no variable set the result is no options at all, not a set of empty ones.
    EXPECT_EQ(publish_test_options([](const char*) -> const char* { return nullptr; }), std::nullopt);
    const std::map<std::string, std::string> set = {
        {"VX_TEST_PUBLISH_YOUTUBE_API", "http://127.0.0.1:4000"},
        {"VX_TEST_PUBLISH_CHUNK_SIZE", "65536"},
        {"VX_TEST_PUBLISH_RETRY_BASE_MS", "10"},
        {"VX_TEST_PUBLISH_POLL_UNIT_MS", "ten"},
    };
    // Like getenv, the lookup gives null for an unset name. The pointers it returns lead into the
    // map, which must stay alive during the call.
    const auto options = publish_test_options([&](const char* name) -> const char* {
        const auto found = set.find(name);
        return found == set.end() ? nullptr : found->second.c_str();
    });
    ASSERT_TRUE(options);
    EXPECT_EQ(options->youtube_api_origin, "http://127.0.0.1:4000");
    EXPECT_EQ(options->token_url, std::nullopt);
    EXPECT_EQ(options->chunk_size, 65536U);
    EXPECT_EQ(options->retry_base, 10ms);
    // "ten" is not a number, so the option stays unset as if the variable were missing; the other
    // values still count.
    EXPECT_EQ(options->poll_unit, std::nullopt);
}

// Nothing to do at start: no sweep line and no engine thread, neither on a first start nor with only a
// recent failed job, whose row and staged files stay for a retry.
TEST(PublishSetup, AStartWithoutActiveJobsLeavesTheEngineAsleep) {
    vx::test::TempFolder temp{"vx-publish-asleep"};
    vx::test::LogCapture logs{temp.path()};
    std::filesystem::path folder;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        // Each round builds a new App on the same folders, so the second one finds the database
        // that the first created.
        App app{AppPaths::under(temp.path() / "data", temp.path() / "cache"), 1};
        folder = app.paths().roaming / "publish";
        if (start == 1) {
            // This handle and its lock live only inside the block, so setup opens the database
            // with neither in its way.
            auto db = open_publish_db(folder).value();
            std::lock_guard guard(db->lock);
            ASSERT_TRUE(
                db->connection.exec(
                    "INSERT INTO jobs (id, target, account_id, file, bytes_total, mime, request, title, state, " "requested_privacy, thumb_file, created_at, updated_at) VALUES ('f', 'youtube', 'youtube:a', " "'f.mp4', 1, 'video/mp4', '{}', 'F', 'failed', 'private', 'f.thumb.png', 1, 9999999999999)"));
            // Both names are the ones the row holds, so the files belong to a job and are not
            // orphans.
            vx::test::write_file(folder / "f.mp4", "x");
            vx::test::write_file(folder / "f.thumb.png", "x");
        }
        ASSERT_TRUE(setup_publishing(app));
        auto state = app.states().find<PublishState>();
        ASSERT_TRUE(state);
        {
            // The engine's control lock guards the running flag.
            std::lock_guard lock(state->engine->control);
            EXPECT_FALSE(state->engine->running);
        }
        stop_publishing(app);
    }
    EXPECT_EQ(logs.text().find("launch sweep"), std::string::npos) << logs.text();
    EXPECT_TRUE(std::filesystem::exists(folder / "f.mp4"));
    EXPECT_TRUE(std::filesystem::exists(folder / "f.thumb.png"));
    // Read through a newly opened database after both rounds have stopped, so this is the state
    // kept on disk.
    EXPECT_EQ(load_job(*open_publish_db(folder).value(), "f").value()->state, JobState::failed);
}

// The program ended during an upload: the next start resumes it and wakes the engine, whose YouTube
// client finds no client or refresh token for the account and fails it for reconnecting.
TEST(PublishSetup, AnInterruptedUploadIsResumedAtTheNextStart) {
    vx::test::TempFolder temp{"vx-publish-setup"};
    vx::test::LogCapture logs{temp.path()};
    App app{AppPaths::under(temp.path() / "data", temp.path() / "cache"), 1};
    const auto folder = app.paths().roaming / "publish";
    // No App setup has run yet, so the folder must be made before the database can be opened in
    // it.
    std::filesystem::create_directories(folder);
    {
        auto db = open_publish_db(folder).value();
        std::lock_guard guard(db->lock);
        ASSERT_TRUE(
            db->connection.exec(
                "INSERT INTO jobs (id, target, account_id, file, bytes_total, mime, request, title, session, state, " "requested_privacy, created_at, updated_at) VALUES ('up', 'youtube', 'youtube:a', 'up.mp4', 9, " "'video/mp4', '{}', 'Up', 'sess', 'uploading', 'private', 1, 1)"));
    }
    ASSERT_TRUE(setup_publishing(app));
    auto state = app.states().find<PublishState>();
    ASSERT_TRUE(state);
    // The single uploading row counts as resumed. Its upload file was never written, and the sweep
    // still does not discard it.
    EXPECT_NE(logs.text().find("publish: launch sweep Swept { resumed: 1, discarded: 0, orphans: 0 }"),
              std::string::npos)
        << logs.text();
    // The failure is written from the engine's thread, so the row is read again until it shows.
    ASSERT_TRUE(vx::test::eventually([&] {
        auto job = load_job(*state->engine->db, "up").value();
        return job && job->state == JobState::failed;
    }));
    const auto job = load_job(*state->engine->db, "up").value().value();
    // The YouTube client took it on: the store holds no client for the account.
    EXPECT_EQ(job.error_kind, "reconnect");
    EXPECT_EQ(job.error_detail, std::nullopt);
    // The flag outlasts the failure, together with the row's upload session.
    EXPECT_TRUE(job.needs_query);
    stop_publishing(app);
}

}  // namespace
}  // namespace vx::publish
