// The pipe server from outside: a raw socket client writes exact bytes and reads exact replies.
#include "desktop/src/ai_bridge/transport/server.hpp"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "desktop/src/ai_bridge/consent/identity.hpp"
#include "platform/pipe/pipe.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait.hpp"

namespace vx::ai_bridge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Holds no line feed, so a test can end the line with a feed, with a carriage return and feed,
// with padding spaces first, or not at all.
constexpr const char* kHello = R"({"v":3,"hello":{"client":"vx-test"}})";
// Compared byte for byte, so key order and the closing line feed count. The app value is the name
// that start() hands to PipeServer::start.
const std::string kAccepted = "{\"v\":3,\"ok\":true,\"app\":\"test-1\"}\n";

// Pastes both arguments in unescaped, so neither may hold a quote or a backslash. An empty message
// still shows up in the reply as an empty string.
std::string refusal(const char* code, const char* message) {
    return std::string(R"({"v":3,"ok":false,"app":"test-1","error":{"code":")") + code + R"(","message":")" + message +
           "\"}}\n";
}

// Owns one connection and the bytes read from it but not yet handed out, so line() followed by
// rest() loses nothing when the accepted line and the answer arrive in one chunk.
class RawClient {
public:
    // A constructor returns no value, so the fatal ASSERT macros can't be used here. A failed
    // connect is recorded and the test runs on with whatever descriptor the attempt holds.
    explicit RawClient(const fs::path& socket) {
        auto attempt = platform::pipe::connect_socket(socket);
        EXPECT_EQ(attempt.status, platform::pipe::ConnectStatus::connected);
        fd_ = std::move(attempt.fd);
    }
    // Loops because a stream socket may take only part of the bytes. It gives up without a failure
    // when the peer has hung up, which several tests expect to happen; the reply they read next is
    // what decides.
    void send(std::string_view bytes) const {
        while (!bytes.empty()) {
            // Waits up to five seconds for room. The poll result is not looked at, so after a
            // timeout the send is tried all the same.
            pollfd watch{fd_.get(), POLLOUT, 0};
            ::poll(&watch, 1, 5000);
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
            // SIGPIPE would end the whole test process.
            ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
    }
    // One line with its line feed, or what came before the end of the stream.
    std::string line(std::chrono::milliseconds limit = 10s) { return read_until(limit, true); }
    // Line feeds don't stop this read, only the end of the stream does. An exact match therefore
    // also proves that the server closed the connection after its last byte.
    std::string rest(std::chrono::milliseconds limit = 10s) { return read_until(limit, false); }
    void close() { fd_.reset(); }
    // Whether the server has answered or hung up within `limit`.
    bool answered_within(std::chrono::milliseconds limit) const { return test::readable_within(fd_.get(), limit); }

private:
    // Serves from the buffer first and reads only when that isn't enough. With "a\nb" buffered, a
    // one-line read returns "a\n" and leaves "b" for the next call.
    std::string read_until(std::chrono::milliseconds limit, bool one_line) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto feed = buffer_.find('\n'); one_line && feed != std::string::npos) {
                std::string line = buffer_.substr(0, feed + 1);
                buffer_.erase(0, feed + 1);
                return line;
            }
            // Worked out again on each pass, so a server that sends in small pieces can't stretch
            // the wait beyond the one deadline.
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd watch{fd_.get(), POLLIN, 0};
            // The marker keeps a timeout apart from a hang-up: a test that expects "" for a closed
            // connection fails on "<timeout>" instead of passing by accident.
            if (left.count() <= 0 || ::poll(&watch, 1, static_cast<int>(left.count())) <= 0)
                return std::exchange(buffer_, "") + "<timeout>";
            char chunk[65536];
            ssize_t got = ::recv(fd_.get(), chunk, sizeof chunk, 0);
            // End of stream and a read error end alike: what is buffered is handed out and the
            // buffer emptied, so the next call returns "". Loops over line() stop on that.
            if (got <= 0) return std::exchange(buffer_, "");
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }
    UniqueFd fd_;
    std::string buffer_;
};

