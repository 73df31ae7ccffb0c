#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/http/client.hpp"
#include "tests/support/wait.hpp"

namespace vx::platform::http {
namespace {

// A scripted server on 127.0.0.1; `release()` ends the answers that wait (stalls, slow bodies).
class Server {
public:
    // Binding happens on the calling thread, so port_ is fixed before the listener starts and
    // origin() needs no lock.
    Server() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() ends only a server that is already listening.
        if (!vx::test::eventually([this] { return server_.is_running(); }))
            ADD_FAILURE() << "the server on 127.0.0.1 did not start listening";
    }
    // The order matters: a handler still inside wait_released() would hold up the join until its
    // 20 seconds ran out, so release() comes first. The join must end before the members go,
    // because the thread works on server_.
    ~Server() {
        release();
        server_.stop();
        thread_.join();
    }
    // The server is already listening when routes are added, so a test registers them before it
    // sends the request that needs them.
    httplib::Server& routes() { return server_; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return origin() + path; }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Bounded, so an answer the client never gives up on still ends and the test fails instead of hanging.
    void wait_released() {
        std::unique_lock lock(mutex_);
        // The predicate makes a release() that came before the wait count as well, and it sends a
        // spurious wake-up back to waiting.
        if (!changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; }))
            ADD_FAILURE() << "a waiting answer was never released";
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

// The cap of 1000 bytes is what the body tests measure against: /fits sends exactly that many,
// /announced and /chunked send more.
FetchRequest request_to(const Server& server, const std::string& path) {
    FetchRequest request;
    request.url = server.url(path);
    request.loopback_origin = server.origin();
    request.limits.max_body_bytes = 1000;
    return request;
}

TEST(Fetch, FollowsRedirectsUpToTheLimit) {
    Server server;
    // The number in the path is the count of redirects still to come: /hop/5 leads through 4, 3, 2
    // and 1 to 0, which answers.
    server.routes().Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        int left = std::stoi(req.matches[1]);
        if (left == 0) return res.set_content("arrived", "text/plain");
        res.set_redirect("/hop/" + std::to_string(left - 1));
    });
    auto five = fetch(request_to(server, "/hop/5"));
    ASSERT_TRUE(five) << five.error().text;
    EXPECT_EQ(five->body, "arrived");
    // One redirect more than the case above, so the two together pin the limit at exactly five.
    auto six = fetch(request_to(server, "/hop/6"));
    ASSERT_FALSE(six);
    EXPECT_EQ(six.error().kind, FetchErrorKind::too_many_redirects);
}

TEST(Fetch, RefusesAddressesOutsideHttpsAndTheLoopbackOrigin) {
    Server server;
    Server other;
    other.routes().Get("/x",
                       [](const httplib::Request&, httplib::Response& res) { res.set_content("other", "text/plain"); });
    server.routes().Get("/to-other",
                        [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(other.url("/x")); });
    server.routes().Get(
        "/to-file", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd"); });
    server.routes().Get("/to-localhost", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://localhost:" + server.origin().substr(server.origin().rfind(':') + 1) + "/x");
    });
    // Each first address is allowed, so a refusal here can only come from checking the redirect's
    // target as well.
    for (const char* path : {"/to-other", "/to-file", "/to-localhost"}) {
        auto answer = fetch(request_to(server, path));
        ASSERT_FALSE(answer) << path;
        EXPECT_EQ(answer.error().kind, FetchErrorKind::refused_address) << path;
    }
    // The server has no /x, but a 404 would come back as an answer and not as an error, so a
    // failure here cannot be blamed on the absent route.
    auto plain = request_to(server, "/x");
    plain.loopback_origin.clear();
    EXPECT_FALSE(fetch(plain));
}

