/*
 * Seeds a publish database and its folder with what an earlier run could leave behind, runs the
 * launch sweep, then checks the job rows and the files beside the database together. Rows and
 * files have to be in place before the call, because one sweep settles both and a file's fate
 * hangs on the job it belongs to. The counts in the swept text are compared as well as the rows
 * and files themselves.
 */
#include "desktop/src/publish/sweep.hpp"

#include <gtest/gtest.h>

#include "desktop/tests/publish/fixture.hpp"
#include "tests/support/files.hpp"

namespace vx::publish {
namespace {

using testing::kNow;
using testing::PublishDbTest;

// Seven days in milliseconds, 7 × 86,400 × 1,000, the unit of `updated_at`.
constexpr std::int64_t kWeek = 604'800'000;

class SweepTest : public PublishDbTest {
protected:
    void stage(const std::string& name) { vx::test::write_file(folder / name, "bytes"); }
    bool exists(const std::string& name) const { return std::filesystem::exists(folder / name); }
};

TEST_F(SweepTest, AFirstStartFindsNothing) {
    const auto swept = launch_sweep(*db).value();
    EXPECT_FALSE(swept.any());
    EXPECT_EQ(swept_text(swept), "Swept { resumed: 0, discarded: 0, orphans: 0 }");
}

// Linux unlinks files that are open: were the database's own files swept as orphans, every job and
// the whole history would be gone at the next start.
TEST_F(SweepTest, TheDatabaseFilesSurviveEverySweep) {
    auto j = job("kept");
    seed(j);
    stage("kept.mp4");
    exec("PRAGMA wal_checkpoint");  // the -wal and -shm files exist while a connection is open
    ASSERT_TRUE(exists("publish.sqlite-wal"));
    ASSERT_TRUE(exists("publish.sqlite-shm"));
    for (int start = 0; start < 2; ++start) EXPECT_FALSE(launch_sweep(*db).value().any());
    EXPECT_TRUE(exists("publish.sqlite"));
    EXPECT_TRUE(exists("publish.sqlite-wal"));
    EXPECT_TRUE(exists("publish.sqlite-shm"));
    EXPECT_EQ(query("SELECT id FROM jobs"), "kept");
}

// The five orphans are the five files that go: those of the two removed jobs and of the finished
// one, plus `never.mp4` and `half.mp4.part`, which no seeded job owns. The finished job loses its
// file but keeps its row.
TEST_F(SweepTest, WhatThePreviousRunLeftIsResumedDiscardedOrRemoved) {
    auto uploading = job("up", JobState::uploading);
    uploading.session = "s1";
    seed(uploading);
    auto waiting = job("wait", JobState::waiting_network);
    waiting.session = "s2";
    seed(waiting);
    seed(job("waitnosession", JobState::waiting_network));
    auto edge = job("edge", JobState::failed);
    // Exactly a week old still stays, thumbnail included; `old`, one millisecond older, goes.
    edge.updated_at = kNow - kWeek;
    edge.thumb_file = "edge.thumb.jpg";
    seed(edge);
    auto old = job("old", JobState::failed);
    old.updated_at = kNow - kWeek - 1;
    seed(old);
    auto cancelled = job("gone", JobState::cancelled);
    cancelled.updated_at = kNow;
    seed(cancelled);
    seed(job("fin", JobState::done));
    for (const auto* name :
         {"up.mp4", "edge.mp4", "edge.thumb.jpg", "old.mp4", "gone.mp4", "fin.mp4", "never.mp4", "half.mp4.part"})
        stage(name);
    std::filesystem::create_directory(folder / "sub");
    std::filesystem::create_symlink(folder / "nowhere", folder / "link");

    const auto swept = launch_sweep(*db).value();
    EXPECT_EQ(swept_text(swept), "Swept { resumed: 1, discarded: 1, orphans: 5 }");
    // A job with a session ends as waiting_network with needs_query 1, whether it was uploading or
    // already waiting. Without a session the flag stays 0.
    EXPECT_EQ(
        query("SELECT id, state, needs_query FROM jobs ORDER BY id"),
        "edge|failed|0\nfin|done|0\nup|waiting_network|1\nwait|waiting_network|1\nwaitnosession|waiting_" "network|0");
    // `exists` follows links and is false for the dangling one, so `is_symlink` has to answer for
    // it.
    for (const auto* kept : {"up.mp4", "edge.mp4", "edge.thumb.jpg", "sub", "link"})
        EXPECT_TRUE(std::filesystem::exists(folder / kept) || std::filesystem::is_symlink(folder / kept)) << kept;
    for (const auto* gone : {"old.mp4", "gone.mp4", "fin.mp4", "never.mp4", "half.mp4.part"})
        EXPECT_FALSE(exists(gone)) << gone;
}

}  // namespace
}  // namespace vx::publish
