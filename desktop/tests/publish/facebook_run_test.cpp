// The Facebook client end to end: the engine thread and the Facebook target against a Graph fake over
// TLS with an authority made for the test. The fake records every request byte for byte and answers
// as scripted.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <cstdlib>
#include <deque>
#include <fstream>

#include "common/url/url.hpp"
#include "desktop/src/publish/engine.hpp"
#include "desktop/src/publish/engine_steps.hpp"
#include "desktop/src/publish/facebook_video.hpp"
#include "desktop/src/publish/time_texts.hpp"
#include "desktop/tests/publish/support/fake_platform.hpp"
#include "tests/support/certificate.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait.hpp"

namespace vx::publish::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace http = platform::http;

// Goes out in every grant from Accounts, so the start request must carry it after "Bearer ", and
// expect_no_secret_in_the_log searches the captured log for this exact text. It has to stay a
// string that could not turn up in a log line by chance.
constexpr std::string_view kPageToken = "PAGE-TOKEN-0123456789abcdefghijklmnopqrstuvwxyz";
// The longest range the fake asks for by default. A 600,000-byte video is therefore fetched as 0
// to 250,000, 250,000 to 500,000 and 500,000 to 600,000, and a test that changes this value must
// change its expected ranges too.
constexpr std::uint64_t kChunk = 250'000;
constexpr std::int64_t kScheduledSeconds = 4'000'000'000;  // far ahead of any clock this test meets

// Account lookups come from the engine while the tests read the marks from their own thread, so
// the list of marks sits behind a mutex. The list is never emptied: one object serves a whole
// test, and loops over cases compare its length before and after instead of its content.
class Accounts final : public PublishAccounts {
public:
    std::optional<AccountCredentials> client_credentials(std::string_view) override { return std::nullopt; }
    std::optional<FacebookGrant> facebook_grant(std::string_view account_id) override {
        // A grant for the Page, and for account ids whose Page part is broken, so that the Page check
        // itself is what refuses those.
        const bool broken_page = account_id == "facebook:" || account_id == "facebook:12a4" ||
                                 account_id == "facebook:" + std::string(33, '1') || account_id == "1234";
        // An id outside these, such as "facebook:999" in the follow-up test, stands for an account
        // whose grant is gone.
        if (account_id != "facebook:1234" && !broken_page) return std::nullopt;
        return FacebookGrant{"USER-TOKEN", std::string(kPageToken), "app"};
    }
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

// Member order matters: folder is built first because cert and key take their paths from it. The
// constructor then writes both files and keeps the outcome in made, which SetUp checks before a
// test body runs.
struct Authority {
    vx::test::TempFolder folder{"vx-graph-ca"};
    fs::path cert = folder.path() / "cert.pem";
    fs::path key = folder.path() / "key.pem";
    bool made = false;
    Authority() { made = vx::test::make_self_signed_certificate(cert, key); }
};
const Authority& authority() {
    // Built on first use and shared by all tests in the process, so one certificate serves each
    // fake and each client session. The certificate is self-signed, which is why the same file can
    // be the server's certificate and the client's authority.
    static const Authority made;
    return made;
}

// The kinds of request the fake tells apart. Start, transfer and finish share the /videos path, so
// on_post separates them by content type and body; status and read_back share the GET route and
// differ in the fields parameter.
enum class Phase { start, transfer, finish, photo, feed, status, read_back };

// One request as the fake received it. A held request is stored with status 0 because it is
// recorded before it has an answer; the others carry the status that was sent back.
struct Seen {
    Phase phase;
    std::string target;
    httplib::Headers headers;
    std::string body;
    bool whole = true;  // the body arrived complete
    int status = 0;
};

// An answer for one request of the given phase, used once and then dropped; later requests of that
// phase get the default body. The tests fill it by position, as in {Phase::transfer, 503, "oops"},
// so the order of the fields is part of its use.
struct Scripted {
    Phase phase;
    int status = 200;
    std::string body;
    bool slow = false;  // read the body a little at a time
    bool hold = false;  // read the whole body, then answer only after `release`
};

// The Graph API and its video host in one server.
class GraphFake {
public:
    GraphFake() : server_(authority().cert.c_str(), authority().key.c_str()) {
        // Shifting by 32 gives 4 GiB, far above the largest body sent here, a photo of 30,000,000
        // bytes with its multipart framing, so the server's own limit does not turn a request
        // away.
        server_.set_payload_max_length(std::size_t{1} << 32);
        // The handler takes a content reader instead of a finished body, so it can read slowly and
        // can see that a body was cut short. The second group of the pattern, the edge, is what
        // on_post uses to choose the phase.
        server_.Post(R"(/v25\.0/(\d+)/(videos|photos|feed))",
                     [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                         on_post(req, res, reader);
                     });
        // The underscore in the pattern lets the id of a feed post, such as 1234_999, through as
        // well as a plain video id. A query for anything other than exactly "status" counts as the
        // read-back of a schedule.
        server_.Get(R"(/v25\.0/([\d_]+))", [this](const httplib::Request& req, httplib::Response& res) {
            const bool status = req.get_param_value("fields") == "status";
            answer(status ? Phase::status : Phase::read_back, req, "", true, res);
        });
        // The port is bound before the thread starts, so origin() is right as soon as the
        // constructor returns. The wait below makes sure that the first request, and a stop() from
        // an early destructor, meet a server that is already running.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~GraphFake() {
        // A handler may still be waiting in record for its release. Without this call it would
        // never return, the server could not finish its work, and the join below would hang.
        release();
        server_.stop();
        thread_.join();
    }
    std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
    // Answers are matched by phase, not by place in the queue: one for a finish waits untouched
    // while starts and transfers go by. Several answers for one phase are used in the order they
    // were added.
    void script(Scripted s) {
        std::lock_guard lock(mutex_);
        script_.push_back(std::move(s));
    }
    void release() {
        std::lock_guard lock(mutex_);
        // Never set back to false, so one release frees the current hold and any later one on the
        // same fake. A test that wants to hold again needs a new GraphFake.
        released_ = true;
        changed_.notify_all();
    }
    std::vector<Seen> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::vector<Seen> of(Phase phase) {
        auto all = seen();
        // Filters a copy, so the record itself stays complete. The requests that are left keep the
        // order in which they were recorded, and the range checks rely on that.
        std::erase_if(all, [&](const Seen& s) { return s.phase != phase; });
        return all;
    }
    bool holding() {
        std::lock_guard lock(mutex_);
        return holding_;
    }
    // Not guarded by mutex_. publish sets it before it inserts the job, so it is in place before
    // the engine has anything to send.
    std::uint64_t size = 0;  // the video's bytes, for the default offsets

private:
    void on_post(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        const std::string edge = req.matches[2];
        std::optional<Scripted> scripted;
        std::string body;
        // A first guess from the path and the content type alone. On /videos a multipart body is a
        // transfer; a finish still looks like a start here and is recognised once its body has
        // been read.
        Phase phase = edge == "photos" ? Phase::photo : edge == "feed" ? Phase::feed : Phase::start;
        const bool multipart = req.get_header_value("Content-Type").starts_with("multipart/");
        if (phase == Phase::start && multipart) phase = Phase::transfer;
        {
            std::lock_guard lock(mutex_);
            // Taken before the body is read because slow has to be known by then. The lock covers
            // this lookup and not the reading, so tests can query the fake while a long body is
            // still arriving.
            scripted = take(phase);
        }
        const bool slow = scripted && scripted->slow;
        // Runs once for each piece of body data, and returning true asks for more. With slow set,
        // the 20 ms pause per piece keeps the request open long enough for a test to act in the
        // middle of it.
        auto receive = [&](const char* data, std::size_t length) {
            body.append(data, length);
            if (slow) std::this_thread::sleep_for(20ms);
            return true;
        };
        bool whole = false;
        if (multipart) {
            // The server parses a multipart body itself: the parts are written back in the form the
            // client builds, so a part's name, file name, type or bytes that differ show, and the
            // announced Content-Length is compared by the tests.
            const auto type = req.get_header_value("Content-Type");
            // The offset 9 is the length of "boundary=". The rest of the header value is taken as
            // the boundary, so the client has to send that parameter last and unquoted.
            const auto boundary = type.substr(type.find("boundary=") + 9);
            bool open = false;
            whole = reader(
                [&](const httplib::MultipartFormData& part) {
                    // The line break before a delimiter belongs to the delimiter, not to the
                    // part's data. It can therefore be written only when the next part opens, and
                    // the first part has none in front of it.
                    if (open) body += "\r\n";
                    open = true;
                    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
                    if (!part.filename.empty()) body += "; filename=\"" + part.filename + "\"";
                    body += "\r\n";
                    if (!part.content_type.empty()) body += "Content-Type: " + part.content_type + "\r\n";
                    body += "\r\n";
                    return true;
                },
                receive);
            // Written whenever at least one part was opened, even if the connection broke off in
            // the middle. The end of the recorded body thus says nothing about completeness; a
            // test has to look at whole for that.
            if (open) body += "\r\n--" + boundary + "--\r\n";
        } else {
            whole = reader(receive);
        }
        // The phase is final from here on. A start carries upload_phase=start and a finish
        // upload_phase=finish in the same form encoding, so the body is the one place where they
        // differ.
        if (phase == Phase::start && body.find("upload_phase=finish") != std::string::npos) phase = Phase::finish;
        if (!scripted || scripted->phase != phase) {
            // A start and a finish look alike until their body is read.
            std::lock_guard lock(mutex_);
            // The answer taken earlier was meant for a start, but the request proved to be a
            // finish. It goes back to the front so it is still the next one for a start, and the
            // queue is searched again for the real phase. Since this happens after the body was
            // read, slow has no effect on a finish.
            if (scripted) script_.push_front(*scripted);
            scripted = take(phase);
        }
        record(phase, req, body, whole, scripted, res);
    }

