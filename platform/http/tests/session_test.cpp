#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/http/session.hpp"
#include "tests/support/certificate.hpp"
#include "tests/support/ports.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait.hpp"

namespace vx::platform::http {
namespace {

namespace fs = std::filesystem;

// A scripted server on 127.0.0.1, plain or TLS; it records what each request carried.
template <class Server>
class Fake {
public:
    // The arguments go straight to the server type: none for the plain one, the certificate and
    // key paths for the TLS one.
    template <class... Args>
    explicit Fake(Args&&... args) : server_(std::forward<Args>(args)...) {
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        if (!vx::test::eventually([this] { return server_.is_running(); }))
            ADD_FAILURE() << "the server on 127.0.0.1 did not start listening";
    }
    // Waiting handlers are let go first, since the join would otherwise last until their 20
    // seconds are over. Only after the join may the members go that the handlers use.
    ~Fake() {
        release();
        server_.stop();
        thread_.join();
    }
    Server& routes() { return server_; }
    int port() const { return port_; }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Gives false when 20 seconds pass without a release, so a handler comes to an end even if a
    // test goes wrong. A release() made before the call lets it through at once.
    bool wait_released() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
    }
    // Tells whether release() was called. A wait that merely ran out of time leaves this false.
    bool released() {
        std::lock_guard lock(mutex_);
        return released_;
    }
    struct Seen {
        std::string method;
        std::string body;
        std::map<std::string, std::string> headers;
        // The client's end of the connection: two requests with the same port here came over the
        // same connection.
        int remote_port = 0;
    };
    void record(const httplib::Request& req) {
        std::lock_guard lock(mutex_);
        Seen seen{req.method, req.body, {}, req.remote_port};
        // A header sent twice keeps only its last value here, and the map finds a name only in the
        // exact case in which it was sent.
        for (const auto& [name, value] : req.headers) seen.headers[name] = value;
        seen_.push_back(std::move(seen));
    }
    // Hands out a copy, so the caller can examine it without the lock while handlers go on
    // recording.
    std::vector<Seen> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    std::vector<Seen> seen_;
};

using PlainFake = Fake<httplib::Server>;

std::string origin_of(const PlainFake& fake) { return "http://127.0.0.1:" + std::to_string(fake.port()); }

Session session_for(const PlainFake& fake, SessionOptions options = {}) {
    // Replaces whatever origins the options held, so the session may use plain http with this one
    // fake and nothing else.
    options.loopback_origins = {origin_of(fake)};
    return Session(std::move(options));
}

OutgoingRequest to(const PlainFake& fake, std::string method, const std::string& path) {
    OutgoingRequest request;
    request.method = std::move(method);
    request.url = origin_of(fake) + path;
    return request;
}

// The i / 251 term keeps the bytes from repeating every 256, so data taken from a wrong offset
// does not look right by accident. Byte 0 is 0, byte 1 is 131 and byte 2 is 262 & 255 = 6; byte
// 256 is 1, where i * 131 alone would give 0 again.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return bytes;
}

void write_file(const fs::path& path, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before anything reads it.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Leaves ample room for the largest body sent here, the file of about 3 MiB, so the fake
        // itself does not turn one away.
        fake_.routes().set_payload_max_length(std::size_t{64} << 20);
        auto echo = [this](const httplib::Request& req, httplib::Response& res) {
            fake_.record(req);
            // Only the size goes back to the client; the exact bytes are compared through the
            // record.
            res.set_content("got " + std::to_string(req.body.size()), "text/plain");
        };
        fake_.routes().Put("/echo", echo);
        fake_.routes().Post("/echo", echo);
        fake_.routes().Get("/echo", echo);
        fake_.routes().Delete("/echo", echo);
        fake_.routes().Patch("/echo", echo);
        write_file(folder_.path() / "video", file_);
    }
    vx::test::TempFolder folder_{"vx-session"};
    PlainFake fake_;
    // 3,145,745 bytes. The odd 17 at the end mean that reading in blocks of a round size finishes
    // with a partly filled one.
    std::string file_ = pattern((std::size_t{3} << 20) + 17);
};

