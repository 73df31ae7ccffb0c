// The YouTube client end to end: the engine thread and the YouTube target against the fake platform
// over TLS with an authority made for the test, scripting the platform's answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "desktop/src/publish/engine.hpp"
#include "desktop/src/publish/engine_steps.hpp"
#include "desktop/src/publish/youtube_target.hpp"
#include "desktop/tests/publish/support/fake_platform.hpp"
#include "tests/support/certificate.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait.hpp"

namespace vx::publish::testing {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
namespace fs = std::filesystem;
namespace http = platform::http;

// Two full chunks of 8,388,608 bytes and a shorter last one of 3,222,784, so a single upload
// covers both kinds of chunk.
constexpr std::uint64_t kVideoBytes = 20'000'000;
constexpr std::string_view kAccount = "youtube:acc";
// The é takes two bytes in UTF-8, so comparing the sent body with this text also shows that
// nothing re-encoded it on the way.
constexpr std::string_view kRequest =
    R"({"snippet":{"title":"Demo","description":"é"},"status":{"privacyStatus":"public"}})";

// Both ends of a range are inclusive: the first one ends at 8388607 and the second starts at
// 8388608. The last ends at 19999999, one below the size.
const std::vector<std::string> kThreeRanges = {"bytes 0-8388607/20000000", "bytes 8388608-16777215/20000000",
                                               "bytes 16777216-19999999/20000000"};

// Knows a single account and remembers which accounts were reported for reconnecting. The list has
// its own mutex because the engine works on another thread than the test that reads it.
class Accounts final : public PublishAccounts {
public:
    std::optional<AccountCredentials> client_credentials(std::string_view account_id) override {
        if (account_id != kAccount) return std::nullopt;
        // TearDown searches the log for the second and third of these values, so changing them
        // here means changing that list too.
        return AccountCredentials{"client", "client-secret", "refresh-token"};
    }
    std::optional<FacebookGrant> facebook_grant(std::string_view) override { return std::nullopt; }
    void mark_needs_reconnect(std::string_view account_id) override {
        std::lock_guard lock(mutex);
        marked.emplace_back(account_id);
    }
    std::vector<std::string> marked_accounts() {
        std::lock_guard lock(mutex);
        return marked;
    }

private:
    std::mutex mutex;
    std::vector<std::string> marked;
};

// A certificate for 127.0.0.1, made once for the whole program.
struct Authority {
    // Members are initialised in this order: the two paths need the folder, and the constructor
    // body then writes to both paths and stores whether that worked.
    vx::test::TempFolder folder{"vx-youtube-ca"};
    fs::path cert = folder.path() / "cert.pem";
    fs::path key = folder.path() / "key.pem";
    bool made = false;
    Authority() { made = vx::test::make_self_signed_certificate(cert, key); }
};
const Authority& authority() {
    // Built on the first call and kept until the program exits, so every test shares one
    // certificate and its files outlive each fixture.
    static const Authority made;
    return made;
}

// A missing header reads as an empty string, the same as a header sent without a value. A test
// that must tell them apart counts the header instead, as the first test does for Expect.
std::string header_of(const LoggedRequest& request, const std::string& name) {
    const auto found = request.headers.find(name);
    return found == request.headers.end() ? "" : found->second;
}

// Holds what outlives one engine run: the folder, the database, the accounts and the notices. The
// usual order in a test is start(), add faults, publish() to queue the job, go() to wake the
// engine, then ends_in() to wait. The looping tests repeat that with a fresh engine and a fresh
// fake but the same database.
class YouTubeRunTest : public ::testing::Test {
protected:
    vx::test::TempFolder temp{"vx-youtube-run"};
    vx::test::LogCapture logs{temp.path()};
    fs::path folder = temp.path() / "publish";
    std::shared_ptr<Accounts> accounts = std::make_shared<Accounts>();
    std::unique_ptr<FakePlatform> fake;
    std::shared_ptr<PublishDb> db;
    std::unique_ptr<PublishEngine> engine;
    std::mutex seen_mutex;
    // Written by the engine's sink and read by the test, both under seen_mutex. start() does not
    // empty it, so notices add up over several runs in one test.
    std::vector<notify::Notice> notices;