    // The path for GET requests. They have no body to wait for, so the phase is known at once and
    // a single lookup in the script is enough.
    void answer(Phase phase, const httplib::Request& req, const std::string& body, bool whole, httplib::Response& res) {
        std::optional<Scripted> scripted;
        {
            std::lock_guard lock(mutex_);
            scripted = take(phase);
        }
        record(phase, req, body, whole, scripted, res);
    }

    void record(Phase phase, const httplib::Request& req, const std::string& body, bool whole,
                const std::optional<Scripted>& scripted, httplib::Response& res) {
        if (scripted && scripted->hold) {
            std::unique_lock lock(mutex_);
            holding_ = true;
            // Recorded before the wait and under the same lock that sets holding_, so once
            // holding() returns true the request is also in seen(). The wait gives up the mutex,
            // which lets tests go on scripting and reading.
            seen_.push_back({phase, req.target, req.headers, body, whole, 0});
            changed_.wait(lock, [&] { return released_; });
            holding_ = false;
            // A released request is answered 500 whatever status its script names. The staged-file
            // test builds on this: the transfer that was held counts as failed and is sent again
            // from offset 0.
            res.status = 500;
            return;
        }
        res.status = scripted ? scripted->status : 200;
        res.set_content(scripted ? scripted->body : default_body(phase, body), "application/json");
        std::lock_guard lock(mutex_);
        // The handler records before it returns, and the server sends the answer after that. When
        // the client acts on an answer, the request behind it is therefore already in seen().
        seen_.push_back({phase, req.target, req.headers, body, whole, res.status});
    }

    std::string default_body(Phase phase, const std::string& body) {
        switch (phase) {
            case Phase::start:
                // The ids are strings, as the client requires; a scripted start with the number
                // 777 ends in "bad_session". The first range is cut to the file: a size of 100,000
                // gives 0 to 100,000 rather than 0 to 250,000.
                return nlohmann::json{{"video_id", "777"},
                                      {"upload_session_id", "888"},
                                      {"start_offset", "0"},
                                      {"end_offset", std::to_string(std::min(kChunk, size))}}
                    .dump();
            case Phase::transfer: {
                const auto at = body.find("name=\"start_offset\"\r\n\r\n");
                // The offset 23 is the length of the searched text: 19 characters of
                // name="start_offset" and 4 for the two line breaks. The value runs from there to
                // the next line break.
                const std::uint64_t start = std::stoull(body.substr(at + 23, body.find("\r\n", at + 23) - at - 23));
                // The next range follows from the start offset alone, not from the bytes received.
                // For 600,000 bytes a start of 250,000 gives 500,000 to 600,000, and a start of
                // 500,000 gives 600,000 twice; the two equal offsets tell the client that nothing
                // is left.
                const auto next = std::min(start + kChunk, size);
                return nlohmann::json{{"start_offset", std::to_string(next)},
                                      {"end_offset", std::to_string(std::min(next + kChunk, size))}}
                    .dump();
            }
            case Phase::finish: return R"({"success":true})";
            case Phase::photo: return R"({"id":"555","post_id":"1234_555"})";
            case Phase::feed: return R"({"id":"1234_999"})";
            case Phase::status: return R"({"status":{"video_status":"ready"}})";
            // One minute later than the time the tests ask for. A job that ends with this value
            // must have taken it from the answer, not kept its own request.
            case Phase::read_back: return nlohmann::json{{"scheduled_publish_time", kScheduledSeconds + 60}}.dump();
        }
        return "{}";
    }

    // The caller must hold mutex_. The first entry of the phase is copied out before the erase,
    // which would leave the iterator invalid; entries of other phases keep their places. No match
    // means the default answer.
    std::optional<Scripted> take(Phase phase) {
        for (auto it = script_.begin(); it != script_.end(); ++it) {
            if (it->phase != phase) continue;
            Scripted found = *it;
            script_.erase(it);
            return found;
        }
        return std::nullopt;
    }

    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;
    // Guards script_, seen_, released_ and holding_, which the server's handlers and the test
    // thread both touch. changed_ is used with it to wake held requests.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Scripted> script_;
    std::vector<Seen> seen_;
    bool released_ = false;
    bool holding_ = false;
};

// Gives the first value of a header and an empty string when there is none. It can't show a
// repeated header, nor tell a missing one from an empty one, so the tests use headers.count where
// that matters.
std::string header_of(const Seen& seen, const std::string& name) {
    const auto found = seen.headers.find(name);
    return found == seen.headers.end() ? "" : found->second;
}

// The boundary is built from the job id, and publish always names its job "job1", so one fixed
// boundary fits all expected bodies.
std::string text_part(const std::string& name, const std::string& value) {
    return multipart_text_part("vestrolux-job1", name, value);
}

// Each test gets its own folder, database, fake and log. The engine can be dropped and started
// again within a test while the database and the folder stay, which is how a restart of the
// program is played. Loops over cases also replace the fake and delete the job, so each case
// begins without leftovers.
class FacebookRunTest : public ::testing::Test {
protected:
    vx::test::TempFolder temp{"vx-facebook-run"};
    vx::test::LogCapture logs{temp.path()};
    fs::path folder = temp.path() / "publish";
    std::shared_ptr<Accounts> accounts = std::make_shared<Accounts>();
    std::unique_ptr<GraphFake> fake = std::make_unique<GraphFake>();
    std::shared_ptr<PublishDb> db;
    std::unique_ptr<PublishEngine> engine;
    std::mutex seen_mutex;
    std::vector<notify::Notice> notices;
    std::string content;

    FacebookRunTest() {
        fs::create_directories(folder);
        db = open_publish_db(folder).value();
    }
    ~FacebookRunTest() override {
        // The engine's sink writes to notices under seen_mutex, and both are declared after
        // engine, so they are destroyed before it. The engine must be stopped here, before any
        // member goes.
        if (engine) stop_engine(*engine);
    }
    // An ASSERT macro leaves the function it stands in, which a constructor does not allow, so the
    // check has its place here. When it fails, the test body is skipped.
    void SetUp() override { ASSERT_TRUE(authority().made) << "openssl could not make a certificate"; }
    // Whatever a test did, the log holds none of the tokens the grant gave out.
    void TearDown() override {
        // Stopped before the log is read, so that no line can be added after the search for the
        // tokens.
        if (engine) stop_engine(*engine);
        expect_no_secret_in_the_log();
        EXPECT_EQ(logs.text().find("Bearer"), std::string::npos);
    }