// Every body is sent byte for byte, whatever its pieces: the server must see the exact bytes and the
// counter every one of them.
TEST_F(SessionTest, BodiesArriveByteExactFromTheirPieces) {
    const fs::path video = folder_.path() / "video";
    struct Case {
        std::string name;
        std::string method;
        std::vector<BodyPiece> body;
        std::string expected;
    };
    // The cases cover where pieces begin, end and meet. The middle range stops at 3,000,003, short
    // of the file's end, so reading on too far would show. The range between two strings makes 8 +
    // 70,000 + 8 = 70,016 bytes, sent as one body with one length. An empty range and an empty
    // list must both end up as a body of zero bytes.
    const std::vector<Case> cases = {
        {"bytes", "POST", {std::string("a=1&b=2")}, "a=1&b=2"},
        {"a file range in the middle",
         "PUT",
         {FileRange{video, 1'000'003, 2'000'000}},
         file_.substr(1'000'003, 2'000'000)},
        {"the whole file", "PUT", {FileRange{video, 0, file_.size()}}, file_},
        {"bytes around a range",
         "POST",
         {std::string("--head\r\n"), FileRange{video, 5, 70'000}, std::string("\r\n--tail")},
         "--head\r\n" + file_.substr(5, 70'000) + "\r\n--tail"},
        {"an empty range", "PUT", {FileRange{video, 10, 0}}, ""},
        {"no body", "PUT", {}, ""},
        {"another method", "PATCH", {std::string("{}")}, "{}"},
    };
    const Session session = session_for(fake_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<std::uint64_t> sent{0};
        OutgoingRequest request = to(fake_, c.method, "/echo");
        request.body = c.body;
        // The session writes its count here. It holds body bytes only, so it can be compared with
        // the size of the expected body.
        request.bytes_sent = &sent;
        auto answer = session.send(request);
        ASSERT_TRUE(answer) << answer.error().text;
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, "got " + std::to_string(c.expected.size()));
        // Sends run one after another and the handler records before it answers, so the last entry
        // belongs to this request.
        auto seen = fake_.seen().back();
        EXPECT_EQ(seen.method, c.method);
        // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of binary data, as
        // EXPECT_EQ would.
        EXPECT_TRUE(seen.body == c.expected) << "the body differs; " << seen.body.size() << " bytes arrived";
        // Holds for the empty bodies too: they are announced as 0, not left without a length.
        EXPECT_EQ(seen.headers["Content-Length"], std::to_string(c.expected.size()));
        EXPECT_EQ(sent.load(), c.expected.size());
    }
}

TEST_F(SessionTest, SendsNoUserAgentNoExpectAndNoContentTypeOfItsOwn) {
    const Session session = session_for(fake_);
    OutgoingRequest request = to(fake_, "POST", "/echo");
    // Some HTTP clients put Expect: 100-continue in front of a large body on their own, so a small
    // one would prove little here.
    request.body = {std::string(std::size_t{2} << 20, 'x')};
    request.headers = {{"Authorization", "Bearer t"}};
    ASSERT_TRUE(session.send(request));
    auto seen = fake_.seen().back();
    EXPECT_FALSE(seen.headers.contains("User-Agent"));
    EXPECT_FALSE(seen.headers.contains("Expect"));
    // The session does not guess a type for the body; a caller that needs one has to put it among
    // the headers.
    EXPECT_FALSE(seen.headers.contains("Content-Type"));
    EXPECT_EQ(seen.headers["Authorization"], "Bearer t");
}

TEST_F(SessionTest, KeepsTheConnectionForTheNextRequest) {
    const Session session = session_for(fake_);
    // Each answer is complete before the next request starts, which is what lets the connection be
    // used again.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(session.send(to(fake_, "GET", "/echo")));
    const auto seen = fake_.seen();
    ASSERT_EQ(seen.size(), 3U);
    // A new connection would normally come from a new client port, so equal ports mean one
    // connection carried all three.
    EXPECT_EQ(seen[0].remote_port, seen[1].remote_port);
    EXPECT_EQ(seen[1].remote_port, seen[2].remote_port);
}

TEST_F(SessionTest, AnswersEveryStatusWithItsHeadersAndFollowsNoRedirect) {
    fake_.routes().Get("/moved", [](const httplib::Request&, httplib::Response& res) {
        // The target is a route that records its requests, so a redirect that was followed would
        // leave an entry in seen().
        res.set_redirect("/echo");
        res.set_header("X-Trace", "one");
    });
    fake_.routes().Get("/gone", [](const httplib::Request&, httplib::Response& res) {
        res.status = 503;
        res.set_header("Retry-After", "3600");
        res.set_content("later", "text/plain");
    });
    const Session session = session_for(fake_);
    auto moved = session.send(to(fake_, "GET", "/moved"));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->status, 302);
    // The server sent "X-Trace"; the lookup in an answer ignores case.
    EXPECT_EQ(moved->header("x-trace"), "one");
    EXPECT_TRUE(fake_.seen().empty()) << "the redirect was followed";
    auto gone = session.send(to(fake_, "GET", "/gone"));
    ASSERT_TRUE(gone);
    // An error status is still an answer with headers and body. Only a failed exchange comes back
    // as an error.
    EXPECT_EQ(gone->status, 503);
    EXPECT_EQ(gone->header("Retry-After"), "3600");
    EXPECT_EQ(gone->body, "later");
}

// An answer body over the cap is dropped as it comes, so a huge answer costs no memory: 413, no body.
TEST_F(SessionTest, AnAnswerOverTheCapIs413WithNoBody) {
    constexpr std::uint64_t huge = 2ULL * 1024 * 1024 * 1024;
    std::atomic<std::uint64_t> served{0};
    auto provide = [&served](std::size_t offset, httplib::DataSink& sink) {
        static const std::string block(std::size_t{64} << 10, 'z');
        // Ends the body at 2 GiB, so the handler stops even if the client reads everything.
        if (offset >= huge) return false;
        // Counts what the server tried to hand over, which shows how far the client let it get.
        served += block.size();
        return sink.write(block.data(), block.size());
    };
    fake_.routes().Get("/huge-length", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(
            huge, "application/octet-stream",
            [&](std::size_t offset, std::size_t, httplib::DataSink& sink) { return provide(offset, sink); });
    });
    fake_.routes().Get("/huge-chunked", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", provide);
    });
    fake_.routes().Get("/exact", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(std::size_t{1} << 20, 'e'), "application/octet-stream");
    });
    const Session session = session_for(fake_);
    // The first route announces its size, so the excess can be seen in the headers. The second
    // gives no length, and only counting the arriving bytes reveals it.
    for (const std::string path : {"/huge-length", "/huge-chunked"}) {
        SCOPED_TRACE(path);
        // Both routes add to the same counter, so it starts again for each.
        served = 0;
        OutgoingRequest request = to(fake_, "GET", path);
        request.max_body_bytes = 16ULL << 20;
        auto answer = session.send(request);
        ASSERT_TRUE(answer) << answer.error().text;
        // The server answered 200; the session puts 413 in its place and keeps the headers that
        // came with the answer.
        EXPECT_EQ(answer->status, 413);
        EXPECT_TRUE(answer->body.empty());
        EXPECT_EQ(answer->header("Content-Type"), "application/octet-stream");
        // The bound is 256 MiB against a cap of 16 MiB. The gap allows for data the server had
        // already pushed into socket buffers before the client stopped.
        EXPECT_LT(served.load(), huge / 8) << "the client read on past the cap";
    }
    OutgoingRequest exact = to(fake_, "GET", "/exact");
    // A body of exactly the cap is not over it: it arrives whole and keeps its status.
    exact.max_body_bytes = 1ULL << 20;
    auto answer = session.send(exact);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body.size(), 1024U * 1024U);
}

