// The browser's way back: what the listener makes of each request, the exact bytes it answers, and
// the wait itself over real loopback sockets (ports held by others, slow clients, stops and limits).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "common/fd/unique_fd.hpp"
#include "desktop/src/oauth/redirect.hpp"
#include "tests/support/wait.hpp"

namespace vx::oauth {
namespace {

using namespace std::chrono_literals;
// The dash matters: one case below spells it `%2D`, so a listener that compared the raw query text
// instead of the decoded value would fail there.
constexpr std::string_view kState = "s-0123456789abcdef";

// The target goes in unescaped, so a test can send one no browser would build, such as
// `@evil/?code=a`. The closing blank line makes the head complete, so a listener need not wait for
// more.
std::string get(std::string_view target) { return "GET " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

TEST(JudgeRedirect, AcceptsOnlyOurRedirectOnTheRootPath) {
    struct Case {
        std::string request;
        Verdict verdict;
    };
    const std::string st = "state=" + std::string(kState);
    // A right state alone is not enough: without `code` or `error` the request is not_found. A
    // `code` whose state is missing, wrong or given twice is not_accepted. `code=` with an empty
    // value still counts as connected, since the parameter is there. The path must be exactly `/`,
    // and the method is matched with its case, so `get` is not_found.
    const Case cases[] = {
        {get("/?code=abc&" + st), Verdict::connected},
        {get("/?" + st + "&code="), Verdict::connected},
        {get("/?error=access_denied&" + st), Verdict::not_connected},
        {get("/?code=a&" + st + "&x=error=1"), Verdict::not_connected},
        {get("/?code=a&state=s-0123456789abcdeX"), Verdict::not_accepted},
        {get("/?code=a&" + st + "&" + st), Verdict::not_accepted},
        {get("/?code=a"), Verdict::not_accepted},
        {get("/?code=a&state=s%2D0123456789abcdef"), Verdict::connected},
        {get("/?" + st), Verdict::not_found},
        {get("/favicon.ico"), Verdict::not_found},
        {get("/cb?code=a&" + st), Verdict::not_found},
        {get("//evil/?code=a&" + st), Verdict::not_found},
        // Would read as a user name in front of another host: the caller's address must stay ours.
        {get("@evil/?code=a&" + st), Verdict::not_found},
        {get("?code=a&" + st), Verdict::not_found},
        {"POST /?code=a&" + st + " HTTP/1.1\r\n\r\n", Verdict::not_found},
        {"get /?code=a&" + st + " HTTP/1.1\r\n\r\n", Verdict::not_found},
        {"GET\r\n\r\n", Verdict::not_found},
        {"", Verdict::not_found},
        // Only the request line counts, whatever follows; a cut head still has one.
        {"GET /?code=a&" + st + " HTTP/1.1\r\nHost: x", Verdict::connected},
        {"GET\t/?code=a&" + st + "\nX: y\n\n", Verdict::connected},
        {"GET /?code=\xff&" + st + " HTTP/1.1\r\n\r\n", Verdict::connected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const auto judged = judge_redirect(c.request, kState);
        EXPECT_EQ(judged.verdict, c.verdict);
        // Only the two verdicts that finish a sign-in carry a target. The others must leave it
        // empty, so that a stray or forged request hands nothing to the caller.
        const bool handed_over = c.verdict == Verdict::connected || c.verdict == Verdict::not_connected;
        EXPECT_EQ(!judged.target.empty(), handed_over);
    }
    // The target comes back as it was received: `a%2Bb` stays escaped. Decoding it here would
    // leave `a+b`, which a later form decoder would read as `a b`, and the code would be spoiled.
    EXPECT_EQ(judge_redirect(get("/?code=a%2Bb&" + st), kState).target, "/?code=a%2Bb&" + st);
}

TEST(JudgeRedirect, AnswersAreExactBytes) {
    const std::string head = "Content-Type: text/html; charset=utf-8\r\nContent-Length: ";
    const std::string tail = "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    // The 404 has no body but still states a length of 0, so the browser knows that the answer is
    // complete.
    EXPECT_EQ(redirect_answer(Verdict::not_found), "HTTP/1.1 404 Not Found\r\n" + head + "0" + tail);
    // The dash in the title is three UTF-8 bytes. The space after `\x94` also ends the escape; a
    // letter from A to F there would be taken as one more hex digit.
    const std::string page =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Vestrolux \xE2\x80\x94 Connected</title><style>"
        "body{font:15px -apple-system,system-ui,sans-serif;display:grid;place-items:center;height:100vh;margin:0;"
        "color:#18181b;background:#fafafa}@media(prefers-color-scheme:dark){body{color:#f4f4f5;background:#09090b}}"
        "main{text-align:center}h1{font-size:20px;margin:0 0 8px}</style></head><body><main><h1>Connected</h1><p>You "
        "can close this tab and return to Vestrolux.</p></main></body></html>";
    // The length is taken from the page spelled out above, in bytes and not characters, as
    // Content-Length requires. A changed page text therefore has to be changed here too, but its
    // length follows by itself.
    EXPECT_EQ(redirect_answer(Verdict::connected),
              "HTTP/1.1 200 OK\r\n" + head + std::to_string(page.size()) + tail + page);
    const auto refused = redirect_answer(Verdict::not_accepted);
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 400 Bad Request\r\n"));
    EXPECT_NE(refused.find("<title>Vestrolux \xE2\x80\x94 Not accepted</title>"), std::string::npos);
    EXPECT_NE(refused.find("<p>This sign-in was not started by Vestrolux.</p>"), std::string::npos);
    // A declined sign-in is still a 200: the redirect was genuine and was handled, and only the
    // text tells the user that nothing was connected.
    const auto declined = redirect_answer(Verdict::not_connected);
    EXPECT_TRUE(declined.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_NE(
        declined.find(
            "<h1>Not connected</h1><p>The connection was not approved. You can close this tab and " "return to Vestrolux.</p>"),
        std::string::npos);
}

// ---- over sockets ----

UniqueFd listener_on(int family, std::uint16_t port) {
    // Gives back an empty descriptor when the address cannot be bound or listened on, which
    // callers test as a bool. Port 0 lets the kernel pick a free one.
    UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    int bound = -1;
    if (family == AF_INET) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_addr = in6addr_loopback;
        bound = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // On this path `fd` closes as it goes out of scope, so a failed attempt leaves no port held.
    if (bound != 0 || ::listen(fd.get(), 4) != 0) return {};
    return fd;
}

// Tries a real bind on `::1`. The descriptor is a temporary that closes before the function
// returns, so the probe holds no port while the tests run.
bool ipv6_loopback_works() { return static_cast<bool>(listener_on(AF_INET6, 0)); }

UniqueFd connect_to(std::uint16_t port, int family = AF_INET) {
    // Success means that the kernel finished the handshake, not that the listener has accepted the
    // connection yet. A connection can sit in the queue while the test goes on.
    UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int done = -1;
    if (family == AF_INET) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        done = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_addr = in6addr_loopback;
        done = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // The move has to be spelled out: a local named inside a conditional expression is not moved
    // implicitly, so without it this would ask for a copy.
    return done == 0 ? std::move(fd) : UniqueFd();
}

// Sends the request and reads the whole answer, which ends with the listener's close.
std::string round_trip(std::uint16_t port, std::string_view request, int family = AF_INET) {
    auto fd = connect_to(port, family);
    // The failure comes back as answer text, so a comparison with the expected answer fails and
    // prints the reason.
    if (!fd) return "no connection";
    (void)::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    for (;;) {
        const auto got = ::recv(fd.get(), buffer, sizeof buffer, 0);
        // Zero is the listener's close and a negative result is an error; both return what has
        // arrived so far. There is no time limit here, so this suits listeners that are sure to
        // answer and close.
        if (got <= 0) return answer;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
}

// Without a line end `find` gives npos and the whole text is returned, so "no connection" shows up
// unshortened in a failed comparison.
std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

TEST(BindLoopback, ListensOnBothLoopbacksOnOnePort) {
    auto sockets = bind_loopback(0);
    ASSERT_TRUE(sockets) << sockets.error().message;
    EXPECT_NE(sockets->port(), 0);
    // The skip comes after the checks that need no IPv6, so those still count on a machine without
    // it.
    if (!ipv6_loopback_works()) GTEST_SKIP() << "no IPv6 loopback here";
    EXPECT_TRUE(sockets->has_ipv6());
    EXPECT_TRUE(connect_to(sockets->port(), AF_INET6));
}

// Where the IPv6 loopback cannot be bound (IPv6 off), the sign-in still comes back on 127.0.0.1.
// Run without IPv6 by the namespace test in CMakeLists.txt, which sets VX_EXPECT_NO_IPV6.
TEST(BindLoopback, WithoutAnIpv6LoopbackItListensOn127Alone) {
    if (ipv6_loopback_works()) {
        // In the run that is meant to have no IPv6, a skip would look like success although
        // nothing was tested, so the variable turns it into a failure.
        if (std::getenv("VX_EXPECT_NO_IPV6")) FAIL() << "IPv6 loopback was meant to be off";
        GTEST_SKIP() << "the IPv6 loopback works here";
    }
    auto sockets = bind_loopback(0);
    ASSERT_TRUE(sockets) << sockets.error().message;
    EXPECT_FALSE(sockets->has_ipv6());
    const auto port = sockets->port();
    // The listener needs its own thread because `round_trip` blocks until it is answered.
    // `waiting` is declared after `sockets`, so it is destroyed first, and the destructor of a
    // future from `std::async` waits for the thread. The sockets thus outlast their use even if a
    // check fails.
    auto waiting = std::async(std::launch::async,
                              [&] { return oauth_listener(*sockets, kState, [] { return false; }, {.total = 20s}); });
    EXPECT_EQ(status_line(round_trip(port, get("/?code=a&state=" + std::string(kState)))), "HTTP/1.1 200 OK");
    EXPECT_EQ(waiting.get().value(), "/?code=a&state=" + std::string(kState));
}

TEST(BindLoopback, APortHeldOnEitherLoopbackIsInUse) {
    struct Case {
        int family;
        const char* name;
    };
    for (const auto& c : {Case{AF_INET, "127.0.0.1"}, Case{AF_INET6, "::1"}}) {
        SCOPED_TRACE(c.name);
        if (c.family == AF_INET6 && !ipv6_loopback_works()) continue;
        const auto held = listener_on(c.family, 0);
        ASSERT_TRUE(held);
        // Large enough for either family. The port was picked by the kernel, so it has to be read
        // back from the socket before it can be asked for again.
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        ::getsockname(held.get(), reinterpret_cast<sockaddr*>(&local), &length);
        const auto port = ntohs(c.family == AF_INET ? reinterpret_cast<sockaddr_in*>(&local)->sin_port
                                                    : reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
        // The other loopback is free on this port, yet the bind must fail as a whole. Settling for
        // one loopback would let a redirect to `localhost` reach the other app.
        const auto refused = bind_loopback(port);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, FailureKind::invalid);
        EXPECT_EQ(refused.error().message,
                  "port " + std::to_string(port) + " is in use by another app, so the sign-in cannot come back");
    }
}

// On Linux a connection in TIME_WAIT blocks a new bind to its port unless SO_REUSEADDR is set, so
// this fails if the listener stops setting it.
TEST(BindLoopback, APortFreedAfterAnsweringCanBeBoundAgain) {
    std::uint16_t port = 0;
    {
        // The inner block closes the listening sockets before the second bind; otherwise the port
        // would simply still be in use.
        auto sockets = bind_loopback(0);
        ASSERT_TRUE(sockets);
        port = sockets->port();
        auto waiting = std::async(
            std::launch::async, [&] { return oauth_listener(*sockets, kState, [] { return false; }, {.total = 20s}); });
        EXPECT_EQ(status_line(round_trip(port, get("/?code=a&state=" + std::string(kState)))), "HTTP/1.1 200 OK");
        ASSERT_TRUE(waiting.get());
    }
    // Our side closed that connection first, so it lingers in TIME_WAIT on this port.
    EXPECT_TRUE(bind_loopback(port));
}

// Runs one listener on its own thread for a test. Members are destroyed in reverse order, so
// `result` must stay last: its destructor waits for the thread, which still uses `sockets` and
// `stop`. The thread also holds `this`, so the object must not move. Destruction does not set
// `stop`; a test that ends without a redirect sets it, or waits out the total limit.
struct Listening {
    platform::http::LoopbackSockets sockets;
    // Atomic because the test thread writes it while the listener thread reads it.
    std::atomic<bool> stop{false};
    std::future<std::expected<std::string, CommandFailure>> result;

    explicit Listening(platform::http::ListenerLimits limits = {.total = 20s}) {
        auto bound = bind_loopback(0);
        // gtest's ASSERT macros return from the function and cannot be used in a constructor, so a
        // failed bind is thrown and gtest reports it as a failure of the test.
        if (!bound) throw std::runtime_error(bound.error().message);
        sockets = std::move(*bound);
        // Started last, once the sockets are in place, because the thread uses them at once.
        result = std::async(std::launch::async, [this, limits] {
            return oauth_listener(sockets, kState, [this] { return stop.load(); }, limits);
        });
    }
    std::uint16_t port() const { return sockets.port(); }
};

TEST(OAuthListener, KeepsWaitingThroughStrayRequestsAndTakesTheRightRedirect) {
    Listening listening;
    const auto port = listening.port();
    const std::string st = "state=" + std::string(kState);
    EXPECT_EQ(round_trip(port, get("/favicon.ico")), redirect_answer(Verdict::not_found));
    EXPECT_EQ(round_trip(port, "POST /?code=a&" + st + " HTTP/1.1\r\n\r\n"), redirect_answer(Verdict::not_found));
    // A wrong state is refused but does not end the wait. If it did, any page able to reach the
    // port could cancel the user's sign-in.
    EXPECT_EQ(round_trip(port, get("/?code=a&state=wrong-state-00000")), redirect_answer(Verdict::not_accepted));
    EXPECT_EQ(round_trip(port, get("/?code=a&" + st + "&" + st)), redirect_answer(Verdict::not_accepted));
    EXPECT_EQ(round_trip(port, get("@evil/?code=a&" + st)), redirect_answer(Verdict::not_found));
    // The strays came over IPv4. Sending the right redirect over IPv6 where possible shows that
    // both sockets feed the same wait.
    const auto family = ipv6_loopback_works() ? AF_INET6 : AF_INET;
    EXPECT_EQ(round_trip(port, get("/?code=4%2F0A&" + st), family), redirect_answer(Verdict::connected));
    const auto target = listening.result.get();
    ASSERT_TRUE(target) << target.error().message;
    EXPECT_EQ(*target, "/?code=4%2F0A&" + st);
}

TEST(OAuthListener, AnErrorRedirectEndsTheWaitWithItsTarget) {
    Listening listening;
    const std::string target = "/?error=access_denied&state=" + std::string(kState);
    EXPECT_EQ(round_trip(listening.port(), get(target)), redirect_answer(Verdict::not_connected));
    // A declined sign-in is a value and not a failure: the caller gets the target and can read the
    // `error` parameter from it.
    EXPECT_EQ(listening.result.get().value(), target);
}

TEST(OAuthListener, AClientTricklingItsRequestDoesNotHoldTheListener) {
    // One deadline per connection: a byte every 100 ms would renew a per-read time-out for ever.
    Listening listening({.total = 20s, .per_connection = 500ms});
    // Connected before the right redirect is sent, so it is ahead in the queue and would hold up a
    // listener that serves one connection to its end.
    auto trickler = connect_to(listening.port());
    ASSERT_TRUE(trickler);
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        // The index wraps round these 15 characters, so no line end is ever sent and the head
        // stays unfinished. With a byte every 100 ms, about five get through before the 500 ms
        // deadline.
        const std::string slow = "GET /?code=slow";
        // A byte every 100 ms is the trickle itself; it ends once the listener hangs up on it.
        for (std::size_t i = 0; !done && ::send(trickler.get(), &slow[i % slow.size()], 1, MSG_NOSIGNAL) == 1 &&
                                !test::readable_within(trickler.get(), 100ms);
             ++i) {
        }
    });
    const auto target = "/?code=right&state=" + std::string(kState);
    EXPECT_EQ(round_trip(listening.port(), get(target)), redirect_answer(Verdict::connected));
    // Set before the join, since the redirect may be answered while the trickle is still running.
    done = true;
    trickle.join();
    EXPECT_EQ(listening.result.get().value(), target);
}

// Reads one whole answer, giving up after `limit`.
std::string answer_within(const UniqueFd& fd, std::chrono::milliseconds limit) {
    // A limit of 1500 ms becomes 1 s and 500000 µs. The time-out applies to each `recv`, so every
    // piece that arrives starts it again, and a limit of zero would mean no time-out at all.
    const timeval wait{.tv_sec = limit.count() / 1000, .tv_usec = (limit.count() % 1000) * 1000};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string answer;
    char buffer[4096];
    for (;;) {
        const auto got = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (got <= 0) return answer;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
}

// Connections that never send a byte (another user's flood) hold nothing up: the browser's redirect
// is answered while every one of them is still open and far from its deadline.
TEST(OAuthListener, SilentConnectionsDoNotDelayTheRedirect) {
    // Both connection deadlines are far beyond the 10 s allowed for the browser's answer, so an
    // answer in time cannot come from silent connections expiring. Served one after another, they
    // would take 60 × 50 s.
    Listening listening({.total = 60s, .per_connection = 50s, .first_byte = 50s});
    // Keeps the descriptors open until the test ends; closing them would free the listener and
    // prove nothing.
    std::vector<UniqueFd> silent;
    for (int i = 0; i < 60; ++i) {
        silent.push_back(connect_to(listening.port()));
        ASSERT_TRUE(silent.back());
    }
    auto browser = connect_to(listening.port());
    ASSERT_TRUE(browser);
    const auto target = "/?code=right&state=" + std::string(kState);
    const auto request = get(target);
    (void)::send(browser.get(), request.data(), request.size(), MSG_NOSIGNAL);
    const auto answer = answer_within(browser, 10s);
    // Set before the result is awaited, so a listener that missed the redirect ends soon instead
    // of using up its 60 s.
    listening.stop = true;
    EXPECT_EQ(answer, redirect_answer(Verdict::connected));
    EXPECT_EQ(listening.result.get().value_or("(no redirect)"), target);
}

// A connection with nothing to say is answered as an empty request once its short first-byte
// deadline passes, long before the deadline for a whole head.
TEST(OAuthListener, AConnectionThatSendsNothingIsAnsweredAfterItsFirstByteDeadline) {
    // Only the first-byte limit lies below the 10 s allowed for the answer, so an answer in time
    // shows that this limit was applied.
    Listening listening({.total = 60s, .per_connection = 50s, .first_byte = 200ms});
    auto silent = connect_to(listening.port());
    ASSERT_TRUE(silent);
    EXPECT_EQ(answer_within(silent, 10s), redirect_answer(Verdict::not_found));
    // No redirect came, so without this the destructor of `listening` would wait for the rest of
    // the 60 s.
    listening.stop = true;
}

TEST(OAuthListener, AHeadThatNeverEndsIsJudgedWhenTheBufferIsFull) {
    Listening listening;
    const std::string start = "GET /?code=a&state=" + std::string(kState) + " HTTP/1.1\r\nX: ";
    auto fd = connect_to(listening.port());
    // The start is 51 bytes, so 8949 fillers bring the request to 9000. No blank line follows, so
    // the head never completes, though its request line is whole and valid.
    std::string request = start + std::string(9000 - start.size(), 'x');
    (void)::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
    // Only the result is checked. Closing a socket with unread input can reset the connection and
    // lose the answer on its way to the client.
    EXPECT_TRUE(listening.result.get());
}

TEST(OAuthListener, EndsWhenReplacedOrOutOfTime) {
    {
        Listening listening;
        // The flag may be set before the listener thread has even begun to wait, and the outcome
        // must be the same.
        listening.stop = true;
        const auto ended = listening.result.get();
        ASSERT_FALSE(ended);
        EXPECT_EQ(ended.error().kind, FailureKind::invalid);
        EXPECT_EQ(ended.error().message, "the sign-in was replaced by another");
    }
    {
        // Nobody connects, so the total limit has to end the wait without any traffic to wake it.
        Listening listening({.total = 200ms});
        const auto ended = listening.result.get();
        ASSERT_FALSE(ended);
        EXPECT_EQ(ended.error().message, "the sign-in was not finished in time");
    }
}

}  // namespace
}  // namespace vx::oauth