    // Builds an engine on the current db, accounts and fake, so anything a test wants to replace
    // must be replaced first. The retry and poll times are in milliseconds to keep failing and
    // polling cases short.
    void start() {
        EngineParts parts;
        // Both origins point at the one fake, for the API and for the video host. The address is
        // read now: a new fake has a port of its own, and an engine started earlier would go on
        // calling the old one.
        parts.targets.push_back(std::make_unique<FacebookTarget>(fake->origin(), fake->origin()));
        parts.settings.retry_base = 10ms;
        parts.settings.retry_max = 600ms;
        parts.settings.poll_unit = 10ms;
        parts.db = db;
        parts.accounts = accounts;
        // Called from the engine's thread while tests read the same list, hence the lock. Signals
        // other than notices are dropped.
        parts.sink = [this](PublishSignal signal) {
            if (auto* notice = std::get_if<signal::Notice>(&signal)) {
                std::lock_guard lock(seen_mutex);
                notices.push_back(notice->notice);
            }
        };
        http::SessionOptions session;
        // The client trusts the test's own certificate, so the requests go through real TLS
        // verification instead of having it switched off.
        session.ca_file = authority().cert;
        session.total = 30s;
        parts.client = std::make_shared<const http::Session>(std::move(session));
        engine = std::make_unique<PublishEngine>(std::move(parts));
    }