TEST_F(SessionTest, HeadersOverTheirCapFailTheRequest) {
    fake_.routes().Get("/fat", [](const httplib::Request&, httplib::Response& res) {
        // Forty values of 8000 bytes make 320,000 bytes of headers. Going over this cap is an
        // error, unlike a body that is too large, which still gives an answer with a 413.
        for (int i = 0; i < 40; ++i) res.set_header("X-Fill-" + std::to_string(i), std::string(8000, 'h'));
    });
    const Session session = session_for(fake_);
    auto answer = session.send(to(fake_, "GET", "/fat"));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, SendErrorKind::network);
}

TEST_F(SessionTest, RefusesAddressesOutsideHttpsAndTheTestOrigins) {
    const Session session = session_for(fake_);
    // The second and third entries differ from the allowed origin in one point each, the port or
    // the name of the host, so a looser comparison would let them pass.
    const std::vector<std::string> refused = {
        "http://example.com/x",
        "http://127.0.0.1:" + std::to_string(fake_.port() + 1) + "/echo",
        "http://localhost:" + std::to_string(fake_.port()) + "/echo",
        "ftp://127.0.0.1/x",
        "file:///etc/hostname",
        "not a url",
    };
    for (const auto& url : refused) {
        SCOPED_TRACE(url);
        OutgoingRequest request;
        request.url = url;
        auto answer = session.send(request);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().kind, SendErrorKind::refused_address);
        // The error must not repeat the address, because an address can itself carry a secret, as
        // upload links do.
        EXPECT_EQ(answer.error().text.find(url), std::string::npos);
    }
    OutgoingRequest bad_header = to(fake_, "GET", "/echo");
    // The line break would end this header and begin another one. Such a request is refused with
    // the same kind as a forbidden address.
    bad_header.headers = {{"X-Split", "a\r\nInjected: 1"}};
    auto answer = session.send(bad_header);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, SendErrorKind::refused_address);
    // Covers the whole test: not one of the refused requests arrived at the fake's recording
    // route.
    EXPECT_TRUE(fake_.seen().empty());
}

