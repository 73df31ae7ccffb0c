/*
 * Drives a LoopbackServer through raw sockets, so that pipelined, malformed, unfinished and
 * abandoned requests can be written byte by byte. The fixture starts a server before each of its
 * tests, with a handler that records the path, answers /file from a file on disk and greets
 * everything else with "hello". A test that needs other options calls start() again, which
 * replaces the server and its secret, so secret() and port() have to be read after that call. The
 * handler runs on the server's side and shares the recorded paths with the test under a mutex.
 */
#include "platform/http/loopback_server.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.hpp"

namespace vx::platform::http {
namespace {

// A blocking client socket with a receive limit, so a test never hangs on a server that stays silent.
class Client {
public:
    explicit Client(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval limit{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // INADDR_LOOPBACK is a host-order number, so it needs the same byte swap as the port.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    void send(std::string_view bytes) {
        // A short write fails the test too, because half a request would make the server wait and
        // blur what is tested. ASSERT works here since the function returns void; it leaves only
        // send(), not the calling test.
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Everything until the server closes (or the limit passes).
    std::string read_to_end() {
        std::string all;
        char chunk[65536];
        for (;;) {
            const ssize_t got = ::read(fd_, chunk, sizeof chunk);
            if (got <= 0) return all;
            all.append(chunk, static_cast<std::size_t>(got));
        }
    }
    // Whether the server ends the connection (within the receive limit) without sending anything.
    bool closed_by_server() {
        char byte;
        // Only 0 means an orderly end of the stream. A received byte gives 1, and a reset or a
        // passed receive limit gives -1, so all of these count as not closed.
        return ::read(fd_, &byte, 1) == 0;
    }
    // Leaves in the middle of an answer the way a closed tab does: the end of sending, then a reset for
    // the bytes left unread.
    void leave_abruptly() {
        ::shutdown(fd_, SHUT_WR);
        // Lingering switched on with zero seconds makes close() send a reset at once instead of
        // the normal end.
        const linger reset{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd_);
        // The destructor must not close this number a second time, since it may belong to another
        // descriptor by then.
        fd_ = -1;
    }
    // At least `count` bytes.
    std::string read_at_least(std::size_t count) {
        std::string all;
        char chunk[65536];
        while (all.size() < count) {
            const ssize_t got = ::read(fd_, chunk, sizeof chunk);
            // A close, an error or the receive limit ends the loop early, so the result can be
            // shorter than asked. It can also be longer, as one read takes up to 64 KiB.
            if (got <= 0) break;
            all.append(chunk, static_cast<std::size_t>(got));
        }
        return all;
    }

private:
    int fd_ = -1;
};

class ServerTest : public ::testing::Test {
protected:
    vx::test::TempFolder temp{"vx-http-test"};
    // Built from temp, which therefore has to be declared before it.
    std::filesystem::path file = temp.path() / "body";
    std::mutex mutex;
    // Appended to by the handler, so read it only with the mutex held.
    std::vector<std::string> paths;
    std::uint64_t announced_extra = 0;  // a file body that claims more bytes than the file holds
    std::unique_ptr<LoopbackServer> server;

    void SetUp() override {
        // Each digit equals its own offset, which makes a wrong starting point visible: a body
        // from offset 2 must read "23456789".
        std::ofstream(file, std::ios::binary) << "0123456789";
        start({});
    }
    // The handler reaches into this fixture, so the server has to be gone before the fixture's
    // members are.
    void TearDown() override { server.reset(); }
    void start(ServerOptions options) {
        // The old server ends before the new one starts, so at most one handler is using the
        // fixture.
        server.reset();
        options.allowed_origin = "app://here";
        auto started = LoopbackServer::start(options, [this](const Request& request) {
            {
                std::lock_guard lock(mutex);
                paths.push_back(request.path);
            }
            if (request.path == "/file") {
                int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
                Response response{.status = 200, .headers = {{"Content-Length", std::to_string(8 + announced_extra)}}};
                // The descriptor is handed over with the response and not closed here. The body
                // starts at offset 2 of ten bytes, so 8 bytes are really there; with
                // announced_extra at 5 the answer claims 13.
                response.file.emplace(fd, 2, 8 + announced_extra);
                return response;
            }
            // No Content-Length is given here, so the one that shows up in the answers was added
            // by the server.
            return Response{.status = 200, .headers = {{"Content-Type", "text/plain"}}, .body = "hello"};
        });
        ASSERT_TRUE(started) << started.error();
        server = std::move(*started);
    }
    // What the base URL has beyond the origin: a slash and the secret, with no slash at the end.
    // Tests append "/a" directly.
    std::string secret() const { return server->base_url().substr(server->origin().size()); }
    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(server->port()) + "\r\n"; }
    // Asking for the close lets read_to_end() return as soon as the answer is complete, instead of
    // sitting on a kept connection.
    std::string get(std::string_view target, std::string_view extra = "") {
        Client client(server->port());
        client.send(std::string("GET ") + std::string(target) + " HTTP/1.1\r\n" + host() + std::string(extra) +
                    "Connection: close\r\n\r\n");
        return client.read_to_end();
    }
};

TEST_F(ServerTest, TheBaseUrlHoldsALongRandomSecretOnTheLoopbackAddress) {
    EXPECT_EQ(server->origin(), "http://127.0.0.1:" + std::to_string(server->port()));
    EXPECT_EQ(secret().size(), 1 + 48u);  // "/" and 24 random bytes in hex
    auto first = server->base_url();
    start({});
    // Only the part after the last slash is compared, because a different port alone would already
    // make the whole URLs differ.
    EXPECT_NE(first.substr(first.rfind('/')), server->base_url().substr(server->base_url().rfind('/')));
}

TEST_F(ServerTest, OnlyTheSecretAndTheRightHostReachTheHandler) {
    const auto s = secret();
    EXPECT_TRUE(get(s + "/a").starts_with("HTTP/1.1 200 OK\r\n"));
    // Near misses of the secret: absent, one character too long, one too short, and the first one
    // replaced by "x", which is no hex digit and so always differs. All get the same 404, which
    // does not tell a close guess from a wild one.
    for (const auto& target : {std::string("/a"), std::string("/"), s + "x/a", s.substr(0, s.size() - 1) + "/a",
                               "/x" + s.substr(2) + "/a"}) {
        EXPECT_TRUE(get(target).starts_with("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n")) << target;
    }
    // The secret is right in these requests, so the 403 comes from the Host alone. It must name
    // the address together with the port: leaving the port out is as wrong as giving another one.
    for (auto wrong : {"localhost", "127.0.0.1", "127.0.0.1:1"}) {
        Client client(server->port());
        client.send("GET " + s + "/a HTTP/1.1\r\nHost: " + wrong + "\r\n\r\n");
        EXPECT_TRUE(client.read_to_end().starts_with("HTTP/1.1 403 Forbidden\r\n")) << wrong;
    }
    Client two_hosts(server->port());
    // Both Host lines are correct, yet a repeated one is refused.
    two_hosts.send("GET " + s + "/a HTTP/1.1\r\n" + host() + host() + "\r\n");
    EXPECT_TRUE(two_hosts.read_to_end().starts_with("HTTP/1.1 403 "));
    std::lock_guard lock(mutex);
    // Of all the requests above only the first got through, so the refusals were answered without
    // asking the handler.
    EXPECT_EQ(paths, std::vector<std::string>{"/a"});
}

TEST_F(ServerTest, TheHandlerGetsThePathAfterTheSecretWithoutTheQuery) {
    const auto s = secret();
    get(s + "//clip.mp4?t=5");
    get(s);
    get(s + "?x");
    std::lock_guard lock(mutex);
    // The secret is cut from the front and the query from the back, and the rest is passed on
    // untouched: the double slash stays, and a bare base URL gives an empty path, not "/".
    EXPECT_EQ(paths, (std::vector<std::string>{"//clip.mp4", "", ""}));
}

TEST_F(ServerTest, OneConnectionCarriesPipelinedRequests) {
    Client client(server->port());
    const auto request = "GET " + secret() + "/a HTTP/1.1\r\n" + host() + "\r\n";
    // Three requests arrive in one write, so the server must keep the bytes that follow the first
    // head and answer in order. Only the last asks for the close, which lets the client read to
    // the end. The HEAD answer names 8 bytes but carries none.
    client.send(request + request + "HEAD " + secret() + "/file HTTP/1.1\r\n" + host() + "Connection: close\r\n\r\n");
    const auto all = client.read_to_end();
    const std::string one = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello";
    EXPECT_EQ(all, one + one + "HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\n");
}

TEST_F(ServerTest, FileBodiesAreSentFromTheirOffset) {
    EXPECT_TRUE(get(secret() + "/file").ends_with("\r\n\r\n23456789"));
}

TEST_F(ServerTest, AFileShorterThanAnnouncedEndsTheConnection) {
    // Set before the request is sent, because the handler reads it when it builds the answer: 8
    // real bytes plus 5 make the announced 13.
    announced_extra = 5;
    Client client(server->port());
    const auto request = "GET " + secret() + "/file HTTP/1.1\r\n" + host() + "\r\n";
    client.send(request + request);
    // The second request is never answered: the first answer could not keep its word.
    EXPECT_TRUE(client.read_to_end().ends_with("Content-Length: 13\r\n\r\n23456789"));
}

TEST_F(ServerTest, APreflightIsAnsweredForTheAllowedOriginOnly) {
    Client client(server->port());
    client.send(
        "OPTIONS " + secret() + "/a HTTP/1.1\r\n" + host() +
        "Origin: app://here\r\nAccess-Control-Request-Method: GET\r\nAccess-Control-Request-Headers: range\r\n" "Connection: close\r\n\r\n");
    // The whole answer is compared, so an extra header would fail the test as well. The origin is
    // the one that start() puts into the options.
    EXPECT_EQ(client.read_to_end(),
              "HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: app://here\r\n"
              "Access-Control-Allow-Methods: GET, HEAD\r\nAccess-Control-Allow-Headers: range\r\n"
              "Access-Control-Max-Age: 600\r\nConnection: close\r\n\r\n");
}

TEST_F(ServerTest, HeadsOverTheLimitAndMalformedHeadsAreRefusedAndClosed) {
    Client big(server->port());
    big.send("GET " + secret() + "/a HTTP/1.1\r\n" + host() + "X-Pad: " + std::string(17'000, 'p') + "\r\n\r\n");
    EXPECT_TRUE(big.read_to_end().starts_with("HTTP/1.1 431 Request Header Fields Too Large\r\n"));
    Client endless(server->port());
    // This head never ends, so the server must refuse it by size while still waiting for the blank
    // line; otherwise it would go on collecting bytes. The one above is complete but too long.
    endless.send("GET " + secret() + "/a HTTP/1.1\r\nX-Pad: " + std::string(20'000, 'p'));
    EXPECT_TRUE(endless.read_to_end().starts_with("HTTP/1.1 431 "));
    Client bad(server->port());
    bad.send("GARBAGE\r\n\r\n");
    EXPECT_EQ(bad.read_to_end(), "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

TEST_F(ServerTest, AnIdleConnectionIsClosed) {
    start({.idle_timeout = std::chrono::milliseconds(200)});
    Client client(server->port());
    client.send("GET " + secret() + "/a HTTP/1.1\r\n" + host() + "\r\n");
    // The answer, then the end of the connection once it sat idle.
    EXPECT_TRUE(client.read_to_end().ends_with("hello"));
}

TEST_F(ServerTest, AConnectionThatStartsNoRequestOrLeavesItsHeadUnfinishedIsClosedEarly) {
    // With ten idle minutes, only the 200 ms for a head can end these connections within the
    // client's receive limit of 10 seconds.
    start({.idle_timeout = std::chrono::minutes(10), .head_timeout = std::chrono::milliseconds(200)});
    Client silent(server->port());
    Client unfinished(server->port());
    unfinished.send("GET " + secret() + "/a HTTP/1.1\r\n");
    // Both must end without a byte: no error answer is sent to a client that never finished
    // asking.
    EXPECT_TRUE(silent.closed_by_server());
    EXPECT_TRUE(unfinished.closed_by_server());
}

TEST_F(ServerTest, AtTheConnectionLimitTheOneWaitingLongestMakesRoom) {
    // Three places for four clients. The first three fill them, and the fourth needs one freed.
    // The long idle time keeps idle closing out of the result.
    start({.idle_timeout = std::chrono::minutes(10), .max_connections = 3});
    const std::string request = "GET " + secret() + "/a HTTP/1.1\r\n" + host() + "\r\n";
    Client oldest(server->port());
    Client answered(server->port());
    answered.send(request);
    ASSERT_TRUE(answered.read_at_least(1).starts_with("HTTP/1.1 200"));  // waits again since its answer
    Client newer(server->port());
    Client newest(server->port());
    newest.send(request);
    EXPECT_TRUE(newest.read_at_least(1).starts_with("HTTP/1.1 200"));
    // This client came first and never sent anything, so it has waited longest. The second came
    // later still, and its wait began anew with its answer.
    EXPECT_TRUE(oldest.closed_by_server());
    // A fresh answer on each shows that exactly one connection was given up.
    for (Client* kept : {&answered, &newer}) {
        kept->send(request);
        EXPECT_TRUE(kept->read_at_least(1).starts_with("HTTP/1.1 200"));
    }
}

TEST_F(ServerTest, AReaderThatLeavesMidAnswerEndsOnlyItsConnection) {
    // Far more than the socket buffers hold, so the server is still sending when the reader leaves.
    constexpr std::uint64_t kSize = 256ull << 20;
    std::filesystem::resize_file(file, kSize);
    // The handler adds 8 to this, so the announced length is the file size minus 2, which is
    // exactly what lies behind offset 2. The answer is therefore honest, and only the reader's
    // leaving can cut it short.
    announced_extra = kSize - 10;
    Client reader(server->port());
    reader.send("GET " + secret() + "/file HTTP/1.1\r\n" + host() + "\r\n");
    // These bytes prove that the answer is under way before the reader leaves.
    ASSERT_GE(reader.read_at_least(65'536).size(), 65'536u);
    reader.leave_abruptly();
    // Still alive (SIGPIPE would have ended the process) and answering.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(get(secret() + "/a").ends_with("hello"));
}

TEST(DescriptorLimit, TheSoftLimitIsRaisedTowardTheHardOneUpToTheCeiling) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit low = before;
    // Starts from a low soft limit, so there is something to raise. The hard limit stays as it
    // was, because an ordinary process could not raise it again afterwards.
    low.rlim_cur = std::min<rlim_t>(before.rlim_max, 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // The hard limit wins where it is below the ceiling: with a hard limit of 1024 the result is
    // 1024, not 4096.
    const auto wanted = std::min<std::uint64_t>(before.rlim_max, 4096);
    EXPECT_EQ(raise_descriptor_limit(4096), wanted);
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, wanted);
    EXPECT_EQ(raise_descriptor_limit(64), wanted);  // never lowered
    ::setrlimit(RLIMIT_NOFILE, &before);
}

TEST_F(ServerTest, ParallelConnectionsAreServedTogether) {
    Client waiting(server->port());
    waiting.send("GET " + secret() + "/a HTTP/1.1\r\n");  // an unfinished head holds its connection
    EXPECT_TRUE(get(secret() + "/a").ends_with("hello"));
}

TEST_F(ServerTest, EverySocketOfTheProcessIsCloseOnExec) {
    Client client(server->port());
    client.send("GET " + secret() + "/a HTTP/1.1\r\n" + host() + "\r\n");
    // Having an answer in hand proves that the server has accepted the connection, so its socket
    // is open during the count.
    client.read_at_least(10);
    int sockets = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        auto target = std::filesystem::read_symlink(entry.path(), error);
        // Socket links read like "socket:[12345]". A descriptor may be gone between the listing
        // and this read, which is no failure.
        if (error || !target.string().starts_with("socket:")) continue;
        const int fd = std::stoi(entry.path().filename().string());
        ++sockets;
        // Without this flag, a program started by the process would inherit the socket and keep it
        // open.
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "fd " << fd;
    }
    EXPECT_GE(sockets, 3);  // the listener, the accepted connection and the client
}

}  // namespace
}  // namespace vx::platform::http