// A stand-in worker page: claims each woken job and answers it as the test's script says.
// The queue wakes from every connection thread at once (and from `finish` on a worker thread), so
// the thread list is locked like any wake hook's state must be.
struct FakeWorker {
    // Left empty, jobs are counted as woken but stay unclaimed. Set it before start(), because the
    // wake hook reads it without a lock.
    std::function<void(JobQueue&, const WorkerJob&)> answer;
    std::shared_ptr<JobQueue> queue;
    std::mutex threads_mutex;
    std::vector<std::thread> threads;

    // The job is captured by copy because the reference ends with the hook call while the thread
    // runs on. Capturing `this` holds because the destructor joins the threads.
    void wake(const WorkerJob& job) {
        std::lock_guard lock(threads_mutex);
        threads.emplace_back([this, job] { answer(*queue, job); });
    }
    ~FakeWorker() {
        // A thread being joined may still wake another, so take the list until it stays empty.
        for (;;) {
            std::vector<std::thread> taken;
            {
                // The lock covers only the swap. Held during the joins, it would deadlock with a
                // joined thread whose finish() wakes the next job and so needs the same mutex.
                std::lock_guard lock(threads_mutex);
                taken.swap(threads);
            }
            if (taken.empty()) return;
            for (auto& thread : taken) thread.join();
        }
    }
};

// Tests change `times` and `worker.answer` first and then call start(). The hooks and the wake
// callback capture the fixture, so its members have to outlive the server.
struct ServerFixture : ::testing::Test {
    vx::test::TempFolder temp{"vx-ai-server"};
    fs::path folder = temp.path();
    fs::path socket = folder / "test.pipe";
    std::atomic<int> woken{0};
    FakeWorker worker;
    std::atomic<int> presence_calls{0};
    std::vector<std::string> reports;
    std::mutex reports_mutex;
    ServerTimes times;
    std::unique_ptr<PipeServer> server;
    ConsentState consent{{}};

    ServerFixture() {
        worker.queue = std::make_shared<JobQueue>(
            [this](const WorkerJob& job) -> std::optional<wire::Failure> {
                // Counts each wake, with or without a script, so a test can wait until a known
                // number of jobs has been queued. Returning nullopt reports no failure to the
                // queue.
                ++woken;
                if (worker.answer) worker.wake(job);
                return std::nullopt;
            },
            [](std::string_view client) { return std::string(client); });
    }
    // Drops the server while the hooks' targets still exist. The worker's threads are joined
    // afterwards, when the worker member is destroyed.
    ~ServerFixture() override { server.reset(); }

    // The ASSERT inside leaves only this function, not the test that called it, so after a failed
    // start the test goes on with a null server.
    void start() {
        ServerHooks hooks;
        // Looks at the consent state at the time of the call, so a refusal added after start()
        // still applies to later connections.
        hooks.may_connect = [this](const wire::ClientInfo& client) { return !consent.is_session_refused(client); };
        hooks.on_presence = [this] { ++presence_calls; };
        // Answers without a worker. The returned "kept" tells whether the arguments reached the
        // hook: {"x":1} gives true.
        hooks.pointer_hint = [](const wire::ClientInfo&,
                                const nlohmann::json& args) -> std::expected<nlohmann::json, wire::Failure> {
            return nlohmann::json{{"kept", args.contains("x")}};
        };
        // Connection threads can run this at the same time, hence the lock. The views are copied
        // into one string such as "list_targets/vx-test/ok".
        hooks.on_tool_called = [this](std::string_view tool, std::string_view client, std::string_view outcome) {
            std::lock_guard lock(reports_mutex);
            reports.push_back(std::string(tool) + "/" + std::string(client) + "/" + std::string(outcome));
        };
        auto started = PipeServer::start(socket, worker.queue, "test-1", std::move(hooks), times);
        ASSERT_TRUE(started) << started.error().message;
        server = std::move(*started);
    }

    // Opens a fresh connection for each call and reads one line only; the client closes when it
    // goes out of scope.
    std::string hello_reply(std::string_view line) {
        RawClient client(socket);
        client.send(line);
        return client.line();
    }
};