TEST_F(SessionTest, TransportFailuresDoNotQuoteTheAddress) {
    const int closed_port = vx::test::closed_loopback_port();
    const std::string origin = "http://127.0.0.1:" + std::to_string(closed_port);
    SessionOptions options;
    // The origin is allowed, so the request gets past the address rule and fails only when
    // connecting to a port where nobody listens.
    options.loopback_origins = {origin};
    const Session session(options);
    OutgoingRequest request;
    request.url = origin + "/upload?upload_id=SECRET-SESSION";
    auto answer = session.send(request);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, SendErrorKind::network);
    // Leaving the address out must not leave the caller without a reason, so an empty text would
    // fail too.
    EXPECT_FALSE(answer.error().text.empty());
    EXPECT_EQ(answer.error().text.find("SECRET-SESSION"), std::string::npos) << answer.error().text;
}

TEST_F(SessionTest, AFileShorterThanItsRangeFailsTheSend) {
    const Session session = session_for(fake_);
    OutgoingRequest request = to(fake_, "PUT", "/echo");
    // The range starts 10 bytes before the end and asks for 100, so 90 of the promised bytes do
    // not exist. The send has to fail and not pass off a shorter body as complete.
    request.body = {FileRange{folder_.path() / "video", file_.size() - 10, 100}};
    auto answer = session.send(request);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, SendErrorKind::network);
    request.body = {FileRange{folder_.path() / "missing", 0, 10}};
    EXPECT_FALSE(session.send(request));
    fs::create_symlink(folder_.path() / "video", folder_.path() / "link");
    // The link points at a good file with enough bytes, so only the link itself can be the reason
    // for the refusal.
    request.body = {FileRange{folder_.path() / "link", 0, 10}};
    EXPECT_FALSE(session.send(request)) << "a symbolic link was followed";
}

