// Publishing seen from outside: the command harness in a throwaway HOME, and the database file read
// and seeded with the sqlite3 tool, as a person repairing it by hand would.
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "desktop/tests/publish_client/fixture.hpp"  // FakeGoogle
#include "tests/support/files.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

// The result of one run of the program: its exit status and all it printed on each stream.
struct Ran {
    int code;
    std::string out;
    std::string err;
};

// Each helper runs a shell command to its end and then reads what it left behind. The capture
// files have fixed names under home, so a later call overwrites the earlier one's output; the
// strings already returned are not affected.
class PublishOutsideTest : public ::testing::Test {
protected:
    vx::test::TempFolder home{"vx-publish-outside"};
    // Where the program puts its data when HOME is all it is given; the folder does not exist
    // until a start or a test creates it.
    fs::path folder = home.path() / ".local/share/com.vestrolux.desktop/publish";
    fs::path file = folder / "publish.sqlite";

    Ran vx_cmd(const std::string& arguments) const {
        const auto out = home.path() / "out", err = home.path() / "err";
        // env -i drops the caller's whole environment, XDG_DATA_HOME and the like included, so the
        // program finds its folders through HOME alone. The null input gives an end of file at
        // once to anything that reads it.
        const std::string command = "env -i HOME=" + home.path().string() + " " + VX_CMD + " " + arguments + " >" +
                                    out.string() + " 2>" + err.string() + " </dev/null";
        const int status = std::system(command.c_str());
        // std::system returns a wait status, from which WEXITSTATUS takes the exit code the tests
        // compare.
        return {WEXITSTATUS(status), vx::test::read_file(out), vx::test::read_file(err)};
    }
    // The SQL stands in double quotes on a shell command line, so it must use single quotes for
    // its own strings and hold no dollar sign or backtick. Errors join the output: a statement
    // that should print nothing is checked by comparing with an empty text, and a failure then
    // shows its message.
    std::string sqlite(const std::string& sql) const {
        const auto out = home.path() / "sql";
        const std::string command = "sqlite3 " + file.string() + " \"" + sql + "\" >" + out.string() + " 2>&1";
        (void)std::system(command.c_str());
        return vx::test::read_file(out);
    }
    // One start of the harness running `script` (its --session lines) with the publishing variables
    // set; the answer and event lines without their times.
    Ran session(const std::string& script, const std::string& variables) const {
        const auto in = home.path() / "script";
        vx::test::write_file(in, script);
        const auto out = home.path() / "out", err = home.path() / "err";
        // The variables must stand before the program's name, since env takes assignments only up
        // to the command it runs. They are separated by spaces, as in A=1 B=2.
        const std::string command = "env -i HOME=" + home.path().string() + " " + variables + " " + VX_CMD +
                                    " --session <" + in.string() + " >" + out.string() + " 2>" + err.string();
        const int status = std::system(command.c_str());
        return {WEXITSTATUS(status),
                std::regex_replace(vx::test::read_file(out), std::regex("^[0-9]+ ", std::regex::multiline), ""),
                vx::test::read_file(err)};
    }
    std::string log() const {
        return vx::test::read_file(home.path() / ".cache/com.vestrolux.desktop/logs/vestrolux.log");
    }
};

TEST_F(PublishOutsideTest, AFreshHomeHasAnEmptyListAndTheWholeSchema) {
    // The first start creates the folder, the database and the log that the checks below read.
    const auto first = vx_cmd("publish_jobs");
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.out, "[]\n");
    // The journal mode is kept in the file itself, so a separate sqlite3 process sees the mode the
    // program chose.
    EXPECT_EQ(sqlite("PRAGMA user_version; PRAGMA journal_mode;"), "3\nwal\n");
    // The names come in table order, so a column that is added, removed or moved fails here.
    EXPECT_EQ(sqlite("SELECT group_concat(name, ' ') FROM pragma_table_info('jobs');"),
              "id target account_id file bytes_total bytes_done needs_query mime request title session state "
              "requested_privacy privacy_status publish_at thumb_file playlist_id thumb_state playlist_state "
              "processing_percent video_id error_kind error_detail note created_at updated_at poll_until next_poll "
              "source account_name\n");
    // The pattern finds tables whose definition ends in WITHOUT ROWID; published_source is matched
    // by its name alone.
    EXPECT_EQ(
        sqlite(
            "SELECT name FROM sqlite_master WHERE sql LIKE '%WITHOUT ROWID' OR name = 'published_source' " "ORDER BY name;"),
        "jobs\npublished\npublished_source\n");
    struct stat info{};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions. The comparison is exact: the
    // owner alone may enter the folder, and the owner alone may read and write the file.
    EXPECT_EQ(info.st_mode & 0777, 0700);
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);

    const auto text = log();
    const auto publishing = text.find("setup: publishing");
    ASSERT_NE(publishing, std::string::npos) << text;
    // The order of setup steps is read from their positions in the log. If the bridge line were
    // missing, find would give npos, the largest value, and the comparison would fail.
    EXPECT_LT(text.find("setup: assistant bridge"), publishing);
    EXPECT_LT(publishing, text.find("setup: shortcuts"));
    EXPECT_EQ(text.find("launch sweep"), std::string::npos) << text;
}