// Claims the job and answers it with a result at once.
void answer_with(JobQueue& queue, const WorkerJob& job, nlohmann::json result) {
    // The job has to be claimed before it is finished. If there is nothing to claim, the function
    // leaves without an answer.
    auto claimed = queue.claim_next();
    if (!claimed) return;
    queue.finish(job.id, JobDone{std::move(result), std::nullopt});
}

TEST_F(ServerFixture, HelloRowsAreAnsweredWithExactBytes) {
    start();
    // Stored with a hyphen, while the row below introduces itself as "refused one" with a space.
    // Both spellings have to reach the same refusal.
    consent.refuse("refused-one", "legacy");
    // Pads to the limit with the line feed counted: 36 bytes of hello, kClientLineMax - 37 spaces
    // and one feed make kClientLineMax. The row with one more space is a byte over and is refused.
    std::string exact = std::string(kHello) + std::string(wire::kClientLineMax - std::strlen(kHello) - 1, ' ') + "\n";
    struct Case {
        std::string line;
        std::string reply;
    };
    // The rows come in pairs around a rule: a session of 80 characters passes and 81 fails, a null
    // watch counts as none while watch true without a session is refused, and unknown keys are
    // ignored while a repeated key is not.
    const Case cases[] = {
        {std::string(kHello) + "\n", kAccepted},
        {std::string(kHello) + "\r\n", kAccepted},
        {R"({"v":3,"hello":{"client":"vx-test","x":[1]},"other":{"deep":true}})" "\n", kAccepted},
        {R"({"v":3,"watch":null,"hello":{"client":"vx-test","session":")" + std::string(80, 'a') + "\"}}\n", kAccepted},
        {exact, kAccepted},
        {std::string(kHello) + std::string(wire::kClientLineMax - std::strlen(kHello), ' ') + "\n",
         refusal("invalid", "Assistant requests must be one JSON line of at most 512 KiB.")},
        {R"({"v":2,"hello":{"client":"vx-test"}})" "\n",
         refusal("failed", "Vestrolux was updated. Restart your assistant's connection to Vestrolux.")},
        {R"({"v":"3","hello":{"client":"vx-test"}})" "\n", refusal("invalid", "Invalid assistant request.")},
        {R"({"v":3,"v":3,"hello":{"client":"vx-test"}})" "\n", refusal("invalid", "Invalid assistant request.")},
        {"not json\n", refusal("invalid", "Invalid assistant request.")},
        {"   \n", refusal("invalid", "Invalid assistant request.")},
        {R"({"v":3,"hello":{"client":"vx","session":"a_b"}})" "\n", refusal("invalid", "Invalid assistant session.")},
        {R"({"v":3,"hello":{"client":"vx","session":""}})" "\n", refusal("invalid", "Invalid assistant session.")},
        {R"({"v":3,"hello":{"client":"vx","session":")" + std::string(81, 'a') + "\"}}\n",
         refusal("invalid", "Invalid assistant session.")},
        {"{\"v\":3,\"hello\":{\"client\":\"vx \u00e9\u2713\"}}\n", kAccepted},
        {R"({"v":3,"hello":{"client":"vx\u0000"}})" "\n", refusal("invalid", "Invalid assistant request.")},
        {R"({"v":3,"hello":{"client":"vx\u001b[2J"}})" "\n", refusal("invalid", "Invalid assistant request.")},
        {R"({"v":3,"hello":{"client":"vx\u007f"}})" "\n", refusal("invalid", "Invalid assistant request.")},
        {R"({"v":3,"hello":{"client":"vx\u0085"}})" "\n", refusal("invalid", "Invalid assistant request.")},
        {R"({"v":3,"hello":{"client":"refused one"}})" "\n", refusal("consent", "")},
        {R"({"v":3,"hello":{"client":"vx"},"watch":true})" "\n", refusal("invalid", "")},
    };
    for (const auto& row : cases) {
        // Cut to 120 characters because the two padded rows are as long as the line limit.
        SCOPED_TRACE(row.line.substr(0, 120));
        EXPECT_EQ(hello_reply(row.line), row.reply);
    }
}