    YouTubeRunTest() {
        fs::create_directories(folder);
        db = open_publish_db(folder).value();
    }
    // Members are destroyed in reverse order, so notices and seen_mutex would go before the engine
    // whose sink uses them. Stopping the engine first prevents that. TearDown has usually stopped
    // it already, so stop_engine has to accept a second call.
    ~YouTubeRunTest() override {
        if (engine) stop_engine(*engine);
    }

    // A fatal failure here makes gtest skip the test body but still run TearDown, which is why
    // TearDown checks that there is an engine.
    void SetUp() override { ASSERT_TRUE(authority().made) << "openssl could not make a certificate"; }
    // Whatever a test did, the log holds none of the secrets the fakes and the account gave out.
    void TearDown() override {
        // The engine stops before the log is read, so lines it writes while finishing its work are
        // part of the search.
        if (engine) stop_engine(*engine);
        const auto text = logs.text();
        for (const auto* secret : {"tok-", "refresh-token", "client-secret", "/upload/session/", "Bearer"})
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in the log";
    }

    // Builds a new fake and a new engine around it; nothing is queued or woken here. Replacing the
    // fake drops its recorded requests and unused faults, so a caller that loops resets the old
    // engine first, while the server it talks to still exists.
    void start(std::string api_origin = {}) {
        // With processing_polls at 1, a plain upload makes two status requests, the number the
        // first test checks.
        fake = std::make_unique<FakePlatform>(
            FakePlatformOptions{.certificate = authority().cert, .key = authority().key, .processing_polls = 1});
        if (api_origin.empty()) api_origin = fake->origin();
        EngineParts parts;
        parts.targets.push_back(std::make_unique<YouTubeTarget>(YouTubeApi(api_origin, fake->token_url())));
        // Retries and polls are cut to milliseconds so that the cases with several failures finish
        // well inside the wait in ends_in().
        parts.settings.retry_base = 10ms;
        parts.settings.retry_max = 600ms;
        parts.settings.poll_unit = 10ms;
        parts.db = db;
        parts.accounts = accounts;
        // Called from the engine's thread, hence the lock. Signals other than notices are dropped,
        // since the tests read progress and state from the database.
        parts.sink = [this](PublishSignal signal) {
            if (auto* notice = std::get_if<signal::Notice>(&signal)) {
                std::lock_guard lock(seen_mutex);
                notices.push_back(notice->notice);
            }
        };
        http::SessionOptions session;
        // The fake's certificate is self-signed, so it is its own authority; without naming it
        // here the TLS handshake would be rejected.
        session.ca_file = authority().cert;
        session.total = 20s;
        parts.client = std::make_shared<const http::Session>(std::move(session));
        engine = std::make_unique<PublishEngine>(std::move(parts));
    }

