// Publishing survives the end of its process: a host with the test target is killed (-9) at the
// worst moments of an upload, or stopped with SIGTERM, and started again over the same HOME. The
// fake platform lives in this process and outlives the host. Runs in a private D-Bus session with
// gnome-keyring (see CMakeLists.txt), so the account's secrets outlive the kill as they do for a
// person.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <fstream>

#include "desktop/tests/publish/support/fake_platform.hpp"
#include "tests/support/command.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait.hpp"

extern char** environ;

namespace vx::publish::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint64_t kVideoBytes = 20'000'000;
constexpr std::string_view kSweepLine = "publish: launch sweep Swept { resumed: 1, discarded: 0, orphans: 0 }";
constexpr std::string_view kStart =
    R"({"job":{"id":"take","target":"youtube","accountId":"youtube:acc","title":"A take","request":"{}",)" R"("requestedPrivacy":"private","ext":"mp4"}})";

// One run of the host program; killed at the end of the test when still running.
class Host {
public:
    Host(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& out) {
        std::vector<char*> argv;
        argv.reserve(args.size() + 2);
        std::string program = PUBLISH_TEST_HOST;
        argv.push_back(program.data());
        std::vector<std::string> words = args;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables = env;
        std::vector<char*> envp;
        envp.reserve(variables.size() + 1);
        for (auto& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Host() {
        if (pid_ == 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    bool started() const { return pid_ != 0; }
    void send(int signal) const { ::kill(pid_, signal); }
    // The exit status once the host has ended; nothing while it runs past the deadline.
    std::optional<int> ended(std::chrono::milliseconds limit = 30s) {
        int status = 0;
        std::optional<int> code;
        vx::test::eventually(
            [&] {
                if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                pid_ = 0;
                return true;
            },
            limit);
        return code;
    }

private:
    pid_t pid_ = 0;
};

// The Graph API's photo edge: reads each body whole, counts it, and answers only once released, so a
// host can be killed while it waits for the answer.
class HeldPhotos {
public:
    HeldPhotos() {
        server_.Post(R"(/v25\.0/(\d+)/photos)", [this](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            bodies_.push_back(req.body);
            changed_.wait(lock, [&] { return released_; });
            res.status = 200;
            res.set_content(R"({"id":"555","post_id":"1234_555"})", "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~HeldPhotos() {
        release();
        server_.stop();
        thread_.join();
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> bodies() {
        std::lock_guard lock(mutex_);
        return bodies_;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> bodies_;
    bool released_ = false;
};

class PublishCrashTest : public ::testing::Test {
protected:
    vx::test::TempFolder temp{"vx-publish-crash"};
    fs::path home = temp.path() / "home";
    fs::path received = temp.path() / "received";
    fs::path out = temp.path() / "host.out";
    fs::path folder = home / ".local/share/com.vestrolux.desktop/publish";
    fs::path log_file = home / ".cache/com.vestrolux.desktop/logs/vestrolux.log";
    std::string content = varied_bytes(kVideoBytes);
    std::unique_ptr<FakePlatform> fake;

    void SetUp() override {
        fs::create_directories(home);
        fs::create_directories(received);
    }

    void start_fake(int processing_polls) {
        fake = std::make_unique<FakePlatform>(
            FakePlatformOptions{.keep_in = received, .processing_polls = processing_polls});
    }

    bool platform_clients = false;  // the program's YouTube client in place of the test target
    std::string graph_origin;       // the Graph API's stand-in, when a test has one

    std::vector<std::string> environment(int poll_unit_ms = 10) const {
        std::vector<std::string> env;
        for (char** variable = environ; *variable; ++variable) {
            const std::string_view text(*variable);
            const bool ours = text.starts_with("HOME=") || text.starts_with("VX_TEST_PUBLISH_") ||
                              (text.starts_with("XDG_") && !text.starts_with("XDG_RUNTIME_DIR="));
            if (!ours) env.emplace_back(text);
        }
        env.push_back("HOME=" + home.string());
        env.push_back("VX_TEST_PUBLISH_YOUTUBE_API=" + fake->origin());
        env.push_back("VX_TEST_PUBLISH_TOKEN_URL=" + fake->token_url());
        env.push_back("VX_TEST_PUBLISH_RETRY_BASE_MS=10");
        env.push_back("VX_TEST_PUBLISH_RETRY_MAX_MS=600");
        env.push_back("VX_TEST_PUBLISH_POLL_UNIT_MS=" + std::to_string(poll_unit_ms));
        env.push_back("VX_TEST_PUBLISH_TOTAL_MS=20000");
        if (platform_clients) env.push_back("VX_TEST_PUBLISH_PLATFORM_CLIENTS=1");
        if (!graph_origin.empty()) {
            env.push_back("VX_TEST_PUBLISH_GRAPH=" + graph_origin);
            env.push_back("VX_TEST_PUBLISH_GRAPH_VIDEO=" + graph_origin);
        }
        return env;
    }

    // The account with its client and refresh token in the store (the keyring holds the secrets).
    void prepare(
        std::string_view secrets =
            R"({"vestrolux_publish_secrets":{"credentials":{"youtube":{"clientId":"client",)" R"("clientSecret":"client-secret"}},"refresh":{"youtube:acc":"refresh-token"}},)" R"("vestrolux_publish_accounts":[{"id":"youtube:acc","name":"Acc"}]})") {
        const auto body = temp.path() / "secrets.json";
        std::ofstream(body) << secrets;
        Host set({"store_set", "--body", body.string()}, environment(), out);
        ASSERT_EQ(set.ended(), 0) << vx::test::read_file(out);
    }

    std::unique_ptr<Host> serve(bool start_the_take, int poll_unit_ms = 10) {
        std::vector<std::string> args = {"--serve"};
        if (start_the_take)
            args.insert(args.end(), {"--stage", "take", "mp4", (temp.path() / "take.copy").string(), "publish_start",
                                     std::string(kStart)});
        return std::make_unique<Host>(args, environment(poll_unit_ms), out);
    }
    // Starts a host that stages `file` as the export `<id>.<ext>` and publishes it with `start`.
    std::unique_ptr<Host> serve_start(const std::string& id, const std::string& ext, const fs::path& file,
                                      const std::string& start, int poll_unit_ms = 10) {
        std::vector<std::string> args = {"--serve", "--stage", id, ext, file.string(), "publish_start", start};
        return std::make_unique<Host>(args, environment(poll_unit_ms), out);
    }

    std::string sql(const std::string& statement) const {
        return vx::test::output_of("sqlite3 " + (folder / "publish.sqlite").string() + " \"" + statement + "\"");
    }
    std::string state() const { return sql("SELECT state FROM jobs WHERE id = 'take';"); }
    bool reaches(const std::string& word) const {
        return vx::test::eventually([&] { return state() == word + "\n"; }, 60s);
    }

    // The first exchange of a restarted host after its token, as the fake logged it.
    LoggedRequest first_after(std::size_t logged) const {
        const auto all = fake->requests();
        for (std::size_t i = logged; i < all.size(); ++i)
            if (all[i].exchange != Exchange::token) return all[i];
        return {};
    }

    void expect_one_video_of_the_take() {
        EXPECT_EQ(fake->videos(), 1U);
        const auto file = fake->first_video_file();
        ASSERT_TRUE(file);
        EXPECT_EQ(vx::test::output_of("sha256sum < " + file->string()),
                  vx::test::output_of("sha256sum < " + (temp.path() / "take.copy").string()));
        EXPECT_EQ(sql("SELECT count(*) FROM jobs WHERE state = 'uploading';"), "0\n");
    }
    void keep_a_copy() const { std::ofstream(temp.path() / "take.copy", std::ios::binary) << content; }
};

// kill -9 at the worst moments, then a new start over the same HOME: one video, never a second.
TEST_F(PublishCrashTest, AKilledHostResumesWithoutASecondVideo) {
    struct Case {
        std::string name;
        std::optional<Fault> fault;  // none: the host is killed while the video is processed
        bool wait_for_processing;
        Exchange first_after_restart;
        bool swept_resumed;
        std::size_t sessions;
    };
    const std::vector<Case> cases = {
        {"mid-range",
         Fault{.exchange = Exchange::chunk, .action = FaultAction::hold, .hold_after = 4'000'000, .after = 1}, false,
         Exchange::query, true, 1},
        {"last byte stored, before its answer",
         Fault{.exchange = Exchange::chunk, .action = FaultAction::hold, .after = 2}, false, Exchange::query, true, 1},
        {"right after the session start", Fault{.exchange = Exchange::session, .action = FaultAction::hold}, false,
         Exchange::session, false, 2},
        {"during processing", std::nullopt, true, Exchange::status, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home);
        fs::create_directories(home);
        fs::remove(out);
        start_fake(c.wait_for_processing ? 1000 : 1);
        keep_a_copy();
        prepare();
        if (c.fault) fake->add_fault(*c.fault);
        {
            auto host = serve(true, c.wait_for_processing ? 100 : 10);
            ASSERT_TRUE(host->started());
            if (c.wait_for_processing) {
                ASSERT_TRUE(reaches("processing")) << vx::test::read_file(out);
            } else ASSERT_TRUE(vx::test::eventually([&] { return fake->holding(); }, 30s)) << vx::test::read_file(out);
            host->send(SIGKILL);
            ASSERT_TRUE(host->ended());
        }
        fake->release();
        const auto logged = fake->requests().size();
        // The platform finishes processing while the program is down.
        if (c.wait_for_processing) fake->set_processing_polls(0);
        {
            auto host = serve(false);
            ASSERT_TRUE(reaches("done")) << state() << vx::test::read_file(out);
            host->send(SIGTERM);
            EXPECT_EQ(host->ended(), 0);
        }
        const auto log = vx::test::read_file(log_file);
        EXPECT_EQ(log.find(kSweepLine) != std::string::npos, c.swept_resumed) << log;
        EXPECT_EQ(first_after(logged).exchange, c.first_after_restart);
        EXPECT_EQ(fake->sessions(), c.sessions);
        expect_one_video_of_the_take();
    }
}

// The program's own YouTube client, killed mid-chunk: the next start asks the session what it holds
// ("bytes */N") before any byte goes again, and the video is made once.
TEST_F(PublishCrashTest, TheYouTubeClientKilledMidChunkAsksTheSessionFirst) {
    platform_clients = true;
    start_fake(1);
    keep_a_copy();
    prepare();
    fake->add_fault({.exchange = Exchange::chunk, .action = FaultAction::hold, .hold_after = 4'000'000, .after = 1});
    {
        auto host = serve(true);
        ASSERT_TRUE(host->started());
        ASSERT_TRUE(vx::test::eventually([&] { return fake->holding(); }, 30s))
            << sql("SELECT state, error_kind, error_detail FROM jobs;") << vx::test::read_file(log_file);
        host->send(SIGKILL);
        ASSERT_TRUE(host->ended());
    }
    fake->release();
    const auto logged = fake->requests().size();
    {
        auto host = serve(false);
        ASSERT_TRUE(reaches("done")) << state() << vx::test::read_file(log_file);
        host->send(SIGTERM);
        EXPECT_EQ(host->ended(), 0);
    }
    const auto first = first_after(logged);
    EXPECT_EQ(first.exchange, Exchange::query);
    EXPECT_EQ(first.content_range, "bytes */20000000");
    EXPECT_EQ(fake->sessions(), 1U);
    expect_one_video_of_the_take();
    const auto log = vx::test::read_file(log_file);
    EXPECT_EQ(log.find("/upload/session/"), std::string::npos) << "the session URL never reaches the log";
    EXPECT_EQ(log.find("tok-"), std::string::npos) << "no access token in the log";
    EXPECT_EQ(log.find("refresh-token"), std::string::npos);
}

// SIGTERM mid-range: the host leaves with 0 (the transfer in flight is cut short), and the next
// start asks the session what it holds and finishes the upload.
TEST_F(PublishCrashTest, SigtermMidRangeExitsCleanlyAndTheNextStartResumes) {
    start_fake(1);
    keep_a_copy();
    prepare();
    fake->add_fault({.exchange = Exchange::chunk, .action = FaultAction::hold, .hold_after = 4'000'000, .after = 1});
    {
        auto host = serve(true);
        ASSERT_TRUE(vx::test::eventually([&] { return fake->holding(); }, 30s)) << vx::test::read_file(out);
        const auto asked = std::chrono::steady_clock::now();
        host->send(SIGTERM);
        EXPECT_EQ(host->ended(), 0) << vx::test::read_file(out);
        // Reported, not asserted: the time is the machine's as much as the program's.
        RecordProperty("sigterm_exit_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                               std::chrono::steady_clock::now() - asked)
                                                               .count()));
    }
    EXPECT_EQ(state(), "uploading\n");
    fake->release();
    const auto logged = fake->requests().size();
    {
        auto host = serve(false);
        ASSERT_TRUE(reaches("done")) << vx::test::read_file(out);
        host->send(SIGTERM);
        EXPECT_EQ(host->ended(), 0);
    }
    EXPECT_NE(vx::test::read_file(log_file).find(kSweepLine), std::string::npos);
    EXPECT_EQ(first_after(logged).exchange, Exchange::query);
    expect_one_video_of_the_take();
}

// kill -9 while an immediate photo's answer is awaited: its last bytes went only after the job was
// marked, so the next start cannot know whether Facebook posted it and must not post it again.
TEST_F(PublishCrashTest, APhotoKilledAfterItsMarkIsNeverPostedTwice) {
    HeldPhotos graph;
    graph_origin = graph.origin();
    platform_clients = true;
    start_fake(1);
    prepare(
        R"({"vestrolux_publish_secrets":{"credentials":{"facebook":{"appId":"4321"}},)" R"("refresh":{"facebook:1234":"{\"userToken\":\"USER-TOKEN\",\"pageToken\":\"PAGE-TOKEN\",)" R"(\"appId\":\"4321\"}"}},"vestrolux_publish_accounts":[{"id":"facebook:1234","name":"Page"}]})");
    const auto picture = temp.path() / "picture.png";
    std::ofstream(picture, std::ios::binary) << varied_bytes(300'000);
    const std::string start =
        R"({"job":{"id":"pic","target":"facebook","accountId":"facebook:1234","title":"A picture",)" R"("request":"{\"caption\":\"Look\"}","requestedPrivacy":"public","ext":"png"}})";
    {
        auto host = serve_start("pic", "png", picture, start);
        ASSERT_TRUE(host->started());
        ASSERT_TRUE(vx::test::eventually([&] { return graph.bodies().size() == 1; }, 30s))
            << vx::test::read_file(out) << vx::test::read_file(log_file);
        EXPECT_EQ(sql("SELECT note, session FROM jobs WHERE id = 'pic';"),
                  "finalizing|{\"photo\":true,\"finalizing\":true}\n");
        host->send(SIGKILL);
        ASSERT_TRUE(host->ended());
    }
    graph.release();
    {
        auto host = serve(false);
        ASSERT_TRUE(vx::test::eventually(
            [&] {
                return sql("SELECT state, error_kind FROM jobs WHERE id = 'pic';") == "failed|finalization_unknown\n";
            },
            60s))
            << sql("SELECT state, error_kind, note FROM jobs;") << vx::test::read_file(out);
        host->send(SIGTERM);
        EXPECT_EQ(host->ended(), 0);
    }
    EXPECT_EQ(graph.bodies().size(), 1U) << "the photo went once";
    const auto log = vx::test::read_file(log_file);
    for (const auto* secret : {"PAGE-TOKEN", "USER-TOKEN"}) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// The program's own client with a refresh token the platform no longer takes: the job fails for
// reconnecting and the stored account list says so, for the pages to show.
TEST_F(PublishCrashTest, ARevokedGrantFailsTheUploadAndMarksTheStoredAccount) {
    platform_clients = true;
    start_fake(1);
    keep_a_copy();
    prepare();
    fake->add_fault({.exchange = Exchange::token, .status = 400, .body = R"({"error":"invalid_grant"})"});
    {
        auto host = serve(true);
        ASSERT_TRUE(host->started());
        ASSERT_TRUE(reaches("failed")) << state() << vx::test::read_file(out);
        EXPECT_EQ(sql("SELECT error_kind FROM jobs WHERE id = 'take';"), "reconnect\n");
        host->send(SIGTERM);
        EXPECT_EQ(host->ended(), 0);
    }
    EXPECT_EQ(fake->sessions(), 0U) << "nothing is sent without a token";
    fs::remove(out);
    Host get({"store_get", R"({"keys":["vestrolux_publish_accounts"]})"}, environment(), out);
    ASSERT_EQ(get.ended(), 0);
    EXPECT_NE(vx::test::read_file(out).find(R"({"id":"youtube:acc","name":"Acc","needsReconnect":true})"),
              std::string::npos)
        << vx::test::read_file(out);
}

}  // namespace
}  // namespace vx::publish::testing