TEST_F(ServerFixture, AHelloThatEndsWithoutALineFeedIsTooLongNotInvalid) {
    start();
    // Half-close: the server sees the end of the stream but can still answer.
    auto attempt = platform::pipe::connect_socket(socket);
    // Works on the bare descriptor because RawClient has no way to shut down only its sending
    // side.
    ASSERT_EQ(attempt.status, platform::pipe::ConnectStatus::connected);
    ASSERT_EQ(::send(attempt.fd.get(), kHello, std::strlen(kHello), MSG_NOSIGNAL),
              static_cast<ssize_t>(std::strlen(kHello)));
    ::shutdown(attempt.fd.get(), SHUT_WR);
    pollfd watch{attempt.fd.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&watch, 1, 10000), 1);
    char reply[512] = {};
    auto got = ::recv(attempt.fd.get(), reply, sizeof reply, 0);
    // A failed or empty read becomes an empty string, so a hang-up without an answer fails the
    // comparison.
    EXPECT_EQ(std::string(reply, got > 0 ? static_cast<std::size_t>(got) : 0),
              refusal("invalid", "Assistant requests must be one JSON line of at most 512 KiB."));
}

TEST_F(ServerFixture, SilentAndTricklingClientsAreRefusedWhenTheLineTimeIsUp) {
    // Has to come before start(), which passes the times to the server.
    times.line_read = 400ms;
    start();
    RawClient silent(socket);
    EXPECT_EQ(silent.line(), refusal("invalid", "Could not read the assistant request."));
    RawClient trickling(socket);
    // 37 bytes at one per 50 ms take about 1.8 seconds, while no single gap comes near 400 ms. The
    // refusal thus shows that the limit covers the whole line and does not start again with each
    // byte.
    std::string hello = std::string(kHello) + "\n";
    std::string got;
    // Writes from a second thread because the main one is blocked in line(). The two share the
    // descriptor but not the buffer, which only the reading side touches.
    std::thread writer([&] {
        // A byte every 50 ms is the trickle itself; it ends once the server has answered.
        for (char c : hello) {
            trickling.send(std::string_view(&c, 1));
            if (trickling.answered_within(50ms)) break;
        }
    });
    got = trickling.line();
    writer.join();
    EXPECT_EQ(got, refusal("invalid", "Could not read the assistant request."));
}

TEST_F(ServerFixture, RequestRowsAreAnsweredAndReportedAsRefusedOnlyForCatalogueTools) {
    start();
    struct Case {
        std::string request;
        std::string reply;
    };
    // Three rows lead to a report: list_targets with array arguments, list_targets with an id of
    // 81 characters, and pointer_hint with a string for arguments. Unreadable JSON, an unknown
    // tool and the answered hint leave none.
    const Case cases[] = {
        {"not json\n", R"({"error":{"code":"invalid","message":"Invalid assistant request."},"id":""})" "\n"},
        {R"({"id":"r1","tool":"list_targets","args":[]})" "\n",
         R"({"error":{"code":"invalid","message":"Unknown tool or invalid arguments."},"id":"r1"})" "\n"},
        {R"({"id":"r2","tool":"no_such_tool","args":{}})" "\n",
         R"({"error":{"code":"invalid","message":"Unknown tool or invalid arguments."},"id":"r2"})" "\n"},
        {R"({"id":")" + std::string(81, 'i') + R"(","tool":"list_targets","args":{}})" "\n",
         R"({"error":{"code":"invalid","message":"Unknown tool or invalid arguments."},"id":")" + std::string(81, 'i') +
             "\"}\n"},
        {R"({"id":"p1","tool":"pointer_hint","args":{"x":1}})" "\n",
         R"({"id":"p1","image":null,"result":{"kept":true}})" "\n"},
        {R"({"id":"p2","tool":"pointer_hint","args":"x"})" "\n",
         R"({"error":{"code":"invalid","message":"Unknown tool or invalid arguments."},"id":"p2"})" "\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.request.substr(0, 100));
        RawClient client(socket);
        // The hello and the request in one write: the request bytes read with the hello are kept.
        client.send(std::string(kHello) + "\n" + row.request);
        EXPECT_EQ(client.line(), kAccepted);
        // Reads to the end of the stream, so it also checks that the connection closes after a
        // single answer.
        EXPECT_EQ(client.rest(), row.reply);
    }
    // Stopped first because `reports` is read here without its mutex.
    server.reset();
    EXPECT_EQ(reports, (std::vector<std::string>{"list_targets/vx-test/refused", "list_targets/vx-test/refused",
                                                 "pointer_hint/vx-test/refused"}));
}