    // Stages the file and inserts the job row directly, already in the state "queued". It does not
    // wake the engine, which leaves room to change the file or the row before go().
    void publish(std::uint64_t size = kVideoBytes, bool extras = false) {
        {
            // The temporary stream closes at the end of its statement, so the whole file is on
            // disk before a row refers to it.
            std::ofstream(folder / "job.mp4", std::ios::binary) << varied_bytes(size);
        }
        if (extras) std::ofstream(folder / "thumb.png", std::ios::binary) << "PNGBYTES";
        std::lock_guard guard(db->lock);
        auto insert = db->connection
                          .prepare("INSERT INTO jobs (id, target, account_id, file, bytes_total, mime, request, title, "
                                   "state, requested_privacy, created_at, updated_at, thumb_file, playlist_id) "
                                   "VALUES ('job', 'youtube', ?1, 'job.mp4', ?2, 'video/mp4', ?3, 'Demo', 'queued', "
                                   "'public', 1, 1, ?4, ?5)")
                          .value();
        ASSERT_TRUE(insert.bind(1, std::string(kAccount)));
        ASSERT_TRUE(insert.bind(2, static_cast<std::int64_t>(size)));
        ASSERT_TRUE(insert.bind(3, std::string(kRequest)));
        // Without extras both columns are NULL, and the job has neither a thumbnail nor a playlist
        // step.
        ASSERT_TRUE(insert.bind_optional(4, extras ? std::optional<std::string_view>("thumb.png") : std::nullopt));
        ASSERT_TRUE(insert.bind_optional(5, extras ? std::optional<std::string_view>("PL1") : std::nullopt));
        // A failed ASSERT in a helper returns from the helper only. The test goes on without its
        // job and fails at a later check.
        ASSERT_TRUE(insert.run());
    }
    void go() { wake_engine(*engine); }
    void sql(const char* text) {
        std::lock_guard guard(db->lock);
        ASSERT_TRUE(db->connection.exec(text));
    }
    // The inner value() needs the row to exist. A test that expects the job to be purged calls
    // load_job itself and looks at has_value().
    PublishJob stored() { return load_job(*db, "job").value().value(); }
    // Rereads the row until it shows the wanted state. A job that ends in another state uses up
    // the full 60 seconds before this returns false, which is why callers print the state they
    // found.
    bool ends_in(JobState state) {
        return vx::test::eventually([&] { return stored().state == state; }, 60s);
    }
    // The notice follows the stored state, from the engine's thread, so a test that saw the state
    // waits for the notices it expects.
    std::vector<notify::Notice> sent_notices(std::size_t expected) {
        (void)vx::test::eventually([&] {
            // A timeout is not reported here; the caller's check on the number of notices fails
            // instead.
            std::lock_guard lock(seen_mutex);
            return notices.size() >= expected;
        });
        std::lock_guard lock(seen_mutex);
        return notices;
    }
    // Filters a copy of the fake's log and keeps the order of arrival, so index 0 is the first
    // request of that kind.
    std::vector<LoggedRequest> of(Exchange exchange) {
        auto all = fake->requests();
        std::erase_if(all, [&](const LoggedRequest& r) { return r.exchange != exchange; });
        return all;
    }
};

TEST_F(YouTubeRunTest, AVideoGoesInThreeRangesThenThumbnailPlaylistAndStatusPolls) {
    start();
    publish(kVideoBytes, true);
    go();
    ASSERT_TRUE(ends_in(JobState::done)) << state_word(stored().state);

    const auto sessions = of(Exchange::session);
    ASSERT_EQ(sessions.size(), 1U);
    EXPECT_EQ(sessions[0].target, "/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status");
    EXPECT_EQ(sessions[0].body, kRequest) << "the request text goes byte for byte";
    EXPECT_EQ(header_of(sessions[0], "Content-Type"), "application/json; charset=UTF-8");
    EXPECT_EQ(header_of(sessions[0], "X-Upload-Content-Type"), "video/mp4");
    // Must match the size stored with the job, since the session is opened for the whole file and
    // not for its first chunk.
    EXPECT_EQ(header_of(sessions[0], "X-Upload-Content-Length"), "20000000");
    EXPECT_TRUE(header_of(sessions[0], "Authorization").starts_with("Bearer tok-"));
    // With an Expect header a client may hold the body back until an interim answer arrives, which
    // would cost each request an extra wait.
    EXPECT_EQ(sessions[0].headers.count("Expect"), 0U);
    EXPECT_EQ(fake->ranges(), kThreeRanges);

    const auto thumbnails = of(Exchange::thumbnail);
    ASSERT_EQ(thumbnails.size(), 1U);
    // The same vid-s1 appears in the thumbnail, playlist and status requests, which shows that the
    // id from the upload's last answer is carried through all the follow-ups.
    EXPECT_EQ(thumbnails[0].target, "/upload/youtube/v3/thumbnails/set?videoId=vid-s1&uploadType=media");
    EXPECT_EQ(header_of(thumbnails[0], "Content-Type"), "image/png");
    EXPECT_EQ(thumbnails[0].body, "PNGBYTES");
    const auto playlist = of(Exchange::playlist);
    ASSERT_EQ(playlist.size(), 1U);
    EXPECT_EQ(header_of(playlist[0], "Content-Type"), "application/json");
    EXPECT_EQ(playlist[0].body,
              R"({"snippet":{"playlistId":"PL1","resourceId":{"kind":"youtube#video","videoId":"vid-s1"}}})");
    const auto polls = of(Exchange::status);
    ASSERT_EQ(polls.size(), 2U);
    EXPECT_EQ(polls[0].target, "/youtube/v3/videos?part=status,processingDetails&id=vid-s1");
    // The thumbnail and playlist come before the first status request.
    const auto all = fake->requests();
    const auto first_poll = std::ranges::find_if(all, [](const auto& r) { return r.exchange == Exchange::status; });
    // The search covers only the requests before the first poll, so a playlist request sent after
    // it would not count.
    EXPECT_TRUE(std::any_of(all.begin(), first_poll, [](const auto& r) { return r.exchange == Exchange::playlist; }));

    const auto job = stored();
    EXPECT_EQ(job.thumb_state, "done");
    EXPECT_EQ(job.playlist_state, "done");
    // Once the job is done the row no longer names a thumbnail, and both staged files are gone
    // from the folder.
    EXPECT_EQ(job.thumb_file, std::nullopt);
    EXPECT_FALSE(fs::exists(folder / "job.mp4"));
    EXPECT_FALSE(fs::exists(folder / "thumb.png"));
    const auto sent = sent_notices(1);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].title, "Published to YouTube");
    EXPECT_EQ(sent[0].body, "Demo (public)");
}

