/*
 * Checks the publish database against real SQLite files in temporary folders, and the text helpers
 * that go with it. Tests of the open database seed jobs, change rows with raw SQL, and compare
 * what load_job, store_job and the list functions do with what a direct query shows. The migration
 * tests instead build a file by hand first, then let open_publish_db bring it up to date. The
 * history tests follow one chain: a stored job that is done leaves a row in published, and
 * history_version moves when that row changes.
 */
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "desktop/tests/publish/fixture.hpp"

namespace vx::publish {
namespace {

using testing::kNow;
using testing::PublishDbTest;

TEST_F(PublishDbTest, ANewFileHasTheWholeSchemaInWalModeAndOwnerOnly) {
    EXPECT_EQ(query("PRAGMA user_version"), "3");
    EXPECT_EQ(query("PRAGMA journal_mode"), "wal");
    // sqlite_master keeps the text of each CREATE statement, so the pattern finds the tables whose
    // statement ends in these words. The helper joins rows with a newline and columns with a bar.
    EXPECT_EQ(query("SELECT name FROM sqlite_master WHERE sql LIKE '%WITHOUT ROWID' ORDER BY name"), "jobs\npublished");
    EXPECT_EQ(query("SELECT name FROM sqlite_master WHERE type = 'index' AND name = 'published_source'"),
              "published_source");
    std::string columns;
    for (const auto* table : {"jobs", "published"}) {
        auto names = query(std::string("SELECT name FROM pragma_table_info('") + table + "')");
        std::ranges::replace(names, '\n', ' ');
        columns += names + "\n";
    }
    EXPECT_EQ(columns,
              "id target account_id file bytes_total bytes_done needs_query mime request title session state "
              "requested_privacy privacy_status publish_at thumb_file playlist_id thumb_state playlist_state "
              "processing_percent video_id error_kind error_detail note created_at updated_at poll_until next_poll "
              "source account_name\n"
              "job_id source target account_id account_name video_id title privacy_status publish_at published_at "
              "media\n");
    struct stat info{};
    ASSERT_EQ(::stat((folder / kDatabaseFile).c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600);
}

// Gives a test the database file before the program has opened it, so that the test decides its
// version and tables. Each helper opens a connection of its own and reads or writes the file as
// another program would.
class MigrationTest : public ::testing::Test {
protected:
    vx::test::TempFolder temp{"vx-publish-migrate"};
    // Must stay below temp, because members are initialised in the order of declaration. The name
    // must be kDatabaseFile, since open_publish_db is given only the folder.
    std::filesystem::path file = temp.path() / kDatabaseFile;
    void write(const std::string& sql) {
        auto db = sqlite::Database::open(file).value();
        ASSERT_TRUE(db.exec(sql.c_str()));
    }
    // Gives the first column of the first row as text, or an empty string when there is no row.
    std::string read(const std::string& sql) {
        auto db = sqlite::Database::open(file).value();
        auto statement = db.prepare(sql).value();
        return statement.step().value() ? std::string(statement.column_text(0)) : "";
    }
};

// The closing parenthesis is left out on purpose of use: one test closes the list as it is,
// another first appends a column.
constexpr const char* kVersionOneJobs =
    "CREATE TABLE jobs (id TEXT PRIMARY KEY, target TEXT NOT NULL, account_id TEXT NOT NULL, file TEXT NOT NULL, "
    "bytes_total INTEGER NOT NULL, bytes_done INTEGER NOT NULL DEFAULT 0, needs_query INTEGER NOT NULL DEFAULT 0, "
    "mime TEXT NOT NULL, request TEXT NOT NULL, title TEXT NOT NULL, session TEXT, state TEXT NOT NULL, "
    "requested_privacy TEXT NOT NULL, privacy_status TEXT, publish_at TEXT, thumb_file TEXT, playlist_id TEXT, "
    "thumb_state TEXT, playlist_state TEXT, processing_percent INTEGER, video_id TEXT, error_kind TEXT, "
    "error_detail TEXT, note TEXT, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, poll_until INTEGER, "
    "next_poll INTEGER";

// Starts at version 1 with a row already in place and expects version 3. The row has no value for
// the columns added later, so they must read as empty optionals and not as empty strings.
TEST_F(MigrationTest, AVersionOneFileGainsTheLaterStepsAndItsRowsReadWithoutSource) {
    write(std::string(kVersionOneJobs) + ") WITHOUT ROWID; PRAGMA user_version = 1;"
          "INSERT INTO jobs (id, target, account_id, file, bytes_total, mime, request, title, state, "
          "requested_privacy, created_at, updated_at) VALUES ('old', 'youtube', 'youtube:a', 'old.mp4', 5, "
          "'video/mp4', '{}', 'Old', 'queued', 'private', 1, 1);");
    auto db = open_publish_db(temp.path());
    ASSERT_TRUE(db) << db.error().message;
    EXPECT_EQ(read("PRAGMA user_version"), "3");
    // The outer result tells whether the reading worked, the optional inside it whether the row
    // exists; both are checked before a field is used.
    auto old = load_job(**db, "old").value();
    ASSERT_TRUE(old);
    EXPECT_EQ(old->source, std::nullopt);
    EXPECT_EQ(old->account_name, std::nullopt);
}

TEST_F(MigrationTest, AStepThatFailsRollsBackAloneAndTheOpeningFails) {
    // A version-1 file whose jobs table already has `source`: step 2 cannot add it.
    write(std::string(kVersionOneJobs) + ", source TEXT) WITHOUT ROWID; PRAGMA user_version = 1;");
    auto db = open_publish_db(temp.path());
    ASSERT_FALSE(db);
    // SQLite's own message comes through unchanged as the text of the failure.
    EXPECT_EQ(db.error(), failure(FailureKind::database, "duplicate column name: source"));
    // The version still says 1 and no published table exists, so the failed step left nothing
    // behind and a later opening would start from the same point.
    EXPECT_EQ(read("PRAGMA user_version"), "1");
    EXPECT_EQ(read("SELECT count(*) FROM sqlite_master WHERE name = 'published'"), "0");
}

TEST_F(MigrationTest, AnOpeningWaitsForAnotherConnectionsLockInsteadOfFailing) {
    // Another process in the middle of a write (or recovering the file after a crash) holds the lock
    // for a moment: the program's start must wait for it, not fail with "database is locked".
    write("CREATE TABLE other (a INTEGER)");
    // Declared before the thread that refers to it: locals are destroyed in reverse order, so the
    // thread is joined before the connection goes away.
    auto holder = sqlite::Database::open(file).value();
    // BEGIN EXCLUSIVE takes the lock at once instead of at the first write, so the file is locked
    // before the opening below begins.
    ASSERT_TRUE(holder.exec("BEGIN EXCLUSIVE; INSERT INTO other VALUES (1)"));
    std::jthread release([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        (void)holder.exec("COMMIT");
    });
    auto opened = open_publish_db(temp.path());
    ASSERT_TRUE(opened) << opened.error().message;
    release.join();
    // WAL mode is recorded in the file, so a fresh connection sees it. This shows that the switch
    // was made after the wait and not skipped because of the lock.
    EXPECT_EQ(read("PRAGMA journal_mode"), "wal");
}

// Version 7 is above the 3 this program knows. The opening succeeds, the number is not lowered and
// no table is created.
TEST_F(MigrationTest, AFileOfALaterVersionRunsNoStep) {
    write("PRAGMA user_version = 7;");
    ASSERT_TRUE(open_publish_db(temp.path()));
    EXPECT_EQ(read("PRAGMA user_version"), "7");
    EXPECT_EQ(read("SELECT count(*) FROM sqlite_master"), "0");
}

TEST_F(PublishDbTest, StoredValuesOutsideTheirRangeReadAsTheNearestMeaning) {
    seed(job("a"));
    // There is no WHERE clause, so this must run before b is seeded or it would change both rows.
    exec("UPDATE jobs SET state = 'paused', processing_percent = 250, bytes_done = -1, needs_query = 5");
    seed(job("b"));
    exec("UPDATE jobs SET state = 'failed', processing_percent = -3 WHERE id = 'b'");
    auto a = load_job(*db, "a").value().value();
    // An unknown state word reads as failed. Numbers are clamped: 250 percent becomes 100, -3
    // becomes 0, and -1 bytes becomes 0 instead of wrapping to a huge unsigned value. A flag of 5
    // counts as true.
    EXPECT_EQ(a.state, JobState::failed);
    EXPECT_EQ(a.processing_percent, 100);
    EXPECT_EQ(a.bytes_done, 0U);
    EXPECT_TRUE(a.needs_query);
    EXPECT_EQ(load_job(*db, "b").value()->processing_percent, 0);
    // A missing row is a successful reading with nothing in it, not an error.
    EXPECT_EQ(load_job(*db, "missing").value(), std::nullopt);

    // x'41' is a blob, and a TEXT column stores a blob unconverted. The byte would spell a letter,
    // yet the reading must fail because the type is wrong.
    exec("UPDATE jobs SET title = x'41' WHERE id = 'b'");
    auto mistyped = load_job(*db, "b");
    ASSERT_FALSE(mistyped);
    EXPECT_EQ(mistyped.error().kind, FailureKind::database);
}

class HistoryTest : public PublishDbTest {
protected:
    // Seeds the row before the state is set to done, so the stored job is not done yet and the
    // test's own store_job call makes that change. The fields set here are enough for a history
    // row.
    PublishJob done(const std::string& id) {
        auto j = job(id);
        j.source = "clip-1.mp4";
        j.account_name = "Me";
        j.video_id = "vid";
        j.privacy_status = "private";
        seed(j);
        j.state = JobState::done;
        return j;
    }
    std::uint64_t version() const { return db->history_version.load(); }
};

TEST_F(HistoryTest, StoringADoneJobTwiceKeepsOneRowAndMovesTheCounterOnlyOnChange) {
    auto j = done("a");
    ASSERT_TRUE(store_job(*db, j));
    // The same job again: still one row, and the counter stays at 1.
    ASSERT_TRUE(store_job(*db, j));
    EXPECT_EQ(
        query("SELECT job_id, source, account_name, video_id, privacy_status, published_at, media FROM published"),
        "a|clip-1.mp4|Me|vid|private|" + std::to_string(kNow) + "|video");
    EXPECT_EQ(version(), 1U);

    // The clock moves on before the next store, so a published_at rewritten by an update would
    // show as kNow + 5. The first time must be kept.
    clock->store(kNow + 5);
    j.privacy_status = "public";
    ASSERT_TRUE(store_job(*db, j));
    EXPECT_EQ(query("SELECT privacy_status, published_at FROM published"), "public|" + std::to_string(kNow));
    EXPECT_EQ(version(), 2U);
    // An empty optional has to overwrite the stored value with NULL and count as a change. In SQL
    // a plain comparison of 'public' with NULL is neither true nor false, so this case needs its
    // own check.
    j.privacy_status.reset();
    ASSERT_TRUE(store_job(*db, j));
    EXPECT_EQ(query("SELECT privacy_status IS NULL FROM published"), "1");
    EXPECT_EQ(version(), 3U);
}

// Each case changes one property of a job that would otherwise get a history row, and states the
// row expected and how far the counter moves.
TEST_F(HistoryTest, WhatTouchesTheHistory) {
    struct Case {
        const char* name;
        std::function<void(PublishJob&)> change;
        // Empty when no row is expected. A NULL account name prints as nothing, which gives
        // "|video".
        std::string rows;
        std::uint64_t moves;
    };
    // The media is photo for image/jpeg but video for Image/jpeg and for a bare image: the slash
    // is needed and case counts.
    const std::vector<Case> cases = {
        {"no source", [](PublishJob& j) { j.source.reset(); }, "", 0},
        {"failed with a source", [](PublishJob& j) { j.state = JobState::failed; }, "", 0},
        {"no video id", [](PublishJob& j) { j.video_id.reset(); }, "", 0},
        {"deleted without a row", [](PublishJob& j) { j.note = "deleted"; }, "", 0},
        {"no account name", [](PublishJob& j) { j.account_name.reset(); }, "|video", 1},
        {"a jpeg", [](PublishJob& j) { j.mime = "image/jpeg"; }, "Me|photo", 1},
        {"capital Image", [](PublishJob& j) { j.mime = "Image/jpeg"; }, "Me|video", 1},
        {"bare image", [](PublishJob& j) { j.mime = "image"; }, "Me|video", 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM published");
        // The counter runs on through the loop, so a case is judged by the difference from here.
        const auto before = version();
        auto j = done("case" + std::to_string(n++));
        c.change(j);
        ASSERT_TRUE(store_job(*db, j));
        EXPECT_EQ(query("SELECT account_name, media FROM published"), c.rows);
        EXPECT_EQ(version() - before, c.moves);
    }
}

// The note outranks the done state. The first store adds the row and the second removes it; both
// move the counter, which ends at 2.
TEST_F(HistoryTest, ADeletedNoteRemovesTheRowEvenWhenDone) {
    auto j = done("a");
    ASSERT_TRUE(store_job(*db, j));
    j.note = "deleted";
    ASSERT_TRUE(store_job(*db, j));
    EXPECT_EQ(query("SELECT count(*) FROM published"), "0");
    EXPECT_EQ(version(), 2U);
}

// store_job does not bring back a job row that is gone, and still reports success. The history row
// is written all the same, since it does not depend on the job row.
TEST_F(HistoryTest, AJobDeletedMeanwhileWritesNoRowButItsHistory) {
    auto j = done("a");
    exec("DELETE FROM jobs");
    ASSERT_TRUE(store_job(*db, j));
    EXPECT_EQ(query("SELECT count(*) FROM jobs"), "0");
    EXPECT_EQ(query("SELECT job_id FROM published"), "a");
}

// Who may overwrite which row: a cancel that lands between an engine step's read and its save is kept,
// and a cancel cannot turn a job the engine moved on back into a cancelled one.
TEST_F(PublishDbTest, GuardedStoresLeaveRowsTheyMayNotOverwrite) {
    struct Case {
        JobState stored;
        StoreBy by;
        Stored expected;
        JobState after;
    };
    // In these cases the engine is refused over a cancelled row, a cancel is refused over
    // processing and done, and anyone may overwrite even a cancelled row.
    const std::vector<Case> cases = {
        {JobState::cancelled, StoreBy::engine, Stored::refused, JobState::cancelled},
        {JobState::uploading, StoreBy::engine, Stored::written, JobState::processing},
        {JobState::processing, StoreBy::cancel, Stored::refused, JobState::processing},
        {JobState::done, StoreBy::cancel, Stored::refused, JobState::done},
        {JobState::waiting_network, StoreBy::cancel, Stored::written, JobState::cancelled},
        {JobState::cancelled, StoreBy::anyone, Stored::written, JobState::processing},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        auto j = job("g" + std::to_string(n++), c.stored);
        j.bytes_done = 0;
        seed(j);
        j.state = c.by == StoreBy::cancel ? JobState::cancelled : JobState::processing;
        // A value that differs from the seeded 0 shows whether the rest of the row was written or
        // left alone, not just the state.
        j.bytes_done = 77;
        const auto stored = store_job(*db, j, c.by);
        // A refusal is a normal answer inside a successful result; an error here would mean that
        // the database failed.
        ASSERT_TRUE(stored) << stored.error().message;
        EXPECT_EQ(*stored, c.expected);
        const auto row = load_job(*db, j.id).value().value();
        EXPECT_EQ(row.state, c.after);
        EXPECT_EQ(row.bytes_done, c.expected == Stored::written ? 77U : 0U);
    }
}

TEST_F(PublishDbTest, TheListHoldsEveryUnfinishedJobAndTheTenNewestDone) {
    for (int i = 0; i < 15; ++i) {
        // The two times run in opposite directions: done14 is the oldest by the time given to job
        // but the latest updated. The ten kept are done05 to done14, so updated_at chooses them,
        // while the list itself is sorted by the other time, oldest first.
        auto j = job(fmt::format("done{:02}", i), JobState::done, kNow - i);
        j.updated_at = kNow + i;
        seed(j);
    }
    seed(job("failed1", JobState::failed, kNow - 100));
    seed(job("failed2", JobState::failed, kNow + 100));
    seed(job("cancelled", JobState::cancelled, kNow));
    seed(job("queued", JobState::queued, kNow - 4));
    auto list = list_jobs(*db).value();
    std::vector<std::string> ids;
    ids.reserve(list.size());
    for (const auto& s : list) ids.push_back(s.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"failed1", "done14", "done13", "done12", "done11", "done10", "done09",
                                             "done08", "done07", "done06", "done05", "queued", "failed2"}));
    // Failed jobs stay in the list but are not active, so of all these only the queued one is
    // left.
    auto active = active_jobs(*db).value();
    ASSERT_EQ(active.size(), 1U);
    EXPECT_EQ(active[0].id, "queued");
}

TEST(PublishNames, FileNamesAndRecordingIds) {
    // An empty refusal means that the text is accepted.
    struct Case {
        std::string text;
        std::optional<std::string> file_refusal;
        std::optional<std::string> id_refusal;
    };
    const std::string long_name(200, 'a');
    // The limits are tested from both sides. A file name may have 200 characters but not 201. A
    // recording id may have 160, here "shot:" plus 155, but not 161, and a text that is too long
    // is left out of the message. The prefix counts only in lower case and with something after
    // it.
    const std::vector<Case> cases = {
        {"clip-1.mp4", {}, {}},
        {long_name, {}, "not a recording id"},
        {long_name + "b", "not a publish file name: \"" + long_name + "b\"", "not a recording id"},
        {".hidden", "not a publish file name: \".hidden\"", "not a recording id: \".hidden\""},
        {"a b", "not a publish file name: \"a b\"", "not a recording id: \"a b\""},
        {"a/b", "not a publish file name: \"a/b\"", "not a recording id: \"a/b\""},
        {"shot:clip-1.mp4", "not a publish file name: \"shot:clip-1.mp4\"", {}},
        {"shot:", "not a publish file name: \"shot:\"", "not a recording id: \"shot:\""},
        {"SHOT:clip.mp4", "not a publish file name: \"SHOT:clip.mp4\"", "not a recording id: \"SHOT:clip.mp4\""},
        {"shot:" + std::string(155, 'x'), "not a publish file name: \"shot:" + std::string(155, 'x') + "\"", {}},
        {std::string(161, 'x'), {}, "not a recording id"},
        {"", "not a publish file name: \"\"", "not a recording id: \"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto file = check_publish_file_name(c.text);
        EXPECT_EQ(file ? std::nullopt : std::optional(file.error().message), c.file_refusal);
        if (!file) {
            EXPECT_EQ(file.error().kind, FailureKind::invalid);
        }
        const auto id = check_recording_id(c.text);
        EXPECT_EQ(id ? std::nullopt : std::optional(id.error().message), c.id_refusal);
    }
}

TEST(PublishNames, TheQuotedFormEscapesWhatCouldHideOrForgeText) {
    // The text with a zero byte is built with its length of 9, because a plain C string would end
    // at that byte. A precomposed accent is shown as it is, but a combining one and the
    // right-to-left mark become code points in hexadecimal: the bytes E2 80 AE give 202e.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain é", "\"plain é\""},
        {"say \"hi\" \\ now", R"("say \"hi\" \\ now")"},
        {std::string("a\0b\tc\rd\ne", 9), R"("a\0b\tc\rd\ne")"},
        {"bell\x07", R"("bell\u{7}")"},
        {"e\xCC\x81", R"("e\u{301}")"},
        {"rtl\xE2\x80\xAE", R"("rtl\u{202e}")"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(quote_for_message(text), shown);
    EXPECT_EQ(quote_optional_for_message(std::nullopt), "None");
    EXPECT_EQ(quote_optional_for_message("Create"), "Some(\"Create\")");
}

// Compares the whole text, so a moved, missing or renamed key fails. Empty optionals must appear
// as null instead of being left out, and media is worked out from the mime type.
TEST(PublishRecords, TheSummaryJsonHasEveryKeyInOrder) {
    PublishJob j;
    j.id = "a";
    j.mime = "image/png";
    j.processing_percent = 40;
    const auto text = summary_json(summary_of(j)).dump();
    EXPECT_EQ(
        text,
        R"({"id":"a","target":"","accountId":"","title":"","state":"queued","bytesDone":0,"bytesTotal":0,)" R"("processingPercent":40,"videoId":null,"requestedPrivacy":"","privacyStatus":null,"publishAt":null,)" R"("thumbState":null,"playlistState":null,"errorKind":null,"errorDetail":null,"note":null,)" R"("createdAt":0,"updatedAt":0,"media":"photo"})");
}

}  // namespace
}  // namespace vx::publish
