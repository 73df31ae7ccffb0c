// The engine thread and the test target against the fake platform on 127.0.0.1, with the engine's
// retry base and maximum scaled down together by one factor. Waits are for conditions; the only
// clock readings compare the gaps between retries with their lower bounds, which load can only
// lengthen.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <fstream>

#include "desktop/src/publish/engine.hpp"
#include "desktop/src/publish/engine_steps.hpp"
#include "desktop/tests/publish/support/fake_platform.hpp"
#include "desktop/tests/publish/support/test_target.hpp"
#include "tests/support/files.hpp"
#include "tests/support/memory.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait.hpp"

namespace vx::publish::testing {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
namespace fs = std::filesystem;
namespace http = platform::http;

constexpr std::uint64_t kVideoBytes = 20'000'000;
constexpr std::string_view kAccount = "youtube:acc";
constexpr std::string_view kOtherAccount = "youtube:other";
// The engine's times divided by 100: a retry base of 10 ms, a maximum of 600 ms.
constexpr int kScale = 100;

const std::vector<std::string> kThreeRanges = {"bytes 0-8388607/20000000", "bytes 8388608-16777215/20000000",
                                               "bytes 16777216-19999999/20000000"};

class Accounts final : public PublishAccounts {
public:
    std::optional<AccountCredentials> client_credentials(std::string_view account_id) override {
        if (account_id != kAccount && account_id != kOtherAccount) return std::nullopt;
        return AccountCredentials{"client", "client-secret", "refresh-" + std::string(account_id)};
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

class EngineRunTest : public ::testing::Test {
protected:
    vx::test::TempFolder temp{"vx-publish-run"};
    fs::path folder = temp.path() / "publish";
    fs::path received = temp.path() / "received";
    std::string content;
    std::shared_ptr<Accounts> accounts = std::make_shared<Accounts>();
    std::unique_ptr<FakePlatform> fake;
    std::shared_ptr<PublishDb> db;
    std::unique_ptr<PublishEngine> engine;
    std::mutex seen_mutex;
    std::vector<JobState> announced;  // the first job's state in each list sent

    EngineRunTest() {
        fs::create_directories(folder);
        fs::create_directories(received);
        db = open_publish_db(folder).value();
    }
    ~EngineRunTest() override {
        if (engine) stop_engine(*engine);
    }

    void start(FakePlatformOptions platform = {}, http::SessionOptions session = {}) {
        if (!platform.keep_in) platform.keep_in = received;
        fake = std::make_unique<FakePlatform>(std::move(platform));
        if (fake->origin().starts_with("http:")) session.loopback_origins = {fake->origin()};
        if (session.total == http::SessionOptions{}.total) session.total = 20s;
        EngineParts parts;
        parts.targets.push_back(std::make_unique<TestTarget>(fake->origin(), fake->token_url()));
        parts.settings.retry_base = milliseconds(1'000 / kScale);
        parts.settings.retry_max = milliseconds(60'000 / kScale);
        parts.settings.poll_unit = milliseconds(1'000 / kScale);
        parts.db = db;
        parts.accounts = accounts;
        parts.sink = [this](PublishSignal signal) {
            const auto* jobs = std::get_if<signal::Jobs>(&signal);
            if (!jobs || jobs->list.empty()) return;
            std::lock_guard lock(seen_mutex);
            const auto state = state_from_word((*jobs).list.front().at("state").get<std::string>());
            if (announced.empty() || announced.back() != state) announced.push_back(state);
        };
        parts.client = std::make_shared<const http::Session>(std::move(session));
        engine = std::make_unique<PublishEngine>(std::move(parts));
    }

    // A staged video of `size` bytes and its queued job, then the engine is woken.
    void publish(const std::string& id = "job", std::uint64_t size = kVideoBytes, std::string_view account = kAccount) {
        content = varied_bytes(size);
        {
            std::ofstream(folder / (id + ".mp4"), std::ios::binary) << content;
        }
        std::lock_guard guard(db->lock);
        auto insert = db->connection
                          .prepare("INSERT INTO jobs (id, target, account_id, file, bytes_total, mime, request, title, "
                                   "state, requested_privacy, created_at, updated_at) VALUES (?1, 'youtube', ?2, ?3, "
                                   "?4, 'video/mp4', '{}', 'A take', 'queued', 'private', 1, 1)")
                          .value();
        ASSERT_TRUE(insert.bind(1, id));
        ASSERT_TRUE(insert.bind(2, std::string(account)));
        ASSERT_TRUE(insert.bind(3, id + ".mp4"));
        ASSERT_TRUE(insert.bind(4, static_cast<std::int64_t>(size)));
        ASSERT_TRUE(insert.run());
    }
    void go() { wake_engine(*engine); }

    PublishJob stored(const std::string& id = "job") { return load_job(*db, id).value().value(); }
    bool ends_in(JobState state, const std::string& id = "job") {
        return vx::test::eventually([&] { return stored(id).state == state; }, 60s);
    }
    std::vector<JobState> states() {
        std::lock_guard lock(seen_mutex);
        return announced;
    }
    // The engine stores a state before it announces it: the states announced, once the last is `state`.
    std::vector<JobState> states_until(JobState state) {
        (void)vx::test::eventually([&] {
            auto all = states();
            return !all.empty() && all.back() == state;
        });
        return states();
    }
    void expect_one_video_of_the_content() {
        EXPECT_EQ(fake->videos(), 1U);
        const auto file = fake->first_video_file();
        ASSERT_TRUE(file);
        EXPECT_TRUE(vx::test::read_file(*file) == content) << "the platform holds other bytes than the staged file";
    }
};

TEST_F(EngineRunTest, TwentyMillionBytesGoInThreeRangesThenProcessThenAreDone) {
    start();
    publish();
    go();
    ASSERT_TRUE(ends_in(JobState::done)) << state_word(stored().state);
    EXPECT_EQ(fake->ranges(), kThreeRanges);
    EXPECT_EQ(fake->count(Exchange::session), 1U);
    EXPECT_EQ(fake->count(Exchange::status), 2U);  // "processing", then "succeeded"
    EXPECT_EQ(states_until(JobState::done), (std::vector{JobState::uploading, JobState::processing, JobState::done}));
    EXPECT_EQ(stored().video_id, "vid-s1");
    EXPECT_FALSE(fs::exists(folder / "job.mp4"));
    expect_one_video_of_the_content();
}

// Refused tokens: the platform's 401 and the token endpoint's refusal of the grant.
TEST_F(EngineRunTest, RefusedTokens) {
    struct Case {
        std::string name;
        std::vector<Fault> faults;
        JobState end;
        std::vector<std::string> ranges;
        std::size_t tokens;
        std::vector<std::string> marked;
    };
    const Fault refused{.exchange = Exchange::chunk, .status = 401};
    const Fault grant_gone{.exchange = Exchange::token,
                           .status = 400,
                           .body = R"({"error":"invalid_grant","error_description":"gone"})",
                           .after = 1};
    const std::vector<Case> cases = {
        // One refresh, then the same range again; the job goes on.
        {"one 401",
         {refused},
         JobState::done,
         {kThreeRanges[0], kThreeRanges[0], kThreeRanges[1], kThreeRanges[2]},
         2,
         {}},
        // Two in a row with no accepted range between them end the job.
        {"two 401", {refused, refused}, JobState::failed, {kThreeRanges[0], kThreeRanges[0]}, 2, {}},
        // The refresh token itself refused: that account, and only it, must be connected again.
        {"grant refused", {refused, grant_gone}, JobState::failed, {kThreeRanges[0]}, 2, {std::string(kAccount)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.reset();
        (void)delete_job(*db, "job");
        (void)delete_job(*db, "other");
        start();
        for (const auto& fault : c.faults) fake->add_fault(fault);
        publish();
        // The other account's job waits until this one is over: it is the second in the queue.
        publish("other", 1000, kOtherAccount);
        go();
        ASSERT_TRUE(ends_in(c.end)) << state_word(stored().state);
        ASSERT_TRUE(ends_in(JobState::done, "other"));
        auto ranges = fake->ranges();
        std::erase_if(ranges, [](const std::string& r) { return r.starts_with("bytes */") || r.ends_with("/1000"); });
        EXPECT_EQ(ranges, c.ranges);
        EXPECT_EQ(fake->count(Exchange::token), c.tokens + 1);  // the other account's token too
        EXPECT_EQ(stored().error_kind,
                  c.end == JobState::failed ? std::optional<std::string>("reconnect") : std::nullopt);
        EXPECT_EQ(accounts->marked_accounts(), c.marked);
        EXPECT_EQ(fake->videos(), c.end == JobState::done ? 2U : 1U);
    }
}

TEST_F(EngineRunTest, AnExceededQuotaFailsTheJobAtOnce) {
    start();
    fake->add_fault({.exchange = Exchange::chunk,
                     .status = 403,
                     .body = R"({"error":{"errors":[{"reason":"quotaExceeded"}],"code":403}})"});
    publish();
    go();
    ASSERT_TRUE(ends_in(JobState::failed));
    EXPECT_EQ(stored().error_kind, "quota_api");
    EXPECT_EQ(fake->ranges(), std::vector<std::string>{kThreeRanges[0]});
    EXPECT_EQ(fake->videos(), 0U);
}

// A platform that keeps answering 503 with a Retry-After of an hour: the engine's own schedule
// counts, doubling from the base to the maximum, and the job waits for the network from the second.
TEST_F(EngineRunTest, AnUnavailablePlatformIsRetriedOnTheBackoffSchedule) {
    start();
    const httplib::Headers later{{"Retry-After", "3600"}};
    fake->add_fault({.exchange = Exchange::chunk, .status = 503, .headers = later, .after = 1});
    for (int n = 0; n < 7; ++n) fake->add_fault({.exchange = Exchange::query, .status = 503, .headers = later});
    publish();
    go();
    ASSERT_TRUE(ends_in(JobState::done));

    std::vector<LoggedRequest> puts;
    for (const auto& r : fake->requests())
        if (r.exchange == Exchange::chunk || r.exchange == Exchange::query) puts.push_back(r);
    ASSERT_GE(puts.size(), 12U);
    const std::vector<int> factors = {1, 2, 4, 8, 16, 32, 60, 60};
    EXPECT_EQ(puts[0].content_range, kThreeRanges[0]);
    for (std::size_t n = 1; n <= factors.size(); ++n) {
        EXPECT_EQ(puts[n].status, 503) << n;
        EXPECT_EQ(puts[n].content_range, n == 1 ? kThreeRanges[1] : "bytes */20000000") << n;
        const auto gap = std::chrono::duration_cast<milliseconds>(puts[n + 1].at - puts[n].at);
        EXPECT_GE(gap, milliseconds(factors[n - 1] * 1'000 / kScale)) << "retry " << n;
    }
    EXPECT_EQ(puts[9].content_range, "bytes */20000000");
    EXPECT_EQ(puts[9].status, 308);
    EXPECT_EQ(puts[10].content_range, kThreeRanges[1]);
    EXPECT_EQ(states_until(JobState::done), (std::vector{JobState::uploading, JobState::waiting_network,
                                                         JobState::uploading, JobState::processing, JobState::done}));
    expect_one_video_of_the_content();
}

// A range that gets no answer in time, or whose connection closes half-way: the session is asked
// what it holds and the upload goes on from there.
TEST_F(EngineRunTest, ABrokenRangeIsFollowedByAQueryAndResumedWhereThePlatformStands) {
    struct Case {
        std::string name;
        FaultAction action;
        std::string resumed;
    };
    const std::vector<Case> cases = {
        {"stall", FaultAction::stall, kThreeRanges[2]},
        {"closed midway", FaultAction::close_midway, "bytes 12582912-19999999/20000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.reset();
        (void)delete_job(*db, "job");
        start({}, http::SessionOptions{.total = 5s});
        fake->add_fault({.exchange = Exchange::chunk, .action = c.action, .after = 1});
        publish();
        go();
        ASSERT_TRUE(ends_in(JobState::done));
        auto ranges = fake->ranges();
        ASSERT_GE(ranges.size(), 4U);
        EXPECT_EQ(ranges[ranges.size() - 3], kThreeRanges[1]);
        EXPECT_EQ(ranges[ranges.size() - 2], "bytes */20000000");
        EXPECT_EQ(ranges.back(), c.resumed);
        expect_one_video_of_the_content();
    }
}

// An answer of 2 GiB is not read: it becomes 413 and the job fails, and memory stays where it was.
TEST_F(EngineRunTest, AHugeAnswerIsRefusedWithoutBeingRead) {
    start();
    fake->add_fault({.exchange = Exchange::chunk,
                     .action = FaultAction::huge_answer,
                     .status = 200,
                     .huge_bytes = std::uint64_t{2} << 30});
    publish();
    vx::test::reset_peak_rss();
    const long before = vx::test::peak_rss_kib();
    go();
    ASSERT_TRUE(ends_in(JobState::failed));
    EXPECT_EQ(stored().error_kind, "refused");
    EXPECT_LT(vx::test::peak_rss_kib() - before, 32 * 1024) << "KiB added to the peak resident size";
}

// A certificate made now: trusted through the CA option the upload goes through; without it the
// platform is out of reach like a network that is down.
TEST_F(EngineRunTest, TlsIsVerifiedAgainstTheGivenAuthority) {
    const auto dir = temp.path();
    const std::string make =
        "cd " + dir.string() +
        " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=test-ca "
        ">/dev/null 2>&1 && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "
        "/CN=127.0.0.1 >/dev/null 2>&1 && printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext && openssl x509 -req "
        "-in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile san.ext "
        ">/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    struct Case {
        std::string name;
        bool trusted;
    };
    for (const auto& c : std::vector<Case>{{"trusted", true}, {"untrusted", false}}) {
        SCOPED_TRACE(c.name);
        engine.reset();
        (void)delete_job(*db, "job");
        http::SessionOptions session;
        if (c.trusted) session.ca_file = dir / "ca.pem";
        start({.certificate = dir / "server.pem", .key = dir / "server.key"}, session);
        publish("job", 1000);
        go();
        if (c.trusted) {
            ASSERT_TRUE(ends_in(JobState::done));
            EXPECT_EQ(fake->videos(), 1U);
            continue;
        }
        // Two failures of the network: the job waits for it, and nothing reached the platform.
        ASSERT_TRUE(ends_in(JobState::waiting_network));
        EXPECT_TRUE(fake->requests().empty());
        EXPECT_EQ(stored().error_kind, std::nullopt);
    }
}

}  // namespace
}  // namespace vx::publish::testing