// Answers to a chunk: what the job ends as, and how often the first range went.
TEST_F(YouTubeRunTest, AnswersToAChunk) {
    auto google = [](const std::string& reason) {
        // The nesting of braces decides between object and array. For "quotaExceeded" the text is
        // {"error":{"errors":[{"reason":"quotaExceeded"}],"message":"m"}}, with the reason inside
        // an array of errors.
        return nlohmann::json{{"error", {{"errors", {{{"reason", reason}}}}, {"message", "m"}}}}.dump();
    };
    struct Case {
        std::string name;
        std::vector<Fault> faults;
        JobState end;
        std::optional<std::string> kind;
        // Upload sessions the fake opened. It stays at 1 when a chunk is retried within its
        // session and becomes 2 when the session itself is given up.
        std::size_t sessions;
    };
    auto chunk = [](int status, std::string body = {}, httplib::Headers headers = {}) {
        // One fault answers one chunk request, so a case with two of them scripts two bad answers
        // in a row.
        return Fault{
            .exchange = Exchange::chunk, .status = status, .headers = std::move(headers), .body = std::move(body)};
    };
    // Status alone does not decide the end. A 403 is final for quotaExceeded but retried for
    // rateLimitExceeded; one 401 is overcome while a second in a row asks for a reconnect; 500 and
    // 503 are retried but 501 is not. In the last case .after = 2 lets two of the three chunks
    // through, so the bad body answers the chunk that completes the file.
    const std::vector<Case> cases = {
        {"a 308 without a range starts over", {chunk(308)}, JobState::done, std::nullopt, 1},
        {"one 401 then an accepted chunk", {chunk(401)}, JobState::done, std::nullopt, 1},
        {"two 401", {chunk(401), chunk(401)}, JobState::failed, "reconnect", 1},
        {"403 quota", {chunk(403, google("quotaExceeded"))}, JobState::failed, "quota_api", 1},
        {"403 rate limit retried", {chunk(403, google("rateLimitExceeded"))}, JobState::done, std::nullopt, 1},
        {"400 upload limit", {chunk(400, google("uploadLimitExceeded"))}, JobState::failed, "quota_uploads", 1},
        {"404 starts a new session", {chunk(404)}, JobState::done, std::nullopt, 2},
        {"429 retried", {chunk(429)}, JobState::done, std::nullopt, 1},
        {"503 retried", {chunk(503), chunk(500)}, JobState::done, std::nullopt, 1},
        {"501 refused", {chunk(501)}, JobState::failed, "refused", 1},
        {"a final 200 that is not JSON",
         {Fault{.exchange = Exchange::chunk, .status = 200, .body = "ok", .after = 2}},
         JobState::failed,
         "refused",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The engine goes first, because it uses both the row deleted next and the fake that
        // start() replaces. The row must go as well, since every case inserts the same id "job".
        engine.reset();
        (void)delete_job(*db, "job");
        start();
        // Faults are in place before the job is queued and woken; otherwise the first chunk could
        // get a normal answer.
        for (const auto& fault : c.faults) fake->add_fault(fault);
        publish();
        go();
        ASSERT_TRUE(ends_in(c.end)) << state_word(stored().state);
        EXPECT_EQ(stored().error_kind, c.kind);
        EXPECT_EQ(fake->sessions(), c.sessions);
    }
    // These two checks read the row and file left by the last case, so the case with the answer
    // that is not JSON has to stay at the end of the list.
    EXPECT_EQ(stored().error_detail, "YouTube did not say which video it made");
    EXPECT_TRUE(fs::exists(folder / "job.mp4")) << "a final answer without id keeps the staged file";
}

TEST_F(YouTubeRunTest, ASessionElsewhereIsRefusedWithoutARequestThere) {
    // Uses the same certificate and address as the main fake and differs only in its port. A
    // connection to it would succeed and be logged, so an empty log means the client refused the
    // address itself and was not stopped by TLS.
    FakePlatform elsewhere(FakePlatformOptions{.certificate = authority().cert, .key = authority().key});
    start();
    fake->add_fault({.exchange = Exchange::session,
                     .status = 200,
                     .headers = {{"Location", elsewhere.origin() + "/upload/session/s1"}}});
    publish();
    go();
    ASSERT_TRUE(ends_in(JobState::failed));
    EXPECT_EQ(stored().error_kind, "bad_session");
    EXPECT_TRUE(elsewhere.requests().empty());
    EXPECT_NE(logs.text().find("publish: a session outside the upload host was refused"), std::string::npos);
    EXPECT_EQ(logs.text().find("/upload/session/"), std::string::npos) << "the session URL never reaches the log";
}

// Answers to the session start: anything but 200 is sorted by the API's table (a 404 counts as
// refused, there being no session yet), and a 200 whose address is not the API's own upload path
// is refused as a bad session.
TEST_F(YouTubeRunTest, AnswersToTheSessionStart) {
    struct Case {
        std::string name;
        int status;
        std::string location;  // appended to the fake's origin unless it holds "://"
        std::string kind;
    };
    // The 201 carries an address that would be accepted with a 200, so that case shows the status
    // is judged before the address. The others with a 200 each break one part of the address:
    // scheme, user information, path, or the header altogether.
    const std::vector<Case> cases = {
        {"201", 201, "/upload/session/x", "refused"},
        {"404", 404, "", "refused"},
        {"another scheme", 200, "http://127.0.0.1:1/upload/session/x", "bad_session"},
        {"user information", 200, "https://me@127.0.0.1/upload/session/x", "bad_session"},
        {"a path outside /upload/", 200, "/youtube/v3/videos", "bad_session"},
        {"no location", 200, "", "bad_session"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.reset();
        (void)delete_job(*db, "job");
        start();
        httplib::Headers headers;
        // An empty location adds no header at all, which is what the "no location" case needs.
        if (!c.location.empty())
            headers.emplace("Location",
                            c.location.find("://") != std::string::npos ? c.location : fake->origin() + c.location);
        fake->add_fault({.exchange = Exchange::session, .status = c.status, .headers = headers});
        // A small file is enough, as no chunk may be sent in any of these cases.
        publish(1000);
        go();
        ASSERT_TRUE(ends_in(JobState::failed)) << state_word(stored().state);
        EXPECT_EQ(stored().error_kind, c.kind);
        EXPECT_TRUE(fake->ranges().empty()) << "no byte goes to a refused session";
    }
}

TEST_F(YouTubeRunTest, ARefusedGrantFailsForReconnectAndMarksTheAccount) {
    start();
    // The fault hits the token exchange, so the job fails before it has an access token to open a
    // session with.
    fake->add_fault({.exchange = Exchange::token, .status = 400, .body = R"({"error":"invalid_grant"})"});
    publish();
    go();
    ASSERT_TRUE(ends_in(JobState::failed));
    EXPECT_EQ(stored().error_kind, "reconnect");
    // Comparing the whole list checks the count too: the account is marked once, not again for
    // each attempt.
    EXPECT_EQ(accounts->marked_accounts(), std::vector<std::string>{std::string(kAccount)});
    const auto sent = sent_notices(1);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].title, "Publish needs you");
    EXPECT_EQ(sent[0].body, "Demo: YouTube disconnected this channel. Reconnect it in Settings → Publishing.");
}