TEST_F(ServerFixture, AJobIsAnsweredWithItsResultAfterKeepAlivesAndProgress) {
    times.keep_alive = 150ms;
    // Shared rather than a plain local: the worker thread is joined only in the fixture's
    // teardown, after the locals of this test are gone.
    auto kept_alive = std::make_shared<std::atomic<bool>>(false);
    worker.answer = [kept_alive](JobQueue& queue, const WorkerJob& job) {
        auto claimed = queue.claim_next();
        // The progress comes once the client has read what the server sent while the job ran.
        (void)vx::test::eventually([&] { return kept_alive->load(); });
        queue.add_progress(job.id, "Halfway");
        queue.finish(job.id, JobDone{nlohmann::json{{"displays", nlohmann::json::array()}}, std::string("AAAA")});
    };
    start();
    RawClient client(socket);
    // 80 characters is the longest id accepted; the request rows above show 81 refused. It has to
    // come back whole in each kind of line.
    std::string id(80, 'r');
    client.send(std::string(kHello) + "\n" + R"({"id":")" + id + R"(","tool":"list_targets","args":{}})" "\n");
    EXPECT_EQ(client.line(), kAccepted);
    std::string keep_alive = R"({"id":")" + id + R"(","progress":"Waiting for Vestrolux"})" "\n";
    // Reading one line before the flag is set guarantees a keep-alive ahead of the "Halfway"
    // progress, however fast the worker is.
    std::vector<std::string> lines{client.line()};
    *kept_alive = true;
    for (std::string line = client.line(); !line.empty(); line = client.line()) lines.push_back(line);
    // Further keep-alives may slip in before the worker sees the flag, so the count is only a
    // lower bound and the checks look at the first line and the last two.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), keep_alive);
    EXPECT_EQ(lines[lines.size() - 2], R"({"id":")" + id + R"(","progress":"Halfway"})" "\n");
    EXPECT_EQ(lines.back(), R"({"id":")" + id + R"(","image":"AAAA","result":{"displays":[]}})" "\n");
    server.reset();
    EXPECT_EQ(reports, (std::vector<std::string>{"list_targets/vx-test/ok"}));
}

TEST_F(ServerFixture, AResultTooLongToSendBecomesAFailureNotSilence) {
    worker.answer = [](JobQueue& queue, const WorkerJob& job) {
        // The text alone already fills kServerLineMax, so the JSON around it pushes the line over
        // the limit.
        answer_with(queue, job, nlohmann::json{{"text", std::string(wire::kServerLineMax, 'x')}});
    };
    start();
    RawClient client(socket);
    client.send(std::string(kHello) + "\n" + R"({"id":"big","tool":"list_targets","args":{}})" "\n");
    EXPECT_EQ(client.line(), kAccepted);
    EXPECT_EQ(client.rest(), R"({"error":{"code":"failed","message":""},"id":"big"})" "\n");
}

TEST_F(ServerFixture, TheSeventeenthConnectionIsClosedWithoutAByte) {
    start();
    std::vector<std::unique_ptr<RawClient>> watches;
    for (int i = 0; i < 16; ++i) {
        watches.push_back(std::make_unique<RawClient>(socket));
        watches.back()->send(R"({"v":3,"hello":{"client":"vx","session":"w)" + std::to_string(i) +
                             R"("},"watch":true})" "\n");
        // Waiting for the accepted line makes sure the server has taken this connection in before
        // the next one arrives; otherwise the extra client might not be the seventeenth.
        EXPECT_EQ(watches.back()->line(), kAccepted);
    }
    RawClient extra(socket);
    // Empty means closed without a byte, since a connection left open would give "<timeout>".
    EXPECT_EQ(extra.rest(), "");
    EXPECT_EQ(server->connections().size(), 16u);
    // A byte from the client ends its watch.
    watches.front()->send("x");
    EXPECT_EQ(watches.front()->rest(), "");
}