TEST_F(PublishOutsideTest, ASeededJobOutlivesLaterStarts) {
    // This start is needed for its schema: the INSERT below has no table to go into before it.
    ASSERT_EQ(vx_cmd("publish_jobs").code, 0);
    // The last number is updated_at in Unix milliseconds, in the year 2286, so the failed row
    // counts as recent at each start.
    EXPECT_EQ(
        sqlite(
            "INSERT INTO jobs (id, target, account_id, file, bytes_total, mime, request, title, state, " "requested_privacy, created_at, updated_at) VALUES ('seeded', 'youtube', 'youtube:a', " "'seeded.mp4', 3, 'video/mp4', '{}', 'Seeded', 'failed', 'private', 1, 9999999999999);"),
        "");
    for (int start = 0; start < 2; ++start) {
        const auto listed = vx_cmd("publish_jobs");
        ASSERT_EQ(listed.code, 0) << listed.err;
        EXPECT_NE(listed.out.find("\"id\":\"seeded\""), std::string::npos) << listed.out;
    }
    // The later starts neither removed the row nor added another.
    EXPECT_EQ(sqlite("SELECT count(*) FROM jobs;"), "1\n");
}

TEST_F(PublishOutsideTest, AVersionOneFileWithSourceAlreadyStopsTheStart) {
    // sqlite3 creates a missing database file but not its folder, and no start has run yet to do
    // so.
    fs::create_directories(folder);
    // The table claims version 1 but already has the column that the upgrade adds, so that step
    // fails with SQLite's own message.
    EXPECT_EQ(sqlite("CREATE TABLE jobs (id TEXT PRIMARY KEY, source TEXT) WITHOUT ROWID; PRAGMA user_version = 1;"),
              "");
    const auto refused = vx_cmd("publish_jobs");
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err, "Failed to setup app: duplicate column name: source\n");
    // The failed upgrade left the version as it was, so the file is not taken for an upgraded one.
    EXPECT_EQ(sqlite("PRAGMA user_version;"), "1\n");
}

// A start from outside: the row a person finds with sqlite3, the list the pages are sent, and a
// refused second start that writes nothing.
TEST_F(PublishOutsideTest, AStartIsListedAndARefusedOneWritesNothing) {
    vx::test::write_file(home.path() / "video", "12345");
    // The commit step carries no bytes of its own, but the command still needs a body file.
    vx::test::write_file(home.path() / "empty", "");
    const std::string job =
        R"({"job":{"id":"s1","target":"youtube","accountId":"youtube:a","title":"Clip","request":"{}",)" R"("requestedPrivacy":"private","ext":"mp4","source":"clip-1.mp4"}})";
    // The commands run in order: create stages the five bytes, commit closes the staging, and the
    // first start makes the job. The wait stands before the second start so that the list event of
    // the first has arrived by then.
    const auto ran = session("publish_stage --header x-id=s1 --header x-ext=mp4 --header x-mode=create --body " +
                                 (home.path() / "video").string() +
                                 "\npublish_stage --header x-id=s1 --header x-ext=mp4 --header x-mode=commit --body " +
                                 (home.path() / "empty").string() +
                                 "\n" "publish_start " + job +
                                 "\nwait publish://jobs \"s1\" 10\n" "publish_start " + job + "\n",
                             "");
    // A refused command is printed as a failure line and does not change the exit code.
    ASSERT_EQ(ran.code, 0) << ran.err << ran.out;
    const auto refused = ran.out.find("failure publish_start ");
    ASSERT_NE(refused, std::string::npos) << ran.out;
    // The search begins at the failure line, so the message is not taken from earlier output.
    EXPECT_NE(ran.out.find("a publish job s1 already exists", refused), std::string::npos) << ran.out;
    // The list as the pages get it: every summary member, in order.
    EXPECT_NE(
        ran.out.find(
            R"(event publish://jobs [{"id":"s1","target":"youtube","accountId":"youtube:a",)" R"("title":"Clip","state":"queued","bytesDone":0,"bytesTotal":5,"processingPercent":null,)" R"("videoId":null,"requestedPrivacy":"private","privacyStatus":null,"publishAt":null,)" R"("thumbState":null,"playlistState":null,"errorKind":null,"errorDetail":null,"note":null,)" R"("createdAt":)"),
        std::string::npos)
        << ran.out;
    // Both states are accepted because the engine works on the job in the background and may or
    // may not have failed it before the program ended. The single row shows that the second start
    // added none.
    EXPECT_EQ(sqlite("SELECT id, file, bytes_total, source, state IN ('queued', 'failed') FROM jobs;"),
              "s1|s1.mp4|5|clip-1.mp4|1\n");
}