TEST(Fetch, AddressRules) {
    // The second column opens plain http for one exact origin: port 8081 fails against 8080,
    // another scheme on the same host and port fails too, and naming an outside host there does
    // not open it.
    const struct {
        const char* url;
        const char* loopback;
        bool allowed;
    } cases[] = {
        {"https://updates.example/x", "", true},
        {"http://updates.example/x", "", false},
        {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080", true},
        {"http://127.0.0.1:8081/x", "http://127.0.0.1:8080", false},
        {"http://updates.example/x", "http://updates.example:80", false},
        {"file:///etc/passwd", "http://127.0.0.1:8080", false},
        {"ftp://127.0.0.1:8080/x", "http://127.0.0.1:8080", false},
        {"not a url", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(address_allowed(c.url, c.loopback), c.allowed) << c.url;
}

TEST(Fetch, EnforcesTheBodyCap) {
    Server server;
    // This route announces its 5000 bytes up front, so the headers alone show that the cap of 1000
    // will be passed. The provider is called again until the full length is written.
    server.routes().Get("/announced", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(5000, "application/octet-stream", [](size_t, size_t length, httplib::DataSink& sink) {
            std::string piece(std::min<size_t>(length, 500), 'x');
            sink.write(piece.data(), piece.size());
            return true;
        });
    });
    server.routes().Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
        // No length is announced here, so only counting the bytes can catch it. Offsets 0, 300,
        // 600 and so on up to 3300 each send 300 bytes, and done() follows at 3300: 3600 bytes if
        // the client read them all.
        res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
            std::string piece(300, 'y');
            sink.write(piece.data(), piece.size());
            if (offset > 3000) sink.done();
            return true;
        });
    });
    server.routes().Get("/fits", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(1000, 'z'), "a/b");
    });
    std::size_t pieces = 0;
    for (const char* path : {"/announced", "/chunked"}) {
        auto request = request_to(server, path);
        request.on_piece = [&](std::size_t, std::optional<std::uint64_t>) { ++pieces; };
        auto answer = fetch(request);
        ASSERT_FALSE(answer) << path;
        EXPECT_EQ(answer.error().kind, FetchErrorKind::too_large) << path;
    }
    // A body of exactly the cap is accepted, and the hook is handed the length from the server's
    // Content-Length.
    auto fits = request_to(server, "/fits");
    std::optional<std::uint64_t> announced;
    fits.on_piece = [&](std::size_t, std::optional<std::uint64_t> length) { announced = length; };
    auto answer = fetch(fits);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body.size(), 1000u);
    EXPECT_EQ(announced, 1000u);
}

TEST(Fetch, StatusAnswersCarryNoBody) {
    Server server;
    server.routes().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("nope", "text/plain");
    });
    auto answer = fetch(request_to(server, "/missing"));
    // A 404 counts as a successful fetch: the caller reads the status, and the server's "nope" is
    // dropped.
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 404);
    EXPECT_TRUE(answer->body.empty());
}

TEST(Fetch, AStalledBodyEndsAndACancelStopsTheTransfer) {
    Server server;
    server.routes().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
            // Five bytes go out at once and then nothing more, so the client is in the middle of a
            // body when the silence begins. Returning false after the release breaks the answer
            // off.
            if (offset == 0) {
                sink.write("start", 5);
                return true;
            }
            server.wait_released();
            return false;
        });
    });
    auto stalled = request_to(server, "/stall");
    // One second of silence has to end the fetch, long before the handler's own 20 seconds are
    // over.
    stalled.limits.stall = std::chrono::milliseconds(1000);
    auto answer = fetch(stalled);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, FetchErrorKind::network);

    std::atomic<bool> cancelled{false};
    auto cancellable = request_to(server, "/stall");
    cancellable.cancelled = &cancelled;
    // Raising the flag from the first piece guarantees that the transfer is under way when it is
    // cancelled, with no sleep or second thread. The first handler may still be waiting at this
    // point, so the server answers this request on another thread.
    cancellable.on_piece = [&](std::size_t, std::optional<std::uint64_t>) { cancelled = true; };
    auto stopped = fetch(cancellable);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, FetchErrorKind::cancelled);
}

TEST(Fetch, RefusesAnInvalidHeaderValue) {
    Server server;
    std::atomic<int> requests{0};
    server.routes().Get("/x", [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_content("x", "text/plain");
    });
    auto request = request_to(server, "/x");
    // A line feed inside a value would start a new header line on the wire. The counter staying at
    // 0 shows that the request was refused before anything reached the handler.
    request.headers = {{"X-Vestrolux-Install", "a\nb"}};
    EXPECT_FALSE(fetch(request));
    EXPECT_EQ(requests, 0);
    EXPECT_TRUE(valid_header_value("tab\tok"));
    EXPECT_FALSE(valid_header_value("del\x7f"));
}

}  // namespace
}  // namespace vx::platform::http