TEST_F(ServerFixture, StoppingAnswersQueuedJobsThenTheOneInFlightWithOffAndRemovesTheSocket) {
    std::atomic<int> claimed{0};
    // Claims but never finishes, which leaves a job in flight for stop() to answer.
    worker.answer = [&claimed](JobQueue& queue, const WorkerJob&) {
        if (queue.claim_next()) ++claimed;
    };
    start();
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<RawClient>(socket));
        clients.back()->send(std::string(kHello) + "\n" + R"({"id":"j)" + std::to_string(i) +
                             R"(","tool":"list_targets","args":{}})" "\n");
        EXPECT_EQ(clients.back()->line(), kAccepted);
        // The first job must be claimed before the others are sent, so that j0 is the one in
        // flight.
        if (i == 0) {
            ASSERT_TRUE(vx::test::eventually([&] { return claimed.load() == 1; }));
        }
    }
    // Every job is queued (each wakes the worker) before the server stops.
    ASSERT_TRUE(vx::test::eventually([&] { return woken.load() == 3; }));
    server->stop();
    for (int i = 0; i < 3; ++i) {
        auto rest = clients[static_cast<std::size_t>(i)]->rest();
        // The disconnect may overtake the reply; what arrives is the off answer or nothing.
        if (!rest.empty()) {
            EXPECT_EQ(rest, R"({"error":{"code":"off","message":""},"id":"j)" + std::to_string(i) + "\"}\n");
        }
    }
    EXPECT_FALSE(fs::exists(socket));
}

// Another user who can reach the socket file still gets no byte: the peer's uid decides, not the
// file's mode. Opening the folder and the socket to everyone takes the file system out of the way.
TEST_F(ServerFixture, AnotherUsersConnectionIsClosedWithoutAByte) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as a second user needs root (runs as uid " << ::geteuid() << ")";
    start();
    // The folder needs its search bit for others and the socket its write bit, or the connect
    // itself would fail with no_connect.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(socket.c_str(), 0666), 0);
    // Filled in before the fork, as is the hello, so the child has no memory to allocate.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    const std::string hello = std::string(kHello) + "\n";
    // One exit code for each way the child can end, so a setup problem isn't mistaken for the
    // expected silence.
    enum : int { no_byte = 0, got_bytes = 1, no_connect = 2, no_switch = 3, no_end = 4 };
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Groups are dropped before the user id, because a process that has given up root may no
    // longer change them. _exit skips the destructors and test reporting copied from the parent.
    if (child == 0) {
        // Only system calls from here: the parent's other threads may hold locks.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(no_switch);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(no_connect);
        (void)::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
        pollfd watch{fd, POLLIN, 0};
        // A hang-up makes the socket readable too, so a poll that times out means the server
        // neither answered nor closed.
        if (::poll(&watch, 1, 10000) != 1) ::_exit(no_end);
        char byte = 0;
        ::_exit(::recv(fd, &byte, 1, 0) > 0 ? got_bytes : no_byte);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code to compare.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), no_byte);
    // The same user still gets its answer through the same socket.
    EXPECT_EQ(hello_reply(hello), kAccepted);
}

TEST_F(ServerFixture, ALiveListenerKeepsItsNameAndTheOffMarkerOnlyAcceptsAndCloses) {
    start();
    // Uses the same path while the first server still listens. It must fail and leave the running
    // server's socket alone.
    auto second = PipeServer::start(socket, worker.queue, "test-1", {}, times);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "Another process holds the assistant pipe");
    auto marker = OffSignal::start(folder / "test-off.pipe");
    ASSERT_TRUE(marker);
    RawClient client(folder / "test-off.pipe");
    EXPECT_EQ(client.rest(), "");
    // Resets the pointer held inside the expected, which ends the marker; its socket file has to
    // go with it.
    marker->reset();
    EXPECT_FALSE(fs::exists(folder / "test-off.pipe"));
}

}  // namespace
}  // namespace vx::ai_bridge