TEST_F(YouTubeRunTest, ACancelWhileAChunkIsInFlightWins) {
    start();
    fake->add_fault({.exchange = Exchange::chunk, .action = FaultAction::hold, .hold_after = 1000});
    publish();
    go();
    // Waiting until the fake holds the chunk guarantees that the cancel below lands while the
    // request is open, not before or after it.
    ASSERT_TRUE(vx::test::eventually([&] { return fake->holding(); }));
    auto job = stored();
    // Only the local copy changes here. The target's cancel() gets that copy and runs on the
    // test's thread while the engine is still busy with the chunk.
    job.state = JobState::cancelled;
    ASSERT_TRUE(engine->targets.front()->cancel(*db, job));
    // Lets the held request finish, so the engine comes back from its chunk to a job that has been
    // cancelled in the meantime.
    fake->release();
    ASSERT_TRUE(vx::test::eventually([&] { return !load_job(*db, "job").value().has_value(); }))
        << "the engine purges the cancelled job";
    // No video may result, even though the interrupted chunk was the start of a valid upload.
    EXPECT_EQ(fake->videos(), 0U);
}

TEST_F(YouTubeRunTest, ASessionHoldingEveryByteIsAskedNeverSentAnEmptyChunk) {
    start();
    // Both 308s say the whole file is there; then the platform answers the query with the video.
    fake->add_fault({.exchange = Exchange::chunk, .status = 308, .headers = {{"Range", "bytes=0-999"}}});
    publish(1000);
    go();
    ASSERT_TRUE(ends_in(JobState::done)) << state_word(stored().state);
    // The scripted 308 stored nothing in the fake, so more requests may follow the query. The
    // checks therefore name the first range and count the others instead of comparing the whole
    // list.
    auto ranges = fake->ranges();
    EXPECT_EQ(ranges.front(), "bytes 0-999/1000");
    EXPECT_EQ(std::ranges::count(ranges, std::string("bytes */1000")), 1);
    EXPECT_EQ(std::ranges::count_if(ranges, [](const std::string& r) { return r.starts_with("bytes 1000-"); }), 0);
}