    // A staged file and its queued job "job1".
    void publish(std::uint64_t size, const std::string& mime, const std::string& request,
                 const std::optional<std::string>& publish_at = {}) {
        content = varied_bytes(size);
        fake->size = size;
        // The staged name ends in .png for all image types, JPEG included. The file name Facebook
        // sees is chosen from the mime type, and PhotoAnswers checks that separately.
        const std::string file = mime.starts_with("image/") ? "job1.png" : "job1.mp4";
        {
            // The stream is a temporary that closes at the end of this statement, so all bytes are
            // in the file before the row that names it exists.
            std::ofstream(folder / file, std::ios::binary) << content;
        }
        // The connection is shared with the engine's thread. Whoever uses it directly takes this
        // lock, and it is held to the end of the function, over preparing, binding and running.
        std::lock_guard guard(db->lock);
        auto insert = db->connection
                          .prepare("INSERT INTO jobs (id, target, account_id, file, bytes_total, mime, request, title, "
                                   "state, requested_privacy, created_at, updated_at, publish_at, source) "
                                   "VALUES ('job1', 'facebook', 'facebook:1234', ?1, ?2, ?3, ?4, 'Demo', 'queued', "
                                   "'public', 1, 1, ?5, 'src1')")
                          .value();
        ASSERT_TRUE(insert.bind(1, file));
        ASSERT_TRUE(insert.bind(2, static_cast<std::int64_t>(size)));
        ASSERT_TRUE(insert.bind(3, mime));
        ASSERT_TRUE(insert.bind(4, request));
        ASSERT_TRUE(insert.bind_optional(5, publish_at));
        ASSERT_TRUE(insert.run());
    }
    void go() { wake_engine(*engine); }
    // The row's note as another command would leave it; empty for none.
    void exec_note(const std::string& note) {
        std::lock_guard guard(db->lock);
        auto update = db->connection.prepare("UPDATE jobs SET note = NULLIF(?1, '') WHERE id = 'job1'").value();
        ASSERT_TRUE(update.bind(1, note));
        ASSERT_TRUE(update.run());
    }
    std::optional<PublishJob> row() { return load_job(*db, "job1").value(); }
    // Throws when the row is gone. Tests of a cancelled job, which the engine purges, ask
    // row().has_value() instead.
    PublishJob stored() { return row().value(); }
    // Waits for exactly this state. A job that settles in a different one uses up the full 60
    // seconds, so the callers print the stored state and error kind when this fails.
    bool ends_in(JobState state) {
        return vx::test::eventually([&] { return row() && stored().state == state; }, 60s);
    }
    // The notice follows the stored state, from the engine's thread, so a test that saw the state
    // waits for the notices it expects.
    std::vector<notify::Notice> sent_notices(std::size_t expected = 0) {
        (void)vx::test::eventually([&] {
            // The result of the wait is ignored and the caller's own size check reports a
            // shortage. With the default of 0 the condition holds at once, so the caller gets
            // whatever has arrived by then.
            std::lock_guard lock(seen_mutex);
            return notices.size() >= expected;
        });
        std::lock_guard lock(seen_mutex);
        return notices;
    }
    // Builds the full body expected for one range, framing included. The bytes come from content,
    // so a test that rewrites the staged file has to update content with it.
    std::string transfer_body(std::uint64_t start, std::uint64_t end) const {
        return text_part("upload_phase", "transfer") + text_part("upload_session_id", "888") +
               text_part("start_offset", std::to_string(start)) +
               "--vestrolux-job1\r\nContent-Disposition: form-data; name=\"video_file_chunk\"; filename=\"chunk\"\r\n" "Content-Type: application/octet-stream\r\n\r\n" +
               content.substr(start, end - start) + "\r\n--vestrolux-job1--\r\n";
    }
    void expect_no_secret_in_the_log() {
        const auto text = logs.text();
        EXPECT_EQ(text.find(kPageToken), std::string::npos);
        EXPECT_EQ(text.find("USER-TOKEN"), std::string::npos);
    }
};

TEST_F(FacebookRunTest, AVideoStartsTransfersInTheServersRangesFinishesAndIsFollowedToReady) {
    start();
    publish(600'000, "video/mp4", R"({"title":"Demo & more","description":"Post text"})");
    go();
    ASSERT_TRUE(ends_in(JobState::done)) << state_word(stored().state) << stored().error_kind.value_or("") << "\n"
                                         << logs.text();

    const auto starts = fake->of(Phase::start);
    ASSERT_EQ(starts.size(), 1U);
    EXPECT_EQ(starts[0].target, "/v25.0/1234/videos");
    // The announced size is the whole file, while the ranges that follow come from the server's
    // answers and not from the client.
    EXPECT_EQ(starts[0].body, "upload_phase=start&file_size=600000");
    EXPECT_EQ(header_of(starts[0], "Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(header_of(starts[0], "Authorization"), "Bearer " + std::string(kPageToken));

    const auto transfers = fake->of(Phase::transfer);
    ASSERT_EQ(transfers.size(), 3U);
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges = {
        {0, 250'000}, {250'000, 500'000}, {500'000, 600'000}};
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        SCOPED_TRACE(i);
        const auto expected = transfer_body(ranges[i].first, ranges[i].second);
        // Compared through EXPECT_TRUE so that a mismatch prints this short text and not two
        // bodies of 250,000 bytes.
        EXPECT_TRUE(transfers[i].body == expected) << "the transfer body differs";
        EXPECT_EQ(header_of(transfers[i], "Content-Type"), "multipart/form-data; boundary=vestrolux-job1");
        EXPECT_EQ(header_of(transfers[i], "Content-Length"), std::to_string(expected.size()));
        // header_of sees just the first value, so the count is needed to show that the length went
        // out once and not a second time.
        EXPECT_EQ(transfers[i].headers.count("Content-Length"), 1U);
        EXPECT_EQ(transfers[i].headers.count("Expect"), 0U);
    }
    const auto finishes = fake->of(Phase::finish);
    ASSERT_EQ(finishes.size(), 1U);
    // The title and description come from the request's JSON and are form-encoded: a space becomes
    // + and the ampersand %26, so "Demo & more" can't be read as a further field.
    EXPECT_EQ(finishes[0].body, "upload_phase=finish&upload_session_id=888&title=Demo+%26+more&description=Post+text");
    ASSERT_EQ(fake->of(Phase::status).size(), 1U);
    EXPECT_EQ(fake->of(Phase::status)[0].target, "/v25.0/777?fields=status");

    const auto job = stored();
    // The end state of a finished job: the video id from the start answer is kept, while the note,
    // the upload session and the staged file are gone.
    EXPECT_EQ(job.video_id, "777");
    EXPECT_EQ(job.privacy_status, "public");
    EXPECT_EQ(job.note, std::nullopt);
    EXPECT_EQ(job.session, std::nullopt);
    EXPECT_FALSE(fs::exists(folder / "job1.mp4"));
    const auto sent = sent_notices(1);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].title, "Published to Facebook");
    EXPECT_EQ(sent[0].body, "Demo");
    EXPECT_EQ(std::get<notify::target::Video>(sent[0].target).link, "https://www.facebook.com/watch/?v=777");
    const auto text = logs.text();
    // end_offset comes first because nlohmann::json keeps object keys sorted, whatever order the
    // answer was written in.
    EXPECT_NE(text.find("publish: facebook start answered 200: {\"end_offset\":\"250000\""), std::string::npos);
    EXPECT_NE(text.find("publish: facebook finish answered 200: {\"success\":true}"), std::string::npos);
    expect_no_secret_in_the_log();
}

TEST_F(FacebookRunTest, AScheduledVideoSendsSixPairsAndKeepsTheTimeFacebookStored) {
    start();
    // The request can't be parsed, so the finish falls back to the title in the row, 'Demo', and
    // to an empty description. At 100,000 bytes the file also fits in a single range.
    publish(100'000, "video/mp4", "not json", utc_text(kScheduledSeconds));
    go();
    ASSERT_TRUE(ends_in(JobState::done)) << state_word(stored().state) << stored().error_kind.value_or("") << "\n"
                                         << logs.text();
    const auto finishes = fake->of(Phase::finish);
    ASSERT_EQ(finishes.size(), 1U);
    EXPECT_EQ(
        finishes[0].body,
        "upload_phase=finish&upload_session_id=888&title=Demo&description=&published=false" "&scheduled_publish_time=" +
            std::to_string(kScheduledSeconds));
    ASSERT_EQ(fake->of(Phase::read_back).size(), 1U);
    EXPECT_EQ(fake->of(Phase::read_back)[0].target, "/v25.0/777?fields=scheduled_publish_time");
    // The job asked for kScheduledSeconds and ends with the fake's value, 60 seconds later: the
    // read-back replaces the stored time.
    EXPECT_EQ(stored().publish_at, utc_text(kScheduledSeconds + 60));
    EXPECT_TRUE(fake->of(Phase::status).empty()) << "a scheduled video is not followed";
    const auto sent = sent_notices(1);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].title, "Scheduled on Facebook");
    EXPECT_EQ(std::get<notify::target::Video>(sent[0].target).link,
              "https://business.facebook.com/latest/posts/scheduled_posts?asset_id=1234");
}

TEST_F(FacebookRunTest, AResumePointReplacesTheRangeAndOtherAnswersGoThroughTheEngine) {
    struct Case {
        std::string name;
        std::vector<Scripted> script;
        JobState end;
        std::optional<std::string> kind;
        std::vector<std::uint64_t> transfer_starts;
    };
    // error_data is a string that itself holds JSON, hence the escaped quotes. Its range replaces
    // the one just refused: after the first transfer at 0 the client goes on at 250,000 and then
    // 500,000, without sending 0 again. A plain 503 does repeat 0.
    const std::string resume =
        R"({"error":{"code":100,"error_subcode":1363037,"error_data":"{\"start_offset\":\"250000\",\"end_offset\":\"500000\"}"}})";
    const std::vector<Case> cases = {
        {"subcode 1363037", {{Phase::transfer, 400, resume}}, JobState::done, std::nullopt, {0, 250'000, 500'000}},
        {"a passing 503", {{Phase::transfer, 503, "oops"}}, JobState::done, std::nullopt, {0, 0, 250'000, 500'000}},
        {"code 190", {{Phase::transfer, 400, R"({"error":{"code":190}})"}}, JobState::failed, "reconnect", {0}},
        {"start without ids", {{Phase::start, 200, R"({"video_id":777})"}}, JobState::failed, "bad_session", {}},
        {"a finish without success",
         {{Phase::finish, 200, R"({"success":"true"})"}},
         JobState::failed,
         "finalization_unknown",
         {0, 250'000, 500'000}},
        {"a refused finish withdraws the mark",
         {{Phase::finish, 400, R"({"error":{"code":200}})"}},
         JobState::failed,
         "permission",
         {0, 250'000, 500'000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The old engine goes before the fake it talks to, and the new fake must exist before
        // start() reads its address. The result of delete_job is ignored because the first round
        // has no job to delete.
        engine.reset();
        fake = std::make_unique<GraphFake>();
        (void)delete_job(*db, "job1");
        start();
        for (const auto& s : c.script) fake->script(s);
        publish(600'000, "video/mp4", R"({"title":"Demo","description":""})");
        go();
        ASSERT_TRUE(ends_in(c.end)) << state_word(stored().state) << " " << stored().error_kind.value_or("") << "\n"
                                    << logs.text();
        EXPECT_EQ(stored().error_kind, c.kind);
        std::vector<std::uint64_t> starts;
        for (const auto& t : fake->of(Phase::transfer)) {
            const auto at = t.body.find("name=\"start_offset\"\r\n\r\n") + 23;
            // Takes the offset out of each body the same way the fake does. The list also shows
            // repeats, so {0, 0, 250'000, 500'000} means the first range was sent twice.
            starts.push_back(std::stoull(t.body.substr(at, t.body.find("\r\n", at) - at)));
        }
        EXPECT_EQ(starts, c.transfer_starts);
    }
    // This and the next check look at the job left by the last case, the refused finish. That case
    // must stay at the end of the table.
    EXPECT_EQ(stored().note, std::nullopt) << "a refused finish clears the note";
    EXPECT_EQ(parse_session(stored().session.value_or("")).value_or(FacebookSession{}).finalizing, false);
    // Marks pile up over all cases, so exactly one entry shows that code 190 marked the account
    // and that none of the other failures did, the permission error included.
    EXPECT_EQ(accounts->marked_accounts(), std::vector<std::string>{"facebook:1234"});
    // Graph answers are logged with long strings shortened to their length.
    EXPECT_NE(logs.text().find(R"(of 600000 answered 400: {"error":{"code":)"), std::string::npos);
    // The decoded error_data, {"start_offset":"250000","end_offset":"500000"}, has 47 characters.
    // The escaping backslashes are not counted, as the string is measured after parsing.
    EXPECT_NE(logs.text().find(R"("error_data":"<47 chars>")"), std::string::npos) << logs.text();
}

TEST_F(FacebookRunTest, PhotosImmediateAndScheduled) {
    start();
    publish(300'000, "image/png", R"({"caption":"Look & see"})");
    go();
    ASSERT_TRUE(ends_in(JobState::done)) << state_word(stored().state) << stored().error_kind.value_or("") << "\n"
                                         << logs.text();
    auto photos = fake->of(Phase::photo);
    ASSERT_EQ(photos.size(), 1U);
    const std::string b = "vestrolux-job1";
    // The caption stands in its part as it is, with a plain ampersand and spaces: multipart values
    // are not form-encoded, unlike the message of a feed post.
    const std::string expected =
        text_part("caption", "Look & see") + text_part("published", "true") + "--" + b +
        "\r\nContent-Disposition: form-data; name=\"source\"; filename=\"photo.png\"\r\n" "Content-Type: image/png\r\n\r\n" +
        content + "\r\n--" + b + "--\r\n";
    EXPECT_TRUE(photos[0].body == expected) << "the photo body differs";
    EXPECT_EQ(header_of(photos[0], "Content-Length"), std::to_string(expected.size()));
    EXPECT_EQ(stored().video_id, "555");
    EXPECT_EQ(stored().note, std::nullopt);
    auto sent = sent_notices(1);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].title, "Posted to Facebook");
    EXPECT_EQ(std::get<notify::target::Video>(sent[0].target).link, "https://www.facebook.com/photo/?fbid=555");

    (void)delete_job(*db, "job1");
    fake = std::make_unique<GraphFake>();
    engine.reset();
    start();
    // A scheduled photo takes two requests: the upload, unpublished and temporary, and then a feed
    // post that attaches it and carries the time. The caption is a number here and not text, so
    // the message goes out empty.
    publish(1000, "image/png", R"({"caption":7})", utc_text(kScheduledSeconds));
    go();
    ASSERT_TRUE(ends_in(JobState::done)) << state_word(stored().state) << stored().error_kind.value_or("") << "\n"
                                         << logs.text();
    photos = fake->of(Phase::photo);
    ASSERT_EQ(photos.size(), 1U);
    EXPECT_TRUE(photos[0].body.starts_with(text_part("published", "false") + text_part("temporary", "true")));
    const auto feeds = fake->of(Phase::feed);
    ASSERT_EQ(feeds.size(), 1U);
    EXPECT_EQ(feeds[0].body, "message=&attached_media=" + url::form_encode(R"([{"media_fbid":"555"}])") +
                                 "&published=false&scheduled_publish_time=" + std::to_string(kScheduledSeconds));
    ASSERT_EQ(fake->of(Phase::read_back).size(), 1U);
    // The time is read back from the feed post, 1234_999, while the job goes on storing the id of
    // the photo, 555.
    EXPECT_EQ(fake->of(Phase::read_back)[0].target, "/v25.0/1234_999?fields=scheduled_publish_time");
    EXPECT_EQ(stored().video_id, "555");
    EXPECT_EQ(stored().publish_at, utc_text(kScheduledSeconds + 60));
    expect_no_secret_in_the_log();
}

// Checks of the last step before a publication: a schedule too close fails without the publishing
// request, and a photo over the size limit fails before any request.
TEST_F(FacebookRunTest, ASchedulePassedOrAPhotoTooLargeFailsWithoutPublishing) {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // This test runs on the real clock, so the margins are wide: 300 seconds ahead is well inside
    // the ten minutes that are required, and an hour ago is clearly over.
    // TheScheduleMustStillLieTenMinutesAhead covers the exact limit.
    const auto close = utc_text(now.time_since_epoch().count() + 300);
    const auto passed = utc_text(now.time_since_epoch().count() - 3600);
    struct Case {
        std::string name;
        std::string mime;
        std::uint64_t size;
        std::optional<std::string> publish_at;
        std::optional<std::string> kind;
        std::optional<std::string> detail;
        std::size_t photos;
        std::size_t publications;  // finish or feed requests
    };
    const std::vector<Case> cases = {
        {"a video", "video/mp4", 1000, close, "schedule_passed", std::nullopt, 0, 0},
        {"a photo uploads, then fails", "image/png", 1000, close, "schedule_passed", std::nullopt, 1, 0},
        {"a photo whose time has passed uploads, then fails", "image/png", 1000, passed, "schedule_passed",
         std::nullopt, 1, 0},
        {"30,000,001 bytes", "image/png", 30'000'001, std::nullopt, "rejected", "too large", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.reset();
        fake = std::make_unique<GraphFake>();
        (void)delete_job(*db, "job1");
        start();
        publish(c.size, c.mime, R"({"title":"Demo","description":""})", c.publish_at);
        go();
        ASSERT_TRUE(ends_in(JobState::failed)) << state_word(stored().state);
        EXPECT_EQ(stored().error_kind, c.kind);
        EXPECT_EQ(stored().error_detail, c.detail);
        // A photo's schedule is checked before the feed post and not before the upload, so those
        // cases still show one photo request. The photo that is one byte too large shows none.
        EXPECT_EQ(fake->of(Phase::photo).size(), c.photos);
        EXPECT_EQ(fake->of(Phase::finish).size() + fake->of(Phase::feed).size(), c.publications);
    }
}

// The engine stops (as the program at exit, or killed) while an immediate photo's answer is awaited
// after its mark: the next start must not post it again.
TEST_F(FacebookRunTest, APhotoMarkedBeforeAStopFailsAsUnknownAtTheNextStart) {
    start();
    // The hold keeps the request unanswered after its whole body was read. At that point Facebook
    // could have posted the photo without the client knowing.
    fake->script({.phase = Phase::photo, .hold = true});
    publish(50'000, "image/jpeg", R"({"caption":"x"})");
    go();
    ASSERT_TRUE(vx::test::eventually([&] { return fake->holding(); }));
    // The note and the session are both already stored while the answer is still awaited. They are
    // what the next start goes by, since nothing else tells that a request was under way.
    EXPECT_EQ(stored().note, "finalizing");
    EXPECT_EQ(stored().session, R"({"photo":true,"finalizing":true})");
    stop_engine(*engine);
    // Released only after the engine was stopped, so the answer can't settle the job. The release
    // also lets the server's handler end.
    fake->release();
    engine.reset();
    start();
    go();
    ASSERT_TRUE(ends_in(JobState::failed));
    EXPECT_EQ(stored().error_kind, "finalization_unknown");
    // The same fake serves both engines, so a count of one covers the whole test: the second start
    // sent nothing.
    EXPECT_EQ(fake->of(Phase::photo).size(), 1U);
    const auto sent = sent_notices(1);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].body, "Demo: Facebook may have posted this photo. Check your Page before posting again.");
}

// What the photo step settles before its request: a job still marked "finalizing" (a publishing
// request of an earlier attempt may have reached Facebook) fails as unknown without a look at its
// file or any request, scheduled or not; a photo of exactly the largest size is sent whole.
TEST_F(FacebookRunTest, AMarkedPhotoFailsAsUnknownWithoutARequestAndTheLargestPhotoIsSent) {
    struct Case {
        std::string name;
        std::uint64_t size;
        bool scheduled;
        std::optional<std::string> session;
        bool marked;        // the row's note is "finalizing" when the step starts
        bool file_removed;  // the staged file is gone by then
        JobState end;
        std::optional<std::string> kind;
        std::size_t requests;
    };
    const std::vector<Case> cases = {
        {"marked, immediate, its file gone", 1000, false, R"({"photo":true,"finalizing":true})", true, true,
         JobState::failed, "finalization_unknown", 0},
        {"marked, scheduled, its feed post in flight", 1000, true,
         R"({"finalizing":true,"media_fbid":"42","photo":true})", true, false, JobState::failed, "finalization_unknown",
         0},
        {"30,000,000 bytes", 30'000'000, false, std::nullopt, false, false, JobState::done, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.reset();
        fake = std::make_unique<GraphFake>();
        (void)delete_job(*db, "job1");
        {
            std::lock_guard lock(seen_mutex);
            // Cleared once the old engine is gone, so that the single notice expected below can
            // only come from this case.
            notices.clear();
        }
        start();
        publish(c.size, "image/png", R"({"caption":"x"})",
                c.scheduled ? std::optional<std::string>(utc_text(kScheduledSeconds)) : std::nullopt);
        // The session, the note and the missing file are set up after publish and before go(), so
        // the engine finds them together when it is woken.
        if (c.session) {
            std::lock_guard guard(db->lock);
            auto update = db->connection.prepare("UPDATE jobs SET session = ?1 WHERE id = 'job1'").value();
            ASSERT_TRUE(update.bind(1, *c.session));
            ASSERT_TRUE(update.run());
        }
        if (c.marked) exec_note("finalizing");
        if (c.file_removed) fs::remove(folder / "job1.png");
        go();
        ASSERT_TRUE(ends_in(c.end)) << state_word(stored().state) << " " << stored().error_kind.value_or("");
        EXPECT_EQ(stored().error_kind, c.kind);
        const auto seen = fake->seen();
        // Counts requests of all phases: a marked job must not even upload its photo again or look
        // up a status.
        ASSERT_EQ(seen.size(), c.requests);
        const auto sent = sent_notices(1);
        ASSERT_EQ(sent.size(), 1U);
        if (c.end == JobState::failed) {
            EXPECT_EQ(sent[0].body, "Demo: Facebook may have posted this photo. Check your Page before posting again.");
            continue;
        }
        EXPECT_EQ(sent[0].title, "Posted to Facebook");
        EXPECT_TRUE(seen[0].whole);
        const std::string head =
            text_part("caption", "x") + text_part("published", "true") +
            "--vestrolux-job1\r\nContent-Disposition: form-data; name=\"source\"; " "filename=\"photo.png\"\r\nContent-Type: image/png\r\n\r\n";
        const std::string tail = "\r\n--vestrolux-job1--\r\n";
        // The announced length covers the framing as well as the 30,000,000 bytes of the photo.
        // The size limit applies to the file alone, so the body may be larger than it.
        EXPECT_EQ(header_of(seen[0], "Content-Length"), std::to_string(head.size() + c.size + tail.size()));
        std::string whole = head;
        whole += content;
        whole += tail;
        EXPECT_TRUE(seen[0].body == whole) << "the photo body differs";
    }
}

TEST_F(FacebookRunTest, ACancelDuringASlowPhotoClosesTheConnectionWithTheBodyIncomplete) {
    start();
    // Slow reading on the server's side holds back the 4,000,000 bytes, so the upload is still
    // running when the cancel below comes.
    fake->script({.phase = Phase::photo, .slow = true});
    publish(4'000'000, "image/png", R"({"caption":"x"})");
    go();
    // Progress above zero proves that the photo request is open and sending. A cancel before that
    // would test a job that had not started.
    ASSERT_TRUE(vx::test::eventually([&] { return stored().bytes_done > 0; }));
    auto job = stored();
    // The state changes in this copy only; it is the target's cancel that writes it to the
    // database, where the engine finds it.
    job.state = JobState::cancelled;
    ASSERT_TRUE(engine->targets.front()->cancel(*db, job));
    ASSERT_TRUE(vx::test::eventually([&] { return !row().has_value(); }, 60s)) << "the cancelled job is purged";
    // The fake records a request once its reader has returned, here when the connection is closed,
    // so the entry can appear later than the purge of the row.
    ASSERT_TRUE(vx::test::eventually([&] { return fake->of(Phase::photo).size() == 1; }, 60s));
    EXPECT_FALSE(fake->of(Phase::photo)[0].whole);
    EXPECT_TRUE(sent_notices().empty());
}

// The engine's own connection to publish.sqlite, caught as it opens, so a test can act at the
// moment one of its statements begins (before it takes any lock of the database).
std::atomic<sqlite3*> caught_connection{nullptr};
int catch_connection(sqlite3* connection, const char**, const sqlite3_api_routines*) {
    sqlite3* none = nullptr;
    // Stores the connection only while nothing has been caught yet, so the first one opened after
    // a reset to null is kept and later ones are passed over.
    caught_connection.compare_exchange_strong(none, connection);
    // Any other result would make the opening of the database itself fail.
    return SQLITE_OK;
}

// Runs the Facebook cancel, on a connection of its own as another command's would be, when the
// immediate photo's finalizing mark begins on the engine's connection: after the last file piece was
// handed over and before the tail.
struct CancelAtTheMark {
    const PublishTarget* target = nullptr;
    PublishDb* other = nullptr;
    std::atomic<int> marks{0};
    std::atomic<bool> cancelled{false};

    static int on_statement(unsigned type, void* self, void*, void* sql) {
        auto& watch = *static_cast<CancelAtTheMark*>(self);
        if (type != SQLITE_TRACE_STMT) return 0;
        const std::string_view text(static_cast<const char*>(sql));
        // Recognises the mark by the opening words of its SQL text. If that statement is reworded,
        // nothing matches and the test fails on its count of marks.
        if (!text.starts_with("UPDATE jobs SET session=?2, note='finalizing'")) return 0;
        // Only the first mark triggers a cancel. Further ones are still counted, so the test can
        // tell whether the engine tried more than once.
        if (watch.marks++ != 0) return 0;
        // Reads and writes through a second database object with its own connection and lock. The
        // cancel can therefore commit while the engine's statement has begun but not yet taken a
        // lock.
        auto job = load_job(*watch.other, "job1");
        if (!job || !*job) return 0;
        auto copy = **job;
        copy.state = JobState::cancelled;
        // True only if the row had no note when it was read and the cancel then went through. Both
        // together show that the cancel came before the mark.
        watch.cancelled = !copy.note && watch.target->cancel(*watch.other, copy).has_value();
        return 0;
    }
};

// A cancel that lands between the photo's last file piece and its tail: the mark finds the row
// cancelled and changes nothing, the body stops short of the tail (Facebook never gets a whole
// request), and the cancelled job is left alone until the engine purges it.
TEST_F(FacebookRunTest, ACancelBetweenThePhotosLastPieceAndItsTailClosesTheConnectionWithTheBodyIncomplete) {
    using Entry = void (*)();
    const auto entry = reinterpret_cast<Entry>(&catch_connection);
    // Needed when the test runs again in the same process: the hook stores over null only and
    // would otherwise keep a pointer from the earlier run.
    caught_connection = nullptr;
    ASSERT_EQ(sqlite3_auto_extension(entry), SQLITE_OK);
    // The fixture's database is opened anew while the hook is registered, and start() hands this
    // object to the engine. The hook is taken out before other is opened, so the connection caught
    // is the engine's.
    db = open_publish_db(folder).value();
    sqlite3_cancel_auto_extension(entry);
    sqlite3* const connection = caught_connection.load();
    ASSERT_NE(connection, nullptr);
    const auto other = open_publish_db(folder).value();

    start();
    CancelAtTheMark watch;
    watch.target = engine->targets.front().get();
    watch.other = other.get();
    ASSERT_EQ(sqlite3_trace_v2(connection, SQLITE_TRACE_STMT, &CancelAtTheMark::on_statement, &watch), SQLITE_OK);
    publish(300'000, "image/png", R"({"caption":"x"})");
    go();
    // Both results are kept and checked later. A failed ASSERT here would leave the test while the
    // trace still pointed at watch and other, which are local to it.
    const bool purged = vx::test::eventually([&] { return !row().has_value(); }, 60s);
    const bool recorded = vx::test::eventually([&] { return fake->of(Phase::photo).size() == 1; }, 60s);
    stop_engine(*engine);
    engine.reset();
    // Removed after the engine is gone and before watch goes out of scope. The connection is still
    // open at this point because the fixture holds db.
    sqlite3_trace_v2(connection, 0, nullptr, nullptr);

    EXPECT_EQ(watch.marks.load(), 1);
    EXPECT_TRUE(watch.cancelled.load()) << "the cancel did not land before the mark";
    EXPECT_TRUE(purged) << "the cancelled job is purged";
    ASSERT_TRUE(recorded);
    EXPECT_FALSE(fake->of(Phase::photo)[0].whole) << "the photo request went out whole";
    EXPECT_NE(logs.text().find("publish: facebook photo of 300000 bytes failed: stopped before the last bytes"),
              std::string::npos)
        << logs.text();
    EXPECT_TRUE(sent_notices().empty());
    EXPECT_FALSE(fs::exists(folder / "job1.png"));
}

TEST_F(FacebookRunTest, ACancelIsRefusedWhileFinalizing) {
    start();
    publish(1000, "video/mp4", R"({"title":"Demo","description":""})");
    // A target of its own, outside the engine. go() is never called, so the job stays queued and
    // nothing but the calls below changes it.
    const FacebookTarget target(fake->origin(), fake->origin());
    auto job = stored();
    job.note = "finalizing";
    EXPECT_EQ(target.busy_reason(job), kFacebookFinalizingText);
    // The row became finalizing after the command read it: the statement refuses.
    exec_note("finalizing");
    job = stored();
    // The copy now looks free to cancel although the row is marked. The refusal has to come from
    // the database statement itself, since a check of the copy would let it pass.
    job.note.reset();
    job.state = JobState::cancelled;
    const auto refused = target.cancel(*db, job);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, FailureKind::invalid);
    EXPECT_EQ(refused.error().message, kFacebookFinalizingText);
    EXPECT_EQ(stored().state, JobState::queued);
    exec_note("");
    // The same stale copy succeeds once the note is cleared, so the note was the reason for the
    // refusal.
    EXPECT_TRUE(target.cancel(*db, job));
    EXPECT_EQ(stored().state, JobState::cancelled);
}

// The staged file changes while the first transfer is held: gone, cut below the range, or rewritten
// (and longer than announced). The next transfer reads the file as it then stands.
TEST_F(FacebookRunTest, AStagedFileChangedBetweenTransfers) {
    enum class Change { removed, cut, rewritten };
    struct Case {
        std::string name;
        Change change;
        JobState end;
        std::optional<std::string> kind;
    };
    const std::vector<Case> cases = {
        {"removed", Change::removed, JobState::failed, "file_gone"},
        {"cut below the range, then whole again", Change::cut, JobState::done, std::nullopt},
        {"rewritten and longer", Change::rewritten, JobState::done, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.reset();
        fake = std::make_unique<GraphFake>();
        (void)delete_job(*db, "job1");
        start();
        fake->script({.phase = Phase::transfer, .hold = true});
        publish(600'000, "video/mp4", R"({"title":"Demo","description":""})");
        go();
        ASSERT_TRUE(vx::test::eventually([&] { return fake->holding(); }));
        const auto file = folder / "job1.mp4";
        const auto original = content;
        switch (c.change) {
            case Change::removed: fs::remove(file); break;
            // At 100,000 bytes the file can't fill the range from 0 to 250,000, so each new
            // attempt runs short until the whole file is written back.
            case Change::cut: fs::resize_file(file, 100'000); break;
            case Change::rewritten:
                // The new file has 700,000 bytes but the start announced 600,000, so the ranges
                // end at 600,000 and the rest is never sent.
                content = varied_bytes(700'000);
                std::reverse(content.begin(), content.end());
                std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
                break;
        }
        fake->release();
        if (c.change == Change::cut) {
            // A short read is a passing transport failure: the job waits and tries again.
            ASSERT_TRUE(vx::test::eventually([&] { return stored().state == JobState::waiting_network; }))
                << state_word(stored().state);
            std::ofstream(file, std::ios::binary | std::ios::trunc) << original;
        }
        ASSERT_TRUE(ends_in(c.end)) << state_word(stored().state) << " " << stored().error_kind.value_or("");
        EXPECT_EQ(stored().error_kind, c.kind);
        const auto transfers = fake->of(Phase::transfer);
        if (c.change == Change::removed) {
            EXPECT_EQ(transfers.size(), 1U) << "nothing is sent once the file is gone";
            continue;
        }
        // The held transfer and three good ones make four at least. The case with the cut file may
        // add broken attempts in between, so the number is open and the last three are the ones
        // compared.
        ASSERT_GE(transfers.size(), 4U);
        // The last three carry the file as it stood then, in the ranges the server asked for.
        const std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges = {
            {0, 250'000}, {250'000, 500'000}, {500'000, 600'000}};
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& sent = transfers[transfers.size() - 3 + i];
            EXPECT_TRUE(sent.whole);
            EXPECT_TRUE(sent.body == transfer_body(ranges[i].first, ranges[i].second)) << "the transfer body differs";
        }
    }
}

// An account whose Page part is not 1 to 32 digits fails its job before any request, video or photo.
TEST_F(FacebookRunTest, ABrokenPageIdFailsTheJobBeforeAnyRequest) {
    const std::vector<std::string> accounts_ids = {"facebook:", "facebook:12a4", "facebook:" + std::string(33, '1'),
                                                   "1234"};
    for (const auto& account : accounts_ids) {
        for (const std::string mime : {"video/mp4", "image/png"}) {
            SCOPED_TRACE(account);
            SCOPED_TRACE(mime);
            engine.reset();
            fake = std::make_unique<GraphFake>();
            (void)delete_job(*db, "job1");
            start();
            publish(1000, mime, R"({"title":"Demo","description":""})");
            {
                std::lock_guard guard(db->lock);
                // publish always writes facebook:1234, so the id is changed afterwards, before the
                // engine is woken. Accounts does hand out a grant for these ids; a missing grant
                // is therefore not what stops the job.
                auto update = db->connection.prepare("UPDATE jobs SET account_id = ?1 WHERE id = 'job1'").value();
                ASSERT_TRUE(update.bind(1, account));
                ASSERT_TRUE(update.run());
            }
            go();
            ASSERT_TRUE(ends_in(JobState::failed)) << state_word(stored().state);
            EXPECT_EQ(stored().error_kind, "bad_session");
            EXPECT_TRUE(fake->seen().empty());
            EXPECT_TRUE(accounts->marked_accounts().empty());
        }
    }
}

// The follow-up of a published video: each status answer, and a Page whose grant is gone.
TEST_F(FacebookRunTest, TheFollowUpOfAPublishedVideo) {
    struct Case {
        std::string name;
        std::string account;
        std::optional<Scripted> status;
        JobState end;
        std::optional<std::string> note, kind;
        std::size_t polls;
        bool marked;
    };
    const std::vector<Case> cases = {
        {"ready", "facebook:1234", std::nullopt, JobState::done, std::nullopt, std::nullopt, 1, false},
        {"code 190", "facebook:1234", Scripted{Phase::status, 400, R"({"error":{"code":190}})"}, JobState::done,
         "still_processing", std::nullopt, 1, true},
        {"404", "facebook:1234", Scripted{Phase::status, 404, ""}, JobState::done, "still_processing", std::nullopt, 1,
         false},
        {"503, then ready", "facebook:1234", Scripted{Phase::status, 503, "oops"}, JobState::done, std::nullopt,
         std::nullopt, 2, false},
        {"processing failed", "facebook:1234", Scripted{Phase::status, 200, R"({"status":{"video_status":"error"}})"},
         JobState::failed, std::nullopt, "processing", 1, false},
        {"no grant", "facebook:999", std::nullopt, JobState::done, "still_processing", std::nullopt, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.reset();
        fake = std::make_unique<GraphFake>();
        (void)delete_job(*db, "job1");
        {
            std::lock_guard lock(seen_mutex);
            notices.clear();
        }
        const auto marked_before = accounts->marked_accounts().size();
        start();
        if (c.status) fake->script(*c.status);
        {
            const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
            std::lock_guard guard(db->lock);
            auto insert =
                db->connection
                    .prepare("INSERT INTO jobs (id, target, account_id, file, bytes_total, bytes_done, mime, request, "
                             "title, state, requested_privacy, created_at, updated_at, video_id, poll_until, "
                             "next_poll, source) VALUES ('job1', 'facebook', ?1, 'job1.mp4', 1000, 1000, "
                             "'video/mp4', '{}', 'Demo', 'processing', 'public', 1, 1, '777', ?2, 1, 'src1')")
                    .value();
            ASSERT_TRUE(insert.bind(1, c.account));
            ASSERT_TRUE(insert.bind(2, static_cast<std::int64_t>(now + 7'200'000)));
            ASSERT_TRUE(insert.run());
        }
        go();
        ASSERT_TRUE(ends_in(c.end)) << state_word(stored().state);
        EXPECT_EQ(stored().note, c.note);
        EXPECT_EQ(stored().error_kind, c.kind);
        EXPECT_EQ(fake->of(Phase::status).size(), c.polls);
        // Compared by growth because the marks of earlier cases are still in the list. A lost
        // status answer does not undo the publication: with code 190 the job still ends as done,
        // and the account is marked as well.
        EXPECT_EQ(accounts->marked_accounts().size() > marked_before, c.marked);
        if (c.kind == "processing") {
            const auto sent = sent_notices(1);
            ASSERT_EQ(sent.size(), 1U);
            EXPECT_EQ(sent[0].title, "Publish needs you");
            EXPECT_EQ(sent[0].body, "Demo: Facebook could not finish publishing this video. Check the uploads list.");
        }
    }
}

// A photo's answers, immediate and scheduled: which ids complete it, which leave it unknown, and what a
// refused or passing feed post does to the stored photo.
TEST_F(FacebookRunTest, PhotoAnswers) {
    struct Case {
        std::string name;
        std::string mime;
        std::string request;
        bool scheduled;
        std::vector<Scripted> script;
        std::optional<std::string> seeded_session;
        JobState end;
        std::optional<std::string> kind;
        std::optional<std::string> video_id;  // also the photo a feed post attaches; "555" when none
        std::size_t photos, feeds;
        bool marked;
        std::string in_photo_body;
    };
    // One digit more than the 32 an id may have, so an otherwise good answer leaves it open
    // whether the photo was posted.
    const std::string long_id(33, '1');
    const auto photo = [](int status, std::string body) { return Scripted{Phase::photo, status, std::move(body)}; };
    const auto feed = [](int status, std::string body) { return Scripted{Phase::feed, status, std::move(body)}; };
    const std::vector<Case> cases = {
        {"id 123",
         "image/png",
         R"({"caption":"c"})",
         false,
         {photo(200, R"({"id":"123","post_id":"1234_123"})")},
         std::nullopt,
         JobState::done,
         std::nullopt,
         "123",
         1,
         0,
         false,
         "filename=\"photo.png\""},
        {"id as a number",
         "image/png",
         R"({"caption":"c"})",
         false,
         {photo(200, R"({"id":123})")},
         std::nullopt,
         JobState::failed,
         "finalization_unknown",
         std::nullopt,
         1,
         0,
         false,
         ""},
        {"a 33-digit id",
         "image/png",
         R"({"caption":"c"})",
         false,
         {photo(200, R"({"id":")" + long_id + "\"}")},
         std::nullopt,
         JobState::failed,
         "finalization_unknown",
         std::nullopt,
         1,
         0,
         false,
         ""},
        {"photo 404",
         "image/png",
         R"({"caption":"c"})",
         false,
         {photo(404, "")},
         std::nullopt,
         JobState::failed,
         "refused",
         std::nullopt,
         1,
         0,
         false,
         ""},
        {"image/jpeg",
         "image/jpeg",
         "{}",
         false,
         {},
         std::nullopt,
         JobState::done,
         std::nullopt,
         "555",
         1,
         0,
         false,
         "filename=\"photo.jpg\"\r\nContent-Type: image/jpeg\r\n"},
        {"image/jpg is no JPEG name",
         "image/jpg",
         "{}",
         false,
         {},
         std::nullopt,
         JobState::done,
         std::nullopt,
         "555",
         1,
         0,
         false,
         "filename=\"photo.png\"\r\nContent-Type: image/jpg\r\n"},
        {"a caption that is no text: an empty one",
         "image/png",
         R"({"caption":7})",
         false,
         {},
         std::nullopt,
         JobState::done,
         std::nullopt,
         "555",
         1,
         0,
         false,
         "name=\"caption\"\r\n\r\n\r\n"},
        {"no caption: an empty one",
         "image/png",
         "not json",
         false,
         {},
         std::nullopt,
         JobState::done,
         std::nullopt,
         "555",
         1,
         0,
         false,
         "name=\"caption\"\r\n\r\n\r\n"},
        {"feed id 123_456",
         "image/png",
         "{}",
         true,
         {feed(200, R"({"id":"123_456"})")},
         std::nullopt,
         JobState::done,
         std::nullopt,
         "555",
         1,
         1,
         false,
         ""},
        {"feed id 123",
         "image/png",
         "{}",
         true,
         {feed(200, R"({"id":"123"})")},
         std::nullopt,
         JobState::failed,
         "finalization_unknown",
         std::nullopt,
         1,
         1,
         false,
         ""},
        {"feed id 123_",
         "image/png",
         "{}",
         true,
         {feed(200, R"({"id":"123_"})")},
         std::nullopt,
         JobState::failed,
         "finalization_unknown",
         std::nullopt,
         1,
         1,
         false,
         ""},
        {"feed code 190",
         "image/png",
         "{}",
         true,
         {feed(400, R"({"error":{"code":190}})")},
         std::nullopt,
         JobState::failed,
         "reconnect",
         std::nullopt,
         1,
         1,
         true,
         ""},
        {"feed 503, then posted with the same photo",
         "image/png",
         "{}",
         true,
         {feed(503, "oops")},
         std::nullopt,
         JobState::done,
         std::nullopt,
         "555",
         1,
         2,
         false,
         ""},
        {"feed 404",
         "image/png",
         "{}",
         true,
         {feed(404, "")},
         std::nullopt,
         JobState::failed,
         "refused",
         std::nullopt,
         1,
         1,
         false,
         ""},
        {"a stored photo goes straight to the feed",
         "image/png",
         "{}",
         true,
         {},
         R"({"media_fbid":"42","photo":true})",
         JobState::done,
         std::nullopt,
         "42",
         0,
         1,
         false,
         ""},
        {"a video session is no stored photo",
         "image/png",
         "{}",
         true,
         {},
         R"({"video_id":"1","upload_session_id":"2","start":0,"end":10})",
         JobState::done,
         std::nullopt,
         "555",
         1,
         1,
         false,
         ""},
        {"a finalizing photo session is no stored photo",
         "image/png",
         "{}",
         true,
         {},
         R"({"finalizing":true,"media_fbid":"42","photo":true})",
         JobState::done,
         std::nullopt,
         "555",
         1,
         1,
         false,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.reset();
        fake = std::make_unique<GraphFake>();
        (void)delete_job(*db, "job1");
        const auto marked_before = accounts->marked_accounts().size();
        start();
        for (const auto& scripted : c.script) fake->script(scripted);
        publish(2000, c.mime, c.request,
                c.scheduled ? std::optional<std::string>(utc_text(kScheduledSeconds)) : std::nullopt);
        if (c.seeded_session) {
            std::lock_guard guard(db->lock);
            // The stored session alone decides whether the photo is uploaded again.
            // {"media_fbid":"42","photo":true} goes straight to the feed with 42; with
            // "finalizing" added, and no note on the row, the photo is uploaded anew as 555. With
            // the note set, the same session fails as unknown, as an earlier test shows.
            auto update = db->connection.prepare("UPDATE jobs SET session = ?1 WHERE id = 'job1'").value();
            ASSERT_TRUE(update.bind(1, *c.seeded_session));
            ASSERT_TRUE(update.run());
        }
        go();
        ASSERT_TRUE(ends_in(c.end)) << state_word(stored().state) << " " << stored().error_kind.value_or("");
        const auto job = stored();
        EXPECT_EQ(job.error_kind, c.kind);
        EXPECT_EQ(job.video_id, c.video_id);
        const auto photos = fake->of(Phase::photo);
        const auto feeds = fake->of(Phase::feed);
        EXPECT_EQ(photos.size(), c.photos);
        EXPECT_EQ(feeds.size(), c.feeds);
        EXPECT_EQ(accounts->marked_accounts().size() > marked_before, c.marked);
        if (!c.in_photo_body.empty() && !photos.empty()) {
            EXPECT_NE(photos[0].body.find(c.in_photo_body), std::string::npos) << photos[0].body.substr(0, 400);
        }
        // Checks each feed post, so after a 503 the second one must attach the same photo as the
        // first, while the count above shows a single upload.
        for (const auto& sent : feeds)
            EXPECT_NE(sent.body.find(url::form_encode(R"([{"media_fbid":")" + c.video_id.value_or("555") + "\"}]")),
                      std::string::npos)
                << sent.body;
        if (c.kind == "reconnect") {
            // The refused post withdraws its mark: the photo stays stored for a later try.
            EXPECT_EQ(job.note, std::nullopt);
            EXPECT_EQ(job.session, R"({"media_fbid":"555","photo":true})");
        }
    }
}

// On a clock held still: a scheduled time exactly 600 s ahead when the post is due goes out, 599 s ahead
// fails as passed, for a video's finish and for a photo's feed post (whose photo still goes first).
TEST_F(FacebookRunTest, TheScheduleMustStillLieTenMinutesAhead) {
    // In seconds, while the database's clock below gives milliseconds, hence the factor of 1000.
    // The limit then falls on a schedule of 2,000,000,600, and 2,000,000,599 is already too close.
    constexpr std::int64_t kNowSeconds = 2'000'000'000;
    struct Case {
        std::string name;
        std::string mime;
        std::int64_t ahead;
        JobState end;
        std::optional<std::string> kind;
        std::size_t photos, publications;  // finish or feed requests
    };
    const std::vector<Case> cases = {
        {"video 600 s ahead", "video/mp4", 600, JobState::done, std::nullopt, 0, 1},
        {"video 599 s ahead", "video/mp4", 599, JobState::failed, "schedule_passed", 0, 0},
        {"photo 600 s ahead", "image/png", 600, JobState::done, std::nullopt, 1, 1},
        {"photo 599 s ahead", "image/png", 599, JobState::failed, "schedule_passed", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.reset();
        fake = std::make_unique<GraphFake>();
        (void)delete_job(*db, "job1");
        // Opened again with a fixed clock, so no time passes between writing the job and checking
        // its schedule. It has to happen before start(), which gives db to the new engine.
        db = open_publish_db(folder, [] { return kNowSeconds * 1000; }).value();
        start();
        publish(1000, c.mime, R"({"title":"Demo","description":""})", utc_text(kNowSeconds + c.ahead));
        go();
        ASSERT_TRUE(ends_in(c.end)) << state_word(stored().state) << " " << stored().error_kind.value_or("");
        EXPECT_EQ(stored().error_kind, c.kind);
        EXPECT_EQ(fake->of(Phase::photo).size(), c.photos);
        EXPECT_EQ(fake->of(Phase::finish).size() + fake->of(Phase::feed).size(), c.publications);
    }
}

}  // namespace
}  // namespace vx::publish::testing
