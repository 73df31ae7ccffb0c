// Publishing seen from outside: the command harness in a throwaway HOME, and the database file read
// and seeded with the sqlite3 tool, as a person repairing it by hand would.
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/files.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

struct Ran {
    int code;
    std::string out;
    std::string err;
};

class PublishOutsideTest : public ::testing::Test {
protected:
    vx::test::TempFolder home{"vx-publish-outside"};
    fs::path folder = home.path() / ".local/share/com.vestrolux.desktop/publish";
    fs::path file = folder / "publish.sqlite";

    Ran vx_cmd(const std::string& arguments) const {
        const auto out = home.path() / "out", err = home.path() / "err";
        const std::string command = "env -i HOME=" + home.path().string() + " " + VX_CMD + " " + arguments + " >" +
                                    out.string() + " 2>" + err.string() + " </dev/null";
        const int status = std::system(command.c_str());
        return {WEXITSTATUS(status), vx::test::read_file(out), vx::test::read_file(err)};
    }
    std::string sqlite(const std::string& sql) const {
        const auto out = home.path() / "sql";
        const std::string command = "sqlite3 " + file.string() + " \"" + sql + "\" >" + out.string() + " 2>&1";
        (void)std::system(command.c_str());
        return vx::test::read_file(out);
    }
    std::string log() const {
        return vx::test::read_file(home.path() / ".cache/com.vestrolux.desktop/logs/vestrolux.log");
    }
};

TEST_F(PublishOutsideTest, AFreshHomeHasAnEmptyListAndTheWholeSchema) {
    const auto first = vx_cmd("publish_jobs");
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.out, "[]\n");
    EXPECT_EQ(sqlite("PRAGMA user_version; PRAGMA journal_mode;"), "3\nwal\n");
    EXPECT_EQ(sqlite("SELECT group_concat(name, ' ') FROM pragma_table_info('jobs');"),
              "id target account_id file bytes_total bytes_done needs_query mime request title session state "
              "requested_privacy privacy_status publish_at thumb_file playlist_id thumb_state playlist_state "
              "processing_percent video_id error_kind error_detail note created_at updated_at poll_until next_poll "
              "source account_name\n");
    EXPECT_EQ(
        sqlite(
            "SELECT name FROM sqlite_master WHERE sql LIKE '%WITHOUT ROWID' OR name = 'published_source' " "ORDER BY name;"),
        "jobs\npublished\npublished_source\n");
    struct stat info{};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700);
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);

    const auto text = log();
    const auto publishing = text.find("setup: publishing");
    ASSERT_NE(publishing, std::string::npos) << text;
    EXPECT_LT(text.find("setup: assistant bridge"), publishing);
    EXPECT_LT(publishing, text.find("setup: shortcuts"));
    EXPECT_EQ(text.find("launch sweep"), std::string::npos) << text;
}

TEST_F(PublishOutsideTest, ASeededJobOutlivesLaterStarts) {
    ASSERT_EQ(vx_cmd("publish_jobs").code, 0);
    EXPECT_EQ(
        sqlite(
            "INSERT INTO jobs (id, target, account_id, file, bytes_total, mime, request, title, state, " "requested_privacy, created_at, updated_at) VALUES ('seeded', 'youtube', 'youtube:a', " "'seeded.mp4', 3, 'video/mp4', '{}', 'Seeded', 'failed', 'private', 1, 9999999999999);"),
        "");
    for (int start = 0; start < 2; ++start) {
        const auto listed = vx_cmd("publish_jobs");
        ASSERT_EQ(listed.code, 0) << listed.err;
        EXPECT_NE(listed.out.find("\"id\":\"seeded\""), std::string::npos) << listed.out;
    }
    EXPECT_EQ(sqlite("SELECT count(*) FROM jobs;"), "1\n");
}

TEST_F(PublishOutsideTest, AVersionOneFileWithSourceAlreadyStopsTheStart) {
    fs::create_directories(folder);
    EXPECT_EQ(sqlite("CREATE TABLE jobs (id TEXT PRIMARY KEY, source TEXT) WITHOUT ROWID; PRAGMA user_version = 1;"),
              "");
    const auto refused = vx_cmd("publish_jobs");
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err, "Failed to setup app: duplicate column name: source\n");
    EXPECT_EQ(sqlite("PRAGMA user_version;"), "1\n");
}

}  // namespace