// The cancel flag ends a transfer the server holds open: the send comes back as cancelled while the
// server still holds it (the deadline stays the session's own 300 s).
TEST_F(SessionTest, TheCancelFlagEndsAStalledTransfer) {
    std::atomic<bool> arrived{false};
    fake_.routes().Put("/stall", [&](const httplib::Request&, httplib::Response& res) {
        // Set before the wait, so the test learns that the request has arrived while the answer is
        // still held back.
        arrived = true;
        fake_.wait_released();
        res.status = 200;
    });
    const Session session = session_for(fake_);
    std::atomic<bool> cancelled{false};
    OutgoingRequest request = to(fake_, "PUT", "/stall");
    request.body = {std::string(1000, 'b')};
    request.cancelled = &cancelled;
    // send() blocks, so it runs on its own thread. The future is declared after everything the
    // lambda refers to and waits for the send when destroyed, so leaving early through a failed
    // ASSERT does not pull those objects away from it.
    auto result = std::async(std::launch::async, [&] { return session.send(request); });
    // httplib reads the body before it calls this kind of handler, so the cancel comes while the
    // client is waiting for an answer, not while it is sending.
    ASSERT_TRUE(vx::test::eventually([&] { return arrived.load(); }));
    cancelled = true;
    // 15 seconds is less than the 20 for which the handler waits, so a send that is ready by now
    // did not end because the handler gave up.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    EXPECT_FALSE(fake_.released()) << "the send ended only when the server let it";
    auto answer = result.get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, SendErrorKind::cancelled);
}