// The page's account queries, answered by a loopback stand-in through the real store, vault and
// client: a refreshed token serves all three reads.
class PublishQueriesOutsideTest : public PublishOutsideTest {
protected:
    // These three texts are distinctive, so a plain byte search can tell whether one of them
    // turned up where it should not.
    static constexpr const char* kClientSecret = "MARKER-client-secret-5d1c";
    static constexpr const char* kRefreshToken = "MARKER-refresh-token-9b27";
    static constexpr const char* kAccessToken = "MARKER-access-token-40ef";
    vx::publish::testing::FakeGoogle fake;

    std::string variables() const {
        return "VX_TEST_PUBLISH_YOUTUBE_API=" + fake.origin() + " VX_TEST_PUBLISH_TOKEN_URL=" + fake.origin() +
               "/token";
    }
    // Stores the account and its secrets as the pages do, then runs `calls`.
    Ran with_account(const std::string& calls) const {
        // The account starts with needsReconnect false, so a true seen later was set by the
        // program. The store_set line must come before the calls, which look up the account and
        // its secrets.
        vx::test::write_file(
            home.path() / "secrets.json",
            std::string(R"({"vestrolux_publish_secrets":{"credentials":{"youtube":{"clientId":"cid",)") +
                R"("clientSecret":")" + kClientSecret + R"("}},"refresh":{"youtube:acc":")" + kRefreshToken +
                R"("}},"vestrolux_publish_accounts":[{"id":"youtube:acc",)" +
                R"("name":"Me","needsReconnect":false}]})");
        return session("store_set --body " + (home.path() / "secrets.json").string() + "\n" + calls, variables());
    }
    // What this test itself writes under HOME: the secrets it plants, the script, the captured output.
    inline static const std::set<std::string> kHarnessFiles = {"secrets.json", "script", "out", "err", "sql"};
    // What the harness printed, without the store's change events: those hand the pages the values
    // they wrote, secrets included, and never leave the process.
    static std::string without_store_events(const std::string& out) {
        std::string kept;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (!line.starts_with("event store://changed ")) kept += line + "\n";
        return kept;
    }
    // Every file under HOME, the logs included, and the database as sqlite3 dumps it.
    std::vector<std::pair<std::string, std::string>> everything_written() const {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& entry : fs::recursive_directory_iterator(home.path()))
            if (entry.is_regular_file() && !kHarnessFiles.contains(entry.path().filename().string()))
                files.emplace_back(entry.path().string(), vx::test::read_file(entry.path()));
        // The raw file can split a long value across pages, while the dump prints it whole. It
        // also covers rows that are still in the write-ahead log.
        files.emplace_back("sqlite3 .dump", sqlite(".dump"));
        return files;
    }
};