// The chunks of a file at the chunk size's edge, and a 308 whose range reaches the end of the file or
// beyond it: the session is asked, never sent an empty or out-of-file chunk.
TEST_F(YouTubeRunTest, ChunkRangesAtTheEdges) {
    struct Case {
        std::string name;
        std::uint64_t size;
        std::optional<std::string> first_range_answer;  // a 308 with this Range to the first chunk
        std::vector<std::string> ranges;
    };
    const std::vector<Case> cases = {
        {"exactly one chunk size", 8'388'608, std::nullopt, {"bytes 0-8388607/8388608"}},
        {"one byte over", 8'388'609, std::nullopt, {"bytes 0-8388607/8388609", "bytes 8388608-8388608/8388609"}},
        // The scripted 308 stored nothing, so the platform's answer to the query sends the file again.
        {"a range beyond the file", 1000, "bytes=0-99999", {"bytes 0-999/1000", "bytes */1000", "bytes 0-999/1000"}},
        {"a range not from 0 starts over", 1000, "bytes=5-999", {"bytes 0-999/1000", "bytes 0-999/1000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.reset();
        (void)delete_job(*db, "job");
        start();
        if (c.first_range_answer)
            fake->add_fault(
                {.exchange = Exchange::chunk, .status = 308, .headers = {{"Range", *c.first_range_answer}}});
        publish(c.size);
        go();
        ASSERT_TRUE(ends_in(JobState::done)) << state_word(stored().state);
        EXPECT_EQ(fake->ranges(), c.ranges);
        // The stored progress ends at the file size even where the scripted answer claimed more
        // than that or the file was sent twice.
        EXPECT_EQ(stored().bytes_done, c.size);
    }
}

// The follow-up passes after the upload: thumbnail, playlist and status, each with the answers that
// end it otherwise than "done".
TEST_F(YouTubeRunTest, FollowUpOutcomes) {
    auto google = [](const std::string& reason) {
        return nlohmann::json{{"error", {{"errors", {{{"reason", reason}}}}}}}.dump();
    };
    struct Case {
        // Every case here ends as "done": once the video is uploaded, a failed thumbnail or
        // playlist shows only in its own state column, as "failed:" and a reason.
        std::string name;
        std::function<void()> prepare;  // after the job is queued, before the engine runs
        std::vector<Fault> faults;
        std::optional<std::string> thumb_state, playlist_state;
        std::size_t thumbnails, playlists;
        std::string thumbnail_type;  // of the first thumbnail request, when there is one
        std::optional<std::string> note;
    };
    const auto thumb = [](int status, std::string body = {}) {
        return Fault{.exchange = Exchange::thumbnail, .status = status, .body = std::move(body)};
    };
    const auto playlist = [](int status, std::string body = {}) {
        return Fault{.exchange = Exchange::playlist, .status = status, .body = std::move(body)};
    };
    // The two steps are independent, so a failed thumbnail still lets the playlist request go out.
    // A retry shows in the request counts: the second 401 ends the thumbnail step after 2
    // requests, and the 500 leads to 2 playlist requests and a "done". An empty items list means
    // the video no longer exists, which sets the note but not a failure.
    const std::vector<Case> cases = {
        {"both done", [] {}, {}, "done", "done", 1, 1, "image/png", std::nullopt},
        {"the staged thumbnail deleted",
         [&] { fs::remove(folder / "thumb.png"); },
         {},
         "failed:missing",
         "done",
         0,
         1,
         "",
         std::nullopt},
        {"an upper-case .PNG goes as JPEG",
         [&] {
             // The content type follows the file's extension with its case: ".png" goes as
             // image/png, ".PNG" as image/jpeg, although the bytes are the same.
             fs::rename(folder / "thumb.png", folder / "thumb.PNG");
             // The row has to follow the rename, or the engine would look for the old name and end
             // the step as "failed:missing".
             sql("UPDATE jobs SET thumb_file = 'thumb.PNG';");
         },
         {},
         "done",
         "done",
         1,
         1,
         "image/jpeg",
         std::nullopt},
        {"thumbnail refused twice with 401",
         [] {},
         {thumb(401), thumb(401)},
         "failed:reconnect",
         "done",
         2,
         1,
         "image/png",
         std::nullopt},
        {"playlist not found",
         [] {},
         {playlist(404, google("playlistNotFound"))},
         "done",
         "failed:not_found",
         1,
         1,
         "image/png",
         std::nullopt},
        {"playlist 403 without a reason",
         [] {},
         {playlist(403)},
         "done",
         "failed:not_allowed",
         1,
         1,
         "image/png",
         std::nullopt},
        {"playlist 500 is tried again", [] {}, {playlist(500)}, "done", "done", 1, 2, "image/png", std::nullopt},
        {"the video is gone when asked",
         [] {},
         {Fault{.exchange = Exchange::status, .status = 200, .body = R"({"items":[]})"}},
         "done",
         "done",
         1,
         1,
         "image/png",
         "deleted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.reset();
        (void)delete_job(*db, "job");
        start();
        for (const auto& fault : c.faults) fake->add_fault(fault);
        publish(1000, true);
        // Runs after publish(), which creates the file and row it changes, and before go(), so the
        // engine never sees the state in between.
        c.prepare();
        go();
        ASSERT_TRUE(ends_in(JobState::done)) << state_word(stored().state);
        const auto job = stored();
        EXPECT_EQ(job.thumb_state, c.thumb_state);
        EXPECT_EQ(job.playlist_state, c.playlist_state);
        EXPECT_EQ(job.note, c.note);
        const auto thumbnails = of(Exchange::thumbnail);
        EXPECT_EQ(thumbnails.size(), c.thumbnails);
        if (!thumbnails.empty()) {
            EXPECT_EQ(header_of(thumbnails[0], "Content-Type"), c.thumbnail_type);
        }
        EXPECT_EQ(of(Exchange::playlist).size(), c.playlists);
        if (c.note == "deleted") {
            EXPECT_EQ(job.publish_at, std::nullopt);
        }
        // The thumbnail and playlist come before the first status request.
        const auto all = fake->requests();
        const auto first_poll = std::ranges::find_if(all, [](const auto& r) { return r.exchange == Exchange::status; });
        // Checks everything from the first poll to the end, so the second playlist request after a
        // 500 must also come before any polling.
        EXPECT_TRUE(std::none_of(first_poll, all.end(), [](const auto& r) {
            return r.exchange == Exchange::thumbnail || r.exchange == Exchange::playlist;
        }));
    }
}

// After broken chunks the session is asked where it stands; its 308 moves the offset but not the
// state: a job that failed twice in a row waits on the network until a chunk is accepted again.
TEST_F(YouTubeRunTest, AQueryAnsweredWithARangeLeavesTheJobWaiting) {
    start();
    // Faults are used in the order they are added: the first two chunks break off midway and the
    // third is held open, which freezes the job for the checks below.
    fake->add_fault({.exchange = Exchange::chunk, .action = FaultAction::close_midway});
    fake->add_fault({.exchange = Exchange::chunk, .action = FaultAction::close_midway});
    fake->add_fault({.exchange = Exchange::chunk, .action = FaultAction::hold});
    publish(1000);
    go();
    ASSERT_TRUE(vx::test::eventually([&] { return fake->holding(); }));
    // Each broken chunk leaves half of its bytes with the fake. The first delivers 500 of 1000, so
    // the query moves the offset to 500; the second delivers 250 of the remaining 500, which moves
    // it to 750.
    EXPECT_EQ(fake->ranges(), (std::vector<std::string>{"bytes 0-999/1000", "bytes */1000", "bytes 500-999/1000",
                                                        "bytes */1000", "bytes 750-999/1000"}));
    // Read while the third chunk is still held, so the row cannot change to "done" between these
    // checks.
    const auto waiting = stored();
    EXPECT_EQ(waiting.state, JobState::waiting_network) << state_word(waiting.state);
    EXPECT_EQ(waiting.bytes_done, 750U);
    // The query has been answered, so the offset of 750 is known and the held chunk already starts
    // from it.
    EXPECT_FALSE(waiting.needs_query);
    fake->release();
    ASSERT_TRUE(ends_in(JobState::done)) << state_word(stored().state);
    EXPECT_EQ(fake->videos(), 1U);
}

// A processing job without a polling deadline (as an older row may be) ends at its first answer
// that is not final, instead of being polled without end.
TEST_F(YouTubeRunTest, AProcessingJobWithoutADeadlineEndsAtItsFirstUnfinishedAnswer) {
    start();
    // The answer reports a video that is uploaded but still processing, which would normally lead
    // to another poll.
    fake->add_fault(
        {.exchange = Exchange::status,
         .status = 200,
         .body =
             R"({"items":[{"status":{"uploadStatus":"uploaded","privacyStatus":"public"},)" R"("processingDetails":{"processingStatus":"processing"}}]})"});
    // Inserted by hand instead of through publish(), because the job must start in "processing"
    // with all 1000 bytes sent and a video id. No polling deadline is set, which is the condition
    // under test, and no file is staged because nothing is left to upload.
    sql("INSERT INTO jobs (id, target, account_id, file, bytes_total, bytes_done, mime, request, title, state, "
        "requested_privacy, created_at, updated_at, video_id, next_poll) VALUES ('job', 'youtube', 'youtube:acc', "
        "'job.mp4', 1000, 1000, 'video/mp4', '{}', 'Demo', 'processing', 'public', 1, 1, 'v1', 1)");
    go();
    ASSERT_TRUE(ends_in(JobState::done)) << state_word(stored().state);
    EXPECT_EQ(stored().note, "still_processing");
    // A single status request shows that the first unfinished answer ended the job, with the note
    // telling that processing had not been seen to finish.
    EXPECT_EQ(of(Exchange::status).size(), 1U);
}

}  // namespace
}  // namespace vx::publish::testing