// The hook before a piece runs once for each piece, in order, just before its bytes go; a refusal
// stops the body there: the server has the earlier pieces and then loses the connection, never the
// refused piece's bytes.
TEST_F(SessionTest, TheHookBeforeAPieceRunsOnceEachAndARefusalCutsTheBodyThere) {
    // What one request delivered: the bytes counted as they came, and whether the body reached its
    // announced end.
    struct Received {
        std::uint64_t bytes = 0;
        bool whole = false;
    };
    std::mutex mutex;
    std::vector<Received> received;
    fake_.routes().Put("/pieces",
                       [&](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
                           Received got;
                           // The reader gives false when the connection breaks before the body is
                           // complete, and the bytes that came until then are already counted.
                           got.whole = reader([&](const char*, std::size_t length) {
                               got.bytes += length;
                               return true;
                           });
                           std::lock_guard lock(mutex);
                           received.push_back(got);
                           res.status = 200;
                       });
    const fs::path video = folder_.path() / "video";
    struct Case {
        std::string name;
        std::optional<std::size_t> refused;  // the piece whose hook answers false
        std::vector<std::size_t> hooked;
        std::uint64_t arrived;
    };
    // The pieces hold 3, 200,000 and 4 bytes. Refusing the last one leaves 200,003 at the server,
    // and its hook has run, so all three indices are listed. Refusing the first leaves nothing,
    // and no later hook is called.
    const std::vector<Case> cases = {
        {"every piece allowed", std::nullopt, {0, 1, 2}, 3 + 200'000 + 4},
        {"the last piece refused", 2, {0, 1, 2}, 3 + 200'000},
        {"the first piece refused", 0, {0}, 0},
    };
    const Session session = session_for(fake_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::size_t> hooked;
        OutgoingRequest request = to(fake_, "PUT", "/pieces");
        request.body = {std::string("abc"), FileRange{video, 0, 200'000}, std::string("tail")};
        request.before_piece = [&](std::size_t index) -> std::optional<std::string> {
            // No lock is needed, because the list is read only after send() has returned.
            hooked.push_back(index);
            // An empty optional equals no index, so the case without a refusal never takes this
            // branch.
            if (index == c.refused) return "stopped before piece " + std::to_string(index);
            return std::nullopt;
        };
        // The entries of earlier cases stay in the list, so the size before the send tells which
        // entry belongs to this one.
        const auto before = [&] {
            std::lock_guard lock(mutex);
            return received.size();
        }();
        auto answer = session.send(request);
        EXPECT_EQ(hooked, c.hooked);
        if (!c.refused) {
            ASSERT_TRUE(answer) << answer.error().text;
            EXPECT_EQ(answer->status, 200);
        } else {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error().kind, SendErrorKind::network);
            // The text returned by the hook reaches the caller unchanged as the error's text.
            EXPECT_EQ(answer.error().text, "stopped before piece " + std::to_string(*c.refused));
        }
        // After a cut the client returns first, and the server notices the lost connection a
        // little later. Checking at once could read the entry of the previous case.
        ASSERT_TRUE(vx::test::eventually([&] {
            std::lock_guard lock(mutex);
            return received.size() == before + 1;
        })) << "the server never finished reading";
        std::lock_guard lock(mutex);
        EXPECT_EQ(received.back().bytes, c.arrived);
        EXPECT_EQ(received.back().whole, !c.refused) << "a cut body must reach the server as a broken one";
    }
}

// The progress hook sees the bytes sent and ends the transfer when it answers false; a request's own
// time-out ends a stalled exchange the server still holds.
TEST_F(SessionTest, TheProgressHookAndARequestsOwnTimeOutEndAStalledTransfer) {
    // A counter, because two requests use this route, and the first handler may still be waiting
    // when the second arrives.
    std::atomic<int> arrived{0};
    fake_.routes().Put("/stall", [&](const httplib::Request&, httplib::Response& res) {
        ++arrived;
        fake_.wait_released();
        res.status = 200;
    });
    const Session session = session_for(fake_);
    {
        std::atomic<std::uint64_t> last_seen{0};
        std::atomic<bool> stop{false};
        OutgoingRequest request = to(fake_, "PUT", "/stall");
        request.body = {std::string(5000, 'b')};
        // The hook is called during the send, on the other thread, so both values it shares with
        // the test are atomic.
        request.on_progress = [&](std::uint64_t sent) {
            last_seen = sent;
            return !stop.load();
        };
        auto result = std::async(std::launch::async, [&] { return session.send(request); });
        // The stop is raised only after the whole body was reported and the handler is holding the
        // answer. For it to take effect, the hook must go on being called while no more bytes
        // move.
        ASSERT_TRUE(vx::test::eventually([&] { return arrived.load() == 1 && last_seen.load() == 5000; }));
        stop = true;
        ASSERT_EQ(result.wait_for(std::chrono::seconds(15)), std::future_status::ready);
        auto answer = result.get();
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().kind, SendErrorKind::cancelled);
    }
    {
        OutgoingRequest request = to(fake_, "PUT", "/stall");
        request.body = {std::string(10, 'c')};
        // Set on the request itself, so this one send ends after 300 ms without changing the
        // session that is used for both halves.
        request.timeout = std::chrono::milliseconds(300);
        auto answer = session.send(request);
        ASSERT_FALSE(answer);
        // Running out of time is a network error; the cancelled kind is for a stop the caller
        // asked for.
        EXPECT_EQ(answer.error().kind, SendErrorKind::network);
        EXPECT_FALSE(fake_.released()) << "the send ended only when the server let it";
    }
}

// A certificate made now for 127.0.0.1: trusted through the CA option, refused without it.
TEST(SessionTls, VerifiesThePeerAgainstTheGivenAuthority) {
    vx::test::TempFolder folder("vx-session-tls");
    const auto cert = folder.path() / "cert.pem";
    const auto key = folder.path() / "key.pem";
    ASSERT_TRUE(vx::test::make_self_signed_certificate(cert, key)) << "openssl could not make a certificate";
    // The certificate and key must exist before this line, since the server type receives their
    // paths in its constructor.
    Fake<httplib::SSLServer> fake(cert.c_str(), key.c_str());
    fake.routes().Get("/hello",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
    OutgoingRequest request;
    // An https address needs no entry among the loopback origins, so what decides here is the
    // certificate alone.
    request.url = "https://127.0.0.1:" + std::to_string(fake.port()) + "/hello";

    SessionOptions trusting;
    // The certificate is self-signed, so it serves as its own authority, and naming it here is
    // enough to trust the server.
    trusting.ca_file = cert;
    auto answer = Session(trusting).send(request);
    ASSERT_TRUE(answer) << answer.error().text;
    EXPECT_EQ(answer->body, "hi");

    // The same request to the same running server, which has just answered. The default options do
    // not name this certificate, so the failure must come from checking the peer.
    auto refused = Session().send(request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, SendErrorKind::network);
}

}  // namespace
}  // namespace vx::platform::http