TEST_F(PublishQueriesOutsideTest, AnswersFromTheStandIn) {
    fake.grant(kAccessToken, R"("expires_in":3600,"scope":"https://www.googleapis.com/auth/youtube.force-ssl")");
    // The second playlist has no title and must be missing from the answer.
    fake.script_read(200, R"({"items":[{"id":"p1","snippet":{"title":"Trips"}},{"id":"p2","snippet":{}}]})");
    // The second category is not assignable, so an upload could not use it and the answer must
    // leave it out.
    fake.script_read(
        200,
        R"({"items":[{"id":"22","snippet":{"title":"People","assignable":true}},)" R"({"id":"30","snippet":{"title":"Movies","assignable":false}}]})");
    fake.script_read(200, R"({"items":[{"status":{"longUploadsStatus":"eligible"}}]})");
    // The last call gives a number where the account id should be text. It is rejected before any
    // request goes out, which is why three reads are expected from four calls.
    const auto ran = with_account(
        "publish_playlists {\"accountId\":\"youtube:acc\"}\n"
        "publish_categories {\"accountId\":\"youtube:acc\",\"region\":\"gbr\",\"lang\":\"en_GB\"}\n"
        "publish_account_info {\"accountId\":\"youtube:acc\"}\n"
        "publish_account_info {\"accountId\":5}\n");
    ASSERT_EQ(ran.code, 0) << ran.err;
    EXPECT_NE(ran.out.find(R"(answer publish_playlists {"kind":"list","items":[{"id":"p1","title":"Trips"}]})"),
              std::string::npos)
        << ran.out;
    EXPECT_NE(ran.out.find(R"(answer publish_categories [{"id":"22","title":"People"}])"), std::string::npos)
        << ran.out;
    EXPECT_NE(ran.out.find(R"(answer publish_account_info {"longUploads":"eligible"})"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("rejected publish_account_info "), std::string::npos) << ran.out;
    const auto reads = fake.reads();
    ASSERT_EQ(reads.size(), 3U);
    EXPECT_EQ(reads[1].path, "/youtube/v3/videoCategories");
    // The page's values are reduced before they are sent: gbr arrives as gb, and en_GB as enGB.
    EXPECT_EQ(reads[1].query,
              (std::map<std::string, std::string>{{"part", "snippet"}, {"regionCode", "gb"}, {"hl", "enGB"}}));
    // The real path: the store's secrets went to the token endpoint once, its token to every read.
    const auto refreshes = fake.token_requests();
    // One refresh for three reads shows that the token is kept and used again.
    ASSERT_EQ(refreshes.size(), 1U);
    EXPECT_NE(refreshes[0].body.find(kClientSecret), std::string::npos);
    EXPECT_NE(refreshes[0].body.find(kRefreshToken), std::string::npos);
    for (const auto& read : reads) EXPECT_EQ(read.authorization, std::string("Bearer ") + kAccessToken);

    // Nothing written anywhere holds a secret or a token: not the log, the store's files or the database.
    const auto written = everything_written();
    // Without these files the search below would find nothing and pass for the wrong reason, so
    // their presence is checked first.
    for (const auto* expected : {"vestrolux.log", "index.json", "publish.sqlite"})
        EXPECT_TRUE(std::ranges::any_of(written, [&](const auto& file) { return file.first.ends_with(expected); }))
            << expected;
    for (const auto& [name, bytes] : written) {
        for (const auto* marker : {kClientSecret, kRefreshToken, kAccessToken})
            EXPECT_EQ(bytes.find(marker), std::string::npos) << marker << " in " << name;
    }
    for (const auto* marker : {kClientSecret, kRefreshToken, kAccessToken}) {
        EXPECT_EQ(without_store_events(ran.out).find(marker), std::string::npos) << marker << "\n" << ran.out;
        EXPECT_EQ(ran.err.find(marker), std::string::npos) << marker;
    }
}

TEST_F(PublishQueriesOutsideTest, ARevokedGrantMarksTheAccountAndAsksForPermission) {
    // The error description repeats the refresh token, so a program that logged or stored the
    // endpoint's message as it came would be caught below.
    fake.script_token(
        400, std::string(R"({"error":"invalid_grant","error_description":")") + kRefreshToken + R"( is revoked"})");
    const auto ran = with_account(
        "publish_playlists {\"accountId\":\"youtube:acc\"}\n" "store_get {\"keys\":[\"vestrolux_publish_accounts\"]}\n");
    ASSERT_EQ(ran.code, 0) << ran.err;
    EXPECT_NE(ran.out.find(R"(answer publish_playlists {"kind":"needsPermission"})"), std::string::npos) << ran.out;
    // The backslash belongs to the expected output: the account list is printed as JSON text
    // inside a JSON string.
    EXPECT_NE(ran.out.find(R"(needsReconnect\":true)"), std::string::npos) << ran.out;
    // With no access token there is nothing to send a read with, so none may reach the server.
    EXPECT_TRUE(fake.reads().empty());
    for (const auto& [name, bytes] : everything_written())
        for (const auto* marker : {kClientSecret, kRefreshToken})
            EXPECT_EQ(bytes.find(marker), std::string::npos) << marker << " in " << name;
}

TEST_F(PublishQueriesOutsideTest, WithoutTheStandInTheAnswersAreNeutral) {
    // No account is stored and no variable is set here, yet each command must answer in its normal
    // form rather than fail.
    const auto ran = session(
        "publish_playlists {\"accountId\":\"youtube:acc\"}\n"
        "publish_categories {\"accountId\":\"youtube:acc\",\"region\":\"\",\"lang\":\"\"}\n"
        "publish_account_info {\"accountId\":\"youtube:acc\"}\n",
        "");
    ASSERT_EQ(ran.code, 0) << ran.err;
    // No platform client offers the YouTube addresses yet: no token can be got.
    EXPECT_NE(ran.out.find(R"(answer publish_playlists {"kind":"needsPermission"})"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("answer publish_categories []"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find(R"(answer publish_account_info {"longUploads":null})"), std::string::npos) << ran.out;
}

}  // namespace
